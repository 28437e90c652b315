#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz/ and runs each over its regression corpus for
# FUZZ_SECONDS (30) seconds. New inputs go to build-fuzz/corpus/<target>, never into the committed corpus;
# a crash, a time-out or a memory blow-up is kept in build-fuzz/findings/ and fails the run once every
# target has had its turn. Installs clang and its runtimes when missing.
set -euo pipefail
cd "$(dirname "$0")/.."
./tools/install-deps.sh
missing=()
for p in clang libclang-rt-14-dev; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -ne 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

seconds="${FUZZ_SECONDS:-30}"
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DKADROLIX_FUZZ=ON -DKADROLIX_BENCH=OFF
cmake --build build-fuzz -j "${JOBS:-$(nproc)}" --target fuzz_targets

# Each target with the corpus folders the normal tests replay.
targets=(
  "CatalogueFileFuzz tests/catalogue/corpus/catalogue"
  "IniFileFuzz tests/base/data/ini-corpus"
  "TextFormsFuzz"
  "XmlParserFuzz tests/websearch/data/xml-corpus"
  "AviHeaderFuzz tests/intake/data/corpus/avi"
  "MatroskaFuzz tests/intake/data/corpus/mkv"
  "FilterIniFuzz tests/catalogue/data/filter-corpus"
  "CategoryIniFuzz tests/catalogue/data/category-corpus"
  "FilmCardTemplateFuzz tests/filmcard/data/filmcard-corpus"
  "SkinFileFuzz tests/mainwindow/data/skin-corpus"
  "HttpAnswerFuzz tests/websearch/data/http-corpus"
  "ScanTextsFuzz"
  "UpdateListFuzz tests/updates/data/update-corpus"
)
failed=()
mkdir -p build-fuzz/findings
for entry in "${targets[@]}"; do
  read -r name seeds <<<"$entry"
  work="build-fuzz/corpus/$name"
  mkdir -p "$work"
  echo "== $name: ${seconds}s"
  # Bounded in time per input, memory and input size, so a runaway input is a finding, not a stuck run.
  if ! "build-fuzz/fuzz/$name" "$work" $seeds -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="build-fuzz/findings/$name-" \
      >"build-fuzz/findings/$name.log" 2>&1; then
    failed+=("$name")
    tail -n 40 "build-fuzz/findings/$name.log"
  fi
  grep -aE "^Done " "build-fuzz/findings/$name.log" || true
done
if [ ${#failed[@]} -ne 0 ]; then
  echo "Fuzzing found faults in: ${failed[*]} (inputs in build-fuzz/findings/)"
  exit 1
fi
