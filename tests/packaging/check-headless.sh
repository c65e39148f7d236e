#!/usr/bin/env bash
# Installs the packages avrusb and python3-avrusb alone into a minimal
# Debian root (debootstrap --variant=minbase with libusb-1.0-0 and python3:
# no display server, no toolkit) and uses them there: dpkg finds every
# dependency satisfied, no package of GTK, wxWidgets or X is installed,
# `avrusb speed --rpm 7` prints the dialog's figures, and python3 imports
# the packaged module.
#
# The root is made once (about a minute, from the Debian archive, its
# Release file checked against debian-archive-keyring) and kept in
# ROOT_CACHE; each run installs into a copy of it. The suite is the build
# machine's own, so that the packages' library versions are there.
#
# Usage: check-headless.sh SOURCE_DIR BUILD_DIR ROOT_CACHE
# Environment: HEADLESS_MIRROR (default http://deb.debian.org/debian).
# Skips (exit 77) when not run as root (debootstrap and chroot need root),
# on a machine that is not Debian, for a cross-built tree, and when no root
# is kept yet and the archive cannot be reached.
set -euo pipefail
source_dir=${1:?usage: check-headless.sh SOURCE_DIR BUILD_DIR ROOT_CACHE}
build=${2:?usage: check-headless.sh SOURCE_DIR BUILD_DIR ROOT_CACHE}
cache=${3:?usage: check-headless.sh SOURCE_DIR BUILD_DIR ROOT_CACHE}
mirror=${HEADLESS_MIRROR:-http://deb.debian.org/debian}
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
include=libusb-1.0-0,python3

skip() {
    echo "SKIP: $*"
    exit 77
}

[[ $(id -u) -eq 0 ]] || skip "debootstrap and chroot need root; run the package tests as root"
tree_arch=$(sed -n 's/^DEBIAN_ARCHITECTURE:[A-Z]*=//p' "$build/CMakeCache.txt")
[[ -z $tree_arch || $tree_arch == "$(dpkg --print-architecture)" ]] ||
    skip "the packages of this tree are for $tree_arch, which this machine's kernel cannot run in a root of its own"
# shellcheck disable=SC1091
suite=$(. /etc/os-release && [[ ${ID:-} == debian ]] && echo "${VERSION_CODENAME:-}") || true
[[ -n $suite ]] || skip "the minimal root is a Debian suite, and this machine is not Debian"
command -v debootstrap >/dev/null || {
    echo "FAIL: debootstrap is missing (scripts/setup-deps installs it)" >&2
    exit 1
}

# The kept root, made again when what it is made of changes.
key="$suite $mirror minbase $include"
if [[ ! -f $cache/made || $(cat "$cache/made") != "$key" ]]; then
    wget -q --spider --timeout=20 --tries=2 "$mirror/dists/$suite/InRelease" ||
        skip "the Debian archive $mirror cannot be reached, and no minimal root is kept in $cache yet"
    rm -rf "$cache"
    mkdir -p "$cache"
    echo "Making a minimal $suite root in $cache (kept for the next runs)"
    if ! debootstrap --variant=minbase --include="$include" --keyring="$keyring" \
        "$suite" "$cache/root" "$mirror" >"$cache/debootstrap.log" 2>&1; then
        tail -n 30 "$cache/debootstrap.log" >&2
        rm -rf "$cache/root"
        echo "FAIL: debootstrap failed; its log is $cache/debootstrap.log" >&2
        exit 1
    fi
    rm -f "$cache"/root/var/cache/apt/archives/*.deb
    echo "$key" >"$cache/made"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if ! "$source_dir/packaging/build-deb" --no-deps --build-dir "$build" --output-dir "$work/out" \
    --package avrusb --package python3-avrusb >"$work/debs" 2>"$work/build.log"; then
    cat "$work/build.log" >&2
    echo "FAIL: packaging/build-deb failed" >&2
    exit 1
fi
debs=()
while read -r deb; do
    case $(dpkg-deb --field "$deb" Package) in
    avrusb | python3-avrusb) debs+=("$deb") ;;
    esac
done <"$work/debs"
((${#debs[@]} == 2)) || {
    echo "FAIL: build-deb made no avrusb and python3-avrusb: $(cat "$work/debs")" >&2
    exit 1
}

root=$work/root
cp -a "$cache/root" "$root"
mkdir -p "$root/tmp/debs"
inside=()
for deb in "${debs[@]}"; do
    cp "$deb" "$root/tmp/debs/"
    inside+=("/tmp/debs/${deb##*/}")
done
in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C.UTF-8 "$@"; }

problems=()
problem() { problems+=("$*"); }

if ! out=$(in_root dpkg --install "${inside[@]}" 2>&1); then
    echo "$out" >&2
    echo "FAIL: the packages do not install in a minimal root" >&2
    exit 1
fi
for package in avrusb python3-avrusb; do
    status=$(in_root dpkg-query -W -f='${Status}' "$package" 2>&1) || true
    [[ $status == "install ok installed" ]] || problem "$package: dpkg says '$status', not installed"
done
# Nothing of a desktop came along.
desktop=$(in_root dpkg-query -W -f='${Package}\n' | grep -E '^(lib)?(gtk|wx|x11|xcb|gdk|cairo|pango|atk|wayland)' || true)
[[ -z $desktop ]] || problem "desktop packages are installed: $(tr "\n" " " <<<"$desktop")"

want='step period 1785, achievable speed 7.0028 rpm'
got=$(in_root avrusb speed --rpm 7 2>&1) || problem "avrusb speed --rpm 7 failed: $got"
[[ $got == "$want" ]] || problem "avrusb speed --rpm 7 printed '$got', want '$want'"

got=$(in_root python3 -c 'import avrusb; print(avrusb.__file__)' 2>&1) ||
    problem "python3 cannot import avrusb: $got"
[[ $got == /usr/lib/python3/dist-packages/avrusb/__init__.py ]] ||
    problem "python3 imports avrusb from '$got', not the package's folder"

if ((${#problems[@]} > 0)); then
    echo "FAIL: the headless packages are wrong:" >&2
    printf '  %s\n' "${problems[@]}" >&2
    exit 1
fi
echo "avrusb and python3-avrusb install and work in a minimal $suite root without a desktop."
