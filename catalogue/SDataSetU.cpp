#include "SDataSetU.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <iterator>
#include <limits>
#include <utility>

#include "CodePageU.h"
#include "ErrorsU.h"
#include "IntegerColumnsU.h"
#include "IntegerListU.h"
#include "SearchTextU.h"
#include "SortKeysU.h"
#include "ServicesU.h"
#include "TextFormsU.h"

namespace {

std::string Num(long long value) { return std::to_string(value); }
std::string W(std::string_view text) { return std::string(text); }

constexpr unsigned char kSmallYo = 0xB8, kSmallYe = 0xE5;

// Byte tables built once: lower case, and lower case with "ё" read as "е" (the record side of a match).
struct TFoldTables {
  std::array<unsigned char, 256> lower{}, fold{};
  TFoldTables() {
    for (int i = 0; i < 256; ++i) {
      lower[i] = static_cast<unsigned char>(codepage::ToLower(static_cast<char>(i)));
      fold[i] = lower[i] == kSmallYo ? kSmallYe : lower[i];
    }
  }
};
const TFoldTables& Tables() {
  static const TFoldTables tables;
  return tables;
}

unsigned char At(std::string_view t, std::size_t i) { return i < t.size() ? static_cast<unsigned char>(t[i]) : ' '; }

// The eight characters year, month, day of a date text as one number that orders like the text.
std::uint64_t DateBits(std::string_view t) {
  static constexpr std::size_t kOrder[8] = {6, 7, 8, 9, 3, 4, 0, 1};
  std::uint64_t bits = 0;
  for (const std::size_t i : kOrder) bits = (bits << 8) | At(t, i);
  return bits;
}
std::string_view DateTail(std::string_view t) { return t.size() > 10 ? t.substr(10) : std::string_view(); }

int Sign(int c) { return c < 0 ? -1 : c > 0 ? 1 : 0; }

// ---------------------------------------------------------------------------------------------------
// Masks: "*" any run of characters, "?" any one, "[set]" one of the set ("a-z" ranges, "!" first to
// negate). The pattern is lower-cased once; record bytes are folded through a table while matching.

class TMask {
 public:
  explicit TMask(std::string_view value) {
    const auto& lower = Tables().lower;
    std::string p(value.size(), '\0');
    for (std::size_t i = 0; i < value.size(); ++i) p[i] = static_cast<char>(lower[static_cast<unsigned char>(value[i])]);
    for (std::size_t i = 0; i < p.size(); ++i) {
      const unsigned char c = static_cast<unsigned char>(p[i]);
      if (c == '*') {
        if (tokens_.empty() || tokens_.back().type != kStar) tokens_.push_back({kStar, 0, 0});
      } else if (c == '?') {
        tokens_.push_back({kAny, 0, 0});
      } else if (c == '[' && ParseSet(p, i)) {
        // ParseSet moved i onto the closing bracket.
      } else {
        tokens_.push_back({kLiteral, c, 0});
      }
    }
    // The common shapes get a straight scan: "text", "*text*".
    const std::size_t n = tokens_.size();
    const auto literals = [&](std::size_t from, std::size_t to) {
      for (std::size_t i = from; i < to; ++i)
        if (tokens_[i].type != kLiteral) return false;
      return true;
    };
    if (literals(0, n)) {
      shape_ = kExact;
      for (const TToken& t : tokens_) literal_ += static_cast<char>(t.byte);
    } else if (n >= 2 && tokens_.front().type == kStar && tokens_.back().type == kStar && literals(1, n - 1)) {
      shape_ = kContains;
      for (std::size_t i = 1; i + 1 < n; ++i) literal_ += static_cast<char>(tokens_[i].byte);
    } else if (n == 1 && tokens_[0].type == kStar) {
      shape_ = kContains;  // with an empty literal: everything
    }
  }

  // The text of a "*text*" mask ('' for "*"), which matches exactly the record texts holding it; null
  // for every other mask.
  const std::string* ContainsLiteral() const { return shape_ == kContains ? &literal_ : nullptr; }

  bool Matches(std::string_view text) const {
    const auto& fold = Tables().fold;
    const auto* t = reinterpret_cast<const unsigned char*>(text.data());
    const auto* l = reinterpret_cast<const unsigned char*>(literal_.data());
    const std::size_t n = text.size(), m = literal_.size();
    switch (shape_) {
      case kExact:
        if (n != m) return false;
        for (std::size_t i = 0; i < n; ++i)
          if (fold[t[i]] != l[i]) return false;
        return true;
      case kContains: {
        if (m == 0) return true;
        if (n < m) return false;
        const unsigned char first = l[0];
        for (std::size_t i = 0, last = n - m; i <= last; ++i) {
          if (fold[t[i]] != first) continue;
          std::size_t k = 1;
          while (k < m && fold[t[i + k]] == l[k]) ++k;
          if (k == m) return true;
        }
        return false;
      }
      case kGlob:
        break;
    }
    // One "*" to go back to is enough when every other token takes exactly one character.
    std::size_t ti = 0, pi = 0, starP = SIZE_MAX, starT = 0;
    const std::size_t pn = tokens_.size();
    while (ti < n) {
      if (pi < pn && tokens_[pi].type == kStar) {
        starP = pi++;
        starT = ti;
      } else if (pi < pn && TokenTakes(tokens_[pi], fold[t[ti]])) {
        ++pi;
        ++ti;
      } else if (starP != SIZE_MAX) {
        pi = starP + 1;
        ti = ++starT;
      } else {
        return false;
      }
    }
    while (pi < pn && tokens_[pi].type == kStar) ++pi;
    return pi == pn;
  }

 private:
  enum : std::uint8_t { kLiteral, kAny, kStar, kSet };
  enum TShape : std::uint8_t { kGlob, kExact, kContains };
  struct TToken {
    std::uint8_t type;
    unsigned char byte;
    std::uint16_t set;
  };
  using TSet = std::array<bool, 256>;

  // A "[" without its "]" is a plain character. "]" right after "[" or "[!" belongs to the set.
  bool ParseSet(const std::string& p, std::size_t& i) {
    std::size_t j = i + 1;
    const bool negate = j < p.size() && p[j] == '!';
    if (negate) ++j;
    const std::size_t from = j;
    if (j < p.size() && p[j] == ']') ++j;
    const std::size_t close = p.find(']', j);
    if (close == std::string::npos) return false;
    TSet set{};
    for (std::size_t k = from; k < close; ++k) {
      const unsigned char lo = static_cast<unsigned char>(p[k]);
      if (k + 2 < close && p[k + 1] == '-') {
        const unsigned char hi = static_cast<unsigned char>(p[k + 2]);
        for (int c = lo; c <= hi; ++c) set[c] = true;
        k += 2;
      } else {
        set[lo] = true;
      }
    }
    if (negate)
      for (bool& b : set) b = !b;
    tokens_.push_back({kSet, 0, static_cast<std::uint16_t>(sets_.size())});
    sets_.push_back(set);
    i = close;
    return true;
  }

  bool TokenTakes(const TToken& token, unsigned char folded) const {
    switch (token.type) {
      case kLiteral:
        return token.byte == folded;
      case kAny:
        return true;
      case kSet:
        return sets_[token.set][folded];
      default:
        return false;
    }
  }

  std::vector<TToken> tokens_;
  std::vector<TSet> sets_;
  std::string literal_;
  TShape shape_ = kGlob;
};

// ---------------------------------------------------------------------------------------------------
// Conditions compiled for matching: the field's column, the comparison and the value read once.

enum class TTypeClass : std::uint8_t { Integer, Double, Date, Other };

TTypeClass ClassOf(std::string_view fieldType) {
  if (fieldType == "integer") return TTypeClass::Integer;
  if (fieldType == "double") return TTypeClass::Double;
  if (fieldType == "date") return TTypeClass::Date;
  return TTypeClass::Other;
}

enum class TMatch : std::uint8_t {
  Mask, NotMask, IntEq, IntNe, IntLt, IntGt, DblEq, DblNe, DblLt, DblGt, DateLt, DateGt, TextLt, TextGt
};

std::string FieldNotFoundText(std::string_view name) {
  return W("Не найдено поле с именем "_w) + std::string(name) + W(" в базе данных"_w);
}

struct TCompiledCondition {
  TMatch match = TMatch::Mask;
  int column = -1;  // -1: the record key
  std::int32_t integer = 0;
  double number = 0;
  std::string value;
  std::unique_ptr<TMask> mask;
};

// How a condition compares; raises for a value that an integer field cannot compare with.
TCompiledCondition Build(const RCondition& c) {
  TCompiledCondition out;
  const TTypeClass type = ClassOf(c.FieldType);
  const bool masked = c.Operation <= kOpNotEqual && (c.HasWildcard || type == TTypeClass::Date || type == TTypeClass::Other);
  if (masked) {
    out.match = c.Operation == kOpEqual ? TMatch::Mask : TMatch::NotMask;
    out.mask = std::make_unique<TMask>(c.Value);
    return out;
  }
  static constexpr TMatch kInt[] = {TMatch::IntEq, TMatch::IntNe, TMatch::IntLt, TMatch::IntGt};
  static constexpr TMatch kDbl[] = {TMatch::DblEq, TMatch::DblNe, TMatch::DblLt, TMatch::DblGt};
  switch (type) {
    case TTypeClass::Integer:
      if (!TryTextToInt(c.Value, out.integer))
        throw EConvertError(W("Ошибка в условии фильтра: значение \""_w) + c.Value + W("\" поля "_w) + c.FieldName +
                            W(" не является целым числом."_w));
      out.match = kInt[c.Operation];
      break;
    case TTypeClass::Double:
      if (!TryTextToFloat(c.Value, out.number)) out.number = 0;
      out.match = kDbl[c.Operation];
      break;
    case TTypeClass::Date:
      out.match = c.Operation == kOpLess ? TMatch::DateLt : TMatch::DateGt;
      break;
    case TTypeClass::Other:
      out.match = c.Operation == kOpLess ? TMatch::TextLt : TMatch::TextGt;
      break;
  }
  out.value = c.Value;
  return out;
}

// LowerText(x) against V by character codes, without making the lowered text.
int CompareFolded(std::string_view x, std::string_view v) {
  const auto& fold = Tables().fold;
  const std::size_t n = std::min(x.size(), v.size());
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char a = fold[static_cast<unsigned char>(x[i])], b = static_cast<unsigned char>(v[i]);
    if (a != b) return a < b ? -1 : 1;
  }
  return x.size() < v.size() ? -1 : x.size() > v.size() ? 1 : 0;
}

bool MatchOne(const TCompiledCondition& c, const Variant& x) {
  Variant::TTextBuffer buffer;
  switch (c.match) {
    case TMatch::Mask:
      return c.mask->Matches(x.Text(buffer));
    case TMatch::NotMask:
      return !c.mask->Matches(x.Text(buffer));
    case TMatch::IntEq:
      return x.ToInteger() == c.integer;
    case TMatch::IntNe:
      return x.ToInteger() != c.integer;
    case TMatch::IntLt:
      return x.ToInteger() < c.integer;
    case TMatch::IntGt:
      return x.ToInteger() > c.integer;
    case TMatch::DblEq:
      return x.ToDouble() == c.number;
    case TMatch::DblNe:
      return x.ToDouble() != c.number;
    case TMatch::DblLt:
      return x.ToDouble() < c.number;
    case TMatch::DblGt:
      return x.ToDouble() > c.number;
    case TMatch::DateLt:
      return CompareDateTexts(x.Text(buffer), c.value) == -1;
    case TMatch::DateGt:
      return CompareDateTexts(x.Text(buffer), c.value) == 1;
    case TMatch::TextLt:
      return CompareFolded(x.Text(buffer), c.value) < 0;
    case TMatch::TextGt:
      return CompareFolded(x.Text(buffer), c.value) > 0;
  }
  return false;
}

}  // namespace

namespace dataset_detail {
class TCompiledFilter {
 public:
  struct TGroup {
    bool orMode = false;
    std::vector<TCompiledCondition> conditions;
  };

  TCompiledFilter(const TSDataBase& db, const TdsFilter& filter) {
    groups_.resize(filter.GroupCount());
    for (int g = 0; g < filter.GroupCount(); ++g) {
      const TConditions& source = filter.Group(g);
      groups_[g].orMode = source.OrMode;
      for (const RCondition& c : source.Conditions()) {
        TCompiledCondition compiled = Build(c);
        compiled.column = db.FieldIndex(c.FieldName);
        if (compiled.column < 0 && c.FieldName != "Key") throw Exception(FieldNotFoundText(c.FieldName));
        groups_[g].conditions.push_back(std::move(compiled));
      }
    }
  }

  // A group that the prepared search texts answer exactly: every condition is a "*text*" mask (equal) on a
  // field of the database, all with one text, and any one of them is enough (an or-group, or a group of
  // one condition). Of several such groups, the one over the fields of the texts at hand (Preferred), else
  // the one over the most fields: the incremental search, rather than a one-field group of a saved
  // filter. Group is -1 when there is none.
  struct TSearch {
    int group = -1;
    std::vector<int> columns;  // ascending, each once
    std::string literal;       // lower-cased
  };
  TSearch SearchGroup(const std::vector<int>* preferred) const {
    TSearch search;
    for (std::size_t g = 0; g < groups_.size(); ++g) {
      const TGroup& group = groups_[g];
      if (group.conditions.empty() || (!group.orMode && group.conditions.size() > 1)) continue;
      const std::string* literal = nullptr;
      std::vector<int> columns;
      for (const TCompiledCondition& c : group.conditions) {
        const std::string* own = c.match == TMatch::Mask && c.column >= 0 ? c.mask->ContainsLiteral() : nullptr;
        if (!own || (literal && *own != *literal)) {
          literal = nullptr;
          break;
        }
        literal = own;
        columns.push_back(c.column);
      }
      if (!literal) continue;
      std::sort(columns.begin(), columns.end());
      columns.erase(std::unique(columns.begin(), columns.end()), columns.end());
      // A group of "*" alone holds every record: any group with a text to look for comes first.
      const bool fits = preferred && columns == *preferred && !literal->empty();
      const bool better = search.group < 0 || fits ||
                          (literal->empty() == search.literal.empty() ? columns.size() > search.columns.size()
                                                                      : search.literal.empty());
      if (better) {
        search.group = static_cast<int>(g);
        search.columns = std::move(columns);
        search.literal = *literal;
      }
      if (fits) break;
    }
    return search;
  }

  // Whether the record passes every group but Skip (-1: every group).
  bool Matches(const TSDataBase& db, int key, int skip = -1) const {
    for (std::size_t g = 0; g < groups_.size(); ++g) {
      if (static_cast<int>(g) == skip) continue;
      const TGroup& group = groups_[g];
      bool matched = !group.orMode;  // an empty or-group never matches, an empty and-group always does
      for (const TCompiledCondition& c : group.conditions) {
        const Variant keyValue = c.column < 0 ? Variant(key) : Variant();
        const bool hit = MatchOne(c, c.column < 0 ? keyValue : db.ValueRef(key, c.column));
        if (hit == group.orMode) {
          matched = hit;
          break;
        }
      }
      if (!matched) return false;
    }
    return true;
  }

 private:
  std::vector<TGroup> groups_;
};

// The view's search texts and its last search: the fields and the text searched, and the keys whose
// texts held it (over all live records, whatever the other groups and the category mask said).
struct TSearchState {
  TSearchTexts texts;
  bool valid = false;
  std::vector<int> columns;
  std::string literal;
  std::vector<int> hits;
};
}  // namespace dataset_detail

using dataset_detail::TCompiledFilter;
using dataset_detail::TSearchState;

// ---------------------------------------------------------------------------------------------------
// Free routines

std::string LowerCaseNoYo(std::string_view text) {
  const auto& fold = Tables().fold;
  std::string out(text.size(), '\0');
  for (std::size_t i = 0; i < text.size(); ++i) out[i] = static_cast<char>(fold[static_cast<unsigned char>(text[i])]);
  return out;
}

int CompareDateTexts(std::string_view a, std::string_view b) {
  const std::uint64_t x = DateBits(a), y = DateBits(b);
  if (x != y) return x < y ? -1 : 1;
  return Sign(DateTail(a).compare(DateTail(b)));
}

// ---------------------------------------------------------------------------------------------------
// TConditions, TdsFilter

void TConditions::Add(std::string_view fieldName, std::uint8_t operation, std::string_view value) {
  const TSDataBase* db = dataBase_.Get();
  if (!db) throw Exception(FieldNotFoundText(fieldName));
  RCondition c;
  c.FieldName = std::string(fieldName.substr(0, 16));
  c.FieldType = db->FieldInfoByName(c.FieldName).GetFieldType();
  if (operation > kOpGreater)
    throw Exception(W("Ошибка в условии фильтра: неизвестная операция сравнения "_w) + Num(operation) +
                    W(" для поля "_w) + c.FieldName + ".");
  c.Operation = operation;
  c.Value = std::string(value);
  c.HasWildcard = value.find_first_of("?*") != std::string_view::npos;
  Build(c);  // refuses a value the field cannot compare with
  conditions_.push_back(std::move(c));
}

void TConditions::Get(int index, RCondition& condition) const {
  if (index < 0 || index >= Count()) {
    char text[128];
    std::snprintf(text, sizeof text, W("Не удалось найти условие фильтрации с индексом %d"_w).c_str(), index);
    throw ERangeError(text);
  }
  condition = conditions_[index];
}

void TdsFilter::AddGroup(const std::vector<std::string>& lines, bool orMode) {
  auto group = std::make_unique<TConditions>(dataBase_);
  group->OrMode = orMode;
  const TSDataBase* db = dataBase_.Get();
  for (const std::string& line : lines) {
    const auto refuse = [&](std::string_view why) {
      throw Exception(W("Не удалось разобрать условие фильтра \""_w) + line + "\": " + std::string(why));
    };
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) refuse("нет знака \"=\" после имени поля."_w);
    if (eq + 1 >= line.size()) refuse("нет знака операции."_w);
    const std::string name = line.substr(0, std::min<std::size_t>(eq, 16));
    const char op = line[eq + 1];
    std::string value = line.substr(eq + 2);
    if (!db) throw Exception(FieldNotFoundText(name));
    const TdbFieldInfo& field = db->FieldInfoByName(name);
    if (value.empty()) {
      const Variant def = TSDataBase::DefaultValueOf(field.GetFieldType());
      value = def.IsEmpty() ? std::string() : def.AsString();
    }
    std::uint8_t operation = kOpEqual;
    switch (op) {
      case '=':
        operation = kOpEqual;
        break;
      case '!':
        operation = kOpNotEqual;
        break;
      case '<':
        operation = kOpLess;
        break;
      case '>':
        operation = kOpGreater;
        break;
      case 'D': {
        if (field.GetFieldType() != "date")
          refuse(W("отбор за последние дни возможен только для поля с датой, а поле "_w) + name + W(" имеет тип "_w) +
                 field.GetFieldType() + ".");
        std::int32_t days = 0;
        if (!TryTextToInt(value, days)) days = 0;
        // Far past: every dated record passes; far future: none does.
        const long long since = static_cast<long long>(Services().Today()) - days;
        const TDate last = EncodeDate(9999, 12, 31);
        value = since <= 0 ? std::string(kBlankDateText)
                : since > last ? DateToDateText(last)
                               : DateToDateText(static_cast<TDate>(since));
        operation = kOpGreater;
        break;
      }
      default:
        refuse(W("неизвестная операция \""_w) + op + "\".");
    }
    group->Add(name, operation, value);
  }
  groups_.push_back(std::move(group));
}

const TConditions& TdsFilter::Group(int index) const {
  if (index < 0 || index >= GroupCount())
    throw ERangeError(W("Не удалось найти группу условий фильтрации с индексом "_w) + Num(index));
  return *groups_[index];
}

// ---------------------------------------------------------------------------------------------------
// TSDataSet

TSDataSet::TSDataSet(TDataBaseRef dataBase) : dataBase_(dataBase), filter_(std::move(dataBase)) { TouchRows(); }

TSDataBase& TSDataSet::CheckedDataBase() const {
  TSDataBase* db = DataBase();
  if (!db) throw Exception(W("Нет открытой базы данных."_w));
  return *db;
}

// --- The key-to-row index

int TSDataSet::DenseLimit() const {
  const TSDataBase* db = DataBase();
  // The slots, unless most are unused: a far key below which nothing lives goes to the map.
  const long long slotCount = db ? std::min(static_cast<long long>(db->SlotCount()), 4LL * db->RecordCount()) : 0;
  const long long limit = std::max(slotCount, static_cast<long long>(Count())) + 1024LL;
  return static_cast<int>(std::min<long long>(limit, std::numeric_limits<int>::max()));
}

int TSDataSet::FindRow(int key) const {
  if (key >= 0 && static_cast<std::size_t>(key) < denseRow_.size() && denseRow_[key] >= 0) return denseRow_[key];
  if (farRow_.empty()) return -1;
  const auto it = farRow_.find(key);
  return it == farRow_.end() ? -1 : it->second;
}

void TSDataSet::PutRow(int key, int row, int limit) {
  // The limit only bounds how far the vector grows: a key it holds stays in it.
  if (key >= 0 && (key < limit || static_cast<std::size_t>(key) < denseRow_.size())) {
    if (static_cast<std::size_t>(key) >= denseRow_.size()) denseRow_.resize(static_cast<std::size_t>(key) + 1, -1);
    denseRow_[key] = row;
    if (!farRow_.empty()) farRow_.erase(key);
  } else {
    farRow_[key] = row;
  }
}

void TSDataSet::DropRow(int key) {
  if (key >= 0 && static_cast<std::size_t>(key) < denseRow_.size()) denseRow_[key] = -1;
  if (!farRow_.empty()) farRow_.erase(key);
}

void TSDataSet::TouchRows() {
  // One counter for every view of the run: a stamp read from one view never matches another's.
  static std::atomic<std::uint64_t> last{0};
  rowsStamp_ = ++last;
}

void TSDataSet::RebuildRowIndex() {
  farRow_.clear();
  const int limit = DenseLimit();
  int bound = 0;
  for (const int key : keys_)
    if (key >= 0 && key < limit) bound = std::max(bound, key + 1);
  denseRow_.assign(static_cast<std::size_t>(bound), -1);
  // From the last row up, so that the first row of a key is the one kept.
  for (int row = Count() - 1; row >= 0; --row) PutRow(keys_[row], row, limit);
}

int TSDataSet::IndexOfKey(int key) const { return FindRow(key); }

void TSDataSet::AddKey(int key) {
  if (FindRow(key) >= 0) return;
  keys_.push_back(key);
  sortedBy_.reset();
  TouchRows();
  PutRow(key, Count() - 1, DenseLimit());
}

void TSDataSet::RemoveKey(int key) {
  const int row = FindRow(key);
  if (row < 0) return;
  keys_.erase(keys_.begin() + row);
  sortedBy_.reset();
  TouchRows();
  DropRow(key);
  // The rows below moved up by one; a later row of the same key becomes its first.
  const int limit = DenseLimit();
  for (int r = row; r < Count(); ++r) {
    const int k = keys_[r];
    if (k == key ? FindRow(k) < 0 : FindRow(k) == r + 1) PutRow(k, r, limit);
  }
  if (key >= 0 && static_cast<std::size_t>(key) < CategoryMask.size()) CategoryMask[key] = 0;
}

void TSDataSet::RemoveKeys(const std::vector<int>& keys) {
  // How many rows of each key go: RemoveKey takes the first row each time, so the first rows go.
  std::unordered_map<int, int> remaining;
  for (const int key : keys) ++remaining[key];
  std::size_t kept = 0;
  bool removed = false;
  for (const int key : keys_) {
    const auto it = remaining.find(key);
    if (it != remaining.end() && it->second > 0) {
      --it->second;
      removed = true;
      if (key >= 0 && static_cast<std::size_t>(key) < CategoryMask.size()) CategoryMask[key] = 0;
      continue;
    }
    keys_[kept++] = key;
  }
  if (!removed) return;
  keys_.resize(kept);
  sortedBy_.reset();
  TouchRows();
  RebuildRowIndex();
}

void TSDataSet::Clear() {
  keys_.clear();
  sortedBy_.reset();
  TouchRows();
  denseRow_.clear();
  farRow_.clear();
}

void TSDataSet::SetCount(int count) {
  if (count < 0) throw ERangeError(W("Недопустимое число строк ДатаСета: "_w) + Num(count));
  const int old = Count();
  for (int row = count; row < old; ++row)
    if (FindRow(keys_[row]) == row) DropRow(keys_[row]);
  keys_.resize(count, 0);
  sortedBy_.reset();
  TouchRows();
  if (count > old && FindRow(0) < 0) PutRow(0, old, DenseLimit());
}

void TSDataSet::AddField(std::string_view fieldName) {
  for (const TdsFieldInfo& c : columns_)
    if (c.Values.FieldName == fieldName)
      throw Exception(W("Не удалось добавить поле в ДатаСет. Поле с именем "_w) + std::string(fieldName) +
                      W(" уже существует."_w));
  const TSDataBase* db = DataBase();
  columns_.emplace_back(TdsFieldValues{std::string(fieldName), db ? db->FieldIndex(fieldName) : -1});
}

void TSDataSet::DeleteField(int index) {
  if (index < 0 || index >= FieldCount())
    throw Exception(W("Не удалось удалить поле с индексом "_w) + Num(index) + W(" в ДатаСете"_w));
  columns_.erase(columns_.begin() + index);
}

const TdsFieldInfo& TSDataSet::Column(int index) const {
  if (index < 0 || index >= FieldCount())
    throw ERangeError(W("Столбец ДатаСета с индексом "_w) + Num(index) + W(" не существует"_w));
  return columns_[index];
}

std::string TSDataSet::GetFieldCaption(int index) const {
  if (index < 0 || index >= FieldCount())
    throw Exception(W("Нельзя получить текст поля ДатаСета с индексом "_w) + Num(index) +
                    W(", т.к. он выходит за границы ДатаСета"_w));
  const TSDataBase* db = DataBase();
  const int field = columns_[index].Values.FieldIndex;
  return db && field >= 0 && field < db->FieldCount() ? db->Field(field).GetCaption() : std::string();
}

int TSDataSet::CheckedKey(int row) const {
  if (row < 0 || row >= Count())
    throw Exception(W("Ошибка при поиске поля в ДатаСете. Запись с индексом "_w) + Num(row) + W(" не существует"_w));
  return keys_[row];
}

Variant TSDataSet::GetValue(int row, std::string_view fieldName) const {
  const int key = CheckedKey(row);
  return CheckedDataBase().GetValue(key, fieldName);
}

void TSDataSet::SetValue(int row, std::string_view fieldName, const Variant& value) {
  // A row outside the view is refused like a read: the database would drop the write without a word.
  const int key = CheckedKey(row);
  CheckedDataBase().SetValue(key, fieldName, value);
}

TSDataBase* TSDataSet::Cell(int row, int column, int& key, int& field) const {
  key = KeyAt(row);
  field = column >= 0 && column < FieldCount() ? columns_[column].Values.FieldIndex : -1;
  TSDataBase* db = DataBase();
  return db && key >= 0 && key < db->SlotCount() && field >= 0 && field < db->FieldCount() ? db : nullptr;
}

Variant TSDataSet::GetValueAt(int row, int column) const {
  int key, field;
  const TSDataBase* db = Cell(row, column, key, field);
  if (!db)
    throw Exception(W("Не удалось получить значение поля из ДатаСета (строка "_w) + Num(key) + W("; столбец "_w) +
                    Num(field) + ")");
  return db->ValueRef(key, field);
}

void TSDataSet::SetValueAt(int row, int column, const Variant& value) {
  int key, field;
  TSDataBase* db = Cell(row, column, key, field);
  if (!db) throw Exception(W("Не удалось записать поле в ДатаСет"_w));
  db->SetValueAt(key, field, value);
}

bool TSDataSet::AcceptsWith(const TSDataBase& db, const TCompiledFilter* filter, int key, int skip) const {
  if (db.IsDeleted(key)) return false;
  if (static_cast<std::size_t>(key) < CategoryMask.size() && !CategoryMask[key]) return false;
  return !filter || filter->Matches(db, key, skip);
}

bool TSDataSet::Accepts(int key) const {
  const TSDataBase* db = DataBase();
  if (!db || db->IsDeleted(key)) return false;
  if (!FilterEnabled || filter_.IsEmpty()) return AcceptsWith(*db, nullptr, key);
  const TCompiledFilter filter(*db, filter_);
  return AcceptsWith(*db, &filter, key);
}

std::vector<int> TSDataSet::SearchHits(const TSDataBase& db, const std::vector<int>& columns,
                                       const std::string& literal) {
  if (!search_) search_ = std::make_unique<TSearchState>();
  TSearchState& state = *search_;
  // A record whose field holds the new text holds the old one in the same field: it was a hit then,
  // unless it changed since, and every change since is among the slots the update made anew.
  const bool narrows = state.valid && state.columns == columns && literal.find(state.literal) != std::string::npos;
  state.valid = false;
  try {
    const TSearchTexts::TUpdate update = state.texts.Update(db, columns);
    std::vector<int> hits;
    if (narrows && !update.all) {
      std::vector<int> candidates;
      candidates.reserve(state.hits.size() + update.changed.size());
      std::set_union(state.hits.begin(), state.hits.end(), update.changed.begin(), update.changed.end(),
                     std::back_inserter(candidates));
      for (const int key : candidates)
        if (state.texts.Holds(key, literal)) hits.push_back(key);
    } else {
      hits = state.texts.FindAll(literal);
    }
    state.columns = columns;
    state.literal = literal;
    state.hits = hits;
    state.valid = true;
    return hits;
  } catch (...) {
    search_.reset();  // half-made texts are never used again
    throw;
  }
}

void TSDataSet::Refresh() {
  const TSDataBase* db = DataBase();
  if (!db) {
    Clear();
    return;
  }
  std::unique_ptr<TCompiledFilter> filter;
  if (FilterEnabled && !filter_.IsEmpty()) filter = std::make_unique<TCompiledFilter>(*db, filter_);
  const TCompiledFilter::TSearch search =
      filter ? filter->SearchGroup(search_ ? &search_->texts.Columns() : nullptr) : TCompiledFilter::TSearch();
  std::vector<int> keys;
  if (search.group >= 0 && !search.literal.empty()) {
    const std::vector<int> hits = SearchHits(*db, search.columns, search.literal);
    keys.reserve(hits.size());
    for (const int key : hits)
      if (AcceptsWith(*db, filter.get(), key, search.group)) keys.push_back(key);
  } else {
    // A search group of "*" alone holds every record and is left out.
    keys.reserve(db->RecordCount());
    for (int key = db->NextWrittenSlot(0), n = db->SlotCount(); key < n; key = db->NextWrittenSlot(key + 1))
      if (AcceptsWith(*db, filter.get(), key, search.group)) keys.push_back(key);
  }
  keys_ = std::move(keys);
  sortedBy_.reset();
  TouchRows();
  RebuildRowIndex();
}


void TSDataSet::SetCategoryKeys(const TIntegerList& keys) {
  const TSDataBase* db = DataBase();
  const int slotCount = db ? db->SlotCount() : 0;
  std::vector<std::uint8_t> mask(slotCount, 0);
  for (int i = 0; i < keys.Count(); ++i) {
    const int key = keys.Get(i);
    if (key < 0 || key >= slotCount) {
      char text[256];
      std::snprintf(text, sizeof text,
                    W("Ошибка отбора записей, принадлежащих категории.\r\nМаксимальный ключ базы: %d; Ключ записи: %d"_w)
                        .c_str(),
                    slotCount, key);
      throw Exception(text);
    }
    mask[key] = 1;
  }
  CategoryMask = std::move(mask);
}

namespace dataset_detail {
// One field's value of one record as a sort key: numbers and dates as numbers that order like them, texts
// by their first eight bytes with the whole text to settle a tie. Worked out before sorting, so that
// comparing is total and cannot fail.
struct TSortKey {
  std::uint64_t bits = 0;
  std::string_view rest;
};

// One column's sort keys by record key, kept between sorts: a header click finds them made and only
// sorts. They follow the database through its change stamps (a slot whose stamp moved since gets its key
// again), and a new field layout makes them all again. The texts refer into the database's values, which
// stay in place for as long as the layout holds and their slot's stamp does not move.
struct TSortColumn {
  int column = -1;
  TFieldKind kind = TFieldKind::String;  // how the values are compared
  std::uint64_t layout = 0, stamp = 0;   // the database state the keys follow
  std::uint64_t used = 0;                // when a sort last used them
  std::vector<TSortKey> byKey;           // keys 0 .. size - 1; a key beyond is made when asked for
  std::deque<std::string> texts;         // texts of numbers in a text-sorted column; a deque keeps them in place
};

// The columns the view sorted by lately, and those PrepareSortKeys made ahead: as many as the view shows
// and one more for a secondary field not shown, at least kColumns, at most kMostColumns. Each costs about
// 24 bytes per record (a key, and the text of a number sorted as text): 2.4 MB for 100,000 records, so
// 16 columns hold under 40 MB.
struct TSortCache {
  static constexpr std::size_t kColumns = 4, kMostColumns = 16;
  const TSDataBase* db = nullptr;
  std::uint64_t clock = 0;
  std::size_t keysMade = 0;
  std::vector<TSortColumn> columns;
  // Each record's place in the last sort of a view that held every record once. A narrower view (a
  // keystroke in the search box) sorted the same way over the same data and kinds of comparison takes
  // the places as its order: the sort's order is total, so its order over a part is the whole's.
  struct TPlaces {
    static constexpr std::uint32_t kNone = ~std::uint32_t{0};
    const TSDataBase* db = nullptr;
    std::uint64_t layout = 0, values = 0;
    int column1 = -1, column2 = -1;
    TFieldKind kind1 = TFieldKind::String, kind2 = TFieldKind::String;
    bool descending = false;
    std::vector<std::uint32_t> byKey;  // empty while there are none
    bool Follow(const TSDataBase& base, int c1, int c2, TFieldKind k1, TFieldKind k2, bool desc) const {
      return !byKey.empty() && db == &base && layout == base.LayoutStamp() && values == base.LastStamp() &&
             column1 == c1 && column2 == c2 && kind1 == k1 && kind2 == k2 && descending == desc;
    }
  } places;
};
}  // namespace dataset_detail

namespace {
using dataset_detail::TSortCache;
using dataset_detail::TSortColumn;
using dataset_detail::TSortKey;

const Variant& SortValue(const TSDataBase& db, int key, int column) {
  static const Variant kEmpty;
  return key >= 0 && key < db.SlotCount() ? db.ValueRef(key, column) : kEmpty;
}

// How a column's values compare: a type that keeps values as given goes by number when every value of
// the rows is a number, else by text.
TFieldKind SortKind(const TSDataBase& db, int column, const std::vector<int>& keys) {
  const TFieldKind kind = db.Field(column).Kind();
  if (kind != TFieldKind::Other && kind != TFieldKind::BadString) return kind;
  const bool numbers = std::all_of(keys.begin(), keys.end(), [&](int key) {
    const Variant& v = SortValue(db, key, column);
    return v.IsInteger() || v.IsDouble();
  });
  return numbers ? TFieldKind::Double : TFieldKind::String;
}

// The sort key of a value; the text of a value that is not a string goes to Texts.
TSortKey MakeSortKey(const Variant& v, TFieldKind kind, std::deque<std::string>& texts) {
  const auto textOf = [&texts](const Variant& value) -> std::string_view {
    if (value.IsString()) return value.String();
    if (value.IsEmpty()) return {};
    Variant::TTextBuffer buffer;
    return texts.emplace_back(value.Text(buffer));
  };
  TSortKey k;
  switch (kind) {
    case TFieldKind::Integer: k.bits = NumberBits(v.ToInteger()); break;
    case TFieldKind::Double: k.bits = NumberBits(v.ToDouble()); break;
    case TFieldKind::Date: {
      const std::string_view t = textOf(v);
      k.bits = DateBits(t);
      k.rest = DateTail(t);
      break;
    }
    default:
      k.rest = textOf(v);
      k.bits = TextBits(k.rest);
      break;
  }
  return k;
}

using TClock = std::chrono::steady_clock;

// The keys of Column brought up to date with the database, for records up to Limit, or as far as they get
// before Deadline: keys are made from the lowest up and the rest dropped, so those kept are always up to
// date and a later call goes on from there. True when all are made.
bool UpdateSortColumn(TSortColumn& c, const TSDataBase& db, int column, TFieldKind kind, int limit,
                      std::size_t& made, TClock::time_point deadline = TClock::time_point::max()) {
  const std::size_t size = static_cast<std::size_t>(std::max(limit, 0));
  const bool whole = c.column != column || c.kind != kind || c.layout != db.LayoutStamp() ||
                     c.texts.size() > c.byKey.size() + 1024;  // mostly replaced texts
  if (!whole && c.stamp == db.LastStamp() && c.byKey.size() == size) return true;
  constexpr int kStep = 256;  // keys between looks at the clock
  auto late = [deadline, n = 0]() mutable { return ++n % kStep == 0 && TClock::now() >= deadline; };
  std::size_t from = 0;
  if (whole) {
    c.byKey.clear();
    c.texts.clear();
  } else {
    from = std::min(c.byKey.size(), size);
    const int end = std::min(static_cast<int>(from), db.SlotCount());
    for (int key = db.NextWrittenSlot(0); key < end; key = db.NextWrittenSlot(key + 1)) {
      if (db.SlotStamp(key) <= c.stamp) continue;
      if (late()) {  // counted by keys made, so that every call gets further
        from = static_cast<std::size_t>(key);
        break;
      }
      c.byKey[key] = MakeSortKey(SortValue(db, key, column), kind, c.texts);
      ++made;
    }
  }
  c.byKey.resize(from);
  c.byKey.reserve(size);
  for (std::size_t key = c.byKey.size(); key < size && !late(); ++key)
    c.byKey.push_back(MakeSortKey(SortValue(db, static_cast<int>(key), column), kind, c.texts));
  made += c.byKey.size() - from;
  c.column = column;
  c.kind = kind;
  c.layout = db.LayoutStamp();
  c.stamp = db.LastStamp();
  return c.byKey.size() == size;
}

// The kept keys of Column, brought up to date (as far as Deadline lets); the least recently used column
// makes room. Room: the number of columns kept.
TSortColumn& SortColumn(TSortCache& cache, const TSDataBase& db, int column, TFieldKind kind, int limit,
                        std::size_t room, TClock::time_point deadline = TClock::time_point::max()) {
  if (cache.db != &db) {
    cache.columns.clear();
    cache.columns.reserve(TSortCache::kMostColumns);  // the columns stay in place while a sort holds two
    cache.db = &db;
  }
  room = std::clamp(room, TSortCache::kColumns, TSortCache::kMostColumns);
  TSortColumn* found = nullptr;
  for (TSortColumn& c : cache.columns)
    if (c.column == column && c.layout == db.LayoutStamp()) found = &c;
  if (!found) {
    if (cache.columns.size() < room) {
      found = &cache.columns.emplace_back();
    } else {
      found = &*std::min_element(cache.columns.begin(), cache.columns.end(),
                                 [](const TSortColumn& a, const TSortColumn& b) { return a.used < b.used; });
      *found = TSortColumn();
    }
  }
  found->used = ++cache.clock;
  UpdateSortColumn(*found, db, column, kind, limit, cache.keysMade, deadline);
  return *found;
}
std::size_t SortCacheBytes(const TSortCache* cache) {
  if (!cache) return 0;
  std::size_t bytes = sizeof(TSortCache) + cache->columns.capacity() * sizeof(TSortColumn);
  bytes += cache->places.byKey.capacity() * sizeof(std::uint32_t);
  for (const TSortColumn& c : cache->columns) {
    bytes += c.byKey.capacity() * sizeof(TSortKey);
    for (const std::string& text : c.texts) bytes += sizeof(std::string) + (text.size() > 15 ? text.capacity() : 0);
  }
  return bytes;
}

// Orders Keys by their places in a whole sort; false (Keys untouched) when one of them has none.
bool SortByPlaces(std::vector<int>& keys, const std::vector<std::uint32_t>& places) {
  // Place and key in one number: a key listed twice stays beside itself.
  static thread_local std::vector<std::uint64_t> items, spare;
  items.resize(keys.size());
  std::uint32_t most = 0;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const int key = keys[i];
    if (key < 0 || static_cast<std::size_t>(key) >= places.size() || places[key] == TSortCache::TPlaces::kNone)
      return false;
    most = std::max(most, places[key]);
    items[i] = std::uint64_t{places[key]} << 32 | static_cast<std::uint32_t>(key);
  }
  if (items.size() < 1024) {
    std::sort(items.begin(), items.end());
  } else {
    // A key has one place, so items of equal places are equal: ordering them by the place alone, a radix
    // sort by its digits from the lowest, gives what sorting the whole items would.
    constexpr int kBits = 11;
    constexpr std::uint64_t kMask = (1u << kBits) - 1;
    spare.resize(items.size());
    for (int shift = 0; shift < 32 && (most >> shift) != 0; shift += kBits) {
      std::array<std::size_t, 1u << kBits> next{};
      for (const std::uint64_t item : items) ++next[(item >> (32 + shift)) & kMask];
      std::size_t at = 0;
      for (std::size_t& n : next) at += std::exchange(n, at);
      for (const std::uint64_t item : items) spare[next[(item >> (32 + shift)) & kMask]++] = item;
      items.swap(spare);
    }
  }
  for (std::size_t i = 0; i < items.size(); ++i) keys[i] = static_cast<int>(items[i] & 0xFFFFFFFFu);
  return true;
}

// Each key's place in sorted Keys, by key; empty unless Keys hold every record of the database once.
std::vector<std::uint32_t> PlacesOfKeys(const std::vector<int>& keys, const TSDataBase& db) {
  if (keys.size() != static_cast<std::size_t>(db.RecordCount()) || keys.size() >= TSortCache::TPlaces::kNone) return {};
  std::vector<std::uint32_t> byKey(static_cast<std::size_t>(db.SlotCount()), TSortCache::TPlaces::kNone);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const int key = keys[i];
    if (key < 0 || static_cast<std::size_t>(key) >= byKey.size() || byKey[key] != TSortCache::TPlaces::kNone) return {};
    byKey[key] = static_cast<std::uint32_t>(i);
  }
  return byKey;
}
}  // namespace

void TSDataSet::Sort(std::string_view field1, std::string_view field2, bool descending) {
  const TSDataBase* db = DataBase();
  if (!db || Count() < 2) return;
  const int column1 = db->FieldIndex(field1.substr(0, 16)), column2 = db->FieldIndex(field2.substr(0, 16));
  if (column1 < 0 || column2 < 0) return;
  const TSortedBy order{db, db->LayoutStamp(), db->LastStamp(), column1, column2, descending};
  if (sortedBy_ == order) return;
  if (!sortCache_) sortCache_ = std::make_unique<TSortCache>();
  const TFieldKind kind1 = SortKind(*db, column1, keys_), kind2 = SortKind(*db, column2, keys_);
  TSortCache::TPlaces& places = sortCache_->places;
  if (places.Follow(*db, column1, column2, kind1, kind2, descending) && SortByPlaces(keys_, places.byKey)) {
    RebuildRowIndex();
    TouchRows();
    sortedBy_ = order;
    return;
  }
  // Keys up to about the number of slots are kept; a far key below which nothing lives is made per sort.
  const int limit = DenseLimit();
  const std::size_t room = columns_.size() + 1;
  const TSortColumn& first = SortColumn(*sortCache_, *db, column1, kind1, limit, room);
  const TSortColumn& second = SortColumn(*sortCache_, *db, column2, kind2, limit, room);
  // Sorted by one field twice (an opened catalogue is), records equal by the first are equal by the
  // second: the key settles them at once, without comparing the same texts again.
  const bool once = column1 == column2;

  // The rows as small items; the texts that settle a tie of the first eight bytes stand aside by row. A
  // text's next eight bytes go into the item too: the bytes of titles that begin alike are then mostly
  // compared within the items, rather than by reaching into each text (a cache miss on a large catalogue)
  // at every comparison.
  struct TItem {
    std::uint64_t first, first2, second, second2;
    int key;
    std::uint32_t row;
  };
  static thread_local std::vector<TItem> items;
  static thread_local std::vector<std::string_view> rests1, rests2;
  std::deque<std::string> farTexts;
  const auto keyOf = [&](const TSortColumn& c, int key) {
    if (key >= 0 && static_cast<std::size_t>(key) < c.byKey.size()) return c.byKey[key];
    return MakeSortKey(SortValue(*db, key, c.column), c.kind, farTexts);
  };
  // The bits of a text are its first eight bytes; a date's rest is what follows its ten characters.
  const bool text1 = first.kind != TFieldKind::Date, text2 = second.kind != TFieldKind::Date;
  const auto nextBits = [](const TSortKey& k, bool text) {
    return text && k.rest.size() > 8 ? TextBits(k.rest.substr(8)) : std::uint64_t{0};
  };
  items.resize(keys_.size());
  rests1.resize(keys_.size());
  rests2.resize(keys_.size());
  bool anyRest1 = false, anyRest2 = false;
  for (std::size_t i = 0; i < keys_.size(); ++i) {
    const TSortKey a = keyOf(first, keys_[i]), b = once ? TSortKey() : keyOf(second, keys_[i]);
    items[i] = {a.bits, nextBits(a, text1), b.bits, nextBits(b, text2), keys_[i], static_cast<std::uint32_t>(i)};
    rests1[i] = a.rest;
    rests2[i] = b.rest;
    anyRest1 |= !a.rest.empty();
    anyRest2 |= !b.rest.empty();
  }
  const std::string_view* r1 = rests1.data();
  const std::string_view* r2 = rests2.data();
  // Equal bits leave the rests to decide, by unsigned byte value, a prefix first. Two texts with equal
  // bits agree as far as the shorter one goes within their sixteen bytes, and the comparison starts
  // after that.
  const std::size_t known1 = text1 ? 16 : 0, known2 = text2 ? 16 : 0;
  const auto compareRests = [](std::string_view a, std::string_view b, std::size_t known) {
    const std::size_t same = std::min({a.size(), b.size(), known});
    return a.substr(same).compare(b.substr(same));
  };
  // Keys settle every tie, so the order is total and the same whatever the algorithm.
  std::sort(items.begin(), items.end(), [=](const TItem& a, const TItem& b) {
    if (a.first != b.first) return a.first < b.first;
    if (a.first2 != b.first2) return a.first2 < b.first2;
    if (anyRest1)
      if (const int c = compareRests(r1[a.row], r1[b.row], known1); c != 0) return c < 0;
    if (a.second != b.second) return a.second < b.second;
    if (a.second2 != b.second2) return a.second2 < b.second2;
    if (anyRest2)
      if (const int c = compareRests(r2[a.row], r2[b.row], known2); c != 0) return c < 0;
    return a.key < b.key;
  });
  if (descending) std::reverse(items.begin(), items.end());
  for (std::size_t i = 0; i < items.size(); ++i) keys_[i] = items[i].key;
  RebuildRowIndex();
  TouchRows();
  sortedBy_ = order;
  if (std::vector<std::uint32_t> byKey = PlacesOfKeys(keys_, *db); !byKey.empty())
    places = {db, db->LayoutStamp(), db->LastStamp(), column1, column2, kind1, kind2, descending, std::move(byKey)};
}

bool TSDataSet::PrepareSortKeys(std::chrono::microseconds budget) {
  const TSDataBase* db = DataBase();
  if (!db || Count() < 2) return true;
  if (!sortCache_) sortCache_ = std::make_unique<TSortCache>();
  const TClock::time_point deadline = TClock::now() + budget;
  const int limit = DenseLimit();
  const std::size_t room = columns_.size() + 1;
  const std::size_t madeBefore = sortCache_->keysMade;
  for (const TdsFieldInfo& info : columns_) {
    // Until some key is made the call goes on whatever the clock, so that each call gets further.
    if (sortCache_->keysMade != madeBefore && TClock::now() >= deadline) return false;
    const int column = db->FieldIndex(info.Values.FieldName.substr(0, 16));
    if (column < 0) continue;
    TSortColumn& c = SortColumn(*sortCache_, *db, column, SortKind(*db, column, keys_), limit, room, deadline);
    if (c.byKey.size() != static_cast<std::size_t>(std::max(limit, 0))) return false;
  }
  return true;
}

std::size_t TSDataSet::SortKeysMade() const { return sortCache_ ? sortCache_->keysMade : 0; }

TSDataSet::~TSDataSet() = default;

std::size_t TSDataSet::MemoryBytes() const {
  constexpr std::size_t kMapEntry = sizeof(std::pair<const int, int>) + 2 * sizeof(void*);
  return (keys_.capacity() + denseRow_.capacity()) * sizeof(int) + farRow_.size() * kMapEntry +
         farRow_.bucket_count() * sizeof(void*) + CategoryMask.capacity() +
         (search_ ? sizeof(TSearchState) + search_->texts.MemoryBytes() + search_->hits.capacity() * sizeof(int) : 0) +
         SortCacheBytes(sortCache_.get()) + (summed_ ? sizeof(TIntegerColumns) + summed_->MemoryBytes() : 0);
}

std::vector<std::int64_t> TSDataSet::SumIntegerColumns(const std::vector<int>& columns) const {
  return SumIntegerColumns(columns, keys_);
}

std::vector<std::int64_t> TSDataSet::SumIntegerColumns(const std::vector<int>& columns,
                                                       const std::vector<int>& keys) const {
  const TSDataBase* db = DataBase();
  if (!db) return std::vector<std::int64_t>(columns.size(), 0);
  if (!summed_) summed_ = std::make_unique<TIntegerColumns>();
  summed_->Update(*db, columns);  // a failed read leaves the copies to be made anew
  return summed_->Sum(keys);
}

std::vector<std::int64_t> TSDataSet::SumIntegerColumnsOfAllRecords(const std::vector<int>& columns) const {
  const TSDataBase* db = DataBase();
  if (!db) return std::vector<std::int64_t>(columns.size(), 0);
  if (!summed_) summed_ = std::make_unique<TIntegerColumns>();
  summed_->Update(*db, columns);
  return summed_->SumAll();
}

int TSDataSet::SortedRowOf(int row, std::string_view field1, std::string_view field2, bool descending) const {
  const TSDataBase* db = DataBase();
  if (!db || row < 0 || row >= Count()) return -1;
  const int column1 = db->FieldIndex(field1.substr(0, 16)), column2 = db->FieldIndex(field2.substr(0, 16));
  if (column1 < 0 || column2 < 0) return -1;
  const auto kindFixed = [](TFieldKind kind) { return kind != TFieldKind::Other && kind != TFieldKind::BadString; };
  if (!kindFixed(db->Field(column1).Kind()) || !kindFixed(db->Field(column2).Kind())) return -1;
  // Sort's order: first field, second field, key; Descending reverses it. The keys are made as Sort makes
  // them: equal bits leave the rest of the text (or the date's tail) to decide, by unsigned byte value.
  std::deque<std::string> texts;
  const auto ascending = [&](int a, int b) {
    for (const int column : {column1, column2}) {
      const TFieldKind kind = db->Field(column).Kind();
      const TSortKey x = MakeSortKey(SortValue(*db, a, column), kind, texts);
      const TSortKey y = MakeSortKey(SortValue(*db, b, column), kind, texts);
      if (x.bits != y.bits) return x.bits < y.bits;
      if (const int c = x.rest.compare(y.rest); c != 0) return c < 0;
    }
    return a < b;
  };
  const auto before = [&](int a, int b) { return descending ? ascending(b, a) : ascending(a, b); };
  const int key = keys_[row];
  if ((row == 0 || before(keys_[row - 1], key)) && (row == Count() - 1 || before(key, keys_[row + 1]))) return row;
  // The other rows are in order: the record goes after every one of them that comes before it.
  int low = 0, high = Count() - 1;  // over the other rows, numbered without Row
  while (low < high) {
    const int middle = low + (high - low) / 2;
    if (before(keys_[middle < row ? middle : middle + 1], key))
      low = middle + 1;
    else
      high = middle;
  }
  return low;
}

void TSDataSet::MoveRow(int from, int to) {
  if (from < 0 || to < 0 || from >= Count() || to >= Count() || from == to) return;
  if (from < to)
    std::rotate(keys_.begin() + from, keys_.begin() + from + 1, keys_.begin() + to + 1);
  else
    std::rotate(keys_.begin() + to, keys_.begin() + from, keys_.begin() + from + 1);
  sortedBy_.reset();
  TouchRows();
  // Rows of the keys whose first row lies in the moved stretch; from the last up, so the first one stays.
  const int low = std::min(from, to), high = std::max(from, to), limit = DenseLimit();
  for (int r = high; r >= low; --r) {
    const int found = FindRow(keys_[r]);
    if (found < 0 || found >= low) PutRow(keys_[r], r, limit);
  }
}
