#!/bin/sh
# Runs a command under the simulated board's preload libraries, as a process
# that makes testbeds (or calls libusb against one) must run.
#   under-testbed.sh PRELOAD_LIBRARY COMMAND [ARGUMENTS...]
# In the sanitizer build AddressSanitizer comes after them in the list of
# libraries, which it accepts when told so.
preload=$1
shift
export LD_PRELOAD="$preload:libumockdev-preload.so.0${LD_PRELOAD:+:$LD_PRELOAD}"
export ASAN_OPTIONS="verify_asan_link_order=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
exec "$@"
