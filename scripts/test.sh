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

# A short coverage-guided run under libFuzzer (clang build) of every fuzz target; scripts/fuzz.sh runs them at
# length.
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs" --target qax_fuzz_targets >build-fuzz/build.log 2>&1 \
    || { tail -n 60 build-fuzz/build.log; exit 1; }
mapfile -t targets <build-fuzz/fuzz-targets.txt
FUZZ_SECONDS="${FUZZ_SECONDS:-3}" bash scripts/fuzz.sh "${targets[@]}"

files=$(git ls-files '*.cpp' '*.h' '*.c' '*.hpp')
if [ -n "$files" ]; then
    clang-format --dry-run --Werror $files
fi
echo "format check: clean"
