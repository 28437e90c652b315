#pragma once
// A file system without a no-replace rename or without hard links, played for RenameNoReplace while an
// object lives: its renameat2 and link answer the given error (0 lets the system's own call answer).

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

#include "SafeFileU.h"

class TScopedRenameCalls {
 public:
  TScopedRenameCalls(int renameError, int linkError) {
    renameError_ = renameError;
    linkError_ = linkError;
    before_ = SetRenameCalls(&calls_);
  }
  ~TScopedRenameCalls() { SetRenameCalls(before_); }
  TScopedRenameCalls(const TScopedRenameCalls&) = delete;
  TScopedRenameCalls& operator=(const TScopedRenameCalls&) = delete;

 private:
  static int Rename(const char* from, const char* to) {
    if (renameError_ == 0) return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
    errno = renameError_;
    return -1;
  }
  static int Link(const char* from, const char* to) {
    if (linkError_ == 0) return ::link(from, to);
    errno = linkError_;
    return -1;
  }
  static inline int renameError_ = 0;
  static inline int linkError_ = 0;
  static inline const TRenameCalls calls_{&Rename, &Link};
  const TRenameCalls* before_ = nullptr;
};
