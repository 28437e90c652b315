#include "CardsAheadU.h"

#include <sched.h>

#include <algorithm>
#include <exception>
#include <set>
#include <unordered_set>

#include "FilmCardExportU.h"
#include "SafeFileU.h"

namespace fs = std::filesystem;

namespace {

// The processors this process may run on: a card is mostly file system calls, one worker each keeps
// them busy.
int WorkerCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  const int processors = ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 2;
  return std::clamp(processors, 1, 4);
}

}  // namespace

TCardsAhead::TCardsAhead(const TExportSource& Source, const fs::path& Folder)
    : source_(Source), folder_(Folder), slots_(kAhead), ready_(kAhead, false) {
  const int count = WorkerCount();
  for (int i = 0; i < count; ++i) workers_.emplace_back([this] { Work(); });
}

TCardsAhead::~TCardsAhead() {
  TWrittenFiles ignored;
  Stop(ignored);
}

TCardsAhead::TCard TCardsAhead::Make(std::size_t i) const {
  const int key = source_.Keys[i];
  TCard card;
  card.Files = std::make_unique<TExportedFiles>(source_, key);
  try {
    const fs::path file = folder_ / "filmcards" / std::to_string(key) / "index.html";
    std::error_code error;
    // A card kept from an earlier export (the user chose to keep the old cards) is not made again.
    if (!fs::exists(fs::symlink_status(file, error)))
      card.Failure = SaveFilmCardToFile(source_, key, file, fs::path(), card.Written, *card.Files);
  } catch (const std::exception& e) {
    card.Failure = e.what();
  }
  return card;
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
    TCard card = Make(i);
    lock.lock();
    slots_[i % kAhead] = std::move(card);
    ready_[i % kAhead] = true;
    changed_.notify_all();
  }
}

TCardsAhead::TCard TCardsAhead::Take(std::size_t i) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return ready_[i % kAhead]; });
  TCard card = std::move(slots_[i % kAhead]);
  ready_[i % kAhead] = false;
  taken_ = i + 1;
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

void TCardsAhead::Stop(TWrittenFiles& Written) {
  Join();
  // Cards made past the page's end stand on the disk: named with what the export wrote.
  for (std::size_t i = taken_; i < next_; ++i) {
    TCard& card = slots_[i % kAhead];
    if (!ready_[i % kAhead]) continue;
    for (const fs::path& file : card.Written.Files()) Written.Add(file);
    ready_[i % kAhead] = false;
  }
}

void TCardsAhead::Discard(TWrittenFiles& Left) {
  Join();
  std::unordered_set<int> onPage;  // a key listed twice keeps the card its row on the page links to
  std::set<fs::path> folders;
  for (std::size_t i = taken_; i < next_; ++i) {
    TCard& card = slots_[i % kAhead];
    if (!ready_[i % kAhead]) continue;
    ready_[i % kAhead] = false;
    if (card.Written.Files().empty()) continue;
    if (onPage.empty()) onPage.insert(source_.Keys.begin(), source_.Keys.begin() + static_cast<std::ptrdiff_t>(taken_));
    if (onPage.count(source_.Keys[i])) continue;
    // Only what the card made where nothing stood goes: a file it wrote over was the user's, or another
    // export's. The card's page was made last and goes first: a removal cut short leaves no page whose
    // images are gone, which a later export would keep as a whole card.
    const std::vector<fs::path>& files = card.Written.NewFiles();
    for (auto file = files.rbegin(); file != files.rend(); ++file) {
      std::error_code error;
      if (fs::is_symlink(fs::symlink_status(*file, error))) continue;  // put there since: not the card's
      if (!fs::remove(*file, error) && error) Left.Add(*file);
    }
    folders.insert(card.Written.NewFolders().begin(), card.Written.NewFolders().end());
  }
  // Deepest first, each only when empty (what else it holds stays), and never through a link put in its place.
  for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) {
    std::error_code error;
    if (fs::is_directory(fs::symlink_status(*folder, error))) fs::remove(*folder, error);
  }
}
