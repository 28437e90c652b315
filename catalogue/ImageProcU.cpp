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
#include "ErrorsU.h"
#include "SafeFileU.h"

using codepage::PathText;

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

bool TooManyPixels(qint64 w, qint64 h) { return w * h > kMaxImagePixels; }

enum class TReadResult { Ok, Failed, TooLarge };

TReadResult ReadPicture(const fs::path& FileName, QImage& Out, QSize& Size) {
  RaiseAllocationLimit();
  QImageReader reader(QPath(FileName));
  reader.setDecideFormatFromContent(true);
  Size = reader.size();
  if (Size.isValid() && TooManyPixels(Size.width(), Size.height())) return TReadResult::TooLarge;
  QImage picture;
  if (!reader.read(&picture) || picture.isNull()) return TReadResult::Failed;
  Size = picture.size();
  if (TooManyPixels(Size.width(), Size.height())) return TReadResult::TooLarge;
  Out = ToRgb888(std::move(picture));
  return Out.isNull() ? TReadResult::Failed : TReadResult::Ok;
}

// A picture above the cap raises when RaiseTooLarge, else it is a failure like any other.
bool LoadKind(const fs::path& FileName, QImage& Bitmap, std::string* Error, bool RaiseTooLarge = false) {
  QImage picture;
  QSize size;
  switch (ReadPicture(FileName, picture, size)) {
    case TReadResult::Ok:
      Bitmap = std::move(picture);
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
  if (Error) *Error = std::string("Не удалось загрузить изображение "_w) + PathText(FileName);
  return false;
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
  const std::string ext = codepage::UpperCase(FileName.extension().string());
  if (ext == ".JPG" || ext == ".JPEG") return ikJpeg;
  if (ext == ".GIF") return ikGif;
  if (ext == ".BMP") return ikBmp;
  if (ext == ".PNG") return ikPng;
  return ikNotLoadable;
}

std::string TooLargeImageMessage(const fs::path& FileName, int Width, int Height) {
  return std::string("Изображение "_w) + PathText(FileName) + std::string(" слишком велико: "_w) +
         std::to_string(Width) + " x " + std::to_string(Height) +
         std::string(" точек. Допускается не более 100 мегапикселей."_w);
}

bool LoadJpegFile(const fs::path& FileName, QImage& Bitmap, std::string* Error) {
  return LoadKind(FileName, Bitmap, Error);
}

bool LoadGifFile(const fs::path& FileName, QImage& Bitmap, std::string* Error) {
  return LoadKind(FileName, Bitmap, Error);
}

bool LoadImageFile(const fs::path& FileName, QImage& Bitmap) {
  try {
    std::error_code ec;
    if (!fs::is_regular_file(FileName, ec)) return false;
    const auto bytes = fs::file_size(FileName, ec);
    if (ec || bytes == 0) return false;
    if (ImageKindOfFile(FileName) == ikNotLoadable) return false;
    return LoadKind(FileName, Bitmap, nullptr, true);
  } catch (const Exception&) {
    throw;
  } catch (...) {
    throw Exception(std::string("Не удалось загрузить изображение "_w) + PathText(FileName));
  }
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
    throw EInOutError(std::string("Не удалось сохранить изображение "_w) + PathText(FileName));
  }
}

void ConvertImageToJpeg(const fs::path& SrcFile, const fs::path& DstFile) {
  std::error_code ec;
  if (!fs::exists(SrcFile, ec)) return;
  QImage picture;
  if (!LoadImageFile(SrcFile, picture))
    throw Exception(std::string("Не удалось загрузить изображение "_w) + PathText(SrcFile));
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
    const std::uint64_t spanY = std::uint64_t(by[j + 1] - by[j]);
    uchar* row = out.scanLine(j);
    const std::uint64_t* s = sums.data();
    for (int i = 0; i < W; ++i, s += 3, row += 3) {
      const std::uint64_t n = spanY * std::uint64_t(colSpan[i]);
      if (n <= 65535) {
        // The stored pictures were made with this reciprocal; a one-pixel block of 255 gives 254.
        const std::uint64_t rec = 65535 / n;
        for (int c = 0; c < 3; ++c) row[c] = static_cast<uchar>((s[c] * rec) >> 16);
      } else {
        // Blocks above 65535 pixels would get a reciprocal of 0; keep the same scale with more precision.
        const std::uint64_t rec = (std::uint64_t(65535) << 16) / n;
        for (int c = 0; c < 3; ++c) row[c] = static_cast<uchar>(std::min<std::uint64_t>(255, (s[c] * rec) >> 32));
      }
    }
  }
  Sharpen(out);
  Dst = std::move(out);
}

int RoundHalfEven(double Value) { return static_cast<int>(std::nearbyint(Value)); }

void ResizeBitmap(QImage& Bitmap, bool ByWidth, int Width, int Height) {
  const int W = Bitmap.width(), H = Bitmap.height();
  if (W <= 0 || H <= 0) return;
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
  if (tw >= W && th >= H) return;
  QImage target(std::min(tw, W), std::min(th, H), QImage::Format_RGB888);
  ShrinkBitmap(Bitmap, target);
  Bitmap = std::move(target);
}

void ShrinkToThumbnail(QImage& Bitmap, int ThumbWidth, int ThumbHeight) {
  ResizeBitmap(Bitmap, Bitmap.width() > Bitmap.height(), ThumbWidth, ThumbHeight);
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
  QImage picture;
  bool loaded = false;
  try {
    loaded = LoadImageFile(FileName, picture);
  } catch (const Exception&) {
    loaded = false;
  }
  const int pw = picture.width(), ph = picture.height();
  if (loaded && pw > 0 && ph > 0) {
    QRect area;
    if (pw < ph) {
      const int l = std::max(1, RoundHalfEven(double(h) * pw / ph));
      area = QRect(Width / 2 - l / 2, 0, l, std::max(1, h - 1));
    } else {
      const int l = std::max(1, RoundHalfEven(double(Width) * ph / pw));
      area = QRect(0, h / 2 - l / 2, std::max(1, Width - 1), l);
    }
    QImage stretched;
    if (area.width() <= pw && area.height() <= ph) {
      stretched = QImage(area.size(), QImage::Format_RGB888);
      ShrinkBitmap(picture, stretched);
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
