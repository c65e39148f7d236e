// Root's override of file permissions, taken away from a program under test.
//
// A program that an operator starts has no CAP_DAC_OVERRIDE: a device node
// that its owner's bits make read-only refuses it an open for writing with
// EACCES. Tests run as root on CI, so programs under test (and test
// processes that call the device link themselves) drop the override, and a
// simulated node made read-only refuses them as the kernel refuses an
// ordinary user. Without root these calls change nothing.
#pragma once

namespace spawn {

// Drops CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH from this process for good.
void dropFileAccessOverride();

// Drops them from the capability bounding, ambient and inheritable sets,
// so that a program this process execs next does not get them. Raw system
// calls only, async-signal-safe: for a child between fork() and exec() (see
// Spawn.h).
void dropFileAccessOverrideForExec();

} // namespace spawn
