#!/usr/bin/env bash
# Checks the board's udev rule: it matches the board's IDs, tags the device
# for the seat user (uaccess), gives it to the group plugdev with mode 0660
# (no more), sorts before 73-seat-late.rules, is well formed, and never opens
# the node to everyone with a world-writable MODE.
#
# The same checker is then run on broken copies of the rule, each of which it
# must reject, so that a checker that accepts anything cannot pass.
#
# Usage: check-udev-rule.sh RULES_FILE
set -euo pipefail
rules=${1:?usage: check-udev-rule.sh RULES_FILE}

# One key-operator-value pair of a udev rule: KEY, KEY{attr} or KEY{attr}
# with an operator and a double-quoted value, followed by a comma or the end.
pair_re='^[[:space:]]*([A-Z_]+)(\{[^}]*\})?[[:space:]]*(==|!=|\+=|-=|:=|=)[[:space:]]*"([^"]*)"[[:space:]]*(,|$)(.*)$'

# check_rule FILE: prints what is wrong, returns 1 if anything is.
check_rule() {
    local file=$1 problems=() line key attr op value rest matched=0
    local name
    name=$(basename "$file")
    if [[ ! $name =~ ^([0-9]+)-.+\.rules$ ]]; then
        problems+=("file name '$name' is not NN-name.rules")
    elif ((10#${BASH_REMATCH[1]} >= 73)); then
        problems+=("file number ${BASH_REMATCH[1]} is not below 73: uaccess must be set before 73-seat-late.rules")
    fi

    local joined='' lineno=0
    while IFS= read -r line || [[ -n $line ]]; do
        lineno=$((lineno + 1))
        if [[ $line == *\\ ]]; then
            joined+=${line%\\}
            continue
        fi
        line=$joined$line
        joined=''
        [[ $line =~ ^[[:space:]]*(#|$) ]] && continue

        local -A rule=()
        rest=$line
        while [[ -n ${rest//[[:space:]]/} ]]; do
            if [[ ! $rest =~ $pair_re ]]; then
                problems+=("line $lineno: cannot parse '$rest'")
                continue 2
            fi
            key=${BASH_REMATCH[1]} attr=${BASH_REMATCH[2]} op=${BASH_REMATCH[3]} value=${BASH_REMATCH[4]}
            rest=${BASH_REMATCH[6]}
            rule["$key$attr $op"]=$value
            if [[ $key == MODE ]]; then
                if [[ ! $value =~ ^0?[0-7]{3,4}$ ]]; then
                    problems+=("line $lineno: MODE '$value' is not an octal mode")
                elif (((8#$value & 8#002) != 0)); then
                    problems+=("line $lineno: MODE=\"$value\" makes the node writable by everyone")
                fi
            fi
            if [[ $key == ATTR && $op != == && $op != != ]]; then
                problems+=("line $lineno: ATTR$attr$op\"$value\" writes the attribute instead of matching it")
            fi
        done
        if [[ ${rule['SUBSYSTEM ==']-} == usb && ${rule['ATTR{idVendor} ==']-} == 16c0 &&
            ${rule['ATTR{idProduct} ==']-} == 05dc && ${rule['TAG +=']-} == uaccess ]]; then
            matched=$((matched + 1))
            if [[ ${rule['GROUP =']-} != plugdev ]]; then
                problems+=("line $lineno: want GROUP=\"plugdev\" (for users without a desktop session)")
            fi
            if [[ ${rule['MODE =']-} != 0660 ]]; then
                problems+=("line $lineno: want MODE=\"0660\": the owner and the group read and write, no one else")
            fi
        fi
    done <"$file"

    if ((matched != 1)); then
        problems+=("want exactly one rule with SUBSYSTEM==\"usb\", ATTR{idVendor}==\"16c0\", ATTR{idProduct}==\"05dc\" and TAG+=\"uaccess\"; found $matched")
    fi
    if ((${#problems[@]} > 0)); then
        printf '  %s\n' "${problems[@]}"
        return 1
    fi
}

echo "Checking $rules"
if ! check_rule "$rules"; then
    echo "FAIL: the udev rule is wrong" >&2
    exit 1
fi

# Broken copies: a sed expression applied to the rule line and, optionally, a
# different file name. Each must be rejected.
broken_cases=(
    'world-writable mode|s/MODE="0660"/MODE="0666"/|'
    'mode writable by others only|s/MODE="0660"/MODE="0602"/|'
    'mode readable by everyone|s/MODE="0660"/MODE="0664"/|'
    'a second, world-writable mode|s/$/, MODE="0666"/|'
    'no mode|s/, MODE="0660"//|'
    'no group|s/, GROUP="plugdev"//|'
    'another group|s/GROUP="plugdev"/GROUP="users"/|'
    'group matched instead of assigned|s/GROUP="plugdev"/GROUP=="plugdev"/|'
    'upper-case vendor ID, which sysfs never shows|s/16c0/16C0/|'
    'wrong product ID|s/05dc/05dd/|'
    'no uaccess tag|s/, TAG+="uaccess"//|'
    'tags replaced instead of added|s/TAG+=/TAG=/|'
    'no subsystem match|s/SUBSYSTEM=="usb", //|'
    'attribute assigned instead of matched|s/ATTR{idVendor}==/ATTR{idVendor}=/|'
    'unterminated value|s/"05dc"/"05dc/|'
    'sorted after 73-seat-late.rules|s/^//|75-ostrevan-avr-usb.rules'
)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
accepted=()
for case in "${broken_cases[@]}"; do
    IFS='|' read -r what expr name <<<"$case"
    copy=$work/${name:-$(basename "$rules")}
    sed "/^[^#]/$expr" "$rules" >"$copy"
    if cmp -s "$rules" "$copy" && [[ -z $name ]]; then
        accepted+=("$what (the change did not apply)")
    elif check_rule "$copy" >/dev/null; then
        accepted+=("$what")
    fi
    rm -f "$copy"
done
if ((${#accepted[@]} > 0)); then
    echo "FAIL: the checker accepted broken rules:" >&2
    printf '  %s\n' "${accepted[@]}" >&2
    exit 1
fi
echo "The rule is right, and every broken copy was rejected."
