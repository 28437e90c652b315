#!/usr/bin/env bash
# Configures and builds build-san/: one clang tree with AddressSanitizer and UndefinedBehaviorSanitizer
# everywhere, in which the libraries that hold parsers also carry the fuzzer's coverage. The sanitizer
# run of the suite and the fuzz targets both come from it, so the project is built once for the two.
# Arguments: the targets to build (none: everything). Installs clang and its runtimes when missing.
set -euo pipefail
cd "$(dirname "$0")/.."
./tools/install-deps.sh clang libclang-rt-14-dev
# Line tables are all a sanitizer report needs; -O1 keeps the instrumented code quick to build and to run.
cmake -S . -B build-san -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG" \
  -DKADROLIX_SANITIZE=ON -DKADROLIX_FUZZ=ON -DKADROLIX_BENCH=OFF >/dev/null
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build build-san -j "${JOBS:-$(nproc)}" "${targets[@]}"
