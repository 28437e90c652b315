#pragma once
// The robustness sweep of the page readers: every page a host serves is cut after every 64 bytes, and
// upper-cased and cut the same way, and each variant is served in turn (the other pages whole) to a call
// that must come back within a second. A call that does not come back fails the test and ends the test
// executable, since its thread cannot be stopped.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "CodePageU.h"

using TPageTable = std::map<std::string, std::string>;

// Runs call with pages on a thread of its own and waits a second for it. A call that does not come back
// fails the test and ends the executable: its thread cannot be stopped and may still use the caller's objects.
inline void RequireReturnWithinASecond(const std::function<void(const TPageTable&)>& call, TPageTable pages,
                                       const std::string& what) {
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  std::thread([call, pages = std::move(pages), done] {
    call(pages);
    done->set_value();
  }).detach();
  if (finished.wait_for(std::chrono::seconds(1)) == std::future_status::ready) return;
  ADD_FAILURE() << "no return within a second: " << what;
  std::fflush(stdout);
  std::_Exit(EXIT_FAILURE);
}

inline void SweepPages(const TPageTable& pages, const std::function<void(const TPageTable&)>& call) {
  constexpr std::size_t kStep = 64;
  for (const auto& [url, page] : pages) {
    for (const bool upper : {false, true}) {
      const std::string whole = upper ? codepage::UpperCase(page) : page;
      for (std::size_t length = 0;; length = std::min(length + kStep, whole.size())) {
        TPageTable variant = pages;
        variant[url] = whole.substr(0, length);
        RequireReturnWithinASecond(call, std::move(variant),
                                   url + (upper ? " upper-cased" : "") + " cut at " + std::to_string(length));
        if (length == whole.size()) break;
      }
    }
  }
}
