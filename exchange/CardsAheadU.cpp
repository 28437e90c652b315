#include "CardsAheadU.h"

#include <sched.h>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <exception>
#include <utility>

#include "CodePageU.h"
#include "ErrorsU.h"
#include "FilmCardExportU.h"
#include "RecordOperationsU.h"
#include "SafeFileU.h"

namespace fs = std::filesystem;
using codepage::PathText;

namespace {

// The processors this process may run on: a card is mostly file system calls, one worker each keeps
// them busy.
int WorkerCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  const int processors = ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 2;
  return std::clamp(processors, 1, 4);
}

// A folder of this export's own beside the page, made where nothing stood; empty when none can be made.
fs::path MakeStagingFolder(const fs::path& folder) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path staging =
        folder / (".filmcards.tmp" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1)));
    std::error_code error;
    if (fs::create_directory(staging, error)) return staging;
    if (error && error != std::errc::file_exists) return {};
  }
  return {};
}

}  // namespace

TCardsAhead::TCardsAhead(const TExportSource& Source, const fs::path& Folder)
    : source_(Source), folder_(Folder), slots_(kAhead), ready_(kAhead, false) {
  // Without a folder of cards at the start no card of an earlier export can be kept, and none is looked for.
  std::error_code error;
  earlierCards_ = fs::exists(fs::symlink_status(folder_ / "filmcards", error)) || error;
  staging_ = MakeStagingFolder(folder_);
  if (staging_.empty()) return;
  const int count = WorkerCount();
  for (int i = 0; i < count; ++i) workers_.emplace_back([this] { Work(); });
}

TCardsAhead::~TCardsAhead() {
  TWrittenFiles ignored;
  Finish(ignored);
}

fs::path TCardsAhead::CardFolder(std::size_t i) const { return folder_ / "filmcards" / std::to_string(source_.Keys[i]); }

// By row, not by key: a key listed twice gets two cards, made apart. A row's folder is that of its slot,
// used again by the row kAhead further on once this row's files have left it: making and removing two
// folders per card cost several times the writing itself (each folder takes and frees a block of the disk).
fs::path TCardsAhead::StagingOf(std::size_t i) const { return staging_ / std::to_string(i % kAhead); }

TCardsAhead::TCard TCardsAhead::Make(std::size_t i, const fs::path& Where) const {
  const int key = source_.Keys[i];
  TCard card;
  card.Files = std::make_unique<TExportedFiles>(source_, key);
  try {
    std::error_code error;
    // A card kept from an earlier export (the user chose to keep the old cards) is not made again.
    // The staging folder is this export's own: its cards' files are made there without looks or
    // temporary files.
    if (!earlierCards_ || !fs::exists(fs::symlink_status(CardFolder(i) / "index.html", error))) {
      const bool inPlace = Where == CardFolder(i);
      // A card made in the staging folder names its files in its messages where the user will find them.
      card.Failure = SaveFilmCardToFile(source_, key, Where / "index.html", fs::path(),
                                        inPlace ? card.Written : card.Staged, *card.Files,
                                        inPlace ? TCardFolder::kShared : TCardFolder::kOwn,
                                        inPlace ? fs::path() : CardFolder(i));
    }
  } catch (const std::exception& e) {
    card.Failure = e.what();
  }
  return card;
}

bool TCardsAhead::MoveWhole(std::size_t i, TCard& Card) {
  if (!wholeMoves_) return false;
  const fs::path from = StagingOf(i), to = CardFolder(i);
  if (!cardsFolderStands_) {
    std::error_code error;
    Card.Written.MakeFolders(to.parent_path(), error);
    if (error) return false;
    cardsFolderStands_ = true;
  }
  // Never over anything: where the card's folder (or a link) stands, its files go one by one.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
    const int refusal = errno;
    // A file system or kernel that cannot move without replacing, or cards on another file system (a
    // link), are not asked again.
    if (refusal == EINVAL || refusal == ENOSYS || refusal == EXDEV) wholeMoves_ = false;
    // The folder of the cards may have gone since: made again by the moves one by one.
    if (refusal == ENOENT) cardsFolderStands_ = false;
    return false;
  }
  // The slot's folders came with it; the worker of the row that takes the slot next makes it again.
  Card.Written.AddFolder(to);
  for (const fs::path& staged : Card.Staged.Files()) {
    const fs::path target = to / staged.lexically_relative(from);
    const auto& made = Card.Written.NewFolders();
    if (target.parent_path() != to && std::find(made.begin(), made.end(), target.parent_path()) == made.end())
      Card.Written.AddFolder(target.parent_path());
    Card.Written.Add(target, true);
  }
  return true;
}

void TCardsAhead::Place(std::size_t i, TCard& Card) {
  // Where the card's folder does not stand yet, the slot's folder becomes it by one move: a move per file,
  // each changing two folders, cost most of the writing.
  if (!Card.Staged.Files().empty() && MoveWhole(i, Card)) return;
  const fs::path from = StagingOf(i), to = CardFolder(i);
  // A card's files share one or two folders: each is made (or found) once per card, and in a folder this
  // card has just made nothing stood, so its files need no look first.
  std::vector<std::pair<fs::path, bool>> folders;  // folder, made by this card
  // In the order written: the card's page comes last, once its images stand.
  for (const fs::path& staged : Card.Staged.Files()) {
    const fs::path target = to / staged.lexically_relative(from);
    const fs::path parent = target.parent_path();
    auto folder = std::find_if(folders.begin(), folders.end(), [&](const auto& f) { return f.first == parent; });
    if (folder == folders.end()) {
      std::error_code error;
      const std::size_t madeBefore = Card.Written.NewFolders().size();
      Card.Written.MakeFolders(parent, error);
      if (error) {
        Card.Failure = std::string("Не удалось создать каталог "_w) + PathText(parent) +
                       std::string("\r\nЭкспорт прерван."_w);
        break;
      }
      const bool made = Card.Written.NewFolders().size() > madeBefore && Card.Written.NewFolders().back() == parent;
      folder = folders.insert(folders.end(), {parent, made});
    }
    std::error_code error;
    const bool isNew = folder->second || !TWrittenFiles::Stands(target);
    // A link in the target's place is replaced, as a card written there would replace it.
    fs::rename(staged, target, error);
    std::string reason;
    if (error == std::errc::cross_device_link) {
      // The card folder lies on another file system (a link to it): copied whole instead.
      try {
        WriteFileAtomically(target, ReadWholeFile(staged), false, TAtomicFile::kReplaceLink);
        error.clear();
      } catch (const EInOutError& e) {
        reason = e.Reason();
      } catch (const std::exception&) {
      }
    }
    if (error) {
      Card.Failure = RecordFileFailureText("Не удалось сохранить карту фильма"_w,
                                           GetRecordTitle(*source_.DataBase, source_.Keys[i]), target,
                                           {reason.empty() ? WriteFailureReason(error.value()) : reason, {}});
      break;
    }
    Card.Written.Add(target, isNew);
  }
}

void TCardsAhead::Work() {
  // The files this thread writes skip their own syncs as the page's do; the export's one sync of the
  // file system at the end, after the workers have stopped, puts them on the disk.
  TDeferredSync deferred(folder_);
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stop_ || next_ >= source_.Keys.size() || next_ < taken_ + kAhead; });
    if (stop_ || next_ >= source_.Keys.size()) return;
    const std::size_t i = next_++;
    lock.unlock();
    TCard card = Make(i, StagingOf(i));
    lock.lock();
    slots_[i % kAhead] = std::move(card);
    ready_[i % kAhead] = true;
    changed_.notify_all();
  }
}

TCardsAhead::TCard TCardsAhead::Take(std::size_t i) {
  if (staging_.empty()) {
    // Without a staging folder the card is made in its place now, its row being taken.
    taken_ = i + 1;
    return Make(i, CardFolder(i));
  }
  TCard card;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return ready_[i % kAhead]; });
    card = std::move(slots_[i % kAhead]);
    ready_[i % kAhead] = false;
  }
  if (card.Failure.empty()) Place(i, card);
  // Only now may a worker make the row that shares this row's staging folder. A failure ends the export:
  // what a failed card or move left in the folder goes with the staging folder.
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    taken_ = i + 1;
  }
  changed_.notify_all();
  return card;
}

void TCardsAhead::Join() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  for (std::thread& worker : workers_)
    if (worker.joinable()) worker.join();
  workers_.clear();
}

void TCardsAhead::Finish(TWrittenFiles& Left) {
  Join();
  if (staging_.empty()) return;
  // Made by this export where nothing stood; whatever was put in its place since is not its own.
  std::error_code error;
  if (fs::is_directory(fs::symlink_status(staging_, error))) {
    fs::remove_all(staging_, error);
    if (error) Left.Add(staging_);
  }
  staging_.clear();
}
