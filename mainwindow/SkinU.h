#pragma once
// Toolbar skins without widgets: a skin is a folder inside the program's Skins folder holding up to three INI
// files (one per bar) and the PNG images they name. A bar reads its file into a list of button looks that
// the window then puts on its buttons. Every load starts again from the bar's default images, so skins
// never accumulate, and a skin that fails leaves the whole default look.

#include <QImage>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// Where a button's glyph sits relative to its caption.
enum class TGlyphLayout { Left, Above, Right, Below };

// "ImageLayout": 1 above, 2 right, 3 below, anything else left.
TGlyphLayout LayoutFromIni(int value);

// The look of one button as a skin sets it.
struct TSkinButtonLook {
  std::string Section;  // the button's INI section
  QImage Image;         // the skin's image, or the default one
  int Width = 0;        // "Width", 0 to kMaxWidth; the button is at least as wide as its image
  TGlyphLayout Layout = TGlyphLayout::Left;
  std::string Text;     // caption, Windows-1251

  // The widest a skin may make a button, frame aside: a bar's widths add up far below int's range.
  static constexpr int kMaxWidth = 1000;

  // The larger of Width and the image's width (at most kMaxWidth), plus the 10 pixels of the button's
  // frame.
  int ButtonWidth() const;
};

// What a skin load came to.
struct TSkinLoadResult {
  bool FileExists = false;  // the bar's INI file is in the skin folder
  std::string Error;        // empty, or the message to show; the bar then has its default look
};

class TSkinnableBar {
 public:
  static constexpr int kMaxImageHeight = 128;

  // sections: the bar's INI sections in button order; defaults: one image per button (a missing one is
  // an empty image). Skins are looked up in skinsFolder.
  TSkinnableBar(std::string iniFileName, std::vector<std::string> sections, std::vector<QImage> defaults,
                std::filesystem::path skinsFolder);

  const std::string& IniFileName() const { return iniFileName_; }
  const std::filesystem::path& SkinsFolder() const { return skinsFolder_; }
  int Count() const { return static_cast<int>(buttons_.size()); }
  const TSkinButtonLook& Button(int index) const { return buttons_.at(static_cast<std::size_t>(index)); }
  int IndexOf(std::string_view section) const;

  // Resets to the defaults and applies the skin's INI file; an empty name means the file directly inside
  // the skins folder. A missing file is no failure: every button keeps its default look.
  TSkinLoadResult LoadSkin(std::string_view skinName);
  // Applies one INI file; raises Exception "Не удалось загрузить тему <folder>" (or the button's own
  // message) when a file or an image cannot be read. The buttons handled before keep their new look.
  void LoadSkinFile(const std::filesystem::path& fileName);
  // Back to the default images, no captions, glyphs left, no widths.
  void Reset();

  // The tallest image capped at 128, plus 10.
  int ButtonHeight() const;
  // The sum of every button's width.
  int ButtonsWidth() const;

  // Names of the skin folders that hold this bar's INI file, sorted by name so the list does not depend
  // on the file system's order.
  std::vector<std::string> ListSkins() const;

 private:
  std::string iniFileName_;
  std::vector<QImage> defaults_;
  std::vector<TSkinButtonLook> buttons_;
  std::filesystem::path skinsFolder_;
};

// The three bars of the main window.
TSkinnableBar MakeMainToolBar(std::vector<QImage> defaults, std::filesystem::path skinsFolder);
TSkinnableBar MakeCategoriesBar(std::vector<QImage> defaults, std::filesystem::path skinsFolder);
TSkinnableBar MakeFiltersBar(std::vector<QImage> defaults, std::filesystem::path skinsFolder);

// Main toolbar button indexes with their own treatment.
inline constexpr int kSkinSearchButton = 15;
inline constexpr int kSkinSearchConfigButton = 16;

