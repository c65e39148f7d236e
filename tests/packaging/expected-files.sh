# The files that the install and the Debian packages hold, relative to the
# root of the staged tree, for the /usr prefix. Sourced by the checks.
# shellcheck shell=bash

PROGRAMS=(ostrevan lumivor)
TOOLS=(avrusb) # a program, its manual page and bash completion
ICON_SIZES=(16 32 48 64 128 256)
# Every package the build makes; a new one needs its case in expected_files.
PACKAGES=(avrusb ostrevan python3-avrusb avrusb-mqtt)
# The packages with lintian overrides (packaging/debian/PACKAGE/lintian-overrides).
LINTIAN_OVERRIDES=(avrusb avrusb-mqtt)
# The module is its folder in the source tree, as python/CMakeLists.txt
# installs it.
mapfile -t PYTHON_MODULE_FILES < <(cd "$(dirname "${BASH_SOURCE[0]}")/../../python" &&
    find avrusb -maxdepth 1 -type f \( -name '*.py' -o -name py.typed \) | sort)

# expected_files [PACKAGE]: the files of one Debian package, or without a
# package those of the whole install.
expected_files() {
    local package=${1:-} p size
    if [[ -z $package ]]; then
        for p in "${PACKAGES[@]}"; do
            expected_files "$p"
        done
        return
    fi
    case $package in
    avrusb)
        echo "usr/bin/avrusb"
        echo "usr/share/man/man1/avrusb.1.gz"
        echo "usr/share/bash-completion/completions/avrusb"
        echo "usr/lib/udev/rules.d/70-ostrevan-avr-usb.rules"
        ;;
    ostrevan)
        for p in "${PROGRAMS[@]}"; do
            echo "usr/bin/$p"
            echo "usr/share/applications/$p.desktop"
            echo "usr/share/icons/hicolor/scalable/apps/$p.svg"
            for size in "${ICON_SIZES[@]}"; do
                echo "usr/share/icons/hicolor/${size}x$size/apps/$p.png"
            done
            echo "usr/share/man/man1/$p.1.gz"
            echo "usr/share/metainfo/$p.metainfo.xml"
        done
        ;;
    python3-avrusb)
        for p in "${PYTHON_MODULE_FILES[@]}"; do
            echo "usr/lib/python3/dist-packages/$p"
        done
        ;;
    avrusb-mqtt)
        echo "usr/bin/avrusb-mqtt"
        echo "usr/share/man/man1/avrusb-mqtt.1.gz"
        echo "usr/lib/systemd/system/avrusb-mqtt.service"
        echo "usr/lib/systemd/system/avrusb-mqtt@.service"
        echo "usr/share/doc/avrusb-mqtt/examples/mqtt.conf"
        ;;
    *)
        echo "expected_files: no package $package" >&2
        return 1
        ;;
    esac
    echo "usr/share/doc/$package/copyright"
    echo "usr/share/doc/$package/changelog.Debian.gz"
    if [[ " ${LINTIAN_OVERRIDES[*]} " == *" $package "* ]]; then
        echo "usr/share/lintian/overrides/$package"
    fi
}
