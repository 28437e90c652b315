#include "TreeRulesU.h"

#include <QtCore/qnamespace.h>

#include <unordered_map>
#include <unordered_set>

#include "CategoryTreeU.h"
#include "FilterU.h"
#include "IntegerListU.h"
#include "SDataBaseU.h"
#include "VariantU.h"

namespace {

std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

}  // namespace

// ---- The filter tree ------------------------------------------------------------------------------------

std::vector<TFilterNodePlace> PlaceFilterNodes(const std::vector<std::string>& parentLinks) {
  std::vector<TFilterNodePlace> links;  // in store order, each id once
  std::unordered_set<int> known;
  for (const std::string& line : parentLinks) {
    const auto at = line.find('=');
    TFilterNodePlace link;
    if (at == std::string::npos || !TryTextToInt(std::string_view(line).substr(0, at), link.id) ||
        !TryTextToInt(std::string_view(line).substr(at + 1), link.parentId) || link.id == 0 ||
        !known.insert(link.id).second)
      continue;
    links.push_back(link);
  }
  std::unordered_map<int, std::vector<std::size_t>> childrenOf;
  for (std::size_t i = 0; i < links.size(); ++i) childrenOf[links[i].parentId].push_back(i);

  std::vector<TFilterNodePlace> placed;
  placed.reserve(links.size());
  std::vector<bool> done(links.size(), false);
  // Places the filter and everything below it whose node can hang on an already placed one.
  const auto placeBranch = [&](std::size_t first, int parentId) {
    std::vector<std::size_t> pending{first};
    done[first] = true;
    placed.push_back({links[first].id, parentId});
    for (std::size_t next = placed.size() - 1; next < placed.size(); ++next) {
      const auto children = childrenOf.find(placed[next].id);
      if (children == childrenOf.end()) continue;
      for (std::size_t child : children->second) {
        if (done[child]) continue;
        done[child] = true;
        placed.push_back({links[child].id, placed[next].id});
      }
    }
  };
  // First everything that hangs on the root, then each filter left over (a ring, a missing parent) under
  // the root with its own branch.
  if (const auto top = childrenOf.find(0); top != childrenOf.end())
    for (std::size_t i : std::vector<std::size_t>(top->second))
      if (!done[i]) placeBranch(i, 0);
  for (std::size_t i = 0; i < links.size(); ++i)
    if (!done[i]) placeBranch(i, 0);
  return placed;
}

bool CanDropFilter(const TFilter& store, int dragged, int target) {
  const TFilterObj* filter = store.Find(dragged);
  if (!filter || target == dragged || target == filter->ParentIndex) return false;
  if (target != 0 && !store.Find(target)) return false;
  // Target may not lie below the dragged filter: walk up from it.
  int p = target;
  for (int steps = 0; p != 0 && steps <= store.Count(); ++steps) {
    if (p == dragged) return false;
    const TFilterObj* above = store.Find(p);
    if (!above) break;
    p = above->ParentIndex;
  }
  return true;
}

// ---- The category tree ------------------------------------------------------------------------------------

bool CanDropCategory(const TCatTree& tree, const TCatElem* dragged, const TCatElem* target) {
  if (!dragged || !target || !target->IsCategory() || !dragged->Parent()) return false;
  if (target == dragged->Parent()) return false;
  return tree.CanMove(dragged, target);
}

bool CategoryMaskKeys(const TSDataBase* dataBase, const TCatTree* tree, bool useCatFilter, bool byChildElements,
                      TIntegerList& keys) {
  keys.Clear();
  if (!dataBase || !tree || !dataBase->FieldExists("CatLabel")) return false;
  const int slotCount = dataBase->SlotCount();
  // The rule of TCatTree::IsInActiveCategory, by which a refresh of one record decides.
  if (const TCatElem* active = useCatFilter ? tree->GetActiveCategory() : nullptr) {
    TIntegerList linked;
    tree->GetCategoryRecordKeys(active->Id, linked, byChildElements);
    for (int i = 0; i < linked.Count(); ++i)
      if (const int key = linked.Get(i); key >= 0 && key < slotCount) keys.Add(key);
    return true;
  }
  // A slot never written since the table grew is left out: a record put there later joins the mask with
  // it, and the unused slots below a far key cost no list entry each.
  for (int key = dataBase->NextWrittenSlot(0); key < slotCount; key = dataBase->NextWrittenSlot(key + 1))
    if (!useCatFilter || !dataBase->IsDeleted(key)) keys.Add(key);
  return true;
}

int FastAccessSlotOfText(std::string_view text) {
  int slot = -1;
  return TryTextToInt(text, slot) && slot >= 0 && slot <= 9 ? slot : -1;
}

// ---- Hot keys ----------------------------------------------------------------------------------------------

int DigitOfKey(const TKeyPress& press) {
  if (press.keypad) return -1;
  if (press.key >= Qt::Key_0 && press.key <= Qt::Key_9) return press.key - Qt::Key_0;
  if (!press.shift) return -1;
  // X keycodes of the digit row: 10 is "1" ... 18 is "9", 19 is "0".
  if (press.scanCode >= 10 && press.scanCode <= 19) return static_cast<int>((press.scanCode - 9) % 10);
  if (press.scanCode != 0) return -1;
  // Without a scan code: the shifted symbols of the US and Russian layouts.
  switch (press.key) {
    case Qt::Key_Exclam: return 1;
    case Qt::Key_At:
    case Qt::Key_QuoteDbl: return 2;
    case Qt::Key_NumberSign:
    case 0x2116: return 3;  // "№"
    case Qt::Key_Dollar:
    case Qt::Key_Semicolon: return 4;
    case Qt::Key_Percent: return 5;
    case Qt::Key_AsciiCircum:
    case Qt::Key_Colon: return 6;
    case Qt::Key_Ampersand:
    case Qt::Key_Question: return 7;
    case Qt::Key_Asterisk: return 8;
    case Qt::Key_ParenLeft: return 9;
    case Qt::Key_ParenRight: return 0;
    default: return -1;
  }
}

TTreeHotKey DecodeTreeHotKey(const TKeyPress& press) {
  const int digit = DigitOfKey(press);
  if (digit < 0) return {};
  if (press.ctrl && !press.alt)
    return {press.shift ? TTreeHotKeyKind::AddToCategory : TTreeHotKeyKind::SelectCategory, digit};
  if (press.alt && !press.ctrl && !press.shift) return {TTreeHotKeyKind::SelectFilter, digit};
  return {};
}

// ---- Drag texts ---------------------------------------------------------------------------------------------

std::string CategoryNodeText(const TCatElem& element) {
  return std::to_string(element.Kind) + "," + std::to_string(element.Id) + "," +
         std::to_string(element.GetParentId());
}

TCatElem* CategoryNodeOfText(const TCatTree& tree, std::string_view text) {
  const std::vector<std::string_view> parts = Split(text, ',');
  int kind = -1, id = -1, parentId = -1;
  if (parts.size() != 3 || !TryTextToInt(parts[0], kind) || !TryTextToInt(parts[1], id) || !TryTextToInt(parts[2], parentId))
    return nullptr;
  if (kind == TCatElem::kCategory) {
    TCatElem* category = tree.FindCategory(id);
    return category && category->GetParentId() == parentId ? category : nullptr;
  }
  if (kind != TCatElem::kRecord) return nullptr;
  const TCatElem* parent = tree.FindCategory(parentId);
  return parent ? parent->Children().Find(id, TCatElem::kRecord) : nullptr;
}

std::string FilterNodeText(int id) { return std::to_string(id); }

int FilterIdOfText(std::string_view text) {
  int id = -1;
  return TryTextToInt(text, id) && id >= 1 ? id : -1;
}
