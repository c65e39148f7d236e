#!/usr/bin/env bash
# Checks the launchers and the AppStream metadata of both programs:
# desktop-file-validate accepts each entry with no error, warning or hint;
# each entry starts its program with no arguments, names its own icon, has a
# Polish name and comment with English translations; appstreamcli finds no
# error in the metadata, which points to the launcher and announces the
# board's USB IDs.
#
# Usage: check-launchers.sh DESKTOP_DIR METAINFO_DIR
set -euo pipefail
desktop_dir=${1:?usage: check-launchers.sh DESKTOP_DIR METAINFO_DIR}
metainfo_dir=${2:?usage: check-launchers.sh DESKTOP_DIR METAINFO_DIR}

problems=()
problem() { problems+=("$*"); }
key() { sed -n "s/^$2=//p" "$1"; }

for p in ostrevan lumivor; do
    entry=$desktop_dir/$p.desktop
    if [[ ! -f $entry ]]; then
        problem "$entry is missing"
        continue
    fi
    # desktop-file-validate exits 0 on warnings and hints; any output counts.
    out=$(desktop-file-validate "$entry" 2>&1) || problem "$p.desktop: desktop-file-validate failed"
    [[ -z $out ]] || problem "$p.desktop: desktop-file-validate says: $out"

    # Key, wanted value: the program takes no arguments, so no field codes.
    for pair in "Type=Application" "Exec=$p" "Icon=$p" "Terminal=false"; do
        k=${pair%%=*} want=${pair#*=}
        got=$(key "$entry" "$k")
        [[ $got == "$want" ]] || problem "$p.desktop: $k='$got', want '$want'"
    done
    for k in Name GenericName Comment 'Name\[en\]' 'GenericName\[en\]' 'Comment\[en\]'; do
        [[ -n $(key "$entry" "$k") ]] || problem "$p.desktop: no ${k//\\/}"
    done
    # The untranslated texts are the Polish ones, the user interface's
    # language; the English ones are translations, so they must differ.
    for k in GenericName Comment; do
        [[ $(key "$entry" "$k") != "$(key "$entry" "$k\\[en\\]")" ]] ||
            problem "$p.desktop: ${k} is the same as ${k}[en], not Polish"
    done

    info=$metainfo_dir/$p.metainfo.xml
    if [[ ! -f $info ]]; then
        problem "$info is missing"
        continue
    fi
    # Warnings are allowed: the component IDs are not reverse-DNS names.
    out=$(appstreamcli validate --no-net --no-color "$info" 2>&1) || true
    if grep -q '^ *E:' <<<"$out"; then
        problem "$p.metainfo.xml: appstreamcli reports errors: $out"
    fi
    grep -q "<launchable type=\"desktop-id\">$p.desktop</launchable>" "$info" ||
        problem "$p.metainfo.xml: no launchable $p.desktop"
    grep -q '<modalias>usb:v16C0p05DCd\*</modalias>' "$info" ||
        problem "$p.metainfo.xml: does not provide the board's modalias usb:v16C0p05DCd*"
done

if ((${#problems[@]} > 0)); then
    echo "FAIL: the launchers are wrong:" >&2
    printf '  %s\n' "${problems[@]}" >&2
    exit 1
fi
echo "Both launchers and their metadata are valid."
