#!/usr/bin/env bash
# Configures and builds the source tree with -DBUILD_TESTING=OFF while the
# test tools' headers, CMake packages and pkg-config files are hidden (bind
# mounts over them in a mount namespace of its own), and checks that the
# programs, avrusb and the packaging files come out: a release build needs
# only wxWidgets, libusb-1.0 and a compiler.
#
# Usage: check-release-build.sh SOURCE_DIR
set -euo pipefail
src=${1:?usage: check-release-build.sh SOURCE_DIR}

if [[ ${HIDDEN:-} != 1 ]]; then
    # Root makes the namespace directly; anyone else as root of a user
    # namespace of their own.
    if [[ $(id -u) -eq 0 ]]; then unshare=(unshare -m); else unshare=(unshare -r -m); fi
    exec env HIDDEN=1 "${unshare[@]}" bash "$0" "$@"
fi

empty=$(mktemp -d)
out=$(mktemp -d)
trap 'rm -rf "$empty" "$out"' EXIT
multiarch=$(gcc -print-multiarch 2>/dev/null || echo x86_64-linux-gnu)
hidden=()
for path in /usr/include/gtest /usr/include/gmock /usr/include/umockdev-1.0 /usr/include/benchmark \
    /usr/lib/"$multiarch"/cmake/GTest /usr/lib/"$multiarch"/cmake/benchmark \
    /usr/src/googletest /usr/src/gtest; do
    [[ -d $path ]] || continue
    mount --bind "$empty" "$path"
    hidden+=("$path")
done
for name in gtest gtest_main gmock gmock_main umockdev-1.0 benchmark; do
    for pc in /usr/lib/"$multiarch"/pkgconfig/$name.pc /usr/share/pkgconfig/$name.pc; do
        [[ -f $pc ]] || continue
        mount --bind /dev/null "$pc"
        hidden+=("$pc")
    done
done
echo "hidden: ${hidden[*]:-nothing (none of the test tools is installed)}"
[[ -f /usr/include/gtest/gtest.h || -f /usr/include/umockdev-1.0/umockdev.h ]] && {
    echo "FAIL: the test tools' headers are still visible" >&2
    exit 1
}

jobs=$(nproc)
((jobs > 4)) && jobs=4
cmake -S "$src" -B "$out" -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=Release >"$out.log" 2>&1 &&
    cmake --build "$out" -j "$jobs" >>"$out.log" 2>&1 || {
    cat "$out.log" >&2
    rm -f "$out.log"
    echo "FAIL: the build without the test tools failed" >&2
    exit 1
}
rm -f "$out.log"

problems=()
for built in ostrevan/ostrevan lumivor/lumivor avrusb/avrusb packaging/man/avrusb.1.gz; do
    [[ -e $out/$built ]] || problems+=("$built was not built")
done
for absent in simboard tests bench fuzz; do
    [[ -e $out/$absent ]] && problems+=("$absent/ was configured although testing is off")
done
if ((${#problems[@]})); then
    printf 'FAIL: %s\n' "${problems[@]}" >&2
    exit 1
fi
echo "ok: the programs, avrusb and the packaging files build without the test tools"
