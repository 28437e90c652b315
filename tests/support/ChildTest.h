#pragma once
// A test that kills a process at a chosen moment runs its work in a child: this same test program,
// started again on one (disabled) test with extra environment variables, its output silenced.

#include <sys/types.h>

#include <string>
#include <vector>

// Starts the child on Test ("Suite.DISABLED_Name") with Environment ("NAME=value") added to this
// process's own; returns its id, as fork does.
pid_t StartChildTest(const std::string& Test, const std::vector<std::string>& Environment);
