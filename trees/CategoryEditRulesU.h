#pragma once
// The rules of the category dialog (TfmCategoryEdit), free of widgets: what it opens with for a new or an
// existing category, the icons it offers, the warning for a hot key another category holds, and what OK
// does. Texts are Windows-1251.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "CategoryU.h"

class TCatTree;

class TCategoryEditRules {
 public:
  // Category null: a new category. ImageCount: the number of icons in the category image list.
  TCategoryEditRules(const TCatTree& tree, TCatElem* category, int imageCount);

  bool IsNew() const { return isNew_; }
  std::string ButtonCaption() const;  // "Добавить" or "Редактировать"
  std::string WindowCaption() const;  // "Добавление категории" or "Редактирование категории"
  const std::string& InitialName() const { return initialName_; }
  // The hot-key choices: the blank one (none), then "1" ... "9" and "0".
  static std::vector<std::string> HotKeyItems();
  // The choice the dialog opens with: the category's slot as text, '' for none.
  std::string InitialHotKey() const;
  // The icons offered: 0, then 2 up to ImageCount - 1 (index 1 marks record links in the tree).
  const std::vector<int>& IconChoices() const { return icons_; }
  // The icon selected at opening: the category's own when it is offered, else 0.
  int InitialIcon() const;

  // The message for picking that hot-key choice, '' when none is due: the blank choice, a free slot, and
  // the slot this category holds already need none.
  std::string HotKeyWarning(std::string_view choice) const;

  // OK: an existing category takes the name and icon; a new one is made detached with the smallest free id.
  // Returns the category.
  TCatElem* Apply(std::string_view name, int icon);
  // The edited category, or the new one after OK (null before OK on a new one).
  TCatElem* GetCategory() const { return category_; }
  // The new category made by OK, for the caller to attach; null for an existing one or before OK.
  std::unique_ptr<TCatElem> TakeNewCategory() { return std::move(newCategory_); }

 private:
  const TCatTree& tree_;
  TCatElem* category_;
  bool isNew_;
  std::string initialName_;
  std::vector<int> icons_;
  std::unique_ptr<TCatElem> newCategory_;
};
