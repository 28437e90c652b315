#include "ImageProcU.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QByteArray>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QPalette>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>

#include "CodePageQtU.h"
#include "CodePageU.h"
#include "CommonU.h"
#include "ErrorsU.h"
#include "SafeFileU.h"

using codepage::MessagePathText;

namespace fs = std::filesystem;

namespace {

QString QPath(const fs::path& p) { return codepage::PathToQString(p); }

// Qt refuses decodes above its own allocation limit (128 MB by default), which is below our pixel cap in
// 32-bit colour. Our cap is checked from the header first; Qt's limit stays as the backstop for files whose
// header gives no size.
void RaiseAllocationLimit() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (QImageReader::allocationLimit() != 0 && QImageReader::allocationLimit() < 1024)
      QImageReader::setAllocationLimit(1024);
  });
}

// Raised at start-up, before any worker thread can read pictures, so that the one write of Qt's
// program-wide limit never meets a reader on another thread.
[[maybe_unused]] const bool kAllocationLimitRaised = (RaiseAllocationLimit(), true);

bool TooManyPixels(qint64 w, qint64 h) { return w * h > kMaxImagePixels; }

enum class TReadResult { Ok, Failed, TooLarge };

// The largest d of 2, 4 and 8 for which a 1/d decode still gives at least twice Target both ways; 1 when
// none does. libjpeg's 1/d picture has ceil(side / d) pixels a side.
int ReducedJpegScale(QSize Full, QSize Target) {
  if (Target.width() <= 0 || Target.height() <= 0) return 1;
  int scale = 1;
  for (const int d : {2, 4, 8}) {
    const qint64 w = (qint64(Full.width()) + d - 1) / d, h = (qint64(Full.height()) + d - 1) / d;
    if (w < 2 * qint64(Target.width()) || h < 2 * qint64(Target.height())) break;
    scale = d;
  }
  return scale;
}

// Asks Qt's JPEG reader for libjpeg's own 1/Scale decode, which skips most of the inverse DCT work. The
// reader picks libjpeg's scale from the ratio of the full and the asked size, and smooth-scales whatever
// libjpeg gives to the asked size. Asking for exactly ceil(side / Scale) is a plain 1/Scale decode when
// both sides divide by Scale; otherwise that ratio is a little below Scale and the reader would decode a
// step larger and scale again, so a clip rectangle of whole Scale x Scale blocks, reaching over the
// picture's edge by less than one block, pins the scale at 1/Scale (the reader cuts the clip rectangle to
// the decoded picture, so no pixel is lost or invented).
QSize AskForReducedJpeg(QImageReader& Reader, QSize Full, int Scale) {
  const QSize decoded((Full.width() + Scale - 1) / Scale, (Full.height() + Scale - 1) / Scale);
  Reader.setScaledSize(decoded);
  if (Full.width() % Scale != 0 || Full.height() % Scale != 0)
    Reader.setClipRect(QRect(0, 0, decoded.width() * Scale, decoded.height() * Scale));
  return decoded;
}

// Size gets the full size (from the header when it has one). With a Target, a large JPEG comes back
// reduced (see ReducedJpegScale), never smaller than the target.
TReadResult ReadPicture(const fs::path& FileName, QImage& Out, QSize& Size, const TShrinkTarget* Target = nullptr) {
  RaiseAllocationLimit();
  QImageReader reader(QPath(FileName));
  reader.setDecideFormatFromContent(true);
  Size = reader.size();
  if (Size.isValid() && TooManyPixels(Size.width(), Size.height())) return TReadResult::TooLarge;
  QSize target;
  int scale = 1;
  if (Target && *Target && !Size.isEmpty() && reader.format() == "jpeg") {
    target = (*Target)(Size);
    scale = ReducedJpegScale(Size, target);
    if (scale > 1) AskForReducedJpeg(reader, Size, scale);
  }
  QImage picture;
  if (!reader.read(&picture) || picture.isNull()) return TReadResult::Failed;
  if (scale > 1) {
    // Never below the target: should a reader ever answer smaller, decode the whole picture instead.
    if (picture.width() < target.width() || picture.height() < target.height())
      return ReadPicture(FileName, Out, Size, nullptr);
  } else {
    Size = picture.size();
    if (TooManyPixels(Size.width(), Size.height())) return TReadResult::TooLarge;
  }
  Out = ToRgb888(std::move(picture));
  return Out.isNull() ? TReadResult::Failed : TReadResult::Ok;
}

// A picture above the cap raises when RaiseTooLarge, else it is a failure like any other.
bool LoadKind(const fs::path& FileName, QImage& Bitmap, std::string* Error, bool RaiseTooLarge = false,
              const TShrinkTarget* Target = nullptr, QSize* FullSize = nullptr) {
  QImage picture;
  QSize size;
  switch (ReadPicture(FileName, picture, size, Target)) {
    case TReadResult::Ok:
      Bitmap = std::move(picture);
      if (FullSize) *FullSize = size;
      return true;
    case TReadResult::TooLarge: {
      std::string message = TooLargeImageMessage(FileName, size.width(), size.height());
      if (RaiseTooLarge) throw Exception(message);
      if (Error) *Error = std::move(message);
      return false;
    }
    case TReadResult::Failed:
      break;
  }
  if (Error) *Error = std::string("Не удалось загрузить изображение "_w) + MessagePathText(FileName);
  return false;
}

// LoadImageFile's checks and failures, with an optional target for a reduced decode.
bool LoadCheckedFile(const fs::path& FileName, QImage& Bitmap, const TShrinkTarget* Target, QSize* FullSize) {
  try {
    std::error_code ec;
    if (!fs::is_regular_file(FileName, ec)) return false;
    const auto bytes = fs::file_size(FileName, ec);
    if (ec || bytes == 0) return false;
    if (ImageKindOfFile(FileName) == ikNotLoadable) return false;
    return LoadKind(FileName, Bitmap, nullptr, true, Target, FullSize);
  } catch (const Exception&) {
    throw;
  } catch (...) {
    throw Exception(std::string("Не удалось загрузить изображение "_w) + MessagePathText(FileName));
  }
}

// Copies Src into Dst with its top left at (X, Y), clipped to Dst. Both RGB888.
void Blit(QImage& Dst, const QImage& Src, int X, int Y) {
  const int x0 = std::max(0, X), y0 = std::max(0, Y);
  const int x1 = std::min(Dst.width(), X + Src.width()), y1 = std::min(Dst.height(), Y + Src.height());
  if (x0 >= x1 || y0 >= y1) return;
  for (int y = y0; y < y1; ++y)
    std::memcpy(Dst.scanLine(y) + 3 * x0, Src.constScanLine(y - Y) + 3 * (x0 - X), 3 * std::size_t(x1 - x0));
}

// The picture's size as text in the window-text colour, its left edge chosen by LeftOf(text width), its top
// 14 pixels above the bottom edge. Needs the GUI application for fonts; without one nothing is written.
template <class LeftOf>
void DrawSizeCaption(QImage& Image, int PictureWidth, int PictureHeight, LeftOf leftOf) {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
  const QString text = QString::number(PictureWidth) + " x " + QString::number(PictureHeight);
  QImage canvas = Image.convertToFormat(QImage::Format_RGB32);
  {
    QPainter painter(&canvas);
    QFont font = QGuiApplication::font();
    font.setPixelSize(11);
    painter.setFont(font);
    painter.setPen(QGuiApplication::palette().color(QPalette::WindowText));
    const int width = QFontMetrics(font).horizontalAdvance(text);
    painter.drawText(QRect(leftOf(width), canvas.height() - 14, width + 2, 14), Qt::AlignLeft | Qt::AlignTop,
                     text);
  }
  Image = canvas.convertToFormat(QImage::Format_RGB888);
}

}  // namespace


TImageKind ImageKindOfFile(const fs::path& FileName) {
  const std::string ext = codepage::PathExtension(FileName);
  if (ext == ".jpg" || ext == ".jpeg") return ikJpeg;
  if (ext == ".gif") return ikGif;
  if (ext == ".bmp") return ikBmp;
  if (ext == ".png") return ikPng;
  return ikNotLoadable;
}

std::string TooLargeImageMessage(const fs::path& FileName, int Width, int Height) {
  return std::string("Изображение "_w) + MessagePathText(FileName) + std::string(" слишком велико: "_w) +
         std::to_string(Width) + " x " + std::to_string(Height) +
         std::string(" точек. Допускается не более 100 мегапикселей."_w);
}

bool TPictureHeader::Fits() const {
  return !Format.isEmpty() && !Size.isEmpty() && !TooManyPixels(Size.width(), Size.height());
}

TPictureHeader ReadPictureHeader(const fs::path& FileName) {
  QImageReader reader(QPath(FileName));
  reader.setDecideFormatFromContent(true);
  TPictureHeader header;
  if (!reader.canRead()) return header;
  header.Format = reader.format();
  header.Size = reader.size();
  return header;
}

bool LoadJpegFile(const fs::path& FileName, QImage& Bitmap, std::string* Error) {
  return LoadKind(FileName, Bitmap, Error);
}

bool LoadGifFile(const fs::path& FileName, QImage& Bitmap, std::string* Error) {
  return LoadKind(FileName, Bitmap, Error);
}

bool LoadImageFile(const fs::path& FileName, QImage& Bitmap) {
  return LoadCheckedFile(FileName, Bitmap, nullptr, nullptr);
}

bool LoadImageFileToShrink(const fs::path& FileName, QImage& Bitmap, const TShrinkTarget& Target, QSize* FullSize) {
  return LoadCheckedFile(FileName, Bitmap, &Target, FullSize);
}

QImage ToRgb888(QImage Picture) {
  if (Picture.isNull() || Picture.format() == QImage::Format_RGB888) return Picture;
  // Converting an unshared picture in place spares a second full-size buffer.
  if (!Picture.hasAlphaChannel()) return std::move(Picture).convertToFormat(QImage::Format_RGB888);
  QImage canvas(Picture.size(), QImage::Format_RGB32);
  if (canvas.isNull()) return QImage();
  canvas.fill(Qt::white);
  {
    QPainter painter(&canvas);
    painter.drawImage(0, 0, Picture);
  }
  return canvas.convertToFormat(QImage::Format_RGB888);
}

QByteArray EncodeJpeg(const QImage& Bitmap) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "jpeg");
  writer.setQuality(kJpegQuality);
  writer.setProgressiveScanWrite(false);
  writer.setOptimizedWrite(false);
  if (Bitmap.isNull() || !writer.write(Bitmap))
    throw EInOutError(std::string("Не удалось закодировать изображение в JPEG"_w));
  return bytes;
}

void SaveBitmapAsJpeg(const QImage& Bitmap, const fs::path& FileName) {
  const QByteArray bytes = EncodeJpeg(Bitmap);
  try {
    WriteFileAtomically(FileName, std::string_view(bytes.constData(), std::size_t(bytes.size())), false,
                        TAtomicFile::kReplaceLink);
  } catch (const EInOutError&) {
    throw EInOutError(std::string("Не удалось сохранить изображение "_w) + MessagePathText(FileName));
  }
}

void ConvertImageToJpeg(const fs::path& SrcFile, const fs::path& DstFile) {
  std::error_code ec;
  if (!fs::exists(SrcFile, ec)) return;
  QImage picture;
  if (!LoadImageFile(SrcFile, picture))
    throw Exception(std::string("Не удалось загрузить изображение "_w) + MessagePathText(SrcFile));
  SaveBitmapAsJpeg(picture, DstFile);
}

namespace {

// Block boundaries along one side: Trunc(i * s) for i = 0..Count with s = SrcCount / Count, kept strictly
// increasing and inside the source so that no block is empty even where floating point rounds unluckily.
std::vector<int> BlockBounds(int SrcCount, int Count) {
  std::vector<int> b(std::size_t(Count) + 1);
  const double s = double(SrcCount) / Count;
  for (int i = 0; i <= Count; ++i) b[i] = std::min(SrcCount, static_cast<int>(std::trunc(i * s)));
  for (int i = 1; i <= Count; ++i)
    if (b[i] <= b[i - 1]) b[i] = b[i - 1] + 1;
  if (b[Count] > SrcCount) {
    b[Count] = SrcCount;
    for (int i = Count - 1; i >= 0 && b[i] >= b[i + 1]; --i) b[i] = b[i + 1] - 1;
  }
  return b;
}

void Sharpen(QImage& Bitmap) {
  const int W = Bitmap.width(), H = Bitmap.height();
  if (H <= 2 || W <= 2) return;
  for (int j = 1; j <= H - 2; ++j) {
    const uchar* up = Bitmap.constScanLine(j - 1);
    const uchar* down = Bitmap.constScanLine(j + 1);
    uchar* row = Bitmap.scanLine(j);
    for (int k = 3; k < 3 * (W - 1); ++k) {
      const int sum = up[k - 3] + up[k + 3] + down[k - 3] + down[k + 3] - 12 * row[k];
      const int v = sum / -8;
      row[k] = static_cast<uchar>(std::clamp(v, 0, 255));
    }
  }
}

// One row of averages from the block sums (three per column) of blocks SpanY high and ColSpan[i] wide.
void WriteAverages(uchar* row, const std::uint64_t* s, std::uint64_t SpanY, const std::vector<int>& ColSpan) {
  for (std::size_t i = 0; i < ColSpan.size(); ++i, s += 3, row += 3) {
    const std::uint64_t n = SpanY * std::uint64_t(ColSpan[i]);
    if (n <= 65535) {
      // The stored pictures were made with this reciprocal; a one-pixel block of 255 gives 254.
      const std::uint64_t rec = 65535 / n;
      for (int c = 0; c < 3; ++c) row[c] = static_cast<uchar>(std::min<std::uint64_t>(255, (s[c] * rec) >> 16));
    } else {
      // Blocks above 65535 pixels would get a reciprocal of 0; keep the same scale with more precision.
      const std::uint64_t rec = (std::uint64_t(65535) << 16) / n;
      for (int c = 0; c < 3; ++c) row[c] = static_cast<uchar>(std::min<std::uint64_t>(255, (s[c] * rec) >> 32));
    }
  }
}

// The d of 1, 2, 4 or 8 for which Decoded is Full decoded at 1/d (ceil(side / d) a side); 0 for none.
int DecodeScaleOf(QSize Decoded, QSize Full) {
  for (const int d : {1, 2, 4, 8})
    if ((Full.width() + d - 1) / d == Decoded.width() && (Full.height() + d - 1) / d == Decoded.height()) return d;
  return 0;
}

}  // namespace

void ShrinkBitmap(const QImage& SrcPicture, QImage& Dst) {
  const QImage Src = ToRgb888(SrcPicture);
  const int SW = Src.width(), SH = Src.height();
  int W = Dst.width(), H = Dst.height();
  if (W >= SW && H >= SH) {
    Dst = Src;
    return;
  }
  W = std::clamp(W, 1, SW);
  H = std::clamp(H, 1, SH);
  QImage out(W, H, QImage::Format_RGB888);
  if (out.isNull()) throw Exception(std::string("Недостаточно памяти для изображения"_w));

  const std::vector<int> bx = BlockBounds(SW, W), by = BlockBounds(SH, H);
  // Source byte offset of each destination column's block and its width in pixels.
  std::vector<int> colStart(W), colSpan(W);
  for (int i = 0; i < W; ++i) {
    colStart[i] = 3 * bx[i];
    colSpan[i] = bx[i + 1] - bx[i];
  }
  std::vector<std::uint64_t> sums(3 * std::size_t(W));
  for (int j = 0; j < H; ++j) {
    std::fill(sums.begin(), sums.end(), 0);
    for (int y = by[j]; y < by[j + 1]; ++y) {
      const uchar* p = Src.constScanLine(y);
      std::uint64_t* s = sums.data();
      for (int i = 0; i < W; ++i, s += 3) {
        const uchar* q = p + colStart[i];
        std::uint32_t r = 0, g = 0, b = 0;
        for (int k = colSpan[i]; k > 0; --k, q += 3) {
          r += q[0];
          g += q[1];
          b += q[2];
        }
        s[0] += r;
        s[1] += g;
        s[2] += b;
      }
    }
    WriteAverages(out.scanLine(j), sums.data(), std::uint64_t(by[j + 1] - by[j]), colSpan);
  }
  Sharpen(out);
  Dst = std::move(out);
}

void ShrinkDecodedBitmap(const QImage& Picture, QSize FullSize, QImage& Dst) {
  const int d = DecodeScaleOf(Picture.size(), FullSize);
  if (d <= 1) {
    ShrinkBitmap(Picture, Dst);
    return;
  }
  const QImage Src = ToRgb888(Picture);
  const int SW = FullSize.width(), SH = FullSize.height();
  const int W = std::clamp(Dst.width(), 1, SW), H = std::clamp(Dst.height(), 1, SH);
  QImage out(W, H, QImage::Format_RGB888);
  if (Src.isNull() || out.isNull()) throw Exception(std::string("Недостаточно памяти для изображения"_w));

  // The blocks are those of the full picture. A decoded pixel k stands for the full pixels [k d, k d + d),
  // so it weighs in with how many of them lie in the block: the sums are those of the full picture
  // wherever a d x d square of it is even, and the division is the same as ShrinkBitmap's.
  const std::vector<int> bx = BlockBounds(SW, W), by = BlockBounds(SH, H);
  struct TTap {
    int offset;  // byte offset of the decoded pixel in its row
    std::uint32_t weight;
  };
  std::vector<TTap> taps;
  std::vector<int> firstTap(std::size_t(W) + 1), colSpan(W);
  for (int i = 0; i < W; ++i) {
    firstTap[i] = int(taps.size());
    colSpan[i] = bx[i + 1] - bx[i];
    for (int k = bx[i] / d; k * d < bx[i + 1]; ++k)
      taps.push_back({3 * k, std::uint32_t(std::min(bx[i + 1], k * d + d) - std::max(bx[i], k * d))});
  }
  firstTap[W] = int(taps.size());
  std::vector<std::uint64_t> sums(3 * std::size_t(W));
  for (int j = 0; j < H; ++j) {
    std::fill(sums.begin(), sums.end(), 0);
    for (int k = by[j] / d; k * d < by[j + 1]; ++k) {
      const std::uint64_t wy = std::uint64_t(std::min(by[j + 1], k * d + d) - std::max(by[j], k * d));
      const uchar* p = Src.constScanLine(k);
      std::uint64_t* s = sums.data();
      for (int i = 0; i < W; ++i, s += 3) {
        std::uint32_t r = 0, g = 0, b = 0;
        for (int t = firstTap[i]; t < firstTap[i + 1]; ++t) {
          const uchar* q = p + taps[t].offset;
          r += taps[t].weight * q[0];
          g += taps[t].weight * q[1];
          b += taps[t].weight * q[2];
        }
        s[0] += wy * r;
        s[1] += wy * g;
        s[2] += wy * b;
      }
    }
    WriteAverages(out.scanLine(j), sums.data(), std::uint64_t(by[j + 1] - by[j]), colSpan);
  }
  Sharpen(out);
  Dst = std::move(out);
}

int RoundHalfEven(double Value) { return static_cast<int>(std::nearbyint(Value)); }

QSize ResizedSize(QSize Picture, bool ByWidth, int Width, int Height) {
  const int W = Picture.width(), H = Picture.height();
  if (W <= 0 || H <= 0) return Picture;
  int tw, th;
  if (ByWidth) {
    tw = Width;
    th = RoundHalfEven(double(Width) * H / W);
  } else {
    th = Height;
    tw = RoundHalfEven(double(Height) * W / H);
  }
  tw = std::max(tw, 1);
  th = std::max(th, 1);
  if (tw >= W && th >= H) return Picture;
  return QSize(std::min(tw, W), std::min(th, H));
}

QSize ThumbnailSize(QSize Picture, int ThumbWidth, int ThumbHeight) {
  return ResizedSize(Picture, Picture.width() > Picture.height(), ThumbWidth, ThumbHeight);
}

void ResizeBitmap(QImage& Bitmap, bool ByWidth, int Width, int Height) {
  const QSize size = ResizedSize(Bitmap.size(), ByWidth, Width, Height);
  if (size == Bitmap.size()) return;
  QImage target(size, QImage::Format_RGB888);
  ShrinkBitmap(Bitmap, target);
  Bitmap = std::move(target);
}

void ShrinkToThumbnail(QImage& Bitmap, int ThumbWidth, int ThumbHeight) {
  ResizeBitmap(Bitmap, Bitmap.width() > Bitmap.height(), ThumbWidth, ThumbHeight);
}

bool LoadThumbnailFile(const fs::path& FileName, QImage& Bitmap, int ThumbWidth, int ThumbHeight) {
  const TShrinkTarget target = [&](QSize full) { return ThumbnailSize(full, ThumbWidth, ThumbHeight); };
  QImage picture;
  QSize full;
  if (!LoadImageFileToShrink(FileName, picture, target, &full)) return false;
  // The size comes from the full picture, so that a reduced decode gives the same thumbnail size.
  const QSize size = full.isValid() ? target(full) : ThumbnailSize(picture.size(), ThumbWidth, ThumbHeight);
  if (size != picture.size()) {
    QImage thumb(size, QImage::Format_RGB888);
    ShrinkDecodedBitmap(picture, full, thumb);
    picture = std::move(thumb);
  }
  Bitmap = std::move(picture);
  return true;
}

void FitBitmapInBox(QImage& Bitmap, int Width, int Height, bool ShowSize) {
  Width = std::max(Width, 1);
  const int band = ShowSize ? kSizeCaptionHeight : 0;
  const int h = std::max(Height - band, 1);
  Height = h + band;
  QImage box(Width, Height, QImage::Format_RGB888);
  box.fill(Qt::white);
  QImage picture = ToRgb888(Bitmap);
  const int pw = picture.width(), ph = picture.height();
  if (pw > 0 && ph > 0) {
    int d = std::min(Width, pw), f = std::min(h, ph);
    if (pw < ph)
      d = RoundHalfEven(double(f) * pw / ph);
    else
      f = RoundHalfEven(double(d) * ph / pw);
    // Keep the picture inside the box when the box is narrower or lower than the picture's other side.
    if (d > Width) {
      d = Width;
      f = RoundHalfEven(double(d) * ph / pw);
    }
    if (f > h) {
      f = h;
      d = RoundHalfEven(double(f) * pw / ph);
    }
    d = std::max(d, 1);
    f = std::max(f, 1);
    ResizeBitmap(picture, f < d, d, f);
    Blit(box, picture, (Width - d) / 2, (h - f) / 2);
    if (ShowSize)
      DrawSizeCaption(box, picture.width(), picture.height(), [&](int tw) { return (Width - tw) / 2; });
  }
  Bitmap = std::move(box);
}

std::vector<QImage> LoadCategoryIconImages() {
  TImageList list;
  list.Width = 16;
  if (!LoadImageListFromFile(list, GetProgramFolder() / "Labels.bmp")) return {};
  return std::move(list.Images);
}

bool LoadImageListFromFile(TImageList& ImageList, const fs::path& FileName) {
  ImageList.Clear();
  QImage sheet;
  if (!LoadKind(FileName, sheet, nullptr)) return false;
  const int tile = ImageList.Width > 0 ? ImageList.Width : sheet.height();
  if (tile <= 0) return false;
  if (ImageList.Height <= 0) ImageList.Height = sheet.height();
  if (ImageList.Width <= 0) ImageList.Width = tile;
  QImage argb = sheet.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < argb.height(); ++y) {
    auto* px = reinterpret_cast<QRgb*>(argb.scanLine(y));
    for (int x = 0; x < argb.width(); ++x)
      if ((px[x] & 0x00FFFFFF) == 0x00FF00FF) px[x] = 0;
  }
  for (int x = 0; x + tile <= argb.width(); x += tile) ImageList.Images.push_back(argb.copy(x, 0, tile, argb.height()));
  return true;
}

void AddImageFileToImageList(const fs::path& FileName, TImageList& ImageList, int Width, bool ShowSize,
                             int Height) {
  std::error_code ec;
  if (!fs::exists(FileName, ec)) return;
  Width = std::max(Width, 1);
  const int band = ShowSize ? kSizeCaptionHeight : 0;
  const int h = std::max(Height - band, 1);
  QImage tile(Width, h + band, QImage::Format_RGB888);
  tile.fill(Qt::black);
  // Where a picture of the given full size goes in the tile.
  const auto areaOf = [&](QSize full) {
    const int pw = full.width(), ph = full.height();
    if (pw < ph) {
      const int l = std::max(1, RoundHalfEven(double(h) * pw / ph));
      return QRect(Width / 2 - l / 2, 0, l, std::max(1, h - 1));
    }
    const int l = std::max(1, RoundHalfEven(double(Width) * ph / pw));
    return QRect(0, h / 2 - l / 2, std::max(1, Width - 1), l);
  };
  QImage picture;
  QSize full;
  bool loaded = false;
  try {
    // Only a picture that is shrunk into the tile may be decoded at a reduced scale.
    const TShrinkTarget target = [&](QSize size) {
      const QSize area = size.isEmpty() ? size : areaOf(size).size();
      return area.width() <= size.width() && area.height() <= size.height() ? area : size;
    };
    loaded = LoadImageFileToShrink(FileName, picture, target, &full);
  } catch (const Exception&) {
    loaded = false;
  }
  if (loaded && !full.isEmpty() && !picture.isNull()) {
    const int pw = full.width(), ph = full.height();
    const QRect area = areaOf(full);
    QImage stretched;
    if (area.width() <= picture.width() && area.height() <= picture.height()) {
      stretched = QImage(area.size(), QImage::Format_RGB888);
      ShrinkDecodedBitmap(picture, full, stretched);
    } else {
      stretched = picture.scaled(area.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                      .convertToFormat(QImage::Format_RGB888);
    }
    Blit(tile, stretched, area.x(), area.y());
    if (ShowSize) DrawSizeCaption(tile, pw, ph, [&](int tw) { return Width / 2 - tw / 2; });
  }
  ImageList.Images.push_back(std::move(tile));
}

void FillImageList(const std::vector<fs::path>& Files, TImageList& ImageList, int Width, bool ShowSize,
                   int Height) {
  ImageList.Clear();
  ImageList.Width = Width;
  ImageList.Height = ShowSize ? Height + kSizeCaptionHeight : Height;
  for (const auto& file : Files) AddImageFileToImageList(file, ImageList, Width, ShowSize, ImageList.Height);
}
