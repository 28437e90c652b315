#pragma once
// The one road by which windows change the open catalogue. Every change is made through an object of this
// class on the user-interface thread: it changes the store, alone sets the flag of unsaved changes, and
// tells the listeners what changed (which records and fields, a tree, the schema), so that each view
// updates what it shows from the notice and no window refreshes another by hand. Opening and closing a
// catalogue are announced here too.
//
// A batch holds the notices of several changes and announces them merged when it ends, so a dialog that
// changes many things is shown once; its value changes come after its other notices, so that a view
// rebuilds a tree or its columns before it shows the records again.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "VariantU.h"

class TOpenCatalogue;
class TSDataBase;

struct TCatalogueChange {
  enum class TKind : std::uint8_t {
    Records,         // values of Keys changed (no keys: of every record); Fields names them (none: anything
                     // of the records, their images and description too)
    RecordsAdded,    // Keys are new records
    RecordsDeleted,  // Keys were deleted
    Categories,      // the category tree or the records' links to it (Keys: the records, when known; a
                     // notice with keys changed nothing of the tree but those records' links)
    Filters,         // the saved filters
    Schema,          // fields added, removed, renamed, retyped or recaptioned
    Header,          // the catalogue's header: login, password
    Opened,          // a catalogue was opened or made: everything is new
    Closed,          // the open catalogue was closed
  };
  TCatalogueChange(TKind kind = TKind::Records, std::vector<int> keys = {}, std::vector<std::string> fields = {},
                   const void* source = nullptr)
      : Kind(kind), Keys(std::move(keys)), Fields(std::move(fields)), Source(source) {}

  TKind Kind;
  std::vector<int> Keys;
  std::vector<std::string> Fields;
  // The view that made the change and shows it already (it skips the notice); null for none.
  const void* Source = nullptr;

  bool operator==(const TCatalogueChange&) const = default;
  // Whether the notice may concern Field (a notice that names no fields concerns every one).
  bool Concerns(std::string_view field) const;
};

class TCatalogueEdits {
 public:
  using TListener = std::function<void(const TCatalogueChange&)>;
  // Catalogue gives the open catalogue at the moment of each change.
  explicit TCatalogueEdits(std::function<TOpenCatalogue&()> catalogue);
  TCatalogueEdits(const TCatalogueEdits&) = delete;
  TCatalogueEdits& operator=(const TCatalogueEdits&) = delete;

  // A listener hears every notice until its subscription is freed.
  class TSubscription {
   public:
    TSubscription() = default;
    TSubscription(TSubscription&& other) noexcept;
    TSubscription& operator=(TSubscription&& other) noexcept;
    ~TSubscription();

   private:
    friend class TCatalogueEdits;
    TSubscription(TCatalogueEdits* edits, int id) : edits_(edits), id_(id) {}
    TCatalogueEdits* edits_ = nullptr;
    int id_ = 0;
  };
  [[nodiscard]] TSubscription Subscribe(TListener listener);

  // Holds the notices while it lives; the last batch to end announces them, merged.
  class TBatch {
   public:
    explicit TBatch(TCatalogueEdits& edits);
    ~TBatch();
    TBatch(const TBatch&) = delete;
    TBatch& operator=(const TBatch&) = delete;

   private:
    TCatalogueEdits& edits_;
  };

  // --- Changes. Each marks the catalogue modified and announces its notice, also when Change raises
  // after it began (what it did until then stays done and shown); nothing without an open catalogue.

  // Stores a value of one record (as TSDataBase::SetValue, which may raise); the notice names the field
  // when the stored value changed.
  void SetValue(int key, std::string_view field, const Variant& value);
  // Several values of one record, announced as one notice of the fields whose values changed.
  using TFieldValues = std::vector<std::pair<std::string, Variant>>;
  void SetValues(int key, const TFieldValues& values);
  // ReplaceText of a text field over every live record.
  void ReplaceText(std::string_view field, std::string_view oldText, std::string_view newText);
  // A field's caption.
  void SetFieldCaption(std::string_view field, std::string_view caption);
  // A change made by the store's own routines inside Change (record folders, the category tree, whole
  // fields), announced as Notice. Without Change only the flag and the notice: for a change a dialog made
  // to the catalogue it was handed.
  void Change(TCatalogueChange notice, const std::function<void()>& change = {});
  // The same for a change that learns what it changed as it goes (the key of a new record): it fills in
  // the notice it is handed.
  void Change(TCatalogueChange notice, const std::function<void(TCatalogueChange& notice)>& change);

  // Whether DataBase is the open catalogue's, whose changes go through Change and are shown by the views.
  bool IsOpenCatalogue(const TSDataBase& dataBase) const;
  // Change on a catalogue a routine was handed: through Change when it is the open catalogue's, else run
  // alone (a dialog's or a test's own catalogue is no one's to mark or show).
  void ChangeOn(const TSDataBase& dataBase, TCatalogueChange notice, const std::function<void()>& change);

  // --- Announcements that change nothing.
  void CatalogueOpened(const void* source = nullptr);
  void CatalogueClosed(const void* source = nullptr);

 private:
  void Announce(TCatalogueChange notice);
  void Flush();

  std::function<TOpenCatalogue&()> catalogue_;
  struct TEntry {
    int id;
    std::shared_ptr<TListener> listener;
  };
  std::vector<TEntry> listeners_;
  int nextId_ = 1;
  int batches_ = 0;
  std::vector<TCatalogueChange> held_;
};

// The program's editing entry point, on the program's open catalogue (OpenCatalogue()).
TCatalogueEdits& CatalogueEdits();
