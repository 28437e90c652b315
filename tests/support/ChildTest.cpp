/*
 * Starts this same test program again as a child on one chosen test, with this process's
 * environment plus extra variables and with stdout and stderr sent to /dev/null. Every string and
 * pointer array is built before fork; the child only opens, duplicates, and execs, and exits with
 * 127 if exec fails.
 */
#include "ChildTest.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

extern char** environ;

pid_t StartChildTest(const std::string& Test, const std::vector<std::string>& Environment) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  env.insert(env.end(), Environment.begin(), Environment.end());
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  // /proc/self/exe gives the running binary's path, whatever the working directory is.
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string filter = "--gtest_filter=" + Test;
  std::string disabled = "--gtest_also_run_disabled_tests";
  char* argv[] = {self.data(), filter.data(), disabled.data(), nullptr};
  // Everything the child needs is made before the fork: between fork and exec only async-signal-safe calls.
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execve(argv[0], argv, envp.data());
    ::_exit(127);
  }
  return pid;
}
