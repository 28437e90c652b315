#include "ToolbarSkinsU.h"

#include <QAction>
#include <QFontMetrics>
#include <QToolBar>
#include <QToolButton>

#include "CodePageQtU.h"
#include "CodePageU.h"
#include "ServicesU.h"
#include "SkinToolButtonU.h"

namespace {
constexpr int kDefaultGlyph = 24;
}

std::vector<QImage> TToolbarSkins::DefaultImages(const std::vector<TSlot>& places) {
  std::vector<QImage> images;
  for (const TSlot& slot : places) {
    QIcon icon;
    if (slot.action) icon = slot.action->icon();
    else if (slot.button) icon = slot.button->icon();
    images.push_back(icon.isNull() ? QImage() : icon.pixmap(kDefaultGlyph, kDefaultGlyph).toImage());
  }
  return images;
}

TToolbarSkins::TToolbarSkins(QToolBar* mainBar, std::vector<TSlot> mainPlaces, QWidget* mainPanel, QToolBar* catBar,
                             std::vector<TSlot> catPlaces, QWidget* catPanel, QToolBar* filterBar,
                             std::vector<TSlot> filterPlaces, QWidget* filterPanel, std::filesystem::path skinsFolder) {
  // places is taken by reference so that its default images are read before it moves.
  const auto place = [](TBar& bar, TSkinnableBar skinnable, QToolBar* toolbar, QWidget* panel,
                        std::vector<TSlot>&& places, int panelExtra, bool sizeToButtons) {
    bar.bar = std::make_unique<TSkinnableBar>(std::move(skinnable));
    bar.toolbar = toolbar;
    bar.panel = panel;
    bar.places = std::move(places);
    bar.panelExtra = panelExtra;
    bar.sizeToButtons = sizeToButtons;
  };
  place(main_, MakeMainToolBar(DefaultImages(mainPlaces), skinsFolder), mainBar, mainPanel, std::move(mainPlaces), 6,
        false);
  place(cat_, MakeCategoriesBar(DefaultImages(catPlaces), skinsFolder), catBar, catPanel, std::move(catPlaces), 2,
        true);
  place(filter_, MakeFiltersBar(DefaultImages(filterPlaces), skinsFolder), filterBar, filterPanel,
        std::move(filterPlaces), 2, true);
}

TToolbarSkins::~TToolbarSkins() = default;

void TToolbarSkins::MakeButtons(TBar& bar) {
  if (!bar.buttons.empty() || !bar.toolbar) return;
  bar.buttons.resize(bar.places.size());
  for (std::size_t i = 0; i < bar.places.size(); ++i) {
    const TSlot& slot = bar.places[i];
    if (slot.action && bar.toolbar->actions().contains(slot.action)) {
      // The action keeps its place: the skin button goes in before it, then the plain button leaves.
      auto* button = new TSkinToolButton(bar.toolbar);
      button->setDefaultAction(slot.action);
      bar.toolbar->insertWidget(slot.action, button);
      bar.toolbar->removeAction(slot.action);
      bar.buttons[i] = button;
    } else if (slot.button) {
      bar.buttons[i] = slot.button;
    }
  }
}

void TToolbarSkins::ApplyLooks(TBar& bar) {
  const int height = bar.bar->ButtonHeight();
  for (std::size_t i = 0; i < bar.buttons.size(); ++i) {
    QToolButton* button = bar.buttons[i];
    if (!button) continue;
    const TSkinButtonLook& look = bar.bar->Button(static_cast<int>(i));
    if (auto* skinned = qobject_cast<TSkinToolButton*>(button)) {
      skinned->ApplyLook(look, height);
    } else {
      button->setIcon(QIcon(QPixmap::fromImage(look.Image)));
      button->setIconSize(look.Image.size());
      if (!look.Text.empty()) button->setText(codepage::ToQString(look.Text));
      button->setFixedSize(look.ButtonWidth(), height);
    }
  }
  if (bar.toolbar) {
    bar.toolbar->setFixedHeight(height);
    if (bar.sizeToButtons) bar.toolbar->setFixedWidth(bar.bar->ButtonsWidth());
  }
  if (bar.panel) bar.panel->setFixedHeight(height + bar.panelExtra);
}

bool TToolbarSkins::ApplySkin(const std::string& skinName) {
  bool found = false;
  for (TBar* bar : {&main_, &cat_, &filter_}) {
    const TSkinLoadResult result = bar->bar->LoadSkin(skinName);
    if (bar == &main_) found = result.FileExists;
    MakeButtons(*bar);
    ApplyLooks(*bar);
    if (!result.Error.empty()) Services().ShowMessage(result.Error);
  }
  // The search button reads "  Поиск" in bold and is widened by that caption; the field button follows it.
  if (main_.buttons.size() > static_cast<std::size_t>(kSkinSearchConfigButton)) {
    if (QToolButton* search = main_.buttons[kSkinSearchButton]) {
      QFont bold = search->font();
      bold.setBold(true);
      search->setFont(bold);
      const QString caption = codepage::ToQString("  Поиск"_w);
      search->setText(caption);
      search->setFixedWidth(search->width() + QFontMetrics(bold).horizontalAdvance(caption) + 16);
    }
  }
  return found;
}
