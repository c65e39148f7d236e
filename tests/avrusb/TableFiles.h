// What the tests that walk avrusb's command table read: the files that
// document or complete the commands (the manual page, the README, the
// completion's template, the Python module's checked-in ranges), and small
// readers of words, lines and JSON keys.
#pragma once

#include <string>
#include <vector>

namespace avrusbtest {

// A file of the source tree, whole; fails the test when it cannot be read.
std::string sourceFile(const std::string& relativePath);

// "turn right --rpm 7" as its words.
std::vector<std::string> wordsOf(const std::string& line);
std::vector<std::string> linesOf(const std::string& text);

// The keys of a JSON object's top level, in the order printed.
std::vector<std::string> keysInOrder(const std::string& json);

} // namespace avrusbtest
