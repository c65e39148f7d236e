# Stages of scripts/test and scripts/test-hardening, sourced by both: a header
# per stage, the wall time of each, the tests each ctest run counted, and at
# the end one table and one line that says whether everything passed.
#
# The record goes to the file named by STAGES_RECORD, one line per stage
# ("name|seconds|tests|failed tests|failure"), so that scripts/test-hardening
# run by scripts/test adds its stages to the caller's table; stages_begin
# makes the file when the caller has none, and then prints the table itself.

stages_begin() {
    stages_own_record=false
    if [[ -z ${STAGES_RECORD:-} ]]; then
        STAGES_RECORD=$(mktemp)
        stages_own_record=true
        export STAGES_RECORD
    fi
}

# stage NAME [WHAT]: the header of the next stage, NAME in the table.
stage() {
    stage_name=$1
    stage_start=$SECONDS
    stage_tests=0
    stage_failed=()
    stage_failure=
    printf '\n== %s%s\n' "$stage_name" "${2:+: $2}"
}

# stage_failed WHAT: the stage failed otherwise than by a test ("the build").
stage_failed() {
    stage_failure=$1
}

# stage_end: records the stage.
stage_end() {
    local IFS=,
    printf '%s|%d|%d|%s|%s\n' "$stage_name" $((SECONDS - stage_start)) "$stage_tests" \
        "${stage_failed[*]}" "$stage_failure" >>"$STAGES_RECORD"
}

# stage_ctest ARGS...: ctest with ARGS, as many tests at once as there are
# cores; its tests and failures count for the stage. Returns ctest's status.
stage_ctest() {
    local log rc=0 total
    log=$(mktemp)
    ctest "$@" -j "$(nproc)" 2>&1 | tee "$log" || rc=${PIPESTATUS[0]}
    total=$(sed -n 's/.*tests failed out of \([0-9][0-9]*\).*/\1/p' "$log" | tail -n 1)
    stage_tests=$((stage_tests + ${total:-0}))
    # ctest lists each failure as "  123 - name (Failed)" after its summary.
    mapfile -t -O "${#stage_failed[@]}" stage_failed < <(
        sed -n '/^The following tests FAILED:/,$ s/^[[:space:]]*[0-9][0-9]* - \([^ ]*\).*/\1/p' "$log")
    if ((rc != 0 && ${#stage_failed[@]} == 0)) && [[ -z $stage_failure ]]; then
        stage_failure="ctest $* (exit $rc)"
    fi
    rm -f "$log"
    return "$rc"
}

# stages_report: when this script began the record, the table of every stage
# and the last line: "all N tests passed", or what failed. Returns 1 when
# something failed.
stages_report() {
    $stages_own_record || return 0
    local name secs tests failed failure total=0 seconds=0 tests_lost=() stages_lost=() lost=()
    printf '\n== wall time\n'
    while IFS='|' read -r name secs tests failed failure; do
        printf '%-28s %5d s\n' "$name" "$secs"
        total=$((total + tests))
        seconds=$((seconds + secs))
        if [[ -n $failed ]]; then
            IFS=, read -r -a lost <<<"$failed"
            tests_lost+=("${lost[@]}")
        fi
        if [[ -n $failure ]]; then
            stages_lost+=("$name: $failure")
        fi
    done <"$STAGES_RECORD"
    printf '%-28s %5d s\n' "all stages" "$seconds"
    rm -f "$STAGES_RECORD"
    if ((${#tests_lost[@]} + ${#stages_lost[@]} == 0)); then
        echo "all $total tests passed"
        return 0
    fi
    ((${#tests_lost[@]} == 0)) || { echo "failed tests:"; printf '  %s\n' "${tests_lost[@]}"; }
    ((${#stages_lost[@]} == 0)) || { echo "failed otherwise:"; printf '  %s\n' "${stages_lost[@]}"; }
    echo "FAILED: ${#tests_lost[@]} of $total tests, and ${#stages_lost[@]} stage(s) otherwise"
    return 1
}
