#pragma once
// The property the category INI fuzz target checks and the corpus test replays: any Categories.ini loads
// or fails with the reader's own error, leaves a tree whose elements know their parents, with distinct
// category ids above 0 and no negative record keys, hot keys and the category to select that name loaded
// categories, and what it kept is saved and loads again the same (a text as the writer writes it: its
// control characters but the tab as blanks).

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "CategoryTreeU.h"
#include "CodePageU.h"
#include "ErrorsU.h"
#include "IniFileU.h"

namespace category_check {

inline std::string Load(TCatTree& tree, const std::filesystem::path& file) {
  try {
    tree.LoadFromFile(file);
  } catch (const Exception&) {
  } catch (const std::exception& e) {
    return std::string("unexpected failure: ") + e.what();
  }
  return {};
}

// Every element below the root, depth first, as one line each; "" and the broken rule when the tree's
// links do not hold.
inline std::string Describe(const TCatTree& tree, std::vector<std::string>& lines) {
  std::vector<const TCatElem*> stack{&tree.Root()};
  std::vector<int> ids;
  while (!stack.empty()) {
    const TCatElem* element = stack.back();
    stack.pop_back();
    const TCatList& children = element->Children();
    for (int i = children.Count() - 1; i >= 0; --i) {
      const TCatElem* child = children.Get(i);
      if (child->Parent() != element) return "an element does not know its parent";
      if (!element->IsCategory()) return "a record link has children";
      stack.push_back(child);
    }
    if (element == &tree.Root()) continue;
    if (element->IsCategory()) {
      if (element->Id <= 0) return "a category with id " + std::to_string(element->Id);
      ids.push_back(element->Id);
    } else if (element->Id < 0) {
      return "a link to key " + std::to_string(element->Id);
    }
    lines.push_back(std::to_string(element->Kind) + " " + std::to_string(element->Id) + " " +
                    std::to_string(element->Parent()->Id) + " " + TIniFile::EncodeValue(element->Name) + " " +
                    std::to_string(element->ImageIndex) + " " + std::to_string(element->IsExpand));
  }
  std::sort(ids.begin(), ids.end());
  if (std::adjacent_find(ids.begin(), ids.end()) != ids.end()) return "a category id repeats";
  return {};
}

// A file written in Windows-1251 whose bytes as a whole read as UTF-8 is read as UTF-8, the rule a file
// saved by an editor is read by: the round trip is not asked of it.
inline bool ReadsAsUtf8(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return codepage::ReadsAsUtf8(bytes);
}

// Folder: a scratch folder the check writes Categories.ini and its copy into.
inline std::string CheckCategoryIni(std::string_view bytes, const std::filesystem::path& folder) {
  const std::filesystem::path file = folder / "Categories.ini", copy = folder / "Saved" / "Categories.ini";
  std::ofstream(file, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  TCatTree tree(nullptr);
  if (std::string failure = Load(tree, file); !failure.empty()) return failure;
  std::vector<std::string> lines;
  if (std::string failure = Describe(tree, lines); !failure.empty()) return failure;
  for (const int id : tree.FastAccess)
    if (id != -1 && !tree.CategoryExists(id)) return "a hot key names no category";
  if (tree.ActiveCategoryOnLoad > 0 && !tree.CategoryExists(tree.ActiveCategoryOnLoad))
    return "the category to select is gone";

  std::filesystem::create_directories(copy.parent_path());
  if (!tree.SaveToFile(copy)) return "the tree cannot be saved";
  if (ReadsAsUtf8(copy)) return {};
  TCatTree again(nullptr);
  if (std::string failure = Load(again, copy); !failure.empty()) return failure;
  std::vector<std::string> linesAgain;
  if (std::string failure = Describe(again, linesAgain); !failure.empty()) return failure;
  if (lines != linesAgain) return "the tree differs after a save";
  if (again.FastAccess != tree.FastAccess) return "hot keys differ after a save";
  return {};
}

}  // namespace category_check
