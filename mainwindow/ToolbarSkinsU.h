#pragma once
// The main window's three skinnable bars put on its toolbars. The first skin applied to a toolbar swaps its
// action buttons for skin buttons bound to the same actions; later skins only change their look, and each
// apply starts again from the pictures the buttons had before any skin.

#include <QPointer>
#include <filesystem>
#include <string>
#include <vector>

#include "SkinU.h"

class QAction;
class QToolBar;
class QToolButton;
class QWidget;
class TSkinToolButton;

class TToolbarSkins {
 public:
  // One bar's buttons: an action of the toolbar, or a tool button the window made itself.
  struct TSlot {
    QAction* action = nullptr;
    QToolButton* button = nullptr;
  };

  // places follow the bar's INI sections; a slot with neither action nor button is skipped.
  TToolbarSkins(QToolBar* mainBar, std::vector<TSlot> mainPlaces, QWidget* mainPanel, QToolBar* catBar,
                std::vector<TSlot> catPlaces, QWidget* catPanel, QToolBar* filterBar, std::vector<TSlot> filterPlaces,
                QWidget* filterPanel, std::filesystem::path skinsFolder);
  ~TToolbarSkins();

  // Applies the skin to the three bars and sizes them; returns whether the main toolbar's file exists.
  // A skin that cannot be read shows its message and leaves the default look.
  bool ApplySkin(const std::string& skinName);
  const TSkinnableBar& MainBar() const { return *main_.bar; }
  const TSkinnableBar& CategoriesBar() const { return *cat_.bar; }
  std::vector<std::string> ListSkins() const { return main_.bar->ListSkins(); }

 private:
  struct TBar {
    QPointer<QToolBar> toolbar;
    QPointer<QWidget> panel;
    std::vector<TSlot> places;
    std::vector<QPointer<QToolButton>> buttons;  // the skin buttons, by slot
    std::unique_ptr<TSkinnableBar> bar;
    int panelExtra = 0;   // the panel is this much higher than the buttons
    bool sizeToButtons = false;
  };
  static std::vector<QImage> DefaultImages(const std::vector<TSlot>& places);
  void MakeButtons(TBar& bar);
  static TSkinButtonLook FaceOf(const TSkinButtonLook& look, const QToolButton& button);
  void ApplyLooks(TBar& bar);
  TBar main_, cat_, filter_;
};
