// The two programs as the fault and memory tests know them: their binaries
// and their dialogs' titles. They are started as every test starts a program
// (harness::ProgramUnderTest).
#pragma once

#include <string>

namespace faults {

struct Program {
    std::string name;
    std::string binary;
    std::string title; // of its dialog, UTF-8
};

Program ostrevan();
Program lumivor();

// The title of the no-device message box of both programs.
extern const std::string kBoxTitle;

} // namespace faults
