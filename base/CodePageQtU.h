#pragma once
// The Qt edge of the code page: the only place where Windows-1251 text and file paths become QString and
// back. Widgets show QString; everything behind them holds Windows-1251 std::string and
// std::filesystem::path, so no other module converts them.

#include <QByteArray>
#include <QString>
#include <filesystem>
#include <string>
#include <string_view>

namespace codepage {

// Windows-1251 text <-> QString. From a QString the text is composed as FromUtf8 composes it; characters the
// code page lacks become '?'; *lossless tells whether every character was kept.
QString ToQString(std::string_view text);
std::string FromQString(const QString& text, bool* lossless = nullptr);

// A file-system path (native UTF-8 bytes) <-> QString.
QString PathToQString(const std::filesystem::path& path);
std::filesystem::path PathFromQString(const QString& path);
// A path kept in a Windows-1251 field (either form of StoredPathText) <-> the path a box shows.
QString StoredPathToQString(std::string_view stored);
std::string StoredPathFromQString(const QString& path);

// A message as it is shown: Windows-1251 text with each path of MessagePathText as the path itself.
QString MessageToQString(std::string_view message);

// Bytes that Qt carries unchanged (drag payloads, encoded pictures) <-> std::string; no text conversion.
QByteArray ToByteArray(std::string_view bytes);
std::string FromByteArray(const QByteArray& bytes);

}  // namespace codepage
