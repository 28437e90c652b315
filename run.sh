#!/usr/bin/env bash
# Installs what is missing, builds the program, and starts it from its folder (build/) on the demo catalogue.
set -euo pipefail
cd "$(dirname "$0")"
./tools/install-deps.sh
echo "Building Kadrolix. The first build takes a while (several minutes); later starts are quick."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
# Only the program and the files of its folder; ./test.sh builds the tests and benchmarks too.
cmake --build build -j "${JOBS:-$(nproc)}" --target program
exec build/Kadrolix "-db:DemoDatabase/DemoDataBase.kxb" "$@"
