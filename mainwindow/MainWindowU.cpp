/*
 * Holds the global main window pointer and the record-window and group-edit openers. Each opener
 * is a function-local static that the program sets and the window reads.
 */
#include "MainWindowU.h"

TMainWindow* fmMain = nullptr;

namespace {
TRecordWindowOpener& Opener() {
  static TRecordWindowOpener opener;
  return opener;
}
}  // namespace

void SetRecordWindowOpener(TRecordWindowOpener opener) { Opener() = std::move(opener); }
const TRecordWindowOpener& RecordWindowOpener() { return Opener(); }

namespace {
TGroupEditOpener& GroupOpener() {
  static TGroupEditOpener opener;
  return opener;
}
}  // namespace

void SetGroupEditOpener(TGroupEditOpener opener) { GroupOpener() = std::move(opener); }
const TGroupEditOpener& GroupEditOpener() { return GroupOpener(); }
