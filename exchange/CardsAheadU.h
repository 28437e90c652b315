#pragma once
// The film cards of an HTML list, made by worker threads ahead of the page: each card is files of its own,
// while the page takes the rows one by one in order. Workers keep at most kAhead cards ahead of the row
// taken last. A card made ahead is written into a staging folder of this export beside the page and moved
// into its place only when the page takes its row, so a cancel or a failure leaves every file that stood in
// the cards' places as it was: the staging folder, this export's own, just goes.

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
    TWrittenFiles Written;                  // what putting it in its place wrote
    std::unique_ptr<TExportedFiles> Files;  // the record's files, read for the card, for its row to share
    TWrittenFiles Staged;                   // the card's files in the staging folder, in the order written
  };

  // The card of Source.Keys[i] goes to Folder/filmcards/<key>/index.html unless one stands there. Where no
  // staging folder can be made, no card is made ahead: each is made in its place when its row is taken.
  TCardsAhead(const TExportSource& Source, const std::filesystem::path& Folder);
  ~TCardsAhead();
  TCardsAhead(const TCardsAhead&) = delete;
  TCardsAhead& operator=(const TCardsAhead&) = delete;

  // Waits for the card of row I and puts it in its place; rows are taken in order, each once.
  TCard Take(std::size_t i);
  // Stops the workers and removes the staging folder with the cards made past the last row taken (never
  // through a link). Adds what could not be removed to Left.
  void Finish(TWrittenFiles& Left);

  static constexpr std::size_t kAhead = 32;

 private:
  void Work();
  // The card of row I written into Where (its index.html with the images beside it).
  TCard Make(std::size_t i, const std::filesystem::path& Where) const;
  // Moves the staged files of row I into their places, noting them in Card.Written.
  void Place(std::size_t i, TCard& Card);
  // Moves the staging folder of row I whole into the card's place where nothing stands there; false
  // (nothing moved) where something does or the file system cannot tell.
  bool MoveWhole(std::size_t i, TCard& Card);
  std::filesystem::path CardFolder(std::size_t i) const;
  // The staging folder of row I: that of its slot, empty again once the row's files are in their places.
  std::filesystem::path StagingOf(std::size_t i) const;
  void Join();

  const TExportSource& source_;
  const std::filesystem::path folder_;
  std::filesystem::path staging_;  // empty when none could be made
  bool earlierCards_ = true;        // a folder of cards stood when the export began
  bool wholeMoves_ = true;          // false once the file system has refused a move that replaces nothing
  bool cardsFolderStands_ = false;  // the folder of the cards, made or found by a whole move
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t next_ = 0;   // the next row a worker takes up
  std::size_t taken_ = 0;  // rows the page has taken
  bool stop_ = false;
  std::vector<TCard> slots_;  // row i in slot i % kAhead
  std::vector<bool> ready_;
  std::vector<std::thread> workers_;
};
