#pragma once
// Small pictures drawn in code for the image and record-folder tests.

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "CodePageQtU.h"
#include "ImageProcU.h"
#include "TestFiles.h"

inline QImage SolidPicture(int Width, int Height, QColor Colour) {
  QImage image(Width, Height, QImage::Format_RGB888);
  image.fill(Colour);
  return image;
}

inline QColor PixelAt(const QImage& Image, int X, int Y) { return Image.pixelColor(X, Y); }

// JPEG is lossy: a solid colour comes back within a few steps.
inline bool CloseTo(QColor A, QColor B, int Tolerance = 12) {
  return std::abs(A.red() - B.red()) <= Tolerance && std::abs(A.green() - B.green()) <= Tolerance &&
         std::abs(A.blue() - B.blue()) <= Tolerance;
}

inline void SavePicture(const QImage& Image, const std::filesystem::path& File, const char* Format) {
  Image.save(codepage::PathToQString(File), Format);
}

// Smooth gradients with a little noise from a fixed seed and no hard edges, like most of a photograph.
inline QImage GradientPicture(int Width, int Height, std::uint32_t Seed = 1) {
  QImage image(Width, Height, QImage::Format_RGB888);
  std::uint32_t seed = Seed;
  for (int y = 0; y < Height; ++y) {
    uchar* row = image.scanLine(y);
    for (int x = 0; x < Width; ++x) {
      seed = seed * 1664525u + 1013904223u;
      const int noise = int(seed >> 28) - 8;
      row[3 * x] = uchar(std::clamp(x * 255 / Width + noise, 0, 255));
      row[3 * x + 1] = uchar(std::clamp(y * 255 / Height + noise, 0, 255));
      row[3 * x + 2] = uchar(std::clamp((x + y) * 255 / (Width + Height) + noise, 0, 255));
    }
  }
  return image;
}

// A photo-like picture: the gradients above with hard-edged shapes on them, so that a decoder and a
// resampler both meet edges and texture.
inline QImage PhotoLikePicture(int Width, int Height) {
  QImage image = GradientPicture(Width, Height, 12345);
  QPainter painter(&image);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(250, 250, 240));
  painter.drawRect(Width / 8, Height / 6, Width / 3, Height / 4);
  painter.setBrush(QColor(20, 30, 120));
  painter.drawEllipse(QPoint(Width * 2 / 3, Height * 2 / 3), Width / 6, Height / 5);
  painter.setBrush(QColor(200, 40, 30));
  painter.drawRect(Width / 2, Height / 10, Width / 40 + 1, Height * 3 / 5);  // a thin bar
  return image;
}

// The largest difference of any channel of any pixel, and the mean difference over all channels.
struct TPictureDifference {
  int largest = 0;
  double mean = 0;
};
inline TPictureDifference Difference(const QImage& A, const QImage& B) {
  const QImage a = A.convertToFormat(QImage::Format_RGB888), b = B.convertToFormat(QImage::Format_RGB888);
  TPictureDifference d;
  if (a.size() != b.size() || a.isNull()) return {256, 256};
  std::int64_t sum = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int k = 0; k < 3 * a.width(); ++k) {
      const int diff = std::abs(int(a.constScanLine(y)[k]) - int(b.constScanLine(y)[k]));
      d.largest = std::max(d.largest, diff);
      sum += diff;
    }
  d.mean = double(sum) / (3.0 * a.width() * a.height());
  return d;
}

// A real small JPEG whose frame header claims Width x Height: a picture far above the size cap that costs
// nothing to make.
inline QByteArray JpegClaimingSize(int Width, int Height) {
  QByteArray jpeg = EncodeJpeg(SolidPicture(16, 16, Qt::gray));
  const qsizetype sof = jpeg.indexOf(QByteArray::fromHex("ffc0"));
  EXPECT_GT(sof, 0);
  if (sof <= 0) return jpeg;
  jpeg[sof + 5] = char(Height >> 8);
  jpeg[sof + 6] = char(Height & 0xFF);
  jpeg[sof + 7] = char(Width >> 8);
  jpeg[sof + 8] = char(Width & 0xFF);
  return jpeg;
}
