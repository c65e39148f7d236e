#!/usr/bin/env bash
# Stages `cmake --install` of a build tree into a temporary DESTDIR with the
# /usr prefix and checks the installed tree: exactly the files a distribution
# would ship, with the right types and permissions, launchers that point to
# the installed programs and icons, icons of every size, manual pages that
# man renders without warnings, bash completions that bash reads, and the
# Python module where Debian's python3 imports it, for the /usr prefix and
# for /usr/local.
#
# Usage: check-install.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: check-install.sh BUILD_DIR}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/packaging/expected-files.sh
source "$here/expected-files.sh"

stage=$(mktemp -d)
local_stage=$(mktemp -d)
trap 'rm -rf "$stage" "$local_stage"' EXIT
DESTDIR=$stage cmake --install "$build" --prefix /usr >"$stage.log" 2>&1 || {
    cat "$stage.log" >&2
    rm -f "$stage.log"
    echo "FAIL: cmake --install failed" >&2
    exit 1
}
rm -f "$stage.log"

problems=()
problem() { problems+=("$*"); }

# Exactly the expected files: anything else (a test helper, a static library,
# a header) would end up in the package too.
diff_out=$(diff --unchanged-line-format= --old-line-format='    missing: %L' --new-line-format='    unexpected: %L' \
    <(expected_files | sort) <(cd "$stage" && find . -type f -o -type l | sed 's|^\./||' | sort)) ||
    problem "installed files differ from the expected list:"$'\n'"${diff_out%$'\n'}"

for f in $(expected_files); do
    path=$stage/$f
    [[ -f $path ]] || continue
    mode=$(stat -c %a "$path")
    case $f in
    usr/bin/*)
        [[ $mode == 755 ]] || problem "$f: mode $mode, want 755"
        file -b "$path" | grep -q '^ELF .* executable' || problem "$f: not an ELF executable: $(file -b "$path")" ;;
    *)
        [[ $mode == 644 ]] || problem "$f: mode $mode, want 644" ;;
    esac
    case $f in
    *.png)
        size=${f#usr/share/icons/hicolor/}
        size=${size%%/*}
        want="PNG image data, ${size/x/ x }"
        file -b "$path" | grep -q "^$want," || problem "$f: want $want, got $(file -b "$path")" ;;
    *.svg)
        file -b "$path" | grep -q 'SVG Scalable Vector Graphics image' || problem "$f: not an SVG image" ;;
    *.gz)
        gzip -t "$path" 2>/dev/null || problem "$f: not a valid gzip file" ;;
    esac
done

# Manual pages: man renders them without a warning, the way lintian checks.
for p in "${PROGRAMS[@]}" "${TOOLS[@]}"; do
    page=$stage/usr/share/man/man1/$p.1.gz
    [[ -f $page ]] || continue
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
    [[ -z $warnings ]] || problem "$p.1: man warns: $warnings"
    zcat "$page" | grep -q "^$p \\\\- " || problem "$p.1: no NAME line '$p \\- ...'"
done

# Completions are bash that bash reads and that registers the tool's name.
for p in "${TOOLS[@]}"; do
    completion=$stage/usr/share/bash-completion/completions/$p
    [[ -f $completion ]] || continue
    bash -n "$completion" || problem "completion of $p: bash cannot parse it"
    bash -c 'source "$1" && complete -p "$2"' sh "$completion" "$p" >/dev/null 2>&1 ||
        problem "completion of $p: sourcing it registers no completion for $p"
done

# Each launcher starts the installed program and names the installed icon.
for p in "${PROGRAMS[@]}"; do
    entry=$stage/usr/share/applications/$p.desktop
    [[ -f $entry ]] || continue
    exec_line=$(sed -n 's/^Exec=//p' "$entry")
    icon=$(sed -n 's/^Icon=//p' "$entry")
    [[ -x $stage/usr/bin/$exec_line ]] || problem "$p.desktop: Exec=$exec_line is not an installed program"
    for size in "${ICON_SIZES[@]}"; do
        [[ -f $stage/usr/share/icons/hicolor/${size}x$size/apps/$icon.png ]] ||
            problem "$p.desktop: Icon=$icon has no ${size}x$size icon"
    done
done

# The module: Debian's python3 imports it from the staged dist-packages
# folder, and compiles it.
dist=$stage/usr/lib/python3/dist-packages
imported=$(cd / && PYTHONPATH=$dist PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 -c \
    'import avrusb; print(avrusb.__file__)' 2>&1) || imported="import failed: $imported"
[[ $imported == "$dist/avrusb/__init__.py" ]] || problem "python3 does not import the installed module: $imported"

# Under /usr/local the module goes where Debian's python3 looks for the
# local administrator's modules, and nothing else leaves the prefix.
DESTDIR=$local_stage cmake --install "$build" --prefix /usr/local >"$local_stage.log" 2>&1 ||
    problem "cmake --install --prefix /usr/local failed: $(cat "$local_stage.log")"
rm -f "$local_stage.log"
local_dist=$(/usr/bin/python3 -c 'import sys; print(f"/usr/local/lib/python{sys.version_info[0]}.{sys.version_info[1]}/dist-packages")')
/usr/bin/python3 -c 'import sys; sys.exit(sys.argv[1] not in sys.path)' "$local_dist" ||
    problem "Debian's python3 does not look in $local_dist"
for f in "${PYTHON_MODULE_FILES[@]}"; do
    [[ -f $local_stage$local_dist/$f ]] || problem "--prefix /usr/local: $local_dist/$f is missing"
done
outside=$(cd "$local_stage" && find . -type f ! -path './usr/local/*')
[[ -z $outside ]] || problem "--prefix /usr/local installs outside the prefix: $outside"

if ((${#problems[@]} > 0)); then
    echo "FAIL: the installed tree is wrong:" >&2
    printf '  %s\n' "${problems[@]}" >&2
    exit 1
fi
echo "The staged install holds $(expected_files | wc -l) files, all as expected."
