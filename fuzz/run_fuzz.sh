#!/bin/bash
# run_fuzz.sh BUILD_DIR SECONDS [TARGET...]
# Runs each fuzz target (default: every fuzz/<target>.cmake) for SECONDS with libFuzzer, seeded
# from fuzz/corpus/<target>; new inputs and findings go to BUILD_DIR/fuzz-runs/<target>/ (never
# into the committed corpus). Fails when a target finds a crash, a leak, a time-out or runs out
# of memory, and prints the reproducer's path.
set -u
build=$1 seconds=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
targets=("$@")
if [[ ${#targets[@]} -eq 0 ]]; then
    for list in "$here"/*.cmake; do targets+=("$(basename "$list" .cmake)"); done
fi
# AddressSanitizer keeps freed memory in quarantine to catch late uses; its default of 256 MB
# makes every allocation land on cold memory and costs the targets about a third of their speed.
# 64 MB still holds many inputs' worth of freed memory. Settings given by the caller come last
# and win.
export ASAN_OPTIONS="quarantine_size_mb=64${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
# A target's own libFuzzer options, each with its reason; every other target runs with the
# defaults.
# session_reader: one input is a whole session load, which reaches some 5,000 coverage features.
#   libFuzzer's default (entropic) schedule updates a table entry for each of them after every
#   input; that took more than half of the run, over twice the load itself, and cut the run to a
#   few hundred inputs a second on a busy machine. With the plain schedule every input that finds
#   new coverage is still kept; only the choice of the next input to mutate loses its weighting
#   by rare features, and the time goes to loads instead.
target_options() {
    case $1 in
        session_reader) echo "-entropic=0" ;;
    esac
}
failed=0
for target in "${targets[@]}"; do
    binary="$build/fuzz/$target"
    runs="$build/fuzz-runs/$target"
    mkdir -p "$runs/corpus" "$runs/findings"
    echo "== $target: ${seconds}s"
    # shellcheck disable=SC2046  # the options are words of their own
    "$binary" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
        $(target_options "$target") \
        -artifact_prefix="$runs/findings/" "$runs/corpus" "$here/corpus/$target" \
        >"$runs/log.txt" 2>&1
    status=$?
    grep -E "^(stat::number_of_executed_units|stat::average_exec_per_sec|stat::peak_rss_mb)" \
        "$runs/log.txt"
    if [[ $status -ne 0 ]]; then
        failed=1
        echo "FAILED: $target (exit $status), log $runs/log.txt"
        grep -E "^(artifact_prefix|Test unit written to)" "$runs/log.txt" | sed 's/^/  /'
    fi
done
exit $failed
