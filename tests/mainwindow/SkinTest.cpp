// Toolbar skins read without widgets: button sizes from images and widths, glyph positions, captions,
// missing and broken files, the skin list and the shown skin names.
#include <gtest/gtest.h>

#include <QImage>
#include <string>
#include <vector>

#include "CodePageQtU.h"
#include "CodePageU.h"
#include "SkinToolButtonU.h"
#include "SkinU.h"
#include "TempFolder.h"
#include "TestFiles.h"
#include "../../fuzz/SkinFileCheck.h"
#include "CorpusReplay.h"

namespace {

// A solid blue ARGB image of the given size. It is used both as a default button image and, once
// saved, as a skin's own image.
QImage Square(int width, int height) {
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(Qt::blue);
  return image;
}

void SavePng(const std::filesystem::path& path, int width, int height) {
  std::filesystem::create_directories(path.parent_path());
  // An ASSERT in a void helper returns only from the helper; the failure is recorded but the
  // calling test goes on.
  ASSERT_TRUE(Square(width, height).save(codepage::PathToQString(path), "PNG"));
}

// Three 16x16 default images.
TSkinnableBar CategoriesBar(const std::filesystem::path& skins) {
  return MakeCategoriesBar({Square(16, 16), Square(16, 16), Square(16, 16)}, skins);
}

}  // namespace

TEST(SkinLayout, NumbersMapToGlyphPositions) {
  const struct {
    int value;
    TGlyphLayout layout;
  } cases[] = {{1, TGlyphLayout::Above}, {2, TGlyphLayout::Right}, {3, TGlyphLayout::Below},
               {7, TGlyphLayout::Left},  {0, TGlyphLayout::Left},  {-1, TGlyphLayout::Left}};
  // Values 1, 2 and 3 give Above, Right and Below. Every other number tried here, 0, -1 and 7,
  // falls back to Left.
  for (const auto& c : cases) EXPECT_EQ(LayoutFromIni(c.value), c.layout) << c.value;
}

TEST(SkinLoad, ButtonSizesFollowImagesAndWidths) {
  const struct {
    const char* name;
    int imageWidth, imageHeight;
    const char* widthKey;  // empty: no Width key
    int buttonWidth, barHeight;
  } cases[] = {
      {"width below the image", 48, 48, "30", 58, 58},
      {"width above the image", 48, 48, "80", 90, 58},
      {"no width key", 24, 20, "", 34, 30},
      {"tall image is capped", 40, 200, "", 50, 138},
      {"width not a number", 48, 48, "abc", 58, 58},
      {"width past int's range is clamped", 48, 48, "2147483647", 1010, 58},
      {"width beyond the sane range", 48, 48, "1500000000", 1010, 58},
      {"negative width", 48, 48, "-2147483648", 58, 58},
      {"image wider than a button may be", 1500, 20, "", 1010, 30},
  };
  // Worked rows: a button is 10 wider than its image unless Width is larger, so width 30 with a 48
  // image gives 58, and width 80 gives 90. The bar is 10 taller than the image, and a 200-tall
  // image is held at 138. A width that is not a number or is negative counts as absent. Very large
  // widths, and an image 1500 wide, give 1010.
  for (const auto& c : cases) {
    TTempFolder skins;
    SavePng(skins / "Big" / "add.png", c.imageWidth, c.imageHeight);
    std::string ini = "[btnCategoryAdd]\nImage=add.png\n";
    if (*c.widthKey) ini += std::string("Width=") + c.widthKey + "\n";
    WriteBytes(skins / "Big" / "CategoriesBar.ini", ini);
    TSkinnableBar bar = CategoriesBar(skins.path());
    const TSkinLoadResult result = bar.LoadSkin("Big");
    EXPECT_TRUE(result.FileExists) << c.name;
    EXPECT_EQ(result.Error, "") << c.name;
    EXPECT_EQ(bar.Button(0).Image.size(), QSize(c.imageWidth, c.imageHeight)) << c.name;
    EXPECT_EQ(bar.Button(0).ButtonWidth(), c.buttonWidth) << c.name;
    EXPECT_EQ(bar.Button(1).ButtonWidth(), 26) << c.name;  // default image, no width
    // ButtonsWidth is the sum over all three buttons; the two untouched ones keep their 16-pixel
    // defaults and are 26 each.
    EXPECT_EQ(bar.ButtonsWidth(), c.buttonWidth + 2 * 26) << c.name;
    EXPECT_EQ(bar.ButtonHeight(), c.barHeight) << c.name;
  }
}

TEST(SkinLoad, HugeWidthsOfSeveralButtonsDoNotOverflowTheBar) {
  TTempFolder skins;
  WriteBytes(skins / "Wide" / "CategoriesBar.ini",
             "[btnCategoryAdd]\nWidth=1500000000\n[btnCategoryDelete]\nWidth=1500000000\n"
             "[btnCategoryEdit]\nWidth=2147483647\n");
  TSkinnableBar bar = CategoriesBar(skins.path());
  EXPECT_EQ(bar.LoadSkin("Wide").Error, "");
  // Each stored Width is clamped to kMaxWidth, and each button adds 10 to it. The total must come
  // out as 3 * (kMaxWidth + 10), not as a wrapped int sum.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(bar.Button(i).Width, TSkinButtonLook::kMaxWidth);
  EXPECT_EQ(bar.ButtonsWidth(), 3 * (TSkinButtonLook::kMaxWidth + 10));
}

TEST(SkinLoad, TextsAndLayoutsReachTheirButtons) {
  TTempFolder skins;
  WriteBytes(skins / "Words" / "FiltersBar.ini",
             "[btnFilterAdd]\nText=" + std::string("Добавить"_w) + "\nImageLayout=1\n"
             "[btnFilterEdit]\nText=Edit\nImageLayout=3\n");
  // Text holds the bytes written in the file. The middle button has no section, so it keeps no
  // text and the Left layout.
  TSkinnableBar bar = MakeFiltersBar({Square(16, 16), Square(16, 16), Square(16, 16)}, skins.path());
  ASSERT_TRUE(bar.LoadSkin("Words").FileExists);
  EXPECT_EQ(bar.Button(0).Text, "Добавить"_w);
  EXPECT_EQ(bar.Button(0).Layout, TGlyphLayout::Above);
  EXPECT_EQ(bar.Button(1).Text, "");
  EXPECT_EQ(bar.Button(1).Layout, TGlyphLayout::Left);
  EXPECT_EQ(bar.Button(2).Text, "Edit");
  EXPECT_EQ(bar.Button(2).Layout, TGlyphLayout::Below);
}

// Whatever went wrong, the bar ends with its default look; only a broken skin carries a message.
TEST(SkinLoad, MissingAndBrokenSkinsLeaveTheDefaultLook) {
  const struct {
    const char* name;
    const char* skin;
    bool writeIni;
    std::string_view brokenImage;  // bytes of add.png, or empty for none
    bool exists;
    bool error;
  } cases[] = {
      {"no such skin", "Nothing", false, {}, false, false},
      {"image file missing", "NoImage", true, {}, true, false},
      {"image that is no PNG", "Broken", true, "not a png at all", true, true},
      {"truncated PNG", "Cut", true, std::string_view("\x89PNG\r\n\x1a\n\0\0", 10), true, true},
      {"name leaving the folder", "../outside", false, {}, false, true},
  };
  for (const auto& c : cases) {
    TTempFolder skins;
    if (c.writeIni) {
      WriteBytes(skins / c.skin / "CategoriesBar.ini",
                 "[btnCategoryAdd]\nText=A\nWidth=90\nImage=add.png\n[btnCategoryDelete]\nText=B\nWidth=90\n");
    }
    if (!c.brokenImage.empty()) WriteBytes(skins / c.skin / "add.png", c.brokenImage);
    TSkinnableBar bar = CategoriesBar(skins.path());
    // A good skin first: the failing one must not keep any of its look.
    SavePng(skins / "Good" / "add.png", 64, 64);
    WriteBytes(skins / "Good" / "CategoriesBar.ini", "[btnCategoryAdd]\nImage=add.png\nText=Good\n");
    ASSERT_EQ(bar.LoadSkin("Good").Error, "") << c.name;
    ASSERT_EQ(bar.ButtonHeight(), 74) << c.name;

    // FileExists says only whether the skin's ini was found. Error is set for an image that is not
    // a readable PNG and for a name that leaves the skins folder, and it begins with the fixed
    // prefix checked below. A missing image file is no error.
    const TSkinLoadResult result = bar.LoadSkin(c.skin);
    EXPECT_EQ(result.FileExists, c.exists) << c.name;
    EXPECT_EQ(!result.Error.empty(), c.error) << c.name;
    if (c.error) {
      EXPECT_EQ(result.Error.rfind("Не удалось загрузить тему "_w, 0), 0u) << c.name << result.Error;
    }
    for (int i = 0; i < bar.Count(); ++i) {
      // When the ini was written and there is no error, its texts and widths stand, while the
      // missing image leaves the default. So for every case only the 16x16 image and the 26-pixel
      // bar height are checked.
      const bool defaultsKept = !c.writeIni || c.error;
      if (defaultsKept) {
        EXPECT_EQ(bar.Button(i).Text, "") << c.name;
        EXPECT_EQ(bar.Button(i).ButtonWidth(), 26) << c.name;
      }
      EXPECT_EQ(bar.Button(i).Image.size(), QSize(16, 16)) << c.name;
    }
    EXPECT_EQ(bar.ButtonHeight(), 26) << c.name;
  }
}

// An empty skin name reads CategoriesBar.ini straight from the skins folder. Width=40 on the third
// button gives 40 + 10 = 50.
TEST(SkinLoad, EmptyNameReadsTheFileInTheSkinsFolderItself) {
  TTempFolder skins;
  TSkinnableBar bar = CategoriesBar(skins.path());
  EXPECT_FALSE(bar.LoadSkin("").FileExists);
  WriteBytes(skins / "CategoriesBar.ini", "[btnCategoryEdit]\nWidth=40\n");
  EXPECT_TRUE(bar.LoadSkin("").FileExists);
  EXPECT_EQ(bar.Button(2).ButtonWidth(), 50);
}

TEST(SkinLoad, ImageNamesCannotLeaveTheSkinFolder) {
  TTempFolder skins;
  SavePng(skins / "outside.png", 32, 32);
  // The ../ in the Image key would reach a file outside the skin folder. The load reports an
  // error, and the button keeps its 16-pixel default.
  WriteBytes(skins / "Sly" / "CategoriesBar.ini", "[btnCategoryAdd]\nImage=../outside.png\n");
  TSkinnableBar bar = CategoriesBar(skins.path());
  const TSkinLoadResult result = bar.LoadSkin("Sly");
  EXPECT_FALSE(result.Error.empty());
  EXPECT_EQ(bar.Button(0).Image.size(), QSize(16, 16));
}

TEST(SkinList, OnlyFoldersWithTheBarsFileAreListed) {
  TTempFolder skins;
  WriteBytes(skins / "Both" / "CategoriesBar.ini", "");
  WriteBytes(skins / "Both" / "FiltersBar.ini", "");
  WriteBytes(skins / "Categories only" / "CategoriesBar.ini", "");
  WriteBytes(skins / "Empty" / "readme.txt", "x");
  WriteBytes(skins / "CategoriesBar.ini", "");  // a file, not a skin folder
  const TSkinnableBar categories = CategoriesBar(skins.path());
  const TSkinnableBar filters = MakeFiltersBar({}, skins.path());
  // A folder counts as a skin only when it holds this bar's own ini file, so the filters bar lists
  // only the folder that has both files. A loose ini in the skins folder itself and a folder
  // without the file are left out. A missing skins folder gives an empty list.
  EXPECT_EQ(categories.ListSkins(), (std::vector<std::string>{"Both", "Categories only"}));
  EXPECT_EQ(filters.ListSkins(), (std::vector<std::string>{"Both"}));
  EXPECT_TRUE(MakeFiltersBar({}, skins / "missing").ListSkins().empty());
}

TEST(SkinBars, ButtonsFollowTheirSections) {
  TTempFolder skins;
  const TSkinnableBar main = MakeMainToolBar({}, skins.path());
  // The main toolbar has 18 buttons. The search buttons sit at the indexes named by the constants,
  // and btnDropDown is last at 17.
  EXPECT_EQ(main.Count(), 18);
  EXPECT_EQ(main.IndexOf("btnSearch"), kSkinSearchButton);
  EXPECT_EQ(main.IndexOf("btnSearchConfig"), kSkinSearchConfigButton);
  EXPECT_EQ(main.IndexOf("btnDropDown"), 17);
  EXPECT_EQ(main.IniFileName(), "MainToolbar.ini");
  // Missing default images are empty: 10-pixel buttons, 10-pixel bar.
  EXPECT_EQ(main.Button(5).ButtonWidth(), 10);
  EXPECT_EQ(main.ButtonHeight(), 10);
}

// The skin that ships with the program reads without a message and gives every bar its captions.
TEST(SkinBars, ShippedSkinLoadsCleanly) {
  // The path is built from the test source folder, so this runs against the skins in the source
  // tree's resources. Every listed skin must load for all three bars, each with a caption on its
  // first button.
  const std::filesystem::path skins = std::filesystem::path(KADROLIX_TEST_SOURCE_DIR) / ".." / "resources" / "Skins";
  TSkinnableBar main = MakeMainToolBar({}, skins);
  TSkinnableBar categories = MakeCategoriesBar({}, skins);
  TSkinnableBar filters = MakeFiltersBar({}, skins);
  const std::vector<std::string> names = main.ListSkins();
  ASSERT_FALSE(names.empty());
  for (const std::string& name : names) {
    for (TSkinnableBar* bar : {&main, &categories, &filters}) {
      const TSkinLoadResult result = bar->LoadSkin(name);
      EXPECT_TRUE(result.FileExists) << name << " " << bar->IniFileName();
      EXPECT_EQ(result.Error, "") << name;
      EXPECT_FALSE(bar->Button(0).Text.empty()) << name << " " << bar->IniFileName();
    }
  }
}

TEST(SkinButton, GlyphSitsWhereTheLayoutSays) {
  const QRect area(0, 0, 100, 60);
  const QSize glyph(20, 20), text(40, 12);
  const struct {
    TGlyphLayout layout;
    bool glyphFirstHorizontally, glyphFirstVertically, sideBySide;
  } cases[] = {{TGlyphLayout::Left, true, false, true},
               {TGlyphLayout::Right, false, false, true},
               {TGlyphLayout::Above, false, true, false},
               {TGlyphLayout::Below, false, false, false}};
  // A 20x20 glyph and 40x12 text are placed in a 100x60 area. The glyph keeps its size, stays
  // inside and never overlaps the text, and it sits left, right, above or below the text as the
  // layout says. Below is checked as the text coming first vertically.
  for (const auto& c : cases) {
    QRect glyphRect, textRect;
    TSkinToolButton::PlaceParts(c.layout, area, glyph, text, glyphRect, textRect);
    EXPECT_EQ(glyphRect.size(), glyph);
    EXPECT_TRUE(area.contains(glyphRect)) << static_cast<int>(c.layout);
    EXPECT_FALSE(glyphRect.intersects(textRect)) << static_cast<int>(c.layout);
    if (c.sideBySide) {
      EXPECT_EQ(glyphRect.right() < textRect.left(), c.glyphFirstHorizontally) << static_cast<int>(c.layout);
      EXPECT_EQ(textRect.right() < glyphRect.left(), !c.glyphFirstHorizontally) << static_cast<int>(c.layout);
    } else {
      EXPECT_EQ(glyphRect.bottom() < textRect.top(), c.glyphFirstVertically) << static_cast<int>(c.layout);
      EXPECT_EQ(textRect.bottom() < glyphRect.top(), !c.glyphFirstVertically) << static_cast<int>(c.layout);
    }
  }
}

// The fuzz target's property over its regression corpus (tests/mainwindow/data/skin-corpus).
TEST(SkinFuzzCorpus, EverySkinFileLoadsOrLeavesTheDefaultLook) {
  // One scratch folder is shared by every corpus entry that the replay hands to CheckSkinFile.
  TTempFolder scratch;
  ReplayCorpus("mainwindow/data/skin-corpus",
               [&](const std::string& bytes) { return skin_check::CheckSkinFile(bytes, scratch.path()); });
}
