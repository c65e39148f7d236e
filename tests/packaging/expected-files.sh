# The files that the install and the Debian package hold, relative to the
# root of the staged tree, for the /usr prefix. Sourced by the checks.
# shellcheck shell=bash

PROGRAMS=(ostrevan lumivor)
TOOLS=(avrusb) # a program, its manual page and bash completion
ICON_SIZES=(16 32 48 64 128 256)

expected_files() {
    local p size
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
    for p in "${TOOLS[@]}"; do
        echo "usr/bin/$p"
        echo "usr/share/man/man1/$p.1.gz"
        echo "usr/share/bash-completion/completions/$p"
    done
    echo "usr/lib/udev/rules.d/70-ostrevan-avr-usb.rules"
    echo "usr/share/doc/ostrevan/copyright"
    echo "usr/share/doc/ostrevan/changelog.Debian.gz"
    echo "usr/share/lintian/overrides/ostrevan"
}
