#include "ToolbarSkinsU.h"

#include <QAction>
#include <QFontMetrics>
#include <QLayout>
#include <algorithm>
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

// A button that neither the skin nor the defaults give a picture keeps its own face: its caption (the
// action's text when the skin names none), at a width that shows it, so that it never shrinks to a sliver.
TSkinButtonLook TToolbarSkins::FaceOf(const TSkinButtonLook& look, const QToolButton& button) {
  if (!look.Image.isNull()) return look;
  TSkinButtonLook face = look;
  QString caption = codepage::ToQString(look.Text);
  if (caption.isEmpty()) caption = button.defaultAction() ? button.defaultAction()->text() : button.text();
  caption.remove('&');
  face.Text = codepage::FromQString(caption);
  const int shown = qobject_cast<const TSkinToolButton*>(&button) ? button.fontMetrics().horizontalAdvance(caption) + 8
                                                                   : button.sizeHint().width() - 10;
  face.Width = std::max(face.Width, shown);
  return face;
}

void TToolbarSkins::ApplyLooks(TBar& bar) {
  int height = bar.bar->ButtonHeight();
  std::vector<TSkinButtonLook> faces(bar.buttons.size());
  for (std::size_t i = 0; i < bar.buttons.size(); ++i) {
    if (!bar.buttons[i]) continue;
    faces[i] = FaceOf(bar.bar->Button(static_cast<int>(i)), *bar.buttons[i]);
    if (faces[i].Image.isNull()) height = std::max(height, bar.buttons[i]->fontMetrics().height() + 10);
    // A caption above or below its glyph needs room for both.
    if (auto* skinned = qobject_cast<TSkinToolButton*>(bar.buttons[i].data()))
      height = std::max(height, skinned->FittingSize(faces[i]).height());
  }
  int buttonsWidth = 0;
  for (std::size_t i = 0; i < bar.buttons.size(); ++i) {
    QToolButton* button = bar.buttons[i];
    if (!button) continue;
    const TSkinButtonLook& look = faces[i];
    if (auto* skinned = qobject_cast<TSkinToolButton*>(button)) {
      skinned->ApplyLook(look, height);
    } else {
      if (!look.Image.isNull()) {
        button->setIcon(QIcon(QPixmap::fromImage(look.Image)));
        button->setIconSize(look.Image.size());
      }
      if (!look.Text.empty()) button->setText(codepage::ToQString(look.Text));
      button->setFixedSize(look.ButtonWidth(), height);
    }
    buttonsWidth += button->width();
  }
  if (bar.toolbar) {
    // The bar is exactly as high as its buttons, so no margin may push them down and cut off their
    // bottom (a horizontal bar's layout puts its buttons below its side margin, not its top one).
    bar.toolbar->setContentsMargins(0, 0, 0, 0);
    bar.toolbar->layout()->setContentsMargins(0, 0, 0, 0);
    bar.toolbar->setFixedHeight(height);
    if (bar.sizeToButtons) {
      // A bar as wide as its buttons holds nothing else: no grip, no gaps, else the last button would go
      // behind the bar's overflow arrow.
      bar.toolbar->setMovable(false);
      bar.toolbar->layout()->setSpacing(0);
      bar.toolbar->layout()->invalidate();
      bar.toolbar->setFixedWidth(std::max({bar.bar->ButtonsWidth(), buttonsWidth, bar.toolbar->sizeHint().width()}));
    }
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
  // The search button reads "Поиск" in bold and is widened by that caption with two blanks before it; the
  // blanks only widen it, the word itself stays centred. The field button follows it.
  if (main_.buttons.size() > static_cast<std::size_t>(kSkinSearchConfigButton)) {
    if (QToolButton* search = main_.buttons[kSkinSearchButton]) {
      QFont bold = search->font();
      bold.setBold(true);
      search->setFont(bold);
      const QString caption = codepage::ToQString("Поиск"_w);
      search->setText(caption);
      // From the skin's width, not the button's own: its own text may have widened it already.
      search->setFixedWidth(main_.bar->Button(kSkinSearchButton).ButtonWidth() +
                            QFontMetrics(bold).horizontalAdvance("  " + caption) + 16);
    }
  }
  return found;
}
