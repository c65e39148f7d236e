/*
 * Joins the sections of all parts into one Markdown text. Figures, notes and methods are gathered
 * separately first, so the report has a single table, then every note, then every method, each in
 * the order of the sections. A list that stays empty leaves no trace, not even its heading.
 */
#include "Report.h"

#include <sstream>

namespace bench {

std::string reportText(const std::string& heading, const std::vector<Section>& sections)
{
    std::vector<Row> rows;
    std::vector<std::string> notes, method;
    for (const Section& section : sections) {
        for (const Figure& figure : section.figures)
            rows.push_back(tableRow(figure));
        notes.insert(notes.end(), section.notes.begin(), section.notes.end());
        method.insert(method.end(), section.method.begin(), section.method.end());
    }
    std::ostringstream out;
    out << heading << "\n\n" << markdownTable(rows);
    if (!notes.empty()) {
        out << "\n";
        for (const std::string& note : notes)
            out << "- " << note << "\n";
    }
    if (!method.empty()) {
        out << "\nHow the figures are taken:\n\n";
        for (const std::string& line : method)
            out << "- " << line << "\n";
    }
    return out.str();
}

std::string resultsFile(const std::string& report)
{
    // The report goes in unchanged at the end, so its last newline also ends the file.
    return "# Benchmark results\n\n"
           "Written by `scripts/bench`; each figure is the median of repeated runs, with the "
           "smallest and largest in brackets. A ratio is the figure's median over its "
           "baseline's.\n\n" +
           report;
}

} // namespace bench
