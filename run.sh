#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program from its folder (build/) on the demo catalogue.
set -euo pipefail
cd "$(dirname "$0")"
./tools/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)"
exec build/Kadrolix "-db:DemoDatabase/DemoDataBase.kxb" "$@"
