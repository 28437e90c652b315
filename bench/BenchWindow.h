#pragma once
// What the benchmarks of the windows share: the offscreen platform without its notes, and a window
// holding the two record grids.

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QListView>
#include <QTableView>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <functional>
#include <memory>
#include <vector>

#include "BenchMedians.h"
#include "CodePageU.h"
#include "CommonU.h"
#include "RecordGridsU.h"
#include "ServicesU.h"

namespace bench {

// Before the QApplication is made: the offscreen platform, whose notes about window hints would bury the
// figures.
inline void UseQuietOffscreenPlatform() {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type != QtDebugMsg && type != QtInfoMsg && !text.contains(QLatin1String("does not support")))
      std::fprintf(stderr, "%s\n", qPrintable(text));
  });
}

// A shown 1000 x 700 window with the table above the thumbnail grid, and the grids over them.
struct TGridsWindow {
  QWidget window;
  QTableView* table;
  QListView* thumbs;
  TRecordGrids grids;

  TGridsWindow()
      : table(new QTableView(&window)), thumbs(new QListView(&window)), grids({table, thumbs, nullptr, nullptr}, &window) {
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(table);
    layout->addWidget(thumbs);
    window.resize(1000, 700);
    window.show();
  }
};

// Times pieces of work run from the event loop, each with what it makes the windows do. The clock starts,
// the work runs, and the clock stops in an event posted behind it at low priority: a window's repaint
// request is posted at that priority too, so the stop comes after the repaints the work asked for.
class TLoopTimer : public QObject {
 public:
  // Runs the works in turn, Rounds times over; the times in microseconds, by work.
  std::vector<std::vector<double>> Run(std::vector<std::function<void()>> works, int rounds) {
    works_ = std::move(works);
    times_.assign(works_.size(), {});
    left_ = rounds * static_cast<int>(works_.size());
    next_ = 0;
    if (left_ > 0) {
      Post(kStart);
      loop_.exec();
    }
    return std::move(times_);
  }
  // Lets the windows do what is pending (showing, first paints) before anything is timed.
  void Settle() { Run({[] {}}, 1); }

 protected:
  bool event(QEvent* e) override {
    if (e->type() == kStart) {
      clock_.start();
      works_[next_]();
      Post(kStop);
      return true;
    }
    if (e->type() == kStop) {
      times_[next_].push_back(clock_.nsecsElapsed() / 1e3);
      next_ = (next_ + 1) % works_.size();
      if (--left_ > 0)
        Post(kStart);
      else
        loop_.quit();
      return true;
    }
    return QObject::event(e);
  }

 private:
  static constexpr QEvent::Type kStart = static_cast<QEvent::Type>(QEvent::User + 1);
  static constexpr QEvent::Type kStop = static_cast<QEvent::Type>(QEvent::User + 2);
  void Post(QEvent::Type type) { QCoreApplication::postEvent(this, new QEvent(type), Qt::LowEventPriority); }

  QEventLoop loop_;
  QElapsedTimer clock_;
  std::vector<std::function<void()>> works_;
  std::vector<std::vector<double>> times_;
  std::size_t next_ = 0;
  int left_ = 0;
};

// Answers every question with "no", but a yes-or-no question under YesCaption with "yes", and every file
// choice with File; other messages are printed, since a run that shows one measures something else than it
// means to.
class TBenchServices final : public TServices {
 public:
  explicit TBenchServices(TDate today, std::string yesCaption = {}) : today_(today), yesCaption_(std::move(yesCaption)) {}
  std::filesystem::path file;
  int MessageBox(const std::string& caption, const std::string& text, unsigned flags) override {
    if (!yesCaption_.empty() && caption == yesCaption_ && (flags & 0x0F) == MB_YESNO) return IDYES;
    std::fprintf(stderr, "message: %s: %s\n", codepage::ToUtf8(caption).c_str(), codepage::ToUtf8(text).c_str());
    return (flags & 0x0F) == MB_YESNO || (flags & 0x0F) == MB_YESNOCANCEL ? IDNO : IDOK;
  }
  void ShowMessage(const std::string& text) override { MessageBox({}, text, MB_OK); }
  bool InputQuery(const std::string&, const std::string&, std::string&, bool) override { return false; }
  bool OpenFileDialog(const std::string&, const std::string&, std::filesystem::path& path) override {
    path = file;
    return true;
  }
  bool SaveFileDialog(const std::string&, const std::string&, std::filesystem::path&) override { return false; }
  bool OpenUrl(const std::string&) override { return false; }
  bool OpenLocalFile(const std::filesystem::path&) override { return false; }
  TDate Today() override { return today_; }

 private:
  TDate today_;
  std::string yesCaption_;
};

// A bench run in Folder: the program's folder made in it and used, and the scripted answers installed,
// whose open-file dialog gives File.
inline TBenchServices& UseBenchFolder(const std::filesystem::path& folder, const std::filesystem::path& file,
                                      TDate today, std::string yesCaption = {}) {
  std::filesystem::create_directories(folder / "program");
  SetProgramFolder(folder / "program");
  auto* services = new TBenchServices(today, std::move(yesCaption));
  SetServices(std::unique_ptr<TServices>(services));
  services->file = file;
  return *services;
}

}  // namespace bench
