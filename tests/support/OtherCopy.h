#pragma once
// Another copy of the program on a catalogue, as far as the catalogue's lock goes: a child process that
// tries to take the lock (CatalogueLockU.h) and keeps what it got until it ends or is killed.

#include <sys/types.h>

#include <filesystem>

class TOtherCopy {
 public:
  // Returns once the child has tried.
  explicit TOtherCopy(const std::filesystem::path& catalogue);
  // Ends the child as End does when it still runs.
  ~TOtherCopy();
  TOtherCopy(const TOtherCopy&) = delete;
  TOtherCopy& operator=(const TOtherCopy&) = delete;

  // Whether the child got the lock.
  bool Holds() const { return holds_; }
  // The child releases what it holds and exits, as a copy of the program that closes.
  void End();
  // The child dies at once (SIGKILL), releasing nothing itself.
  void Kill();

 private:
  void Wait();

  pid_t child_ = -1;
  int quit_ = -1;  // closing it ends the child
  bool holds_ = false;
};
