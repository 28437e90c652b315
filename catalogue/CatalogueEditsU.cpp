/*
 * Changes the open catalogue and tells subscribers about it. Each change asks the callback for the
 * open catalogue, runs against its store, sets Modified and queues a notice. While any TBatch
 * lives, notices are held; otherwise Flush delivers them at once. Flush merges them, puts
 * record-value notices last, and calls a snapshot of the listeners. A subscription removes its
 * listener by id when destroyed.
 */
#include "CatalogueEditsU.h"

#include <algorithm>
#include <utility>

#include "OpenCatalogueU.h"
#include "SDataBaseU.h"

using TKind = TCatalogueChange::TKind;

// Fields is a list of names with no order, so a linear search is enough here.
bool TCatalogueChange::Concerns(std::string_view field) const {
  return Fields.empty() || std::find(Fields.begin(), Fields.end(), field) != Fields.end();
}

TCatalogueEdits::TCatalogueEdits(std::function<TOpenCatalogue&()> catalogue) : catalogue_(std::move(catalogue)) {}

// ---- Listeners -------------------------------------------------------------------------------------------

TCatalogueEdits::TSubscription::TSubscription(TSubscription&& other) noexcept
    : edits_(std::exchange(other.edits_, nullptr)), id_(other.id_) {}

// The old subscription moves into a local that is destroyed when the block ends, so this object's
// old listener is removed before it takes over other's id.
TCatalogueEdits::TSubscription& TCatalogueEdits::TSubscription::operator=(TSubscription&& other) noexcept {
  if (this != &other) {
    TSubscription gone(std::move(*this));
    edits_ = std::exchange(other.edits_, nullptr);
    id_ = other.id_;
  }
  return *this;
}

// A default-constructed or moved-from subscription has a null edits_ and removes nothing.
TCatalogueEdits::TSubscription::~TSubscription() {
  if (edits_) std::erase_if(edits_->listeners_, [this](const TEntry& entry) { return entry.id == id_; });
}

// Ids count up from 1 and are never reused, so a subscription only ever erases its own entry.
TCatalogueEdits::TSubscription TCatalogueEdits::Subscribe(TListener listener) {
  const int id = nextId_++;
  listeners_.push_back({id, std::make_shared<TListener>(std::move(listener))});
  return TSubscription(this, id);
}

TCatalogueEdits::TBatch::TBatch(TCatalogueEdits& edits) : edits_(edits) { ++edits_.batches_; }

// Nested batches: only the outermost ends with a flush, e.g. batches_ goes 2→1 with no flush, then
// 1→0 and Flush.
TCatalogueEdits::TBatch::~TBatch() {
  if (--edits_.batches_ == 0) edits_.Flush();
}

void TCatalogueEdits::Announce(TCatalogueChange notice) {
  held_.push_back(std::move(notice));
  if (batches_ == 0) Flush();
}

namespace {

// A set union where an empty list means all: {1,2} with {2,5} gives {1,2,5}, and {1} with {} gives
// {}.
template <class T>
void Unite(std::vector<T>& into, const std::vector<T>& more) {
  // An empty list stands for all.
  if (into.empty()) return;
  if (more.empty()) return into.clear();
  for (const T& item : more)
    if (std::find(into.begin(), into.end(), item) == into.end()) into.push_back(item);
}

// The held notices merged: the value changes of one source become one notice, repeated notices one.
std::vector<TCatalogueChange> Merged(std::vector<TCatalogueChange> held) {
  std::vector<TCatalogueChange> merged;
  for (TCatalogueChange& notice : held) {
    auto same = std::find_if(merged.begin(), merged.end(), [&notice](const TCatalogueChange& m) {
      // Record-value notices from the same Source merge whatever their keys: keys {1} and {2}
      // become {1,2}. Any other notice merges only with an identical one.
      return notice.Kind == TKind::Records ? m.Kind == TKind::Records && m.Source == notice.Source : m == notice;
    });
    if (same == merged.end()) {
      merged.push_back(std::move(notice));
    } else if (notice.Kind == TKind::Records) {
      Unite(same->Keys, notice.Keys);
      Unite(same->Fields, notice.Fields);
    }
  }
  return merged;
}

}  // namespace

void TCatalogueEdits::Flush() {
  // exchange empties held_ before delivery, so a notice announced by a listener is kept. The loop
  // runs again until none is held.
  while (!held_.empty()) {
    std::vector<TCatalogueChange> notices = Merged(std::exchange(held_, {}));
    // Value changes come last, so that a view rebuilds what changed shape before it shows records again.
    std::stable_partition(notices.begin(), notices.end(),
                          [](const TCatalogueChange& notice) { return notice.Kind != TKind::Records; });
    // A listener may subscribe or leave while it hears: each notice goes to those listening when it began.
    std::vector<std::shared_ptr<TListener>> listeners;
    // Copying the shared pointers keeps each listener alive even when its subscription is freed
    // during delivery.
    for (const TEntry& entry : listeners_) listeners.push_back(entry.listener);
    for (const TCatalogueChange& notice : notices)
      for (const auto& listener : listeners) (*listener)(notice);
  }
}

// ---- Changes -------------------------------------------------------------------------------------------

void TCatalogueEdits::Change(TCatalogueChange notice, const std::function<void()>& change) {
  Change(std::move(notice), [&change](TCatalogueChange&) {
    if (change) change();
  });
}

void TCatalogueEdits::Change(TCatalogueChange notice, const std::function<void(TCatalogueChange& notice)>& change) {
  TOpenCatalogue& open = catalogue_();
  // With no open catalogue the change is not run at all, and nothing is marked or announced.
  if (!open.DataBase) return;
  // A save job reads the engine: nothing changes it meanwhile.
  open.EnsureNotSaving();
  // What Change did before it raised is in the store: it is marked and shown all the same.
  try {
    // The change gets the notice by reference, so keys it learns, such as a new record's, reach
    // the announcement.
    if (change) change(notice);
  } catch (...) {
    open.Modified = true;
    Announce(std::move(notice));
    throw;
  }
  open.Modified = true;
  Announce(std::move(notice));
}

bool TCatalogueEdits::IsOpenCatalogue(const TSDataBase& dataBase) const {
  return &dataBase == catalogue_().DataBase.get();
}

// Another store is changed without the flag or a notice.
void TCatalogueEdits::ChangeOn(const TSDataBase& dataBase, TCatalogueChange notice, const std::function<void()>& change) {
  if (IsOpenCatalogue(dataBase))
    Change(std::move(notice), change);
  else if (change)
    change();
}

// Each value is set, then re-read and compared with the value before. The notice lists only fields
// whose stored value differs, each field once. Setting A to 1 when it already holds 1 sends no
// notice, yet Modified is still set.
void TCatalogueEdits::SetValues(int key, const TFieldValues& values) {
  TOpenCatalogue& open = catalogue_();
  if (!open.DataBase) return;
  open.EnsureNotSaving();
  TSDataBase& db = *open.DataBase;
  // The notice names only the fields whose stored values changed; when none did, none is sent.
  std::vector<std::string> changed;
  const auto finish = [&] {
    open.Modified = true;
    if (!changed.empty()) Announce({TKind::Records, {key}, std::move(changed)});
  };
  try {
    for (const auto& [field, value] : values) {
      const Variant before = db.GetValue(key, field);
      // SetValue may store a converted value, so the comparison uses what GetValue returns rather
      // than the value passed in.
      db.SetValue(key, field, value);
      if (!(db.GetValue(key, field) == before) && std::find(changed.begin(), changed.end(), field) == changed.end())
        changed.push_back(field);
    }
  } catch (...) {
    finish();
    throw;
  }
  finish();
}

void TCatalogueEdits::SetValue(int key, std::string_view field, const Variant& value) {
  SetValues(key, {{std::string(field), value}});
}

void TCatalogueEdits::ReplaceText(std::string_view field, std::string_view oldText, std::string_view newText) {
  // Keys stays empty: the replacement may touch any record.
  Change({TKind::Records, {}, {std::string(field)}}, [&] { catalogue_().DataBase->ReplaceText(field, oldText, newText); });
}

void TCatalogueEdits::SetFieldCaption(std::string_view field, std::string_view caption) {
  Change({TKind::Schema, {}, {std::string(field)}}, [&] {
    TSDataBase& db = *catalogue_().DataBase;
    db.Field(db.FieldIndex(field)).SetCaption(caption);
  });
}

// Opened and Closed bypass Change: they neither need an open catalogue nor set Modified.
void TCatalogueEdits::CatalogueOpened(const void* source) { Announce({TKind::Opened, {}, {}, source}); }

void TCatalogueEdits::CatalogueClosed(const void* source) { Announce({TKind::Closed, {}, {}, source}); }

TCatalogueEdits& CatalogueEdits() {
  // Built on first call. The callback looks up OpenCatalogue() at each change instead of keeping
  // one catalogue.
  static TCatalogueEdits edits([]() -> TOpenCatalogue& { return OpenCatalogue(); });
  return edits;
}
