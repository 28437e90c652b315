#pragma once
// The hits of one web search as the plug-in reports them, their listeners, and the filtered and sorted
// view that the web-search window's grid shows.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct TWebSearchResult {
  int Index = 0;  // position in the list when added: arrival order
  std::string Title;
  std::string OrigTitle;
  std::string Year;
  std::string Link;  // the film page address handed back to the plug-in
};

// Told when the result list changed as a whole (after a search, after Clear).
class IWebSearchResultsListener {
 public:
  virtual ~IWebSearchResultsListener() = default;
  virtual void OnResultsChanged() {}
};

class TWebSearchResultsList {
 public:
  TWebSearchResultsList() = default;
  // Listeners are dropped first (not freed), then the results, so nobody is told.
  ~TWebSearchResultsList();
  TWebSearchResultsList(const TWebSearchResultsList&) = delete;
  TWebSearchResultsList& operator=(const TWebSearchResultsList&) = delete;

  // Appends a result whose Index is its position; listeners are not told.
  void Add(std::string title, std::string origTitle, std::string year, std::string link);
  // Add with four empty texts; the new result's index.
  int AddEmpty();
  // Deletes every result, then tells the listeners.
  void Clear();
  // Frees the result, closes the gap and tells the listeners (a view holds pointers to the results);
  // ERangeError "Поисковый результат с индексом N отсутствует в списке" outside the list.
  void Delete(int index);
  TWebSearchResult& GetItem(int index);
  const TWebSearchResult& GetItem(int index) const;
  // The last result; null when empty.
  TWebSearchResult* Last();
  int Count() const { return static_cast<int>(items_.size()); }
  bool IsEmpty() const { return items_.empty(); }

  void AddListener(IWebSearchResultsListener* listener);
  void RemoveListener(IWebSearchResultsListener* listener);
  // Tells every listener, in the order they were added.
  void NotifyListeners();

 private:
  void CheckIndex(int index) const;
  void Erase(int index);
  std::vector<std::unique_ptr<TWebSearchResult>> items_;
  std::vector<IWebSearchResultsListener*> listeners_;
};

// Sort modes of the view.
enum TResultSortMode : int { rsmArrival = 0, rsmTitle = 1, rsmOrigTitle = 2, rsmYear = 3 };

// True when Filter is empty, or when the lowered Title, OrigTitle or Year contains the lowered Filter
// (not trimmed).
bool ResultMatchesFilter(const TWebSearchResult& result, std::string_view filter);
// "Title / OrigTitle (Year)": the line the web-search window shows for a hit.
std::string FormatResult(const TWebSearchResult& result);

// The view over a result list: the results that match the filter, sorted. It holds pointers into the
// source, so it is rebuilt whenever the source changes as a whole (it is the source's listener; the
// web-search window registers it after creating it and removes it before freeing it).
class TSearchResultsDataModel : public IWebSearchResultsListener {
 public:
  explicit TSearchResultsDataModel(TWebSearchResultsList& source) : source_(source) {}

  // Refilter, then row 0 is the selected row.
  void OnResultsChanged() override;

  // Every matching result of the source in list order, then Sort.
  void Refilter();
  // Stores the filter and refilters; the selected row stays.
  void SetFilter(std::string_view filter);
  const std::string& GetFilter() const { return filter_; }
  // Stores the mode; it takes effect at the next refilter.
  void SetSortMode(int mode) { sortMode_ = mode; }
  int GetSortMode() const { return sortMode_; }
  // By Title, OrigTitle or Year as text by byte value (case counts); by arrival for 0 and any other mode.
  void Sort();
  // The row to preselect for the catalogue record searched: exact match of title, original title and
  // year first, then containment of both titles with the year, then the year with either title; row 0
  // when none matches, -1 for an empty view. An empty title, original title or year places no condition.
  void SelectBestMatch(std::string_view title, std::string_view origTitle, std::string_view year);

  // The result at a row of the view; null outside it.
  const TWebSearchResult* GetItem(int index) const;
  int Count() const { return static_cast<int>(items_.size()); }
  bool IsEmpty() const { return items_.empty(); }
  int GetItemIndex() const { return itemIndex_; }
  void SetItemIndex(int index) { itemIndex_ = index; }
  // Appends a result to the view (ignored when null).
  void AddItem(const TWebSearchResult* result);
  void ClearItems() { items_.clear(); }

 private:
  TWebSearchResultsList& source_;
  std::vector<const TWebSearchResult*> items_;
  int itemIndex_ = -1;
  int sortMode_ = rsmArrival;
  std::string filter_;
};
