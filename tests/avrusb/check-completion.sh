#!/usr/bin/env bash
# Checks avrusb's bash completion in plain bash (no bash-completion package):
# each case is a command line with the cursor at its end and the words that
# must be offered, exactly. Port paths after --device come from a made-up
# sysfs folder with two boards and one other device.
#
# Usage: check-completion.sh COMPLETION_FILE [BRIDGE_FOLDER]
# BRIDGE_FOLDER holds the built avrusb-mqtt, whose options follow "mqtt".
set -euo pipefail
completion=${1:?usage: check-completion.sh COMPLETION_FILE [BRIDGE_FOLDER]}
bridge=${2:-}
# The completion the build made from packaging/bash-completion/avrusb.in.
# shellcheck source=/dev/null
source "$completion"

sysfs=$(mktemp -d)
trap 'rm -rf "$sysfs"' EXIT
device() { mkdir -p "$sysfs/$1" && echo "$2" >"$sysfs/$1/idVendor" && echo "$3" >"$sysfs/$1/idProduct"; }
device 1-1 16c0 05dc
device 1-2.3 16c0 05dc
device 1-4 046d c077
device usb1 1d6b 0002
export AVRUSB_SYSFS=$sysfs
# run's scripts: completed from the current folder.
mkdir -p "$sysfs/scripts" && touch "$sysfs/scripts/servo.txt" "$sysfs/scripts/sequence.txt"
cd "$sysfs/scripts"

failures=0
# expect "WORDS OF THE LINE" "OFFERED WORDS": the last word is the one being
# completed (use '' for an empty one).
expect() {
    local line=$1 want=$2
    read -r -a COMP_WORDS <<<"avrusb $line"
    [[ $line == *' ' || -z $line ]] && COMP_WORDS+=('')
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _avrusb
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | xargs)
    want=$(printf '%s\n' $want | sort | xargs)
    if [[ $got != "$want" ]]; then
        echo "FAIL: 'avrusb $line': got '$got', want '$want'" >&2
        failures=$((failures + 1))
    fi
}

all="list mode turn stop servo outputs echo send speed wait run serve mqtt"
globals="--device --manufacturer --product --json --timeout --wait --verbose --stop-at-end --help --version --"
options="--device --manufacturer --product --json --timeout --wait --verbose"
expect "" "$all $globals"
expect "s" "stop servo send speed serve"
expect "m" "mode mqtt"
expect "w" "wait"
expect "--j" "--json"
expect "--w" "--wait"
expect "--v" "--verbose --version"
expect "mode " "full half wave $options"
expect "turn " "left right --rpm --steps --mode $options"
expect "turn left --mode " "full half wave"
expect "turn left --rpm " ""
expect "--device " "1-1 1-2.3"
expect "--device 1-2 " "$all $globals"
expect "--wait " ""
expect "--manufacturer " ""
expect "--product simboard " "$all $globals"
expect "--m" "--manufacturer"
expect "--wait 5 " "$all $globals"
expect "--timeout 200 outputs " "A+ A- B+ B- --pattern $options"
expect "echo --" "--count --seed $options"
expect "stop " "$options"
expect "serve " "--stop-at-end $options"
expect "run servo.txt " "--stop-at-end $options"
expect "wait " "$options"
expect "run " "servo.txt sequence.txt -"
expect "run s" "servo.txt sequence.txt"
expect "--json run se" "servo.txt sequence.txt"
expect "-- " "$all"
expect "turn -- " "left right"
expect "stop -- " ""

# The bridge's options come from its own --help, when it is installed.
PATH=/usr/bin:/bin expect "mqtt --br" ""
if [[ -n $bridge ]]; then
    PATH=$bridge:$PATH expect "mqtt --br" "--broker"
    PATH=$bridge:$PATH expect "mqtt --tls-" "--tls-ca --tls-cert --tls-key"
    PATH=$bridge:$PATH expect "--device 1-1 mqtt --pa" "--password-file"
fi

if ((failures > 0)); then
    exit 1
fi
echo "The completion offers what each command takes."
