#!/usr/bin/env bash
# Builds the program and every test with AddressSanitizer and UndefinedBehaviorSanitizer in build-san/
# (apart from the normal build/; the fuzz targets come from the same tree) and runs the whole suite there.
# Any sanitizer report fails its test; the only suppression is for leaks inside the system's libmediainfo
# (tools/lsan.supp).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${JOBS:-$(nproc)}"
./tools/sanitized-tree.sh
# A module loaded at run time (the image-format plug-ins read covers on worker threads) keeps its TLS
# blocks unscanned without the __tls_get_addr interception, which misreads them as old glibc headers and
# kills the leak check's tracer at exit after the test passed; the program's own thread-local storage is
# static and still scanned.
export ASAN_OPTIONS="detect_leaks=1:intercept_tls_get_addr=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$PWD/tools/lsan.supp:print_suppressions=0"
# Each test executable runs all its tests in one process here (tests/CMakeLists.txt), and the tests that
# bound their own wall time in a process apart, labelled "timebound". Those alone are run once more when
# they fail: the sanitizers slow everything down several times, and a bound met only just on a loaded
# machine says nothing of a fault (a sanitizer report comes again at the second run). Every other test
# fails the run at once: a second try would hide a fault that comes one time in two.
status=0
QT_QPA_PLATFORM=offscreen ctest --test-dir build-san --output-on-failure -j "$jobs" --timeout 1800 \
  --label-exclude timebound || status=1
QT_QPA_PLATFORM=offscreen ctest --test-dir build-san --output-on-failure -j "$jobs" --timeout 1800 \
  --label-regex timebound --repeat until-pass:2 || status=1
exit "$status"
