/*
 * Holds the category dialog's choices without widgets. The constructor decides whether the
 * category is new and sets the starting name and the offered icons. The hot-key methods read the
 * tree's fast-access slots. Apply writes the name and icon, or makes a new element that
 * newCategory_ owns until it is taken.
 */
#include "CategoryEditRulesU.h"

#include <algorithm>

#include "CategoryTreeU.h"
#include "CodePageU.h"
#include "TreeRulesU.h"

// isNew_ is fixed here from a null category and keeps its value after Apply, so the captions stay
// as for adding.
TCategoryEditRules::TCategoryEditRules(const TCatTree& tree, TCatElem* category, int imageCount)
    : tree_(tree), category_(category), isNew_(category == nullptr) {
  initialName_ = category ? category->GetDisplayName() : std::string("Категория"_w);
  icons_.push_back(0);
  // Index 1 is skipped. For example, imageCount 5 gives 0, 2, 3, 4, and imageCount 2 or less gives
  // only 0.
  for (int index = 2; index < imageCount; ++index) icons_.push_back(index);
}

std::string TCategoryEditRules::ButtonCaption() const {
  return std::string(isNew_ ? "Добавить"_w : "Редактировать"_w);
}

std::string TCategoryEditRules::WindowCaption() const {
  return std::string(isNew_ ? "Добавление категории"_w : "Редактирование категории"_w);
}

std::vector<std::string> TCategoryEditRules::HotKeyItems() {
  return {"", "1", "2", "3", "4", "5", "6", "7", "8", "9", "0"};
}

std::string TCategoryEditRules::InitialHotKey() const {
  const int slot = category_ ? tree_.FastAccessSlotOf(category_->Id) : -1;
  // Without a category or a slot, the result is the blank first HotKeyItems entry.
  return slot < 0 ? std::string() : std::to_string(slot);
}

int TCategoryEditRules::InitialIcon() const {
  const int icon = category_ ? category_->ImageIndex : 0;
  // An icon that is not offered, such as 1, falls back to 0.
  return std::find(icons_.begin(), icons_.end(), icon) != icons_.end() ? icon : 0;
}

std::string TCategoryEditRules::HotKeyWarning(std::string_view choice) const {
  const int slot = FastAccessSlotOfText(choice);
  if (slot < 0 || tree_.IsFastAccessSlotFree(slot)) return {};
  const TCatElem* holder = tree_.GetFastAccessCategory(slot);
  if (!holder || (!isNew_ && holder == category_)) return {};
  return std::string("Этот индекс уже занят категорией \""_w) + holder->GetDisplayName() + "\".\r\n" +
         std::string("Если продолжить, хоткей будет переназначен."_w);
}

TCatElem* TCategoryEditRules::Apply(std::string_view name, int icon) {
  if (isNew_) {
    // A repeated Apply on a new category reuses the element made first, even after
    // TakeNewCategory, because category_ stays set.
    if (!newCategory_ && !category_) {
      newCategory_ = tree_.NewCategoryElement(name, icon);
      category_ = newCategory_.get();
    } else if (category_) {
      category_->Name = std::string(name);
      category_->ImageIndex = icon;
    }
    return category_;
  }
  category_->Name = std::string(name);
  category_->ImageIndex = icon;
  return category_;
}
