#!/usr/bin/env bash
# Builds the Debian packages from an already built tree with
# packaging/build-deb and inspects each: its control fields (one version,
# the project's, for all), dependencies (for avrusb only the C library and
# libusb-1.0, for ostrevan the toolkit's and avrusb of the same version,
# for python3-avrusb python3 and avrusb, for avrusb-mqtt libmosquitto and
# avrusb, its systemd units verified and sandboxed), avrusb taking over the files of
# ostrevan before 1.1.0, its contents with owners and modes, stripped
# binaries without a run path, the maintainer scripts, a module that
# Debian's python3 imports, and lintian, which must report no error.
# A cross build's packages are checked the same way, for its architecture.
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
if ! "$source_dir/packaging/build-deb" --no-deps --build-dir "$build" --output-dir "$work/out" \
    >"$work/debs" 2>"$work/build.log"; then
    cat "$work/build.log" >&2
    echo "FAIL: packaging/build-deb failed" >&2
    exit 1
fi

problems=()
problem() { problems+=("$*"); }

# Every package has the project's version, release 1, and those of
# architecture "any" the build's architecture (a cross build's own).
cache_entry() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
version=$(cache_entry CMAKE_PROJECT_VERSION)-1
architecture=$(cache_entry DEBIAN_ARCHITECTURE)
architecture=${architecture:-$(dpkg --print-architecture)}

# build-deb prints the packages' paths and nothing else.
declare -A deb_of
while read -r deb; do
    [[ $deb == *.deb && -f $deb ]] || { problem "build-deb printed '$deb', not a package's path"; continue; }
    name=$(dpkg-deb --field "$deb" Package)
    echo "Built $name: $deb"
    deb_of[$name]=$deb
done <"$work/debs"
for package in "${PACKAGES[@]}"; do
    [[ -n ${deb_of[$package]:-} ]] || problem "build-deb made no package $package"
done
for name in "${!deb_of[@]}"; do
    [[ " ${PACKAGES[*]} " == *" $name "* ]] || problem "build-deb made an unexpected package $name"
done

check_package() {
    local package=$1 deb=$2 section=$3 architecture=$4
    local field pair k want got
    field() { dpkg-deb --field "$deb" "$1"; }

    # Control fields.
    for pair in "Package=$package" "Section=$section" "Priority=optional" "Architecture=$architecture"; do
        k=${pair%%=*} want=${pair#*=}
        got=$(field "$k")
        [[ $got == "$want" ]] || problem "$package: control: $k='$got', want '$want'"
    done
    [[ $(field Version) == "$version" ]] || problem "$package: control: Version '$(field Version)', want '$version' (the project's version, release 1)"
    [[ $(field Maintainer) =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || problem "$package: control: Maintainer '$(field Maintainer)' is not 'Name <address>'"
    [[ $(field Description) == *$'\n'* ]] || problem "$package: control: Description has no long description"

    # Contents: exactly the expected files, owned by root, with Debian's modes.
    dpkg-deb --contents "$deb" >"$work/$package.contents"
    local listed diff_out perms owner path
    listed=$(awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $6 }' "$work/$package.contents" | sort)
    diff_out=$(diff --unchanged-line-format= --old-line-format='    missing: %L' --new-line-format='    unexpected: %L' \
        <(expected_files "$package" | sort) <(echo "$listed")) ||
        problem "$package: contents differ from the expected list:"$'\n'"${diff_out%$'\n'}"
    while read -r perms owner _ _ _ path _; do
        path=${path#./}
        [[ $owner == root/root ]] || problem "$package: $path: owner $owner, want root/root"
        case $perms in
        d*) want=drwxr-xr-x ;;
        -*) [[ $path == usr/bin/* ]] && want=-rwxr-xr-x || want=-rw-r--r-- ;;
        *) problem "$package: $path: neither a file nor a folder ($perms)"; continue ;;
        esac
        [[ $perms == "$want" ]] || problem "$package: $path: mode $perms, want $want"
    done <"$work/$package.contents"

    dpkg-deb --extract "$deb" "$work/$package.root"
    head -n 1 "$work/$package.root/usr/share/doc/$package/copyright" |
        grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
        problem "$package: copyright is not in the machine-readable format"
    # The licence: every file under MIT, with the licence's text.
    grep -qx 'License: MIT' "$work/$package.root/usr/share/doc/$package/copyright" &&
        grep -q 'Permission is hereby granted, free of charge' "$work/$package.root/usr/share/doc/$package/copyright" ||
        problem "$package: copyright does not grant the MIT licence"
}

check_scripts() {
    local package=$1 script
    shift
    dpkg-deb --control "${deb_of[$package]}" "$work/$package.control"
    for script in "$@"; do
        script=$work/$package.control/$script
        if [[ ! -f $script ]]; then
            problem "$package: no ${script##*/}"
            continue
        fi
        [[ $(stat -c %a "$script") == 755 ]] || problem "$package: ${script##*/}: mode $(stat -c %a "$script"), want 755"
        sh -n "$script" || problem "$package: ${script##*/}: sh cannot parse it"
    done
}

# Each entry of a Depends field by its package name alone: "libc6 (>= 2.34)"
# becomes "libc6".
depends_names() {
    tr ',' '\n' <<<"$1" | sed -E 's/^ *//; s/ *\(.*$//; s/:any$//' | sort -u
}

# The programs are stripped and carry no run path into the build tree.
check_binaries() {
    local package=$1 p bin
    shift
    for p in "$@"; do
        bin=$work/$package.root/usr/bin/$p
        [[ -f $bin ]] || continue
        file -b "$bin" | grep -q ', stripped' || problem "usr/bin/$p is not stripped: $(file -b "$bin")"
        if readelf -d "$bin" | grep -qE '\((RPATH|RUNPATH)\)'; then
            problem "usr/bin/$p has a run path: $(readelf -d "$bin" | grep -E 'RPATH|RUNPATH')"
        fi
    done
}

# A sanitizer runtime would mean the package was built from an instrumented
# tree; libusb 0.1 is carried by our own layer.
check_no_foreign_runtime() {
    local package=$1 depends=$2
    [[ ! $depends =~ lib(asan|ubsan|tsan) ]] || problem "$package: Depends names a sanitizer runtime: $depends"
    [[ ! $depends =~ libusb-0\.1 ]] || problem "$package: Depends names the legacy libusb 0.1: $depends"
}

if [[ -n ${deb_of[avrusb]:-} ]]; then
    deb=${deb_of[avrusb]}
    check_package avrusb "$deb" electronics "$architecture"

    # What a machine without a screen installs: the C library and
    # libusb-1.0, each with the minimum version of its shlibs file, and
    # nothing else (the C++ runtime is linked in).
    depends=$(dpkg-deb --field "$deb" Depends)
    echo "avrusb Depends: $depends"
    for pattern in 'libusb-1\.0-0 \(>= [^)]+\)' 'libc6 \(>= [^)]+\)'; do
        [[ $depends =~ (^|, )$pattern(,|$) ]] || problem "avrusb: Depends lacks an entry matching '$pattern'"
    done
    others=$(depends_names "$depends" | { grep -vxE 'libc6|libusb-1\.0-0' || true; } | tr '\n' ' ')
    [[ -z $others ]] || problem "avrusb: Depends names more than libc6 and libusb-1.0-0: $others"
    check_no_foreign_runtime avrusb "$depends"
    # Upgrades from ostrevan 1.0.0, which held avrusb and the rule.
    for k in Breaks Replaces; do
        got=$(dpkg-deb --field "$deb" "$k")
        [[ $got == 'ostrevan (<< 1.1.0)' ]] || problem "avrusb: $k '$got', want 'ostrevan (<< 1.1.0)'"
    done
    check_binaries avrusb "${TOOLS[@]}"
    # The rule is applied as soon as it is installed.
    check_scripts avrusb postinst
    grep -q 'udevadm trigger' "$work/avrusb.control/postinst" 2>/dev/null ||
        problem "avrusb: the postinst does not apply the udev rule (udevadm trigger)"
fi

if [[ -n ${deb_of[ostrevan]:-} ]]; then
    deb=${deb_of[ostrevan]}
    check_package ostrevan "$deb" electronics "$architecture"

    # The toolkit's and the USB library's packages, each with the minimum
    # version that their shlibs files give, and avrusb of the same version,
    # which holds the rule.
    depends=$(dpkg-deb --field "$deb" Depends)
    echo "ostrevan Depends: $depends"
    for pattern in 'libusb-1\.0-0 \(>= [^)]+\)' 'libwxgtk3\.2-[0-9a-z]+ \(>= [^)]+\)' 'libwxbase3\.2-[0-9a-z]+ \(>= [^)]+\)' \
        'libc6 \(>= [^)]+\)' "avrusb \\(= ${version//./\\.}\\)"; do
        [[ $depends =~ (^|, )$pattern(,|$) ]] || problem "ostrevan: Depends lacks an entry matching '$pattern'"
    done
    check_no_foreign_runtime ostrevan "$depends"
    check_binaries ostrevan "${PROGRAMS[@]}"
    for metainfo in "$work"/ostrevan.root/usr/share/metainfo/*.metainfo.xml; do
        grep -q '<project_license>MIT</project_license>' "$metainfo" ||
            problem "${metainfo#"$work/ostrevan.root/"} names no project licence"
    done
fi

if [[ -n ${deb_of[python3-avrusb]:-} ]]; then
    deb=${deb_of[python3-avrusb]}
    check_package python3-avrusb "$deb" python all

    # python3 itself, and the avrusb whose serve the module speaks to, of
    # the same build.
    depends=$(dpkg-deb --field "$deb" Depends)
    echo "python3-avrusb Depends: $depends"
    [[ $depends == "python3:any, avrusb (= $version)" ]] ||
        problem "python3-avrusb: Depends '$depends', want 'python3:any, avrusb (= $version)'"

    # Byte-code is made on the machine, as Debian's Python packages do it:
    # py3compile after unpacking, py3clean before removal.
    check_scripts python3-avrusb postinst prerm
    grep -q 'py3compile -p python3-avrusb' "$work/python3-avrusb.control/postinst" 2>/dev/null ||
        problem "python3-avrusb: the postinst does not byte-compile the module with py3compile -p"
    grep -q 'py3clean -p python3-avrusb' "$work/python3-avrusb.control/prerm" 2>/dev/null ||
        problem "python3-avrusb: the prerm does not remove the byte-code with py3clean -p"

    # Debian's python3 imports the packaged module and compiles it.
    dist=$work/python3-avrusb.root/usr/lib/python3/dist-packages
    imported=$(cd / && PYTHONPATH=$dist PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 -c \
        'import avrusb; print(avrusb.__file__)' 2>&1) || imported="import failed: $imported"
    [[ $imported == "$dist/avrusb/__init__.py" ]] || problem "python3-avrusb: python3 does not import the packaged module: $imported"
    /usr/bin/python3 -m py_compile "$dist"/avrusb/*.py 2>"$work/compile.log" ||
        problem "python3-avrusb: the module does not compile: $(cat "$work/compile.log")"
fi

if [[ -n ${deb_of[avrusb-mqtt]:-} ]]; then
    deb=${deb_of[avrusb-mqtt]}
    check_package avrusb-mqtt "$deb" electronics "$architecture"

    # The Mosquitto client library beside what avrusb needs, and avrusb of
    # the same build, which holds the board's udev rule.
    depends=$(dpkg-deb --field "$deb" Depends)
    echo "avrusb-mqtt Depends: $depends"
    for pattern in 'libmosquitto1 \(>= [^)]+\)' 'libusb-1\.0-0 \(>= [^)]+\)' "avrusb \\(= ${version//./\\.}\\)"; do
        [[ $depends =~ (^|, )$pattern(,|$) ]] || problem "avrusb-mqtt: Depends lacks an entry matching '$pattern'"
    done
    check_no_foreign_runtime avrusb-mqtt "$depends"
    check_binaries avrusb-mqtt avrusb-mqtt
    # systemd hears of the units, and a running bridge stops before removal.
    check_scripts avrusb-mqtt postinst prerm postrm
    grep -q 'daemon-reload' "$work/avrusb-mqtt.control/postinst" 2>/dev/null ||
        problem "avrusb-mqtt: the postinst does not reload systemd's units"
    grep -q 'deb-systemd-invoke stop' "$work/avrusb-mqtt.control/prerm" 2>/dev/null ||
        problem "avrusb-mqtt: the prerm does not stop a running bridge"

    # The installed units as systemd reads them (systemd need not be the
    # machine's init): valid, with the program where their ExecStart finds it
    # (on systemd's search path, here a /usr/local/bin of their own), sandboxed
    # to an exposure level of 5 at most, and disabled until enabled.
    # systemd-analyze's --threshold counts in tenths of the level it shows
    # ("1.7 OK"): 50 is the level 5.0.
    units=$work/avrusb-mqtt.root/usr/lib/systemd/system
    bin=$work/avrusb-mqtt.root/usr/bin/avrusb-mqtt
    for unit in avrusb-mqtt.service avrusb-mqtt@kitchen.service; do
        out=$(cd "$units" && unshare -rm sh -c 'mount -t tmpfs tmpfs /usr/local/bin &&
            cp "$1" /usr/local/bin/ && systemd-analyze verify --man=no "./$2"' sh "$bin" "$unit" 2>&1) ||
            problem "avrusb-mqtt: systemd-analyze verify $unit:"$'\n'"$out"
        [[ -z $out ]] || problem "avrusb-mqtt: systemd-analyze verify $unit says:"$'\n'"$out"
        security=$(cd "$units" && systemd-analyze security --offline=yes --threshold=50 "./$unit" 2>&1) ||
            problem "avrusb-mqtt: systemd-analyze security $unit: exposure above 5:"$'\n'"$(tail -n 3 <<<"$security")"
        echo "avrusb-mqtt: $unit: $(grep -o 'Overall exposure level.*' <<<"$security")"
    done
    if find "$work/avrusb-mqtt.root" -path '*wants*' | grep -q .; then
        problem "avrusb-mqtt: the package enables a unit"
    fi
fi

# lintian: no error. Warnings and informational tags are shown, not failed.
# Its temporary files (mldbm-elf-*, which it leaves behind) go into this
# check's own folder.
if ((${#deb_of[@]} > 0)); then
    mkdir -p "$work/lintian-tmp"
    lintian_out=$(TMPDIR=$work/lintian-tmp lintian --info --display-info --fail-on error "${deb_of[@]}" 2>&1) && lintian_rc=0 || lintian_rc=$?
    echo "lintian:"
    sed -n 's/^\([EWI]\): /  \1: /p' <<<"$lintian_out"
    ((lintian_rc == 0)) || problem "lintian reports errors (exit $lintian_rc):"$'\n'"$lintian_out"
fi

if ((${#problems[@]} > 0)); then
    echo "FAIL: the packages are wrong:" >&2
    printf '  %s\n' "${problems[@]}" >&2
    exit 1
fi
echo "The packages are right."
