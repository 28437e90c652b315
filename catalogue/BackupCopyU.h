#pragma once
// The copy kept of a file whose load failed, before the program first writes over it, so that what the
// load could not take in is never lost.

#include <filesystem>

// The name of the copy: the file's name followed by ".bak", in the same folder.
std::filesystem::path BackupCopyName(const std::filesystem::path& fileName);
// Copies the file to BackupCopyName (replacing an older copy, atomically). A missing file needs no copy.
// EInOutError when the file cannot be read or the copy cannot be written; the caller must then leave
// the file alone.
void KeepBackupCopy(const std::filesystem::path& fileName);
