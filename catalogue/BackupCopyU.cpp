/*
 * Copies a file's bytes, read in binary, to its name with ".bak" appended, written through
 * WriteFileAtomically; a missing file is skipped and an unreadable one raises EInOutError.
 */
#include "BackupCopyU.h"

#include <fstream>
#include <iterator>
#include <string>

#include "CodePageU.h"
#include "ErrorsU.h"
#include "IniFileU.h"

std::filesystem::path BackupCopyName(const std::filesystem::path& fileName) {
  std::filesystem::path copy = fileName;
  copy += ".bak";
  return copy;
}

void KeepBackupCopy(const std::filesystem::path& fileName) {
  std::error_code ec;
  // When exists itself fails, ec is set and the read below is still tried, so the failure surfaces
  // as EInOutError.
  if (!std::filesystem::exists(fileName, ec) && !ec) return;
  std::ifstream in(fileName, std::ios::binary);
  std::string bytes;
  if (in) bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (!in || in.bad() || std::filesystem::is_directory(fileName, ec))
    throw EInOutError(std::string("Не удалось прочитать файл \""_w) + codepage::FromUtf8(fileName.string()) + "\".");
  WriteFileAtomically(BackupCopyName(fileName), bytes, false);
}
