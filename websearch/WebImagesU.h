#pragma once
// The thumbnails a plug-in offers for the chosen hit, and the download that gives each its picture.

#include <QImage>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "PageDownloadU.h"

// The side of the square picture of a downloaded thumbnail.
inline constexpr int kWebThumbnailSide = 128;
// A thumbnail narrower than this is no picture worth offering (a spacer, a counter pixel).
inline constexpr int kMinWebThumbnailWidth = 20;
// Thumbnails above these are refused before they are decoded.
inline constexpr std::int64_t kMaxWebThumbnailBytes = 8 * 1024 * 1024;
inline constexpr std::int64_t kMaxWebThumbnailPixels = 4096 * 4096;

struct TWebImage {
  QImage Bitmap;  // null until a thumbnail download succeeds; then kWebThumbnailSide square
  std::string ThumbnailUrl;
  std::string ImageUrl;  // full-size address: from AddThumbnail, or later from the plug-in's GetImageUrl
  std::string Caption;   // drawn under the thumbnail
  std::uint8_t Kind = 0;  // 1 poster, 2 frame
  bool Selected = false;
};

class TWebImageList {
 public:
  void Add(std::string thumbnailUrl, std::uint8_t kind, std::string caption, std::string imageUrl);
  // Empties the link and every image.
  void Clear();
  // False outside the list; otherwise frees the image and answers true.
  bool Delete(int index);
  // ERangeError "Изображение с индексом N отсутствует в списке" outside the list.
  TWebImage& GetItem(int index);
  const TWebImage& GetItem(int index) const;
  int Count() const { return static_cast<int>(items_.size()); }
  bool IsEmpty() const { return items_.empty(); }
  // Moves an image when both positions lie inside the list; otherwise nothing.
  void Move(int curIndex, int newIndex);
  void SelectAll();
  void UnselectAll();
  void SelectKind(std::uint8_t kind, bool value);
  int SelectedCount() const;
  // The film page whose thumbnails these are.
  const std::string& GetLink() const { return link_; }
  void SetLink(std::string_view link) { link_ = std::string(link); }

 private:
  std::vector<std::unique_ptr<TWebImage>> items_;
  std::string link_;
};

// The extension of the last segment of a URL's path (query and fragment ignored), when it is 1 to 5
// Latin letters or digits; empty otherwise. Host and query never give an extension.
std::string UrlPathExtension(std::string_view url);

// Downloads Image's thumbnail with Download (Request's referrer, header lines and cookie switch; its Url
// is the thumbnail's) and gives Image its picture: only a JPEG, GIF or BMP by the URL's extension, at most
// kMaxWebThumbnailBytes and kMaxWebThumbnailPixels, at least kMinWebThumbnailWidth wide, shrunk and
// centred into a white kWebThumbnailSide square. False, with Image unchanged, for anything else.
bool DownloadThumbnail(TWebImage& image, const TDownloadFunction& download, TPageRequest request = {});
