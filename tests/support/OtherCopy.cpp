/*
 * Forks a child that tries the catalogue lock, reports 'y' or 'n' through one pipe, then blocks on
 * the other until the parent closes its end, and only then releases the lock and exits; Wait reaps
 * it once.
 */
#include "OtherCopy.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>

#include "CatalogueLockU.h"

TOtherCopy::TOtherCopy(const std::filesystem::path& catalogue) {
  int ready[2], quit[2];
  if (::pipe(ready) != 0 || ::pipe(quit) != 0) throw std::runtime_error("pipe failed");
  child_ = ::fork();
  if (child_ < 0) throw std::runtime_error("fork failed");
  if (child_ == 0) {
    ::close(ready[0]);
    ::close(quit[1]);
    std::shared_ptr<TCatalogueLock> lock;
    const char got = TCatalogueLock::Take(catalogue, lock) == TCatalogueLock::TResult::Taken ? 'y' : 'n';
    char byte = 0;
    // read ends with 0 once quit_ is closed or the parent dies.
    if (::write(ready[1], &got, 1) == 1) (void)!::read(quit[0], &byte, 1);
    lock.reset();
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(quit[0]);
  quit_ = quit[1];
  char got = 0;
  // EOF from a child that died before writing leaves holds_ false.
  holds_ = ::read(ready[0], &got, 1) == 1 && got == 'y';
  ::close(ready[0]);
}

TOtherCopy::~TOtherCopy() { End(); }

void TOtherCopy::End() {
  if (quit_ >= 0) ::close(quit_);
  quit_ = -1;
  Wait();
}

void TOtherCopy::Kill() {
  if (child_ > 0) ::kill(child_, SIGKILL);
  Wait();
  if (quit_ >= 0) ::close(quit_);
  quit_ = -1;
}

void TOtherCopy::Wait() {
  if (child_ <= 0) return;
  int status = 0;
  ::waitpid(child_, &status, 0);
  child_ = -1;
  holds_ = false;
}
