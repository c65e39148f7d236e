#!/usr/bin/env bash
# Builds the Debian package from an already built tree with packaging/build-deb
# and inspects it: its control fields, dependencies that dpkg-shlibdeps
# derived from the shared libraries, its contents with owners and modes,
# stripped binaries without a run path, the maintainer script, and lintian,
# which must report no error.
#
# Usage: check-deb.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=${1:?usage: check-deb.sh SOURCE_DIR BUILD_DIR}
build=${2:?usage: check-deb.sh SOURCE_DIR BUILD_DIR}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/packaging/expected-files.sh
source "$here/expected-files.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if ! deb=$("$source_dir/packaging/build-deb" --no-deps --build-dir "$build" --output-dir "$work/out" 2>"$work/build.log"); then
    cat "$work/build.log" >&2
    echo "FAIL: packaging/build-deb failed" >&2
    exit 1
fi
echo "Built $deb"

problems=()
problem() { problems+=("$*"); }
field() { dpkg-deb --field "$deb" "$1"; }

# Control fields.
for pair in "Package=ostrevan" "Section=electronics" "Priority=optional" \
    "Architecture=$(dpkg --print-architecture)"; do
    k=${pair%%=*} want=${pair#*=}
    got=$(field "$k")
    [[ $got == "$want" ]] || problem "control: $k='$got', want '$want'"
done
[[ $(field Version) =~ ^[0-9]+(\.[0-9]+)*-[0-9]+$ ]] || problem "control: Version '$(field Version)' is not UPSTREAM-REVISION"
[[ $(field Maintainer) =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || problem "control: Maintainer '$(field Maintainer)' is not 'Name <address>'"
[[ $(field Description) == *$'\n'* ]] || problem "control: Description has no long description"

# Dependencies: the toolkit's and the USB library's packages, each with the
# minimum version that their shlibs files give. A sanitizer runtime would mean
# the package was built from an instrumented tree.
depends=$(field Depends)
echo "Depends: $depends"
for pattern in 'libusb-1\.0-0 \(>= [^)]+\)' 'libwxgtk3\.2-[0-9a-z]+ \(>= [^)]+\)' 'libwxbase3\.2-[0-9a-z]+ \(>= [^)]+\)' \
    'libc6 \(>= [^)]+\)'; do
    [[ $depends =~ (^|, )$pattern(,|$) ]] || problem "Depends lacks an entry matching '$pattern'"
done
[[ ! $depends =~ lib(asan|ubsan|tsan) ]] || problem "Depends names a sanitizer runtime: $depends"
[[ ! $depends =~ libusb-0\.1 ]] || problem "Depends names the legacy libusb 0.1: $depends"

# Contents: exactly the expected files, owned by root, with Debian's modes.
dpkg-deb --contents "$deb" >"$work/contents"
listed=$(awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $6 }' "$work/contents" | sort)
diff_out=$(diff --unchanged-line-format= --old-line-format='    missing: %L' --new-line-format='    unexpected: %L' \
    <(expected_files | sort) <(echo "$listed")) ||
    problem "package contents differ from the expected list:"$'\n'"${diff_out%$'\n'}"
while read -r perms owner _ _ _ path _; do
    path=${path#./}
    [[ $owner == root/root ]] || problem "$path: owner $owner, want root/root"
    case $perms in
    d*) want=drwxr-xr-x ;;
    -*) [[ $path == usr/bin/* ]] && want=-rwxr-xr-x || want=-rw-r--r-- ;;
    *) problem "$path: neither a file nor a folder ($perms)"; continue ;;
    esac
    [[ $perms == "$want" ]] || problem "$path: mode $perms, want $want"
done <"$work/contents"

# The programs are stripped and carry no run path into the build tree.
dpkg-deb --extract "$deb" "$work/root"
for p in "${PROGRAMS[@]}" "${TOOLS[@]}"; do
    bin=$work/root/usr/bin/$p
    [[ -f $bin ]] || continue
    file -b "$bin" | grep -q ', stripped' || problem "usr/bin/$p is not stripped: $(file -b "$bin")"
    if readelf -d "$bin" | grep -qE '\((RPATH|RUNPATH)\)'; then
        problem "usr/bin/$p has a run path: $(readelf -d "$bin" | grep -E 'RPATH|RUNPATH')"
    fi
done
head -n 1 "$work/root/usr/share/doc/ostrevan/copyright" |
    grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    problem "copyright is not in the machine-readable format"
# The licence: every file under MIT, with the licence's text.
grep -qx 'License: MIT' "$work/root/usr/share/doc/ostrevan/copyright" &&
    grep -q 'Permission is hereby granted, free of charge' "$work/root/usr/share/doc/ostrevan/copyright" ||
    problem "copyright does not grant the MIT licence"
for metainfo in "$work"/root/usr/share/metainfo/*.metainfo.xml; do
    grep -q '<project_license>MIT</project_license>' "$metainfo" ||
        problem "${metainfo#"$work/root/"} names no project licence"
done

# The maintainer script: executable, valid sh.
dpkg-deb --control "$deb" "$work/control"
postinst=$work/control/postinst
if [[ ! -f $postinst ]]; then
    problem "no postinst"
else
    [[ $(stat -c %a "$postinst") == 755 ]] || problem "postinst: mode $(stat -c %a "$postinst"), want 755"
    sh -n "$postinst" || problem "postinst: sh cannot parse it"
fi

# lintian: no error. Warnings and informational tags are shown, not failed.
lintian_out=$(lintian --info --display-info --fail-on error "$deb" 2>&1) && lintian_rc=0 || lintian_rc=$?
echo "lintian:"
sed -n 's/^\([EWI]\): /  \1: /p' <<<"$lintian_out"
((lintian_rc == 0)) || problem "lintian reports errors (exit $lintian_rc):"$'\n'"$lintian_out"

if ((${#problems[@]} > 0)); then
    echo "FAIL: the package is wrong:" >&2
    printf '  %s\n' "${problems[@]}" >&2
    exit 1
fi
echo "The package is right."
