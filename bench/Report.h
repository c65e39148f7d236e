// The results as text: one table of every part's figures, then what the
// parts found beside them and how each part takes its figures.
#pragma once

#include <string>
#include <vector>

#include "Figures.h"

namespace bench {

// What one part of the benchmark measured.
struct Section {
    std::vector<Figure> figures;     // rows of the table, in order
    std::vector<std::string> notes;  // findings beside the table
    std::vector<std::string> method; // how the figures are taken
};

// `heading` (the run: date, machine, load), the table of all sections'
// figures in order, their notes, then their methods, as Markdown.
std::string reportText(const std::string& heading, const std::vector<Section>& sections);

// The text of bench/results.md around a report.
std::string resultsFile(const std::string& report);

} // namespace bench
