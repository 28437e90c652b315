/*
 * Holds the web-search hits and a filtered, sorted view over them. TWebSearchResultsList owns each
 * hit and tells its listeners after Delete and Clear, but not after Add. TSearchResultsDataModel
 * keeps pointers to hits of its source list. Refilter rebuilds them from the source through
 * ResultMatchesFilter and then sorts them by sortMode_. A pointer is valid only until its hit is
 * erased, so the view must be rebuilt after a deletion; OnResultsChanged does this and moves the
 * current item back to 0. SelectBestMatch picks the row closest to a record's title, original
 * title and year.
 */
#include "WebSearchResultsU.h"

#include <algorithm>

#include "CodePageU.h"
#include "CommonU.h"
#include "ErrorsU.h"

// ------------------------------------------------------------------------------- TWebSearchResultsList

TWebSearchResultsList::~TWebSearchResultsList() {
  // The listeners are dropped before the items, and they are not notified.
  listeners_.clear();
  items_.clear();
}

void TWebSearchResultsList::Add(std::string title, std::string origTitle, std::string year, std::string link) {
  auto result = std::make_unique<TWebSearchResult>();
  // Index is the position when the hit was added, and it is never renumbered. After adding A, B
  // and C and deleting B, A keeps 0 and C keeps 2, so the default sort keeps the order the hits
  // were added in.
  result->Index = Count();
  result->Title = std::move(title);
  result->OrigTitle = std::move(origTitle);
  result->Year = std::move(year);
  result->Link = std::move(link);
  items_.push_back(std::move(result));
}

int TWebSearchResultsList::AddEmpty() {
  // The new empty hit is filled later through GetItem or Last.
  Add({}, {}, {}, {});
  return Count() - 1;
}

void TWebSearchResultsList::Clear() {
  // Erasing goes from the end, and a single notification follows all the erasures. It is sent even
  // when the list was already empty.
  for (int i = Count() - 1; i >= 0; --i) Erase(i);
  NotifyListeners();
}

void TWebSearchResultsList::CheckIndex(int index) const {
  if (index < 0 || index >= Count())
    throw ERangeError(std::string("Поисковый результат с индексом "_w) + std::to_string(index) +
                      std::string(" отсутствует в списке"_w));
}

void TWebSearchResultsList::Erase(int index) {
  // An index out of range throws before anything is erased.
  CheckIndex(index);
  items_.erase(items_.begin() + index);
}

void TWebSearchResultsList::Delete(int index) {
  Erase(index);
  NotifyListeners();
}

TWebSearchResult& TWebSearchResultsList::GetItem(int index) {
  CheckIndex(index);
  return *items_[static_cast<std::size_t>(index)];
}

const TWebSearchResult& TWebSearchResultsList::GetItem(int index) const {
  CheckIndex(index);
  return *items_[static_cast<std::size_t>(index)];
}

// Null when the list is empty.
TWebSearchResult* TWebSearchResultsList::Last() { return items_.empty() ? nullptr : items_.back().get(); }

void TWebSearchResultsList::AddListener(IWebSearchResultsListener* listener) {
  // Null is ignored. A listener added twice is told twice, and RemoveListener removes every copy.
  if (listener) listeners_.push_back(listener);
}

void TWebSearchResultsList::RemoveListener(IWebSearchResultsListener* listener) {
  listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

void TWebSearchResultsList::NotifyListeners() {
  // A copy, so that a listener may remove itself while it is told.
  const auto listeners = listeners_;
  for (IWebSearchResultsListener* listener : listeners) listener->OnResultsChanged();
}

// -------------------------------------------------------------------------------------- view helpers

bool ResultMatchesFilter(const TWebSearchResult& result, std::string_view filter) {
  // An empty filter matches every hit.
  if (filter.empty()) return true;
  const std::string f = codepage::LowerCase(filter);
  // The match is a case-insensitive substring test on any of the three fields, so the filter "199"
  // matches the year "1999".
  return codepage::LowerCase(result.Title).find(f) != std::string::npos ||
         codepage::LowerCase(result.OrigTitle).find(f) != std::string::npos ||
         codepage::LowerCase(result.Year).find(f) != std::string::npos;
}

std::string FormatResult(const TWebSearchResult& result) {
  // Example: "Alien / Alien (1979)".
  return result.Title + " / " + result.OrigTitle + " (" + result.Year + ")";
}

// ----------------------------------------------------------------------------- TSearchResultsDataModel

void TSearchResultsDataModel::OnResultsChanged() {
  Refilter();
  // The current item becomes 0 even when the view is now empty.
  itemIndex_ = 0;
}

void TSearchResultsDataModel::Refilter() {
  items_.clear();
  for (int i = 0; i < source_.Count(); ++i) {
    const TWebSearchResult& result = source_.GetItem(i);
    // These are pointers into objects the source owns, and they are not copied.
    if (ResultMatchesFilter(result, filter_)) items_.push_back(&result);
  }
  Sort();
}

void TSearchResultsDataModel::SetFilter(std::string_view filter) {
  filter_ = std::string(filter);
  Refilter();
}

void TSearchResultsDataModel::Sort() {
  // This builds a comparator on the text member given by the member pointer.
  const auto byText = [](std::string TWebSearchResult::*key) {
    return [key](const TWebSearchResult* a, const TWebSearchResult* b) {
      return codepage::CompareStr(a->*key, b->*key) < 0;
    };
  };
  switch (sortMode_) {
    // A stable sort keeps ties in the order items_ already has, which after Refilter is the source
    // order.
    case rsmTitle: std::stable_sort(items_.begin(), items_.end(), byText(&TWebSearchResult::Title)); break;
    case rsmOrigTitle: std::stable_sort(items_.begin(), items_.end(), byText(&TWebSearchResult::OrigTitle)); break;
    case rsmYear: std::stable_sort(items_.begin(), items_.end(), byText(&TWebSearchResult::Year)); break;
    default:
      std::stable_sort(items_.begin(), items_.end(),
                       [](const TWebSearchResult* a, const TWebSearchResult* b) { return a->Index < b->Index; });
      break;
  }
}

void TSearchResultsDataModel::SelectBestMatch(std::string_view title, std::string_view origTitle,
                                              std::string_view year) {
  // The current item is -1 while searching, and it stays -1 when the view is empty.
  itemIndex_ = -1;
  if (items_.empty()) return;
  const std::string t = Trim(codepage::LowerCase(title)), o = Trim(codepage::LowerCase(origTitle));
  // An empty year accepts any year.
  const auto sameYear = [&](const TWebSearchResult& r) { return year.empty() || r.Year == year; };
  const auto find = [&](auto&& matches) {
    for (std::size_t i = 0; i < items_.size(); ++i)
      if (matches(*items_[i])) return static_cast<int>(i);
    return -1;
  };
  const auto equalTo = [](const std::string& value, const std::string& wanted) {
    // An empty wanted text matches any value.
    return wanted.empty() || codepage::SameText(value, wanted);
  };
  const auto contains = [](const std::string& value, const std::string& wanted) {
    // wanted is already lower-cased. An empty wanted text is always found.
    return codepage::LowerCase(value).find(wanted) != std::string::npos;
  };
  // There are three passes, each stricter than the next one. The first needs equal titles and
  // year, the second needs both titles contained, and the third needs either title contained. With
  // an empty original title, the third pass accepts the first hit of that year.
  int row = find([&](const TWebSearchResult& r) { return equalTo(r.Title, t) && equalTo(r.OrigTitle, o) && sameYear(r); });
  if (row < 0)
    row = find([&](const TWebSearchResult& r) { return contains(r.Title, t) && contains(r.OrigTitle, o) && sameYear(r); });
  if (row < 0)
    row = find([&](const TWebSearchResult& r) { return sameYear(r) && (contains(r.Title, t) || contains(r.OrigTitle, o)); });
  // When no pass finds a hit, the first row is chosen.
  itemIndex_ = row < 0 ? 0 : row;
}

const TWebSearchResult* TSearchResultsDataModel::GetItem(int index) const {
  // An index outside the view gives null.
  return index >= 0 && index < Count() ? items_[static_cast<std::size_t>(index)] : nullptr;
}

void TSearchResultsDataModel::AddItem(const TWebSearchResult* result) {
  // The hit is appended without filtering or sorting, and null is ignored.
  if (result) items_.push_back(result);
}
