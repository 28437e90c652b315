/*
 * Keeps the list of thumbnails a plug-in offers and downloads the picture for each one.
 * TWebImageList owns each TWebImage through a unique_ptr, so Delete and Clear free the images, and
 * a reference from GetItem lasts only until that entry is erased. Move moves the pointer, so the
 * image object keeps its address. DownloadThumbnail checks the URL's extension, downloads under a
 * byte cap, reads the size from the image header and checks it against a pixel cap before
 * decoding, then fits the picture into the square. Any failure or exception answers false and
 * leaves the image as it was.
 */
#include "WebImagesU.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <algorithm>
#include <filesystem>

#include "CodePageU.h"
#include "ErrorsU.h"
#include "ImageProcU.h"

// --------------------------------------------------------------------------------------- TWebImageList

void TWebImageList::Add(std::string thumbnailUrl, std::uint8_t kind, std::string caption, std::string imageUrl) {
  auto image = std::make_unique<TWebImage>();
  image->ThumbnailUrl = std::move(thumbnailUrl);
  image->Kind = kind;
  image->Caption = std::move(caption);
  image->ImageUrl = std::move(imageUrl);
  items_.push_back(std::move(image));
}

void TWebImageList::Clear() {
  // The link is emptied too, not only the images.
  link_.clear();
  items_.clear();
}

bool TWebImageList::Delete(int index) {
  if (index < 0 || index >= Count()) return false;
  // Erasing destroys the unique_ptr and so the image; the entries after it move down one index.
  items_.erase(items_.begin() + index);
  return true;
}

TWebImage& TWebImageList::GetItem(int index) {
  // The non-const overload calls the const one, so the range check and the ERangeError are written
  // once. Casting away const is valid because the items are non-const TWebImage objects.
  return const_cast<TWebImage&>(static_cast<const TWebImageList&>(*this).GetItem(index));
}

const TWebImage& TWebImageList::GetItem(int index) const {
  if (index < 0 || index >= Count())
    throw ERangeError(std::string("Изображение с индексом "_w) + std::to_string(index) +
                      std::string(" отсутствует в списке"_w));
  return *items_[static_cast<std::size_t>(index)];
}

void TWebImageList::Move(int curIndex, int newIndex) {
  // newIndex is the image's final position. For example, Move(0, 2) on [A,B,C,D] erases A to get
  // [B,C,D], then inserts at 2 to get [B,C,A,D].
  if (curIndex < 0 || curIndex >= Count() || newIndex < 0 || newIndex >= Count() || curIndex == newIndex) return;
  auto image = std::move(items_[static_cast<std::size_t>(curIndex)]);
  items_.erase(items_.begin() + curIndex);
  items_.insert(items_.begin() + newIndex, std::move(image));
}

void TWebImageList::SelectAll() {
  for (auto& image : items_) image->Selected = true;
}

void TWebImageList::UnselectAll() {
  for (auto& image : items_) image->Selected = false;
}

void TWebImageList::SelectKind(std::uint8_t kind, bool value) {
  // Images of any other kind keep their selection.
  for (auto& image : items_)
    if (image->Kind == kind) image->Selected = value;
}

int TWebImageList::SelectedCount() const {
  return static_cast<int>(std::count_if(items_.begin(), items_.end(), [](const auto& i) { return i->Selected; }));
}

// ------------------------------------------------------------------------------------ the thumbnail

std::string UrlPathExtension(std::string_view url) {
  // The query and fragment are cut off first, so "pic.jpg?x=a.png" gives "jpg".
  std::string_view path = url.substr(0, url.find_first_of("?#"));
  if (const auto scheme = path.find("://"); scheme != std::string_view::npos) {
    const auto slash = path.find('/', scheme + 3);
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash);
  }
  const auto slash = path.find_last_of("/\\");
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  const std::string_view ext = name.substr(dot + 1);
  if (ext.empty() || ext.size() > 5) return {};
  for (const char c : ext)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return {};
  return std::string(ext);
}

namespace {

bool IsThumbnailKind(const std::string& ext) {
  if (ext.empty()) return false;
  // ImageKindOfFile is given a name that carries the URL's extension, and only JPEG, GIF and BMP
  // are accepted.
  const TImageKind kind = ImageKindOfFile(std::filesystem::path("thumbnail." + ext));
  return kind == ikJpeg || kind == ikGif || kind == ikBmp;
}

// Decodes the bytes when the header's size is within the cap; a null picture otherwise.
QImage DecodeThumbnail(const std::string& bytes) {
  // fromRawData does not copy. bytes must outlive data, buffer and reader, and here all of them
  // are locals of this call.
  QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&data);
  if (!buffer.open(QIODevice::ReadOnly)) return {};
  QImageReader reader(&buffer);
  // There is no file name to take the format from, so the reader judges it from the bytes.
  reader.setDecideFormatFromContent(true);
  // size() reads only the header, so an oversized picture is refused before any pixels are
  // allocated. For example, 5000×5000 = 25,000,000 is more than 4096×4096 = 16,777,216.
  const QSize size = reader.size();
  if (!size.isValid() || qint64(size.width()) * size.height() > kMaxWebThumbnailPixels) return {};
  QImage picture;
  if (!reader.read(&picture) || picture.isNull()) return {};
  // The decoded size is checked again, because nothing binds it to the size in the header.
  if (qint64(picture.width()) * picture.height() > kMaxWebThumbnailPixels) return {};
  return picture;
}

}  // namespace

bool DownloadThumbnail(TWebImage& image, const TDownloadFunction& download, TPageRequest request) {
  try {
    // Without a download function, or with the wrong extension, no request is made.
    if (!download || !IsThumbnailKind(UrlPathExtension(image.ThumbnailUrl))) return false;
    request.Url = image.ThumbnailUrl;
    request.Binary = true;
    request.MaxBytes = static_cast<std::size_t>(kMaxWebThumbnailBytes);  // refused before it is all received
    const TDownloadResult result = download(request);
    // The size is checked again here instead of relying on the downloader to have kept to
    // MaxBytes.
    if (!result.Ok || result.Bytes.empty() || std::int64_t(result.Bytes.size()) > kMaxWebThumbnailBytes)
      return false;
    QImage picture = DecodeThumbnail(result.Bytes);
    // A picture narrower than 20 pixels is refused.
    if (picture.isNull() || picture.width() < kMinWebThumbnailWidth) return false;
    FitBitmapInBox(picture, kWebThumbnailSide, kWebThumbnailSide, false);
    // The image is changed only here, after every check has passed.
    image.Bitmap = std::move(picture);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}
