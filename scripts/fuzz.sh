#!/usr/bin/env bash
# Runs every fuzz target of the libFuzzer build (build-fuzz/, `cmake --preset fuzz` and
# `cmake --build --preset fuzz --target qax_fuzz_targets`) for FUZZ_SECONDS seconds each (default 600), on
# a copy of its seed corpus, with inputs up to 1 MB. A target given by name (`fennix_crl`) runs alone.
# A crash stops the run and leaves the input under build-fuzz/crashes/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${FUZZ_SECONDS:-600}"
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for corpus in fuzz/corpus/*/; do
        targets+=("$(basename "$corpus")")
    done
fi
for target in "${targets[@]}"; do
    binary="build-fuzz/bin/fuzz_$target"
    if [ ! -x "$binary" ]; then
        echo "fuzz_$target: not built (cmake --build --preset fuzz --target qax_fuzz_targets)" >&2
        exit 1
    fi
    work=$(mktemp -d)
    crashes="build-fuzz/crashes/$target"
    mkdir -p "$crashes"
    cp -r "fuzz/corpus/$target/." "$work/"
    if ! "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=1048576 \
        -print_final_stats=1 -artifact_prefix="$crashes/" "$work" 2>"$work.log"; then
        tail -n 40 "$work.log"
        rm -rf "$work" "$work.log"
        exit 1
    fi
    grep -E '^stat::number_of_executed_units' "$work.log" | sed "s/^/fuzz_$target: /"
    rm -rf "$work" "$work.log"
done
