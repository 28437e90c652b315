#pragma once
// The markup highlighting of a description: the colour rule over a copy of the text, and the worker that
// runs it off the user-interface thread. The worker never touches the editor: it hands its runs back by a
// queued call, tagged with the pass's generation, and the owner drops runs of an outdated pass.

#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

// A stretch of characters of one colour ($00BBGGRR).
struct THighlightRun {
  int Start = 0;
  int Length = 0;
  std::uint32_t Colour = 0;
  bool operator==(const THighlightRun&) const = default;
};

inline constexpr std::uint32_t kMarkupTextColour = 0x000000;   // outside tags
inline constexpr std::uint32_t kMarkupTagColour = 0xFF0000;    // in a tag (blue)
inline constexpr std::uint32_t kMarkupQuoteColour = 0x0000FF;  // quoted in a tag (red)

// The colours of every character, as runs in text order. "<" or "{" opens a tag and ">" or "}" closes it
// after the character; inside a tag a double quote opens or closes a quoted part, and the opening quote
// keeps the colour of the character before it. Stop is read before each character: once set, the answer
// is empty and *Stopped (when given) is set.
std::vector<THighlightRun> HighlightRuns(const QString& text, const std::atomic<bool>& stop, bool* stopped = nullptr);

class THighlightWorker : public QObject {
  Q_OBJECT

 public:
  explicit THighlightWorker(QObject* parent = nullptr);
  // Stops and joins a pass in progress.
  ~THighlightWorker() override;

  // Starts a pass over a copy of Text after stopping the one in progress; nothing for a text without "<".
  // False when no pass was started.
  bool Start(const QString& text);
  // Stops the pass in progress and waits for its end; its runs are never delivered.
  void Stop();
  // Runs of passes started before now are dropped when they arrive (the text was changed).
  void Invalidate() { ++generation_; }
  bool IsRunning() const { return thread_.joinable() && !finished_->load(); }

  // Called on the owner's thread with the runs of the latest pass.
  std::function<void(const std::vector<THighlightRun>& runs)> OnRuns;

 private:
  void Deliver(std::uint64_t generation, const std::vector<THighlightRun>& runs);

  std::thread thread_;
  std::shared_ptr<std::atomic<bool>> stop_;
  std::shared_ptr<std::atomic<bool>> finished_ = std::make_shared<std::atomic<bool>>(true);
  std::uint64_t generation_ = 0;
};
