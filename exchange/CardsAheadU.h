#pragma once
// The film cards of an HTML list, made by worker threads ahead of the page: each card is files of its own,
// while the page takes the rows one by one in order. Workers keep at most kAhead cards ahead of the row
// taken last, so a cancel or a failure finds few cards past the page's end: a cancel takes them back, a
// failure names them.

#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ExportSourceU.h"

class TCardsAhead {
 public:
  struct TCard {
    std::string Failure;                    // empty when the card was made or kept from an earlier export
    TWrittenFiles Written;                  // what making it wrote
    std::unique_ptr<TExportedFiles> Files;  // the record's files, read for the card, for its row to share
  };

  // The card of Source.Keys[i] goes to Folder/filmcards/<key>/index.html unless one stands there.
  TCardsAhead(const TExportSource& Source, const std::filesystem::path& Folder);
  ~TCardsAhead();
  TCardsAhead(const TCardsAhead&) = delete;
  TCardsAhead& operator=(const TCardsAhead&) = delete;

  // Waits for the card of row I; rows are taken in order, each once.
  TCard Take(std::size_t i);
  // Stops the workers and adds what the cards made past the last row taken wrote to Written.
  void Stop(TWrittenFiles& Written);
  // Stops the workers and removes the files and folders that the cards made past the last row taken made
  // where nothing stood, never a link: each card's page first, the folders deepest first and only when
  // empty. Adds the files that could not be removed to Left.
  void Discard(TWrittenFiles& Left);

  static constexpr std::size_t kAhead = 32;

 private:
  void Work();
  TCard Make(std::size_t i) const;
  void Join();

  const TExportSource& source_;
  const std::filesystem::path folder_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t next_ = 0;   // the next row a worker takes up
  std::size_t taken_ = 0;  // rows the page has taken
  bool stop_ = false;
  std::vector<TCard> slots_;  // row i in slot i % kAhead
  std::vector<bool> ready_;
  std::vector<std::thread> workers_;
};
