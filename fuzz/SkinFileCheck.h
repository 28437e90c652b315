#pragma once
// The property the skin fuzz target checks and the corpus test replays: any main toolbar skin file
// loads or is refused with a message that leaves the default look; the bar's sizes come out without
// overflow, every button at least as wide as its frame and the bar no taller than its capped images.

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "SkinU.h"

namespace skin_check {

// Folder: a scratch folder the check writes Skins/Fuzz/MainToolbar.ini into.
inline std::string CheckSkinFile(std::string_view bytes, const std::filesystem::path& folder) {
  const std::filesystem::path skins = folder / "Skins";
  std::filesystem::create_directories(skins / "Fuzz");
  std::ofstream(skins / "Fuzz" / "MainToolbar.ini", std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  TSkinnableBar bar = MakeMainToolBar({}, skins);
  const TSkinLoadResult result = bar.LoadSkin("Fuzz");
  if (!result.FileExists) return "the skin file is not found";
  for (int i = 0; i < bar.Count(); ++i) {
    const TSkinButtonLook& look = bar.Button(i);
    if (!result.Error.empty() && (look.Width != 0 || look.Layout != TGlyphLayout::Left || !look.Text.empty()))
      return "a refused skin left " + look.Section + " changed";
    if (look.ButtonWidth() < 10) return look.Section + " is narrower than its frame";
  }
  if (bar.ButtonHeight() < 10 || bar.ButtonHeight() > TSkinnableBar::kMaxImageHeight + 10) return "the bar's height";
  if (bar.ButtonsWidth() < 10 * bar.Count()) return "the bar is narrower than its frames";
  return {};
}

}  // namespace skin_check
