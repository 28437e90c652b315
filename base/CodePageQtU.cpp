#include "CodePageQtU.h"

#include <QByteArray>
#include <QFile>

#include "CodePageU.h"

namespace codepage {

QString ToQString(std::string_view text) {
  QString out;
  out.resize(static_cast<qsizetype>(text.size()));
  QChar* dst = out.data();
  for (const char ch : text) {
    const auto b = static_cast<unsigned char>(ch);
    *dst++ = QChar(b < 0x80 ? char16_t(b) : kHighHalf[b - 0x80]);
  }
  return out;
}

std::string FromQString(const QString& text, bool* lossless) {
  // One byte at most per UTF-16 unit: written in place, composed as FromUtf8 does.
  std::string out(static_cast<std::size_t>(text.size()), '\0');
  char* to = out.data();
  bool ok = true;
  for (qsizetype i = 0; i < text.size(); ++i) {
    char32_t cp = text[i].unicode();
    if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
      cp = QChar::surrogateToUcs4(text[i], text[i + 1]);
      ++i;
    }
    const int written = AppendComposed(to, out.data(), cp);
    if (written < 0) ok = false;
    if (written != 0) ++to;
  }
  out.resize(static_cast<std::size_t>(to - out.data()));
  if (lossless) *lossless = ok;
  return out;
}

// Names in the file system are bytes in the local 8-bit encoding (UTF-8 here); QFile knows that encoding.
QString PathToQString(const std::filesystem::path& path) {
  return QFile::decodeName(ToByteArray(path.native()));
}

std::filesystem::path PathFromQString(const QString& path) {
  return std::filesystem::path(FromByteArray(QFile::encodeName(path)));
}

QString StoredPathToQString(std::string_view stored) { return PathToQString(PathOfStoredText(stored)); }

std::string StoredPathFromQString(const QString& path) { return StoredPathText(PathFromQString(path)); }

QString MessageToQString(std::string_view message) {
  QString out;
  std::size_t from = 0;
  for (;;) {
    const std::size_t open = message.find(kMessagePathMark, from);
    const std::size_t close = open == std::string_view::npos ? open : message.find(kMessagePathMark, open + 1);
    if (close == std::string_view::npos) return out + ToQString(message);
    const std::string_view body = message.substr(open + 1, close - open - 1);
    // Only a span in the stored form is a path; a stray mark stays text.
    if (!body.starts_with("utf8:")) {
      from = open + 1;
      continue;
    }
    out += ToQString(message.substr(0, open)) + StoredPathToQString(body);
    message.remove_prefix(close + 1);
    from = 0;
  }
}

QByteArray ToByteArray(std::string_view bytes) {
  return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

std::string FromByteArray(const QByteArray& bytes) {
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

}  // namespace codepage
