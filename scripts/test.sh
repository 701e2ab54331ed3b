#!/usr/bin/env bash
# Installs what the project needs, builds it and runs every test: the normal build, then the
# sanitizer build of the parser and protocol tests, then the format check.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/qax-ccache}" CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-8G}"
jobs=$(nproc)

cmake --preset ci >/dev/null
cmake --build --preset ci -j "$jobs"
ctest --preset ci -j "$jobs"

cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --preset asan -j "$jobs"

# A short coverage-guided run of the DER codec and the certificate decoder under libFuzzer (clang build).
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs" --target fuzz_fennix_der fuzz_fennix_certificate >build-fuzz/build.log 2>&1 \
    || { tail -n 60 build-fuzz/build.log; exit 1; }
for target in fennix_der fennix_certificate; do
    work=$(mktemp -d)
    cp -r "fuzz/corpus/$target/." "$work/"
    "build-fuzz/bin/fuzz_$target" -max_total_time=20 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 "$work" \
        2>"$work.log" || { tail -n 40 "$work.log"; exit 1; }
    grep -E '^(stat::number_of_executed_units|Done)' "$work.log" | sed "s/^/fuzz_$target: /"
    rm -rf "$work" "$work.log"
done

files=$(git ls-files '*.cpp' '*.h' '*.c' '*.hpp')
if [ -n "$files" ]; then
    clang-format --dry-run --Werror $files
fi
echo "format check: clean"
