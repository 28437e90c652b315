#pragma once
// The widget-free rules of the main window's category and filter trees: where each saved filter's node
// goes, what may be dropped where, which digit a hot key names, which record keys make the view's
// category mask, and the texts that drags carry. TMainTrees applies them to the widgets.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "SelectedKeysU.h"

class TCatElem;
class TCatTree;
class TFilter;
class TIntegerList;
class TSDataBase;

// ---- The filter tree ------------------------------------------------------------------------------------

// One filter node and the filter whose node it goes under (0: the root).
struct TFilterNodePlace {
  int id = 0;
  int parentId = 0;
};

// The order in which the filter nodes are made from the store's "id=parent id" lines: every filter comes
// after its parent. A filter whose parent never gets a node (a parent that is missing, or parents that form a
// ring) is placed under the root once nothing else can be placed, and the filters below it follow it, so
// every filter gets exactly one node and the building always ends. Lines that are not two integers, id 0
// and repeated ids are skipped.
std::vector<TFilterNodePlace> PlaceFilterNodes(const std::vector<std::string>& parentLinks);

// Whether the filter Dragged may be dropped onto Target (0: the root): Target is not the filter itself, not
// its present parent and not a filter below it. A parent chain that runs into a ring ends the walk.
bool CanDropFilter(const TFilter& store, int dragged, int target);

// ---- The category tree ------------------------------------------------------------------------------------

// Whether a category node may be dropped onto Target: Target is a category other than the dragged
// element, its parent or anything below it, and a record link does not go onto the root.
bool CanDropCategory(const TCatTree& tree, const TCatElem* dragged, const TCatElem* target);

// The keys of the view's category mask, or false when the mask is left as it is (no catalogue, no tree or
// no field "CatLabel"). With UseCatFilter: the keys linked into the active category (with its subcategories
// when ByChildElements), or every live record when no category is active; without it every slot the
// catalogue has written. Keys outside the catalogue's slots are left out.
bool CategoryMaskKeys(const TSDataBase* dataBase, const TCatTree* tree, bool useCatFilter, bool byChildElements,
                      TIntegerList& keys);

// The hot-key slot of the category dialog's choice: the digit, or -1 for anything else.
int FastAccessSlotOfText(std::string_view text);

// ---- Hot keys ----------------------------------------------------------------------------------------------

enum class TTreeHotKeyKind { None, SelectCategory, AddToCategory, SelectFilter };

struct TTreeHotKey {
  TTreeHotKeyKind kind = TTreeHotKeyKind::None;
  int slot = -1;
  bool operator==(const TTreeHotKey&) const = default;
};

// The key that was pressed, as the window reports it.
struct TKeyPress {
  int key = 0;               // the Qt key code
  bool ctrl = false, shift = false, alt = false;
  bool keypad = false;       // a key of the numeric keypad
  unsigned scanCode = 0;     // the native scan code; 0 when unknown
};

// The digit of a key of the main keyboard's digit row, -1 for any other key. With Shift the key code is the
// shifted symbol of the layout ("!" or "№"), so the digit is taken from the key itself: from the scan code
// when the platform reports one (X keycodes 10..19 are 1..9, 0), else from the shifted symbols of the
// common layouts.
int DigitOfKey(const TKeyPress& press);
// Ctrl+digit selects the category of that slot, Ctrl+Shift+digit adds the marked records to it, Alt+digit
// selects the filter of that slot; anything else (Ctrl+Alt, the keypad) is no tree hot key.
TTreeHotKey DecodeTreeHotKey(const TKeyPress& press);

// ---- Drag texts ---------------------------------------------------------------------------------------------

// The private drag types of the trees: a node of the category tree, a filter node (the marked records
// of the grids: SelectedKeysU.h).
inline constexpr const char* kCategoryNodeMime = "application/x-kadrolix-category-node";
inline constexpr const char* kFilterNodeMime = "application/x-kadrolix-filter-node";

// A category-tree node as "kind,id,parent id": the element is found again by all three.
std::string CategoryNodeText(const TCatElem& element);
// The element the text names in Tree, null when it names none.
TCatElem* CategoryNodeOfText(const TCatTree& tree, std::string_view text);

// A filter id as decimal text, and back (-1 when the text is not an id >= 1).
std::string FilterNodeText(int id);
int FilterIdOfText(std::string_view text);
