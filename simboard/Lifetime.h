// The testbeds' directories: removed when their testbed ends, at exit() for
// a program under test that ends the process without unwinding (the echo
// test does), and by the next testbed for a process that a signal killed.
#pragma once

#include <string>

namespace simboard::detail {

// Notes a testbed's directory as alive in this process, and removes the
// directories that dead processes' testbeds left beside it.
void registerRoot(const std::string& root);
void unregisterRoot(const std::string& root);

} // namespace simboard::detail
