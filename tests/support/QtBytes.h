#pragma once
// Qt byte arrays and texts as plain bytes in tests: pictures encoded in memory, a process's output, the UTF-8
// of a widget's text. The program itself converts text and paths only through the code-page module.

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QString>
#include <cstddef>
#include <string>
#include <string_view>

#include "CodePageQtU.h"

inline std::string BytesOf(const QByteArray& bytes) { return codepage::FromByteArray(bytes); }
inline QByteArray ByteArrayOf(std::string_view bytes) { return codepage::ToByteArray(bytes); }
inline std::string Utf8Of(const QString& text) { return BytesOf(text.toUtf8()); }

// A picture encoded in memory in Format ("JPG", "PNG", "BMP", ...).
inline std::string EncodedPicture(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return BytesOf(bytes);
}

// A Width x Height picture of one colour, encoded in Format.
inline std::string SolidPicture(int width, int height, const char* format, QColor colour) {
  QImage image(width, height, QImage::Format_RGB888);
  image.fill(colour);
  return EncodedPicture(image, format);
}
