// The in-process device-link tests open simulated nodes themselves: they do
// it as an operator's program would, without root's override of file
// permissions, so that a node that refuses writing refuses them too.
#include "Privileges.h"

namespace {

const bool kDropped = [] {
    spawn::dropFileAccessOverride();
    return true;
}();

} // namespace
