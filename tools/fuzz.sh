#!/usr/bin/env bash
# Builds the libFuzzer targets in the sanitized clang tree build-san/ (tools/sanitized-tree.sh; after
# tools/sanitize-tests.sh they are built already) and runs each over its regression corpus for
# FUZZ_SECONDS (30) seconds, JOBS (all cores) targets at a time: each is one process on one core, so
# running them side by side gives every target its whole time. New inputs go to build-san/fuzz-corpus/<target>,
# never into the committed corpus; a crash, a time-out or a memory blow-up is kept in build-san/findings/
# and fails the run once every target has had its turn.
set -euo pipefail
cd "$(dirname "$0")/.."
./tools/sanitized-tree.sh fuzz_targets
seconds="${FUZZ_SECONDS:-30}"
jobs="${JOBS:-$(nproc)}"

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
  "HtmlSanitizerFuzz tests/catalogue/data/sanitizer-corpus"
  "ImportRowsFuzz tests/exchange/data/rows-corpus"
  "CatalogueImportFuzz tests/exchange/data/import-corpus"
  "BackupArchiveFuzz tests/exchange/data/archive-corpus"
  "ScraperPageFuzz tests/plugin/data/page-corpus"
  "PendingJournalFuzz tests/catalogue/data/journal-corpus"
)
findings=build-san/findings
mkdir -p "$findings"
rm -f "$findings"/*.failed
# One target: bounded in time per input, memory and input size, so a runaway input is a finding, not a
# stuck run.
fuzz_one() {
  local name="$1"
  shift
  local work="build-san/fuzz-corpus/$name"
  mkdir -p "$work"
  if ! "build-san/fuzz/$name" "$work" "$@" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$findings/$name-" >"$findings/$name.log" 2>&1; then
    touch "$findings/$name.failed"
  fi
}
running=0
for entry in "${targets[@]}"; do
  read -r name seeds <<<"$entry"
  echo "== $name: ${seconds}s"
  # shellcheck disable=SC2086  # the seed folders are separate arguments
  fuzz_one "$name" $seeds &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n
    running=$((running - 1))
  fi
done
wait
failed=()
for entry in "${targets[@]}"; do
  read -r name _ <<<"$entry"
  if [ -e "$findings/$name.failed" ]; then
    failed+=("$name")
    tail -n 40 "$findings/$name.log"
  fi
  grep -aE "^Done " "$findings/$name.log" | sed "s/^/$name: /" || true
done
if [ ${#failed[@]} -ne 0 ]; then
  echo "Fuzzing found faults in: ${failed[*]} (inputs in $findings/)"
  exit 1
fi
