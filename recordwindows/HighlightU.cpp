/*
 * Colours description markup. HighlightRuns walks the text once, tracking whether it is inside a
 * tag and inside a quote, and merges neighbouring characters of equal colour into runs.
 * THighlightWorker runs that walk on its own thread over a copy of the text. Start stops and joins
 * the previous thread first, and Deliver, run on the owner's thread, drops runs whose generation
 * no longer matches.
 */
#include "HighlightU.h"

#include <QMetaObject>

std::vector<THighlightRun> HighlightRuns(const QString& text, const std::atomic<bool>& stop, bool* stopped) {
  std::vector<THighlightRun> runs;
  bool inTag = false, inQuote = false;
  std::uint32_t colour = kMarkupTextColour;
  for (int i = 0; i < text.size(); ++i) {
    if (stop.load(std::memory_order_relaxed)) {
      if (stopped) *stopped = true;
      return {};
    }
    const QChar c = text[i];
    if (c == u'<' || c == u'{') inTag = true;
    bool quoteStart = false;
    if (inTag && c == u'"') {
      inQuote = !inQuote;
      quoteStart = inQuote;
    }
    if (!inTag)
      colour = kMarkupTextColour;
    else if (!inQuote)
      colour = kMarkupTagColour;
    else if (!quoteStart)
      colour = kMarkupQuoteColour;
    if (!runs.empty() && runs.back().Colour == colour)
      ++runs.back().Length;
    else
      runs.push_back({i, 1, colour});
    if (c == u'>' || c == u'}') inTag = false;
  }
  if (stopped) *stopped = false;
  return runs;
}

THighlightWorker::THighlightWorker(QObject* parent) : QObject(parent) {}

THighlightWorker::~THighlightWorker() { Stop(); }

void THighlightWorker::Stop() {
  // Raising the generation first makes Deliver drop any runs the joined pass had already queued.
  ++generation_;
  if (stop_) stop_->store(true);
  if (thread_.joinable()) thread_.join();
  stop_.reset();
}

bool THighlightWorker::Start(const QString& text) {
  Stop();
  if (!text.contains(u'<')) return false;
  const std::uint64_t generation = ++generation_;
  stop_ = std::make_shared<std::atomic<bool>>(false);
  finished_ = std::make_shared<std::atomic<bool>>(false);
  thread_ = std::thread([this, copy = text, stop = stop_, finished = finished_, generation] {
    bool stopped = false;
    std::vector<THighlightRun> runs = HighlightRuns(copy, *stop, &stopped);
    // The owner joins this thread before it goes, so the queued call never outlives it; Qt drops a call
    // queued to an object that was deleted meanwhile.
    if (!stopped)
      QMetaObject::invokeMethod(
          this, [this, generation, runs = std::move(runs)] { Deliver(generation, runs); }, Qt::QueuedConnection);
    finished->store(true);
  });
  return true;
}

void THighlightWorker::Deliver(std::uint64_t generation, const std::vector<THighlightRun>& runs) {
  if (generation != generation_) return;
  // Joins the thread that queued these runs, which has already left or is leaving its body, so
  // thread_ holds no stale handle.
  if (thread_.joinable()) thread_.join();
  if (OnRuns) OnRuns(runs);
}
