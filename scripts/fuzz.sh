#!/usr/bin/env bash
# Runs every fuzz target of the libFuzzer build (build-fuzz/, `cmake --preset fuzz` and
# `cmake --build --preset fuzz --target qax_fuzz_targets`) for FUZZ_SECONDS seconds each (default 600), on
# a copy of its seed corpus, with inputs up to 1 MB. A target given by name (`fennix_crl`) runs alone.
# FUZZ_JOBS targets (default: the number of processors) run at the same time, each a single process on one
# processor. A crash leaves the input under build-fuzz/crashes/<target>/, the target's output in
# build-fuzz/crashes/<target>.log and its end on the terminal; no further target is started, those running
# finish, and the run exits non-zero.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${FUZZ_SECONDS:-600}"
jobs="${FUZZ_JOBS:-$(nproc)}"
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for corpus in fuzz/corpus/*/; do
        targets+=("$(basename "$corpus")")
    done
fi
for target in "${targets[@]}"; do
    if [ ! -x "build-fuzz/bin/fuzz_$target" ]; then
        echo "fuzz_$target: not built (cmake --build --preset fuzz --target qax_fuzz_targets)" >&2
        exit 1
    fi
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# One target on a copy of its corpus; its output goes to $scratch/<target>.log, its verdict to the exit code.
run_target() {
    local target=$1
    local work="$scratch/$target.corpus" crashes="build-fuzz/crashes/$target"
    mkdir -p "$work" "$crashes"
    cp -r "fuzz/corpus/$target/." "$work/"
    "build-fuzz/bin/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=1048576 \
        -print_final_stats=1 -artifact_prefix="$crashes/" "$work" >"$scratch/$target.log" 2>&1
}

declare -A names=()
failed=0
# Waits for any one running target to end and reports it: its executions, or when it failed, the end of its
# output.
reap() {
    local pid rc=0
    wait -n -p pid || rc=$?
    local target=${names[$pid]}
    unset "names[$pid]"
    if [ "$rc" -ne 0 ]; then
        cp "$scratch/$target.log" "build-fuzz/crashes/$target.log"
        echo "fuzz_$target: failed (exit $rc); inputs under build-fuzz/crashes/$target/, output in" \
            "build-fuzz/crashes/$target.log" >&2
        tail -n 40 "$scratch/$target.log" >&2
        failed=1
        return
    fi
    grep -E '^stat::number_of_executed_units' "$scratch/$target.log" | sed "s/^/fuzz_$target: /"
    rm -rf "$scratch/$target.corpus" "$scratch/$target.log"
}

for target in "${targets[@]}"; do
    while [ ${#names[@]} -ge "$jobs" ]; do
        reap
    done
    [ "$failed" -eq 0 ] || break
    run_target "$target" &
    names[$!]=$target
done
while [ ${#names[@]} -gt 0 ]; do
    reap
done
exit "$failed"
