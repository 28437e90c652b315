#pragma once
// What the picture benchmarks share: a photo-like JPEG to work on, and the floor of any road that makes a
// thumbnail of a JPEG.

#include <QImage>
#include <QImageReader>
#include <filesystem>
#include <random>

#include "CodePageQtU.h"
#include "ImageProcU.h"

namespace bench {

// Gradients with noise, so that the decoder and the encoder do real work; written as our JPEG.
inline void WritePhotoLikeJpeg(const std::filesystem::path& file, int w, int h) {
  QImage image(w, h, QImage::Format_RGB888);
  std::mt19937 random(7);
  for (int y = 0; y < h; ++y) {
    uchar* row = image.scanLine(y);
    for (int x = 0; x < w; ++x) {
      const int noise = int(random() % 32);
      row[3 * x] = uchar((x * 255 / w + noise) & 0xFF);
      row[3 * x + 1] = uchar((y * 255 / h + noise) & 0xFF);
      row[3 * x + 2] = uchar(((x + y) / 28 + noise) & 0xFF);
    }
  }
  SaveBitmapAsJpeg(image, file);
}

// The least any thumbnail road needs: Qt's reader asked for libjpeg's own reduced decode (the smallest
// 1/2, 1/4, 1/8 that keeps twice the thumbnail) with nothing else around it, then ShrinkBitmap and the
// JPEG write. The source's sides must divide by 8, so that 1/d is a plain scaled read.
inline void MakeFloorThumbnail(const std::filesystem::path& source, int w, int h, int side,
                               const std::filesystem::path& out) {
  const QSize thumbSize = ThumbnailSize({w, h}, side, side);
  int d = 1;
  while (d < 8 && w / (2 * d) >= 2 * thumbSize.width() && h / (2 * d) >= 2 * thumbSize.height()) d *= 2;
  QImageReader reader(codepage::PathToQString(source), "jpeg");
  reader.setScaledSize(QSize(w / d, h / d));
  const QImage reduced = reader.read();
  QImage thumb(thumbSize, QImage::Format_RGB888);
  ShrinkBitmap(reduced, thumb);
  SaveBitmapAsJpeg(thumb, out);
}

}  // namespace bench
