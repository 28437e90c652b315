#pragma once
// For tests that show a job leaves the UI thread free: a picture that takes a while to store, and a counter
// of a timer's ticks on the UI thread while the job runs.

#include <QImage>
#include <QTimer>
#include <filesystem>

#include "CodePageQtU.h"

// A Side x Side PNG (decoded whole, unlike a large JPEG) with a pattern, so that decoding and shrinking it
// takes a noticeable time. False when it could not be written.
inline bool WriteLargePng(const std::filesystem::path& file, int side = 1600) {
  std::filesystem::create_directories(file.parent_path());
  QImage picture(side, side, QImage::Format_RGB32);
  for (int y = 0; y < side; ++y) {
    auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
    for (int x = 0; x < side; ++x) line[x] = qRgb(x & 0xFF, y & 0xFF, (x * y) & 0xFF);
  }
  return picture.save(codepage::PathToQString(file), "PNG");
}

// Counts the ticks of a 5 ms timer on the UI thread from its making.
class TUiTicks {
 public:
  TUiTicks() {
    QObject::connect(&timer_, &QTimer::timeout, [this] { ++count_; });
    timer_.start(5);
  }
  int Count() const { return count_; }

 private:
  QTimer timer_;
  int count_ = 0;
};
