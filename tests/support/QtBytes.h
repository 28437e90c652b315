#pragma once
// Qt byte arrays and texts as plain bytes in tests: pictures encoded in memory, a process's output, the UTF-8
// of a widget's text. The program itself converts text and paths only through the code-page module.

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <string>
#include <string_view>

#include "CodePageQtU.h"

inline std::string BytesOf(const QByteArray& bytes) { return codepage::FromByteArray(bytes); }
inline QByteArray ByteArrayOf(std::string_view bytes) { return codepage::ToByteArray(bytes); }
inline std::string Utf8Of(const QString& text) { return BytesOf(text.toUtf8()); }
