#pragma once
// Qt byte arrays and texts as plain bytes in tests: pictures encoded in memory, a process's output, the UTF-8
// of a widget's text. The program itself converts text and paths only through the code-page module.

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <string>
#include <string_view>

inline std::string BytesOf(const QByteArray& bytes) {
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}
inline QByteArray ByteArrayOf(std::string_view bytes) {
  return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}
inline std::string Utf8Of(const QString& text) { return BytesOf(text.toUtf8()); }
