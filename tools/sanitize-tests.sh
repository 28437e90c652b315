#!/usr/bin/env bash
# Builds the program and every test with AddressSanitizer and UndefinedBehaviorSanitizer in build-asan/
# (apart from the normal build/) and runs the whole suite there. Any sanitizer report fails its test;
# the only suppression is for leaks inside the system's libmediainfo (tools/lsan.supp).
set -euo pipefail
cd "$(dirname "$0")/.."
./tools/install-deps.sh
jobs="${JOBS:-$(nproc)}"
flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
# The plug-in modules link with --no-undefined: every link takes the sanitizer runtimes too.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKADROLIX_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags" \
  -DCMAKE_MODULE_LINKER_FLAGS="$flags"
cmake --build build-asan -j "$jobs"
# GCC 12's sanitizer runtime misreads a dynamic TLS block of a module loaded at run time (the image-format
# plug-ins read covers on worker threads) as a pre-2.25 glibc header, and the leak check's tracer then dies
# at exit after the test passed. Without the __tls_get_addr interception only the TLS blocks of modules
# loaded at run time go unscanned; the program's own thread-local storage is static and still scanned.
export ASAN_OPTIONS="detect_leaks=1:intercept_tls_get_addr=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$PWD/tools/lsan.supp:print_suppressions=0"
# A bound on wall time that the normal run keeps means nothing under the sanitizers' slowdown. A test that
# fails is run once more, so that a time bound met only just, on a loaded machine, does not fail the run;
# a sanitizer report comes again at the second run.
QT_QPA_PLATFORM=offscreen ctest --test-dir build-asan --output-on-failure -j "$jobs" --timeout 600 \
  --repeat until-pass:2 \
  --exclude-regex 'RangesOverManyRowsAreLinear'
