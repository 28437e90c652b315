#include <gtest/gtest.h>

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>
#include <vector>

#include "QtBytes.h"
#include "CodePageU.h"
#include "ErrorsU.h"
#include "ImageProcU.h"
#include "PictureFixtures.h"
#include "TempFolder.h"

namespace fs = std::filesystem;

namespace {

QImage Shrunk(const QImage& Src, int W, int H) {
  QImage dst(W, H, QImage::Format_RGB888);
  ShrinkBitmap(Src, dst);
  return dst;
}

// A picture made of 2 x 2 blocks: block (i, j) has the red value Values[j][i]; green and blue are 0.
QImage BlockPicture(const std::vector<std::vector<int>>& Values) {
  const int h = int(Values.size()), w = int(Values[0].size());
  QImage image(2 * w, 2 * h, QImage::Format_RGB888);
  for (int y = 0; y < 2 * h; ++y)
    for (int x = 0; x < 2 * w; ++x) image.setPixelColor(x, y, QColor(Values[y / 2][x / 2], 0, 0));
  return image;
}

std::vector<std::vector<int>> Reds(const QImage& Image) {
  std::vector<std::vector<int>> out(Image.height(), std::vector<int>(Image.width()));
  for (int y = 0; y < Image.height(); ++y)
    for (int x = 0; x < Image.width(); ++x) out[y][x] = Image.pixelColor(x, y).red();
  return out;
}

}  // namespace

TEST(ShrinkBitmap, AveragesWithTheFixedPointReciprocal) {
  // n = 4: 65535 div 4 = 16383; a white block gives (1020 * 16383) shr 16 = 254.
  const QImage white = Shrunk(SolidPicture(10, 10, Qt::white), 5, 5);
  ASSERT_EQ(white.size(), QSize(5, 5));
  EXPECT_EQ(white.format(), QImage::Format_RGB888);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x) ASSERT_EQ(PixelAt(white, x, y), QColor(254, 254, 254)) << x << "," << y;

  // 255 -> 254 also for a single one-pixel-high block row (n = 2) and for blocks above 65535 pixels,
  // whose integer reciprocal would be 0.
  EXPECT_EQ(PixelAt(Shrunk(SolidPicture(2, 1, QColor(255, 0, 128)), 1, 1), 0, 0), QColor(254, 0, 127));
  EXPECT_EQ(PixelAt(Shrunk(SolidPicture(300, 300, Qt::white), 1, 1), 0, 0), QColor(254, 254, 254));

  // A 1 x 5000 strip, white above black: blocks of 19 or 20 rows, nothing to sharpen in one column.
  QImage strip = SolidPicture(1, 5000, Qt::black);
  for (int y = 0; y < 2500; ++y) strip.setPixelColor(0, y, Qt::white);
  const QImage column = Shrunk(strip, 1, 256);
  ASSERT_EQ(column.size(), QSize(1, 256));
  EXPECT_EQ(PixelAt(column, 0, 0).red(), 254);
  EXPECT_EQ(PixelAt(column, 0, 127).red(), 254);
  EXPECT_EQ(PixelAt(column, 0, 128).red(), 0);  // rows 2500..2519 start block 128 exactly
  EXPECT_EQ(PixelAt(column, 0, 255).red(), 0);
}

TEST(ShrinkBitmap, OddSizesSplitBlocksByTruncatedScale) {
  // 7 x 5 -> 3 x 2: columns {0,1} {2,3} {4,5,6}, rows {0,1} {2,3,4}. Red = 30 x column, green = 40 x row.
  QImage src(7, 5, QImage::Format_RGB888);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) src.setPixelColor(x, y, QColor(30 * x, 40 * y, 0));
  const QImage dst = Shrunk(src, 3, 2);
  ASSERT_EQ(dst.size(), QSize(3, 2));
  const struct {
    int x, y, red, green;
  } cases[] = {
      {0, 0, 14, 19},    // red (0+30)*2 = 60, n = 4: 60 * 16383 shr 16; green (0+40)*2 = 80
      {2, 0, 149, 19},   // red (120+150+180)*2 = 900, n = 6: 900 * 10922 shr 16
      {1, 1, 74, 119},   // red (60+90)*3 = 450, n = 6; green (80+120+160)*2 = 720, n = 6
      {2, 1, 149, 119},  // n = 9: 1350 * 7281 shr 16
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PixelAt(dst, c.x, c.y).red(), c.red) << c.x << "," << c.y;
    EXPECT_EQ(PixelAt(dst, c.x, c.y).green(), c.green) << c.x << "," << c.y;
  }
}

TEST(ShrinkBitmap, SharpensInnerPixelsInPlaceRowByRow) {
  // Blocks of value v average to v - 1. Before sharpening every pixel is 99 except (1,1) = 199.
  // (1,1): (4*99 - 12*199) / -8 = 249. (2,2) sees the sharpened (1,1) up-left: (249 + 3*99 - 12*99) / -8
  // = 80.25 -> 80 (86 if it read the unsharpened value). Outer rows and columns stay as they are.
  std::vector<std::vector<int>> blocks(4, std::vector<int>(5, 100));
  blocks[1][1] = 200;
  const QImage dst = Shrunk(BlockPicture(blocks), 5, 4);
  const std::vector<std::vector<int>> expected = {
      {99, 99, 99, 99, 99}, {99, 249, 99, 99, 99}, {99, 99, 80, 99, 99}, {99, 99, 99, 99, 99}};
  EXPECT_EQ(Reds(dst), expected);
  EXPECT_EQ(PixelAt(dst, 1, 1).green(), 0);

  // Truncation toward zero and clamping: e = 9 with diagonals 20 gives (80 - 108) / -8 = 3.5 -> 3;
  // e = 249 with black diagonals gives 373 -> 255; e = 0 with diagonals 254 gives -127 -> 0.
  const struct {
    int centre, corners, expected;
  } cases[] = {{10, 21, 3}, {250, 0, 255}, {0, 255, 0}};
  for (const auto& c : cases) {
    std::vector<std::vector<int>> b(3, std::vector<int>(3, c.corners));
    b[1][1] = c.centre;
    b[0][1] = b[1][0] = b[1][2] = b[2][1] = 50;
    EXPECT_EQ(PixelAt(Shrunk(BlockPicture(b), 3, 3), 1, 1).red(), c.expected) << c.centre << "/" << c.corners;
  }
}

TEST(ShrinkBitmap, NeverEnlargesAndKeepsEverySideAtLeastOnePixel) {
  const QImage src = SolidPicture(10, 10, QColor(10, 20, 30));
  const struct {
    QSize asked, got;
  } cases[] = {
      {{20, 30}, {10, 10}},  // larger both ways: a plain copy
      {{10, 10}, {10, 10}},  // same size: a plain copy
      {{20, 5}, {10, 5}},    // larger one way: that side stays the source's
      {{0, 0}, {1, 1}},
  };
  for (const auto& c : cases) {
    const QImage dst = Shrunk(src, c.asked.width(), c.asked.height());
    EXPECT_EQ(dst.size(), c.got) << c.asked.width() << "x" << c.asked.height();
  }
  EXPECT_EQ(PixelAt(Shrunk(src, 20, 30), 9, 9), QColor(10, 20, 30));  // copy, not averaged
  EXPECT_TRUE(Shrunk(QImage(), 5, 5).isNull());
}

TEST(ShrinkDecodedBitmap, GivesExactlyTheFullPicturesAverageWhenEachBlockIsEven) {
  // A full picture made of even d x d squares (cut at the right and bottom edges) and its 1/d picture
  // with one pixel a square: the shrink from the small one must equal ShrinkBitmap of the full one to
  // the bit, block bounds, weights of the cut squares and the rounding of the division included.
  const struct {
    int width, height, d;
    QSize target;
  } cases[] = {
      {64, 48, 2, {16, 12}}, {67, 45, 2, {10, 7}},   {203, 101, 4, {45, 23}},
      {200, 150, 8, {25, 19}}, {201, 151, 8, {50, 37}}, {33, 500, 8, {3, 61}},
  };
  std::uint32_t seed = 99;
  for (const auto& c : cases) {
    const QSize small((c.width + c.d - 1) / c.d, (c.height + c.d - 1) / c.d);
    QImage reduced(small, QImage::Format_RGB888), full(c.width, c.height, QImage::Format_RGB888);
    for (int y = 0; y < small.height(); ++y)
      for (int x = 0; x < small.width(); ++x) {
        seed = seed * 1664525u + 1013904223u;
        reduced.setPixelColor(x, y, QColor(seed >> 24, (seed >> 16) & 0xFF, (seed >> 8) & 0xFF));
      }
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) full.setPixelColor(x, y, reduced.pixelColor(x / c.d, y / c.d));
    QImage fromReduced(c.target, QImage::Format_RGB888);
    ShrinkDecodedBitmap(reduced, full.size(), fromReduced);
    EXPECT_EQ(fromReduced, Shrunk(full, c.target.width(), c.target.height()))
        << c.width << "x" << c.height << " at 1/" << c.d;
  }
  // A picture that is no 1/d of the full size is shrunk as it is.
  const QImage odd = SolidPicture(30, 30, QColor(40, 80, 120));
  QImage out(10, 10, QImage::Format_RGB888);
  ShrinkDecodedBitmap(odd, QSize(100, 100), out);
  EXPECT_EQ(out, Shrunk(odd, 10, 10));
}

TEST(ResizeBitmap, KeepsAspectRatioRoundsHalvesToEvenAndNeverEnlarges) {
  const struct {
    int w, h;
    bool byWidth;
    int width, height;
    QSize expected;
  } cases[] = {
      {1000, 500, true, 256, 0, {256, 128}},
      {100, 50, true, 256, 0, {100, 50}},
      {500, 1000, false, 0, 256, {128, 256}},
      {200, 5, true, 100, 0, {100, 2}},   // 2.5 -> 2
      {200, 7, true, 100, 0, {100, 4}},   // 3.5 -> 4
      {5000, 1, true, 256, 0, {256, 1}},  // 0.05 -> at least 1
      {1, 5000, false, 0, 256, {1, 256}},
      {300, 300, true, 0, 0, {1, 1}},
  };
  for (const auto& c : cases) {
    QImage picture = SolidPicture(c.w, c.h, Qt::gray);
    EXPECT_EQ(ResizedSize(picture.size(), c.byWidth, c.width, c.height), c.expected) << c.w << "x" << c.h;
    ResizeBitmap(picture, c.byWidth, c.width, c.height);
    EXPECT_EQ(picture.size(), c.expected) << c.w << "x" << c.h;
  }
}

TEST(ShrinkToThumbnail, GoesByWidthOnlyForWidePictures) {
  const struct {
    QSize picture, expected;
  } cases[] = {
      {{300, 600}, {128, 256}}, {{600, 300}, {256, 128}}, {{1000, 1000}, {256, 256}},
      {{200, 100}, {200, 100}}, {{1, 5000}, {1, 256}},    {{5000, 1}, {256, 1}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ThumbnailSize(c.picture, kDefaultThumbnailSide, kDefaultThumbnailSide), c.expected);
    QImage picture = SolidPicture(c.picture.width(), c.picture.height(), Qt::gray);
    ShrinkToThumbnail(picture, kDefaultThumbnailSide, kDefaultThumbnailSide);
    EXPECT_EQ(picture.size(), c.expected) << c.picture.width() << "x" << c.picture.height();
  }
}

TEST(FitBitmapInBox, CentresThePictureOnWhite) {
  const QColor blue(0, 0, 200);
  const struct {
    QSize picture, box;
    QRect placed;  // where the picture must lie; everything else is white
  } cases[] = {
      {{50, 20}, {128, 128}, {39, 54, 50, 20}},
      {{128, 256}, {128, 128}, {32, 0, 64, 128}},  // a default thumbnail of a 300 x 600 picture
      {{256, 128}, {128, 128}, {0, 32, 128, 64}},
      {{60, 80}, {40, 100}, {0, 23, 40, 53}},  // a box narrower than the picture: fitted, not cut
      {{120, 115}, {128, 112}, {5, 0, 117, 112}},
  };
  for (const auto& c : cases) {
    QImage picture = SolidPicture(c.picture.width(), c.picture.height(), blue);
    FitBitmapInBox(picture, c.box.width(), c.box.height(), false);
    ASSERT_EQ(picture.size(), c.box);
    const QRect r = c.placed;
    const auto at = [&](int x, int y) { return PixelAt(picture, x, y); };
    EXPECT_TRUE(CloseTo(at(r.left(), r.top()), blue)) << r.left() << "," << r.top();
    EXPECT_TRUE(CloseTo(at(r.right(), r.bottom()), blue)) << r.right() << "," << r.bottom();
    if (r.left() > 0) { EXPECT_EQ(at(r.left() - 1, r.top()), QColor(Qt::white)); }
    if (r.top() > 0) { EXPECT_EQ(at(r.left(), r.top() - 1), QColor(Qt::white)); }
    if (r.right() + 1 < c.box.width()) { EXPECT_EQ(at(r.right() + 1, r.bottom()), QColor(Qt::white)); }
    if (r.bottom() + 1 < c.box.height()) { EXPECT_EQ(at(r.right(), r.bottom() + 1), QColor(Qt::white)); }
  }
}

TEST(FitBitmapInBox, EmptyPictureGivesABlankBoxAndShowSizeWritesACaption) {
  QImage empty;
  FitBitmapInBox(empty, 128, 128, false);
  ASSERT_EQ(empty.size(), QSize(128, 128));
  for (int y = 0; y < 128; y += 9)
    for (int x = 0; x < 128; x += 9) ASSERT_EQ(PixelAt(empty, x, y), QColor(Qt::white));

  QImage tiny = SolidPicture(3, 3, Qt::red);
  FitBitmapInBox(tiny, 0, 0, true);  // no side below one pixel
  EXPECT_EQ(tiny.size(), QSize(1, 1 + kSizeCaptionHeight));

  QImage shown = SolidPicture(400, 200, Qt::red);
  FitBitmapInBox(shown, 128, 128, true);
  ASSERT_EQ(shown.size(), QSize(128, 128));
  // The picture fills the 112-pixel area (128 x 64 at row 24); the band below holds dark caption text.
  EXPECT_TRUE(CloseTo(PixelAt(shown, 64, 24), Qt::red));
  EXPECT_EQ(PixelAt(shown, 64, 23), QColor(Qt::white));
  int dark = 0;
  for (int y = 112; y < 128; ++y)
    for (int x = 0; x < 128; ++x) dark += PixelAt(shown, x, y).lightness() < 128;
  EXPECT_GT(dark, 10);
}

class PictureFiles : public ::testing::Test {
 protected:
  TTempFolder temp;
};

TEST_F(PictureFiles, LoadsByKindAndRefusesWhatIsNotAPicture) {
  const QColor green(0, 180, 0);
  SavePicture(SolidPicture(8, 6, green), temp / "a.jpg", "JPEG");
  SavePicture(SolidPicture(8, 6, green), temp / "PICTURE.JPEG", "JPEG");
  SavePicture(SolidPicture(8, 6, green), temp / "b.bmp", "BMP");
  SavePicture(SolidPicture(8, 6, green), temp / "png-inside.jpg", "PNG");  // mislabelled download
  SavePicture(SolidPicture(8, 6, green), temp / "c.png", "PNG");
  SavePicture(SolidPicture(8, 6, green), temp / "d.tif", "PNG");
  WriteBytes(temp / "empty.jpg", {});
  WriteBytes(temp / "garbage.jpg", "not a picture at all");

  const struct {
    const char* name;
    bool loads;
  } cases[] = {
      {"a.jpg", true},         {"PICTURE.JPEG", true}, {"b.bmp", true},      {"png-inside.jpg", true},
      {"c.png", true},         {"d.tif", false},        {"empty.jpg", false},   {"garbage.jpg", false}, {"missing.jpg", false},
  };
  for (const auto& c : cases) {
    QImage picture = SolidPicture(1, 1, Qt::black);
    EXPECT_EQ(LoadImageFile(temp / c.name, picture), c.loads) << c.name;
    if (c.loads) {
      EXPECT_EQ(picture.format(), QImage::Format_RGB888) << c.name;
      EXPECT_EQ(picture.size(), QSize(8, 6)) << c.name;
      EXPECT_TRUE(CloseTo(PixelAt(picture, 4, 3), green)) << c.name;
    } else {
      EXPECT_EQ(picture.size(), QSize(1, 1)) << c.name << ": a failed load leaves the picture alone";
    }
  }
  EXPECT_EQ(ImageKindOfFile("x.Jpeg"), ikJpeg);
  EXPECT_EQ(ImageKindOfFile("x.GiF"), ikGif);
  EXPECT_EQ(ImageKindOfFile("x.bmp"), ikBmp);
  EXPECT_EQ(ImageKindOfFile("x.PNG"), ikPng);
  EXPECT_EQ(ImageKindOfFile("x.tif"), ikNotLoadable);
  EXPECT_EQ(ImageKindOfFile("jpg"), ikNotLoadable);
}

TEST_F(PictureFiles, GifGivesItsFirstFrameAndTransparencyBecomesWhite) {
  // Two 1 x 1 frames over a red/blue palette: the first is red, the second blue.
  const QByteArray gif = QByteArray::fromHex(
      "47494638396101000100810000"     // GIF89a, 1 x 1, global palette of 4 entries
      "ff00000000ff000000000000"       // red, blue, black, black
      "2c000000000100010000" "0202440100"   // frame 1: index 0
      "2c000000000100010000" "02024c0100"   // frame 2: index 1
      "3b");
  WriteBytes(temp / "two.gif", BytesOf(gif));
  QImage picture;
  ASSERT_TRUE(LoadGifFile(temp / "two.gif", picture));
  EXPECT_EQ(PixelAt(picture, 0, 0), QColor(Qt::red));
  ASSERT_TRUE(LoadImageFile(temp / "two.gif", picture));
  EXPECT_EQ(PixelAt(picture, 0, 0), QColor(Qt::red));

  QImage alpha(2, 1, QImage::Format_ARGB32);
  alpha.setPixelColor(0, 0, QColor(0, 0, 0, 0));
  alpha.setPixelColor(1, 0, QColor(0, 0, 255, 255));
  const QImage rgb = ToRgb888(alpha);
  EXPECT_EQ(rgb.format(), QImage::Format_RGB888);
  EXPECT_EQ(PixelAt(rgb, 0, 0), QColor(Qt::white));
  EXPECT_EQ(PixelAt(rgb, 1, 0), QColor(0, 0, 255));
}

TEST_F(PictureFiles, PicturesAboveTheCapAreRefusedFromTheHeader) {
  // A real small JPEG whose frame header claims 12000 x 10000 (120 megapixels).
  const QByteArray jpeg = JpegClaimingSize(12000, 10000);
  WriteBytes(temp / "huge.jpg", BytesOf(jpeg));

  QImage picture;
  std::string error;
  EXPECT_FALSE(LoadJpegFile(temp / "huge.jpg", picture, &error));
  EXPECT_EQ(error, TooLargeImageMessage(temp / "huge.jpg", 12000, 10000));
  EXPECT_NE(codepage::ToUtf8(error).find("слишком велико: 12000 x 10000"), std::string::npos);
  try {
    LoadImageFile(temp / "huge.jpg", picture);
    FAIL() << "a picture above the cap must raise";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), error);
  }
  EXPECT_TRUE(picture.isNull());
}

TEST_F(PictureFiles, JpegIsWrittenBaselineAtQuality90AndReplacedWhole) {
  const fs::path file = temp / "out.jpg";
  SaveBitmapAsJpeg(SolidPicture(20, 10, Qt::red), file);
  const QByteArray bytes = ByteArrayOf(ReadBytes(file));
  ASSERT_TRUE(bytes.startsWith(QByteArray::fromHex("ffd8")));
  EXPECT_GE(bytes.indexOf(QByteArray::fromHex("ffc0")), 0);  // baseline frame
  EXPECT_LT(bytes.indexOf(QByteArray::fromHex("ffc2")), 0);  // no progressive frame
  // Quality 90 scales the first luminance quantiser (16) to 3.
  const qsizetype dqt = bytes.indexOf(QByteArray::fromHex("ffdb"));
  ASSERT_GT(dqt, 0);
  EXPECT_EQ(int(uchar(bytes[dqt + 5])), 3);

  SaveBitmapAsJpeg(SolidPicture(30, 10, Qt::blue), file);
  QImage back;
  ASSERT_TRUE(LoadImageFile(file, back));
  EXPECT_EQ(back.size(), QSize(30, 10));
  EXPECT_TRUE(CloseTo(PixelAt(back, 15, 5), Qt::blue));
  EXPECT_EQ(std::distance(fs::directory_iterator(temp.path()), fs::directory_iterator()), 1)
      << "no temporary file left beside it";

  EXPECT_THROW(SaveBitmapAsJpeg(SolidPicture(2, 2, Qt::red), temp / "no-such-folder" / "x.jpg"), EInOutError);
  EXPECT_THROW(SaveBitmapAsJpeg(QImage(), temp / "null.jpg"), EInOutError);
  EXPECT_FALSE(fs::exists(temp / "null.jpg"));
}

TEST_F(PictureFiles, SavingOverASymbolicLinkReplacesTheLinkNotItsTarget) {
  fs::create_directory(temp / "outside");
  WriteBytes(temp / "outside" / "victim.txt", "keep me");
  fs::create_symlink(temp / "outside" / "victim.txt", temp / "link.jpg");
  SaveBitmapAsJpeg(SolidPicture(4, 4, Qt::red), temp / "link.jpg");
  EXPECT_EQ(ReadBytes(temp / "outside" / "victim.txt"), "keep me");
  EXPECT_FALSE(fs::is_symlink(temp / "link.jpg"));
}

TEST_F(PictureFiles, ConvertImageToJpegLoadsAnyKindAndSkipsMissingFiles) {
  SavePicture(SolidPicture(9, 7, Qt::green), temp / "in.bmp", "BMP");
  ConvertImageToJpeg(temp / "in.bmp", temp / "out.jpg");
  QImage back;
  ASSERT_TRUE(LoadJpegFile(temp / "out.jpg", back));
  EXPECT_EQ(back.size(), QSize(9, 7));
  ConvertImageToJpeg(temp / "missing.bmp", temp / "none.jpg");
  EXPECT_FALSE(fs::exists(temp / "none.jpg"));
  WriteBytes(temp / "broken.bmp", "BM broken");
  EXPECT_THROW(ConvertImageToJpeg(temp / "broken.bmp", temp / "none.jpg"), Exception);
}

TEST_F(PictureFiles, ImageStripTilesStayInStepWithTheFiles) {
  SavePicture(SolidPicture(100, 200, QColor(200, 0, 0)), temp / "portrait.bmp", "BMP");
  SavePicture(SolidPicture(200, 100, QColor(0, 0, 200)), temp / "landscape.bmp", "BMP");
  SavePicture(SolidPicture(10, 5, QColor(0, 200, 0)), temp / "small.bmp", "BMP");
  WriteBytes(temp / "broken.jpg", "no picture");
  TImageList list;
  FillImageList({temp / "portrait.bmp", temp / "missing.jpg", temp / "broken.jpg", temp / "landscape.bmp",
                 temp / "small.bmp"},
                list, 64, false, 64);
  ASSERT_EQ(list.Count(), 4) << "a missing file adds nothing; a broken one a black tile";
  EXPECT_EQ(list.Width, 64);
  EXPECT_EQ(list.Height, 64);
  const auto reddish = [](QColor c) { return c.red() > 150 && c.blue() < 50; };
  const auto bluish = [](QColor c) { return c.blue() > 150 && c.red() < 50; };
  // Portrait: 32 wide from column 16, rows 0..62; the last row stays black.
  const QImage& p = list.Images[0];
  EXPECT_EQ(p.size(), QSize(64, 64));
  EXPECT_TRUE(reddish(p.pixelColor(16, 0)));
  EXPECT_TRUE(reddish(p.pixelColor(47, 62)));
  EXPECT_EQ(p.pixelColor(15, 0), QColor(Qt::black));
  EXPECT_EQ(p.pixelColor(48, 0), QColor(Qt::black));
  EXPECT_EQ(p.pixelColor(16, 63), QColor(Qt::black));
  EXPECT_EQ(list.Images[1].pixelColor(32, 32), QColor(Qt::black));
  // Landscape: 32 high from row 16, columns 0..62; the last column stays black.
  const QImage& l = list.Images[2];
  EXPECT_TRUE(bluish(l.pixelColor(0, 16)));
  EXPECT_TRUE(bluish(l.pixelColor(62, 47)));
  EXPECT_EQ(l.pixelColor(63, 16), QColor(Qt::black));
  EXPECT_EQ(l.pixelColor(0, 15), QColor(Qt::black));
  EXPECT_EQ(l.pixelColor(0, 48), QColor(Qt::black));
  // A small picture is stretched up to the tile.
  EXPECT_GT(list.Images[3].pixelColor(0, 20).green(), 150);
  EXPECT_GT(list.Images[3].pixelColor(62, 43).green(), 150);

  FillImageList({temp / "portrait.bmp"}, list, 64, true, 64);
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.Height, 64 + kSizeCaptionHeight);
  EXPECT_EQ(list.Images[0].size(), QSize(64, 80));
}

TEST_F(PictureFiles, ImageStripTileOfALargeJpegMatchesTheTileOfTheWholePicture) {
  // A 1600 x 1200 JPEG in a 64-pixel tile is decoded at 1/8; the same picture as PNG is decoded whole.
  const QImage photo = PhotoLikePicture(1600, 1200);
  SaveBitmapAsJpeg(photo, temp / "photo.jpg");
  SavePicture(ToRgb888(QImage(codepage::PathToQString(temp / "photo.jpg"))), temp / "photo.png", "PNG");
  TImageList list;
  FillImageList({temp / "photo.jpg", temp / "photo.png"}, list, 64, false, 64);
  ASSERT_EQ(list.Count(), 2);
  const TPictureDifference d = Difference(list.Images[0], list.Images[1]);
  EXPECT_LE(d.largest, 32);  // the tolerance of the thumbnails above, for the same reason
  EXPECT_LT(d.mean, 1.0);
  EXPECT_EQ(list.Images[0].pixelColor(0, 7), QColor(Qt::black)) << "the 64 x 48 picture sits in rows 8..55";
  EXPECT_NE(list.Images[0].pixelColor(0, 8), QColor(Qt::black));
}

TEST_F(PictureFiles, IconSheetIsCutIntoTilesWithMagentaTransparent) {
  QImage sheet = SolidPicture(48, 16, Qt::green);
  sheet.setPixelColor(20, 5, QColor(255, 0, 255));
  SavePicture(sheet, temp / "Labels.bmp", "BMP");
  TImageList list;
  list.Width = 16;
  ASSERT_TRUE(LoadImageListFromFile(list, temp / "Labels.bmp"));
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Images[1].size(), QSize(16, 16));
  EXPECT_EQ(list.Images[1].pixelColor(4, 5).alpha(), 0);
  EXPECT_EQ(list.Images[1].pixelColor(5, 5), QColor(Qt::green));
  EXPECT_FALSE(LoadImageListFromFile(list, temp / "missing.bmp"));
  EXPECT_EQ(list.Count(), 0);
}

namespace {

QImage SmoothPicture(int Width, int Height) { return GradientPicture(Width, Height); }

}  // namespace

TEST_F(PictureFiles, ALargeJpegIsDecodedReducedAndItsThumbnailMatchesTheFullDecode) {
  // d is the decoder's scale the picture must come at: the largest of 1/2, 1/4, 1/8 that keeps twice the
  // thumbnail both ways. Sides that do not divide by d take the clip-rectangle road (1601 x 1203, 1029 x 771).
  const struct {
    int width, height, side, d;
  } cases[] = {
      {1600, 1200, 256, 2},  // 800 x 600 >= 512 x 384; 1/4 would be 400 wide
      {1600, 1200, 64, 8},   {1601, 1203, 64, 8},  {1029, 771, 256, 2},
      {1203, 1601, 100, 8},  // 151 x 201 against a 75 x 100 thumbnail: exactly twice is enough
      {1000, 700, 256, 1},   // 1/2 would be 500 wide, below 512: decoded whole
  };
  // Tolerances, per channel of each pixel, against the thumbnail of the full decode. Where the picture is
  // smooth the two roads differ only by the rounding of the two inverse DCTs: a few levels. Where a hard
  // edge crosses a d x d square of the reduced picture, the square's mean is spread evenly over its full
  // pixels, so a block of the average that ends inside the square gets part of the other side of the
  // edge: up to about (d / 2) / s of the contrast (s = full pixels per thumbnail pixel, here 6 to 25),
  // which the sharpening (centre weight 1.5) can nearly double. For the shapes here that is at most 32.
  constexpr int kSmoothTolerance = 6, kEdgeTolerance = 32;
  for (const auto& c : cases) {
    for (const bool edges : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " side " << c.side << (edges ? " edges" : ""));
      const fs::path file = temp / "photo.jpg";
      SaveBitmapAsJpeg(edges ? PhotoLikePicture(c.width, c.height) : SmoothPicture(c.width, c.height), file);
      const QSize thumbSize = ThumbnailSize({c.width, c.height}, c.side, c.side);

      QImage reduced;
      QSize full;
      ASSERT_TRUE(LoadImageFileToShrink(file, reduced, [&](QSize size) { return ThumbnailSize(size, c.side, c.side); },
                                        &full));
      EXPECT_EQ(full, QSize(c.width, c.height));
      EXPECT_EQ(reduced.size(), QSize((c.width + c.d - 1) / c.d, (c.height + c.d - 1) / c.d));
      EXPECT_EQ(reduced.format(), QImage::Format_RGB888);

      QImage wanted, thumb;
      ASSERT_TRUE(LoadImageFile(file, wanted));
      ShrinkToThumbnail(wanted, c.side, c.side);
      ASSERT_TRUE(LoadThumbnailFile(file, thumb, c.side, c.side));
      ASSERT_EQ(thumb.size(), thumbSize);
      ASSERT_EQ(wanted.size(), thumbSize);
      const TPictureDifference d = Difference(thumb, wanted);
      EXPECT_LE(d.largest, edges ? kEdgeTolerance : kSmoothTolerance);
      EXPECT_LT(d.mean, 1.0);
      if (c.d == 1) {
        EXPECT_EQ(thumb, wanted) << "a picture decoded whole gives the same thumbnail";
      }
    }
  }
}

TEST_F(PictureFiles, GreyAndProgressiveJpegsAreDecodedReducedToo) {
  const QImage photo = PhotoLikePicture(1601, 1203);
  const struct {
    const char* name;
    QImage picture;
    bool progressive;
  } cases[] = {
      {"grey.jpg", photo.convertToFormat(QImage::Format_Grayscale8), false},
      {"progressive.jpg", photo, true},
  };
  for (const auto& c : cases) {
    QImageWriter writer(codepage::PathToQString(temp / c.name), "jpeg");
    writer.setQuality(90);
    writer.setProgressiveScanWrite(c.progressive);
    ASSERT_TRUE(writer.write(c.picture)) << c.name;
    QImage reduced, wanted, thumb;
    ASSERT_TRUE(LoadImageFileToShrink(temp / c.name, reduced, [](QSize size) { return ThumbnailSize(size, 64, 64); }));
    EXPECT_EQ(reduced.size(), QSize(201, 151)) << c.name;
    EXPECT_EQ(reduced.format(), QImage::Format_RGB888) << c.name;
    ASSERT_TRUE(LoadImageFile(temp / c.name, wanted));
    ShrinkToThumbnail(wanted, 64, 64);
    ASSERT_TRUE(LoadThumbnailFile(temp / c.name, thumb, 64, 64));
    const TPictureDifference d = Difference(thumb, wanted);
    EXPECT_LE(d.largest, 32) << c.name;
    EXPECT_LT(d.mean, 1.0) << c.name;
  }
}

TEST_F(PictureFiles, OnlyJpegIsDecodedReducedAndTheCapStillHoldsForTheFullSize) {
  const auto thumbOf = [](QSize size) { return ThumbnailSize(size, 64, 64); };
  SavePicture(SmoothPicture(800, 600), temp / "big.png", "PNG");
  SavePicture(SmoothPicture(800, 600), temp / "png-inside.jpg", "PNG");
  for (const char* name : {"big.png", "png-inside.jpg"}) {
    QImage picture;
    QSize full;
    ASSERT_TRUE(LoadImageFileToShrink(temp / name, picture, thumbOf, &full)) << name;
    EXPECT_EQ(picture.size(), QSize(800, 600)) << name;
    EXPECT_EQ(full, QSize(800, 600)) << name;
    ASSERT_TRUE(LoadThumbnailFile(temp / name, picture, 64, 64)) << name;
    EXPECT_EQ(picture.size(), QSize(64, 48)) << name;
  }

  // The cap is checked on the header's size before any decoding, reduced or not.
  const QByteArray jpeg = JpegClaimingSize(12000, 10000);
  WriteBytes(temp / "huge.jpg", BytesOf(jpeg));
  QImage picture = SolidPicture(1, 1, Qt::black);
  try {
    LoadThumbnailFile(temp / "huge.jpg", picture, 64, 64);
    FAIL() << "a picture above the cap must raise";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), TooLargeImageMessage(temp / "huge.jpg", 12000, 10000));
  }
  EXPECT_EQ(picture.size(), QSize(1, 1));
  WriteBytes(temp / "broken.jpg", "no picture");
  EXPECT_FALSE(LoadThumbnailFile(temp / "broken.jpg", picture, 64, 64));
  EXPECT_FALSE(LoadThumbnailFile(temp / "missing.jpg", picture, 64, 64));
  EXPECT_EQ(picture.size(), QSize(1, 1));
}
