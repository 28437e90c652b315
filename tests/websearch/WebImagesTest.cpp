// The thumbnail list and the thumbnail download: which addresses and pictures give a thumbnail, and the
// picture it gets.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <algorithm>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "CodePageU.h"
#include "ErrorsU.h"
#include "Failures.h"
#include "KdrxWebConstAPI.h"
#include "WebImagesU.h"
#include "QtBytes.h"

namespace {

// Gives the bytes of the picture in the named Qt image format; these bytes are what the fake
// server hands to the thumbnail download.
std::string Encoded(const QImage& image, const char* format) { return EncodedPicture(image, format); }

// One-colour picture, red unless another colour is given; the centring test compares its pixels
// with exact colours, so the format carries no alpha.
QImage Solid(int width, int height, QColor colour = Qt::red) {
  QImage image(width, height, QImage::Format_RGB888);
  image.fill(colour);
  return image;
}

// A one-colour GIF (Qt reads GIF but does not write it): every pixel a literal 9-bit code, with a clear
// code often enough that the decoder's table never needs 10 bits.
std::string SolidGif(int width, int height) {
  std::string out = "GIF89a";
  const auto put16 = [&](int v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
  };
  put16(width);
  put16(height);
  out += std::string("\x80\x00\x00", 3);          // global table of two colours
  out += std::string("\x00\x80\x00\xFF\xFF\xFF", 6);  // green, white
  // Image descriptor: the picture starts at the top left and covers the whole screen, and the zero
  // flags byte means no local colour table.
  out.push_back(0x2C);
  put16(0);
  put16(0);
  put16(width);
  put16(height);
  out.push_back(0);
  // With a minimum code size of 8, the clear code is 256, the end code is 257, and codes start 9
  // bits wide.
  out.push_back(8);  // minimum code size
  std::string data;
  unsigned acc = 0;
  int fill = 0;
  // Packs each 9-bit code least significant bit first and emits every full byte. For example, code
  // 256 then code 0 gives the bytes 0x00 and 0x01, leaving two zero bits pending.
  const auto put = [&](unsigned code) {
    acc |= code << fill;
    for (fill += 9; fill >= 8; fill -= 8, acc >>= 8) data.push_back(static_cast<char>(acc & 0xFF));
  };
  for (int i = 0; i < width * height; ++i) {
    // A clear before every 250 pixels keeps the decoder's new entries between 258 and 506. That
    // stays under 512, where codes would widen to 10 bits, which this writer cannot produce.
    if (i % 250 == 0) put(256);
    put(0);
  }
  put(257);
  // Flushes the last partial byte of bits, if any, so the end code is complete.
  if (fill > 0) data.push_back(static_cast<char>(acc & 0xFF));
  // GIF image data goes in sub-blocks of at most 255 bytes, each preceded by its length.
  for (std::size_t i = 0; i < data.size(); i += 255) {
    const std::size_t n = std::min<std::size_t>(255, data.size() - i);
    out.push_back(static_cast<char>(n));
    out += data.substr(i, n);
  }
  // A zero-length block ends the data, and 0x3B ends the file.
  out.push_back(0);
  out.push_back(0x3B);
  return out;
}

// Serves fixed bytes by URL and keeps the requests it was given.
struct TFakeServer {
  // URL to the exact bytes to serve. A URL that is not listed fails.
  std::map<std::string, std::string> pages;
  // Every request is recorded, including those that fail, so tests can check what was asked and
  // whether anything was asked at all.
  std::vector<TPageRequest> requests;
  // The returned function captures this server, so it must not be called after the server is gone.
  TDownloadFunction Function() {
    return [this](const TPageRequest& request) {
      requests.push_back(request);
      TDownloadResult result;
      const auto it = pages.find(request.Url);
      // Failures carry the error text "404" and leave Ok and Bytes at their defaults.
      if (it == pages.end()) {
        result.Error = "404";
        return result;
      }
      result.Ok = true;
      result.Bytes = it->second;
      return result;
    };
  }
};

TEST(UrlPathExtensionTest, TakesTheExtensionFromThePathOnly) {
  const struct {
    const char* url;
    const char* ext;
  } cases[] = {
      {"http://site/img/a.jpg", "jpg"},
      {"https://site/img/a.JPEG?size=2", "JPEG"},
      {"http://site/a.b/c.gif#top", "gif"},
      {"http://site/show?file=a.jpg", ""},      // the query names no extension
      {"http://site/show#a.jpg", ""},           // nor does the fragment
      {"http://site.jpg", ""},                  // nor the host
      {"http://site.jpg/", ""},
      {"http://site/dir.jpg/picture", ""},      // only the last segment counts
      {"http://site/a.jpeg2k", ""},             // more than five characters
      {"http://site/a.j/../../x", ""},
      {"http://site/a.jp%67", ""},              // not letters or digits
      {"http://site/a.", ""},
      {"http://site/a.bmp/../b.jpg", "jpg"},
      {"a/b.bmp", "bmp"},
      {"", ""},
  };
  // The cases show the rule: only the last path segment counts, query, fragment and host are
  // ignored, and the extension must be one to five letters or digits. So "a.bmp/../b.jpg" gives
  // jpg but "a.j/../../x" gives nothing.
  for (const auto& c : cases) EXPECT_EQ(UrlPathExtension(c.url), c.ext) << c.url;
}

struct TThumbnailCase {
  const char* name;
  std::string url;
  std::string (*bytes)();  // made when the test runs, under the application object
  bool ok;
};
// Cases print as their names in test listings.
void PrintTo(const TThumbnailCase& c, std::ostream* os) { *os << c.name; }

class DownloadThumbnailTest : public ::testing::TestWithParam<TThumbnailCase> {};

// Success always yields a square of kWebThumbnailSide pixels whatever the source size, and failure
// leaves the bitmap null.
TEST_P(DownloadThumbnailTest, KeepsOnlyPicturesItMayShow) {
  const TThumbnailCase& c = GetParam();
  TFakeServer server;
  server.pages[c.url] = c.bytes();
  TWebImage image;
  image.ThumbnailUrl = c.url;
  EXPECT_EQ(DownloadThumbnail(image, server.Function()), c.ok);
  if (c.ok) {
    EXPECT_EQ(image.Bitmap.size(), QSize(kWebThumbnailSide, kWebThumbnailSide));
  } else {
    EXPECT_TRUE(image.Bitmap.isNull());
  }
}

// A valid 40 x 40 JPEG padded with zero bytes to one byte past kMaxWebThumbnailBytes, so only the
// byte limit can reject it.
std::string PaddedJpeg() {
  std::string bytes = Encoded(Solid(40, 40), "JPEG");
  bytes.resize(static_cast<std::size_t>(kMaxWebThumbnailBytes) + 1, '\0');
  return bytes;
}

// The cases separate the checks. The extension must be jpg, jpeg, bmp or gif in the path, and png
// is refused. The content is decoded whatever the extension says, so a BMP named .jpg passes.
// Width 19 fails and 20 passes. Byte and pixel limits apply. Each case is named in listings by its
// name field.
INSTANTIATE_TEST_SUITE_P(
    Pictures, DownloadThumbnailTest,
    ::testing::Values(
        TThumbnailCase{"Jpeg", "http://s/a.jpg", [] { return std::string(Encoded(Solid(60, 90), "JPEG")); }, true},
        TThumbnailCase{"JpegWithQuery", "http://s/a.jpeg?w=60", [] { return std::string(Encoded(Solid(60, 90), "JPEG")); }, true},
        TThumbnailCase{"Bmp", "http://s/a.BMP", [] { return std::string(Encoded(Solid(60, 90), "BMP")); }, true},
        TThumbnailCase{"Gif", "http://s/a.gif", [] { return SolidGif(32, 40); }, true},
        TThumbnailCase{"GifWidth19", "http://s/a.gif", [] { return SolidGif(19, 40); }, false},
        TThumbnailCase{"MislabelledBmpAsJpg", "http://s/a.jpg", [] { return std::string(Encoded(Solid(60, 90), "BMP")); }, true},
        TThumbnailCase{"Png", "http://s/a.png", [] { return std::string(Encoded(Solid(60, 90), "PNG")); }, false},
        TThumbnailCase{"ExtensionOnlyInQuery", "http://s/show?f=a.jpg", [] { return std::string(Encoded(Solid(60, 90), "JPEG")); }, false},
        TThumbnailCase{"NoExtension", "http://s/thumb", [] { return std::string(Encoded(Solid(60, 90), "JPEG")); }, false},
        TThumbnailCase{"Width19", "http://s/a.bmp", [] { return std::string(Encoded(Solid(19, 60), "BMP")); }, false},
        TThumbnailCase{"Width20", "http://s/a.bmp", [] { return std::string(Encoded(Solid(20, 60), "BMP")); }, true},
        TThumbnailCase{"NotAPicture", "http://s/a.jpg", [] { return std::string("<html>not found</html>"); }, false},
        TThumbnailCase{"Empty", "http://s/a.jpg", [] { return std::string(""); }, false},
        TThumbnailCase{"TruncatedJpeg", "http://s/a.jpg", [] { return std::string(Encoded(Solid(60, 90), "JPEG").substr(0, 20)); }, false},
        TThumbnailCase{"AboveByteCap", "http://s/a.jpg", [] { return std::string(PaddedJpeg()); }, false},
        TThumbnailCase{"AbovePixelCap", "http://s/a.jpg", [] { return std::string(Encoded(Solid(4200, 4100), "JPEG")); }, false}),
    [](const ::testing::TestParamInfo<TThumbnailCase>& info) { return std::string(info.param.name); });

TEST(DownloadThumbnailTest, TwentyPixelsWideIsCentredUnenlargedInTheSquare) {
  TFakeServer server;
  server.pages["http://s/a.bmp"] = Encoded(Solid(20, 40, Qt::blue), "BMP");
  TWebImage image;
  image.ThumbnailUrl = "http://s/a.bmp";
  ASSERT_TRUE(DownloadThumbnail(image, server.Function()));
  const QImage& b = image.Bitmap;
  // 20 x 40 stays 20 x 40, its top left at ((128 - 20) / 2, (128 - 40) / 2).
  EXPECT_EQ(b.pixelColor(54, 44), QColor(Qt::blue));
  // The last blue pixel is at 54 + 19 = 73 across and 44 + 39 = 83 down; the white checks sit one
  // pixel outside each of the four edges.
  EXPECT_EQ(b.pixelColor(73, 83), QColor(Qt::blue));
  EXPECT_EQ(b.pixelColor(53, 64), QColor(Qt::white));
  EXPECT_EQ(b.pixelColor(74, 64), QColor(Qt::white));
  EXPECT_EQ(b.pixelColor(64, 43), QColor(Qt::white));
  EXPECT_EQ(b.pixelColor(64, 84), QColor(Qt::white));
}

// The given request supplies the referrer and cookie setting, but its Url is replaced by the
// thumbnail address.
TEST(DownloadThumbnailTest, UsesTheRequestSettingsWithTheThumbnailAddress) {
  TFakeServer server;
  TWebImage image;
  image.ThumbnailUrl = "http://s/a.jpg";
  TPageRequest request;
  request.Url = "ignored";
  request.Referer = "http://s/";
  request.UseCookies = true;
  EXPECT_FALSE(DownloadThumbnail(image, server.Function(), request));  // the server has no such page
  ASSERT_EQ(server.requests.size(), 1u);
  EXPECT_EQ(server.requests[0].Url, "http://s/a.jpg");
  EXPECT_EQ(server.requests[0].Referer, "http://s/");
  EXPECT_TRUE(server.requests[0].UseCookies);
}

// Refused extensions fail before any request is made, and an empty download function also gives
// false rather than a call.
TEST(DownloadThumbnailTest, AddressesOfOtherKindsAreNeverDownloaded) {
  TFakeServer server;
  TWebImage image;
  for (const char* url : {"http://s/a.png", "http://s/a.exe", "http://s/?a.jpg"}) {
    image.ThumbnailUrl = url;
    EXPECT_FALSE(DownloadThumbnail(image, server.Function()));
  }
  EXPECT_TRUE(server.requests.empty());
  EXPECT_FALSE(DownloadThumbnail(image, TDownloadFunction()));
}

// A download that fails to decode returns false and leaves the earlier bitmap as it was.
TEST(DownloadThumbnailTest, AFailedDownloadKeepsTheOldPicture) {
  TFakeServer server;
  server.pages["http://s/a.jpg"] = Encoded(Solid(60, 60), "JPEG");
  TWebImage image;
  image.ThumbnailUrl = "http://s/a.jpg";
  ASSERT_TRUE(DownloadThumbnail(image, server.Function()));
  const QImage before = image.Bitmap;
  server.pages["http://s/a.jpg"] = "garbage";
  EXPECT_FALSE(DownloadThumbnail(image, server.Function()));
  EXPECT_EQ(image.Bitmap, before);
}

// A new entry keeps the thumbnail address and kind, starts unselected, and has no picture until a
// download succeeds.
TEST(WebImageListTest, AddsUnselectedImagesWithoutPicture) {
  TWebImageList list;
  list.Add("t1", tkPoster, "", "");
  const TWebImage& image = list.GetItem(0);
  EXPECT_EQ(image.ThumbnailUrl, "t1");
  EXPECT_EQ(image.Kind, tkPoster);
  EXPECT_EQ(image.ImageUrl, "");
  EXPECT_FALSE(image.Selected);
  EXPECT_TRUE(image.Bitmap.isNull());
}

// SelectKind changes only entries of that kind. After SelectAll, unselecting the two posters
// leaves only the frame selected.
TEST(WebImageListTest, SelectionByKindAndCount) {
  TWebImageList list;
  list.Add("p1", tkPoster, "", "");
  list.Add("f1", tkFrame, "", "");
  list.Add("p2", tkPoster, "", "");
  list.SelectKind(tkPoster, true);
  EXPECT_EQ(list.SelectedCount(), 2);
  EXPECT_FALSE(list.GetItem(1).Selected);
  list.SelectAll();
  EXPECT_EQ(list.SelectedCount(), 3);
  list.SelectKind(tkPoster, false);
  EXPECT_EQ(list.SelectedCount(), 1);
  list.UnselectAll();
  EXPECT_EQ(list.SelectedCount(), 0);
}

// Move(0, 2) takes "a" to the end, giving b, c, a. Out-of-range moves change nothing. Delete(1)
// then removes "c", leaving b, a.
TEST(WebImageListTest, MoveDeleteAndIndexesOutsideTheList) {
  TWebImageList list;
  for (const char* url : {"a", "b", "c"}) list.Add(url, tkFrame, "", "");
  list.Move(0, 2);
  list.Move(0, 3);   // outside: nothing
  list.Move(-1, 0);  // outside: nothing
  EXPECT_EQ(list.GetItem(0).ThumbnailUrl, "b");
  EXPECT_EQ(list.GetItem(2).ThumbnailUrl, "a");
  EXPECT_FALSE(list.Delete(3));
  EXPECT_FALSE(list.Delete(-1));
  EXPECT_TRUE(list.Delete(1));
  EXPECT_EQ(list.Count(), 2);
  // Reading past the end raises the list's error naming the missing index.
  EXPECT_EQ(FailureText([&] { list.GetItem(2); }),
            std::string("Изображение с индексом 2 отсутствует в списке"_w));
  // Clear also resets the link set here, not only the entries.
  list.SetLink("http://film");
  list.Clear();
  EXPECT_TRUE(list.IsEmpty());
  EXPECT_EQ(list.GetLink(), "");
}

}  // namespace
