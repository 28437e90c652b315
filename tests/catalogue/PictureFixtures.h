#pragma once
// Small pictures drawn in code for the image and record-folder tests.

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <filesystem>
#include <fstream>
#include <string>

#include "CodePageQtU.h"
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
