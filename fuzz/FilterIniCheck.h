#pragma once
// The property the filter INI fuzz target checks and the corpus test replays: any Filter.ini loads or
// fails with the reader's own errors, keeps only filters with distinct ids above 0 whose parent chain
// reaches the top, hot keys and the filter to select name loaded filters, and what it kept is saved and
// loads again the same (a text as the writer writes it: its control characters but the tab as blanks).

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "CodePageU.h"
#include "ErrorsU.h"
#include "FilterU.h"
#include "IniFileU.h"

namespace filter_check {

// Loads the file; "" or what broke. Errors the reader is allowed to raise are no failure.
inline std::string Load(TFilter& filter) {
  try {
    filter.Load();
  } catch (const Exception&) {
  } catch (const std::exception& e) {
    return std::string("unexpected failure: ") + e.what();
  }
  return {};
}

inline std::string AsWritten(const std::string& text) { return TIniFile::EncodeValue(text); }
inline std::vector<std::string> AsWritten(const std::vector<std::string>& texts) {
  std::vector<std::string> written;
  for (const std::string& text : texts) written.push_back(AsWritten(text));
  return written;
}

inline std::string Compare(const TFilter& a, const TFilter& b) {
  if (a.Count() != b.Count()) return "the number of filters differs after a save";
  for (int i = 0; i < a.Count(); ++i) {
    const TFilterObj &x = *a.Filters[i], &y = *b.Filters[i];
    if (x.Index != y.Index || AsWritten(x.Text) != AsWritten(y.Text) || AsWritten(x.Conditions) != AsWritten(y.Conditions) || x.ParentIndex != y.ParentIndex ||
        x.LogicalOperationIndex != y.LogicalOperationIndex || x.IsExpand != y.IsExpand)
      return "filter " + std::to_string(x.Index) + " differs after a save";
  }
  if (a.FastAccess != b.FastAccess) return "hot keys differ after a save";
  return {};
}

// A file written in Windows-1251 whose bytes as a whole read as UTF-8 is read as UTF-8, the rule a file
// saved by an editor is read by: the round trip is not asked of it.
inline bool ReadsAsUtf8(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return codepage::ReadsAsUtf8(bytes);
}

// Folder: a scratch folder the check writes Filter.ini and its copy into.
inline std::string CheckFilterIni(std::string_view bytes, const std::filesystem::path& folder) {
  const std::filesystem::path file = folder / "Filter.ini", copy = folder / "Saved" / "Filter.ini";
  std::ofstream(file, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  TFilter filter(file);
  if (std::string failure = Load(filter); !failure.empty()) return failure;
  for (const auto& f : filter.Filters) {
    if (f->Index <= 0) return "a filter with id " + std::to_string(f->Index);
    int steps = 0;
    for (const TFilterObj* up = f.get(); up->ParentIndex != 0; ++steps) {
      up = filter.Find(up->ParentIndex);
      if (!up || steps > filter.Count()) return "filter " + std::to_string(f->Index) + " does not reach the top";
    }
    for (const auto& g : filter.Filters)
      if (g != f && g->Index == f->Index) return "id " + std::to_string(f->Index) + " repeats";
  }
  for (const int id : filter.FastAccess)
    if (id != -1 && !filter.Find(id)) return "a hot key names no filter";
  if (filter.ActiveFilterOnLoad > 0 && !filter.Find(filter.ActiveFilterOnLoad)) return "the filter to select is gone";

  // What was kept is written and reads back the same.
  filter.FileName = copy;
  if (!filter.Save()) return "the filters cannot be saved";
  filter.SaveOptions();
  if (ReadsAsUtf8(copy)) return {};
  TFilter again(copy);
  if (std::string failure = Load(again); !failure.empty()) return failure;
  return Compare(filter, again);
}

}  // namespace filter_check
