/*
 * Holds the run's main window and the openers other libraries hand in. Each Set stores into one
 * function-local static for its opener type, and the matching getter returns that same object,
 * which stays empty until it is set.
 */
#include "MainWindowU.h"

TMainWindow* fmMain = nullptr;

namespace {
// Each opener the program hands in, kept for the run.
template <class TOpener>
TOpener& Kept() {
  // There is one opener per type, made on first use and kept until the program ends.
  static TOpener opener;
  return opener;
}
}  // namespace

// A later Set replaces the opener stored earlier.
void SetRecordWindowOpener(TRecordWindowOpener opener) { Kept<TRecordWindowOpener>() = std::move(opener); }
const TRecordWindowOpener& RecordWindowOpener() { return Kept<TRecordWindowOpener>(); }

void SetGroupEditOpener(TGroupEditOpener opener) { Kept<TGroupEditOpener>() = std::move(opener); }
const TGroupEditOpener& GroupEditOpener() { return Kept<TGroupEditOpener>(); }

void SetExtSelectionOpener(TExtSelectionOpener opener) { Kept<TExtSelectionOpener>() = std::move(opener); }
const TExtSelectionOpener& ExtSelectionOpener() { return Kept<TExtSelectionOpener>(); }

void SetOptionsWindowOpener(TOptionsWindowOpener opener) { Kept<TOptionsWindowOpener>() = std::move(opener); }
const TOptionsWindowOpener& OptionsWindowOpener() { return Kept<TOptionsWindowOpener>(); }

void SetScanRecordWindowOpener(TScanRecordWindowOpener opener) { Kept<TScanRecordWindowOpener>() = std::move(opener); }
const TScanRecordWindowOpener& ScanRecordWindowOpener() { return Kept<TScanRecordWindowOpener>(); }
