/*
 * Keeps the options window opener in a function-local static, which stays empty until a setter
 * call.
 */
#include "OptionsHookU.h"

namespace {
TOptionsWindowOpener& Opener() {
  static TOptionsWindowOpener opener;
  return opener;
}
}  // namespace

void SetOptionsWindowOpener(TOptionsWindowOpener opener) { Opener() = std::move(opener); }
const TOptionsWindowOpener& OptionsWindowOpener() { return Opener(); }
