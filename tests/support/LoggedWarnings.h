/*
 * Gathers each Qt warning's text as UTF-8 while an object lives: its handler appends under a
 * mutex, and the destructor reinstalls the previous handler.
 */
#pragma once
// Collects the warnings logged through Qt's message handler while it lives, from any thread.

#include <QString>
#include <QtGlobal>
#include <mutex>
#include <string>
#include <vector>

#include "QtBytes.h"

class TWarnings {
 public:
  TWarnings() {
    current_ = this;
    // A captureless lambda, as a plain handler pointer requires, so it reaches the collector
    // through the static current_.
    previous_ = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
      if (type != QtWarningMsg || !current_) return;
      std::lock_guard lock(current_->mutex_);
      current_->warnings_.push_back(Utf8Of(text));
    });
  }
  ~TWarnings() {
    qInstallMessageHandler(previous_);
    current_ = nullptr;
  }
  TWarnings(const TWarnings&) = delete;
  TWarnings& operator=(const TWarnings&) = delete;

  std::vector<std::string> List() const {
    std::lock_guard lock(mutex_);
    return warnings_;
  }

 private:
  static inline TWarnings* current_ = nullptr;
  mutable std::mutex mutex_;
  std::vector<std::string> warnings_;
  QtMessageHandler previous_ = nullptr;
};
