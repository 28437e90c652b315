#pragma once
// TfmOptions: the options window. Its controls edit a copy of the settings values (TOptionsValues);
// "Применить" and "Ок" check the typed numbers and write the values back through OptionsRules, which then
// refreshes the main window. Field captions, separators and the description flags act on the open
// catalogue at once.

#include <QDialog>
#include <functional>
#include <memory>
#include <vector>

#include "OptionsRulesU.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QStackedWidget;
class QWidget;
class QFormLayout;
class QComboBox;
class QSpinBox;
class QListWidgetItem;
class TJob;

class TfmOptions : public QDialog {
  Q_OBJECT

 public:
  // Prepare: the values from the store, the column list from the main window's view.
  TfmOptions(QWidget* owner, TOptionsMainWindow& refresh);
  ~TfmOptions() override;

  // The modal options window over the main window.
  static void Execute(QWidget* owner, TOptionsMainWindow& refresh);

  // Validate and apply; false (with the message shown) when a number was refused.
  bool btnApplyClick();
  const TOptionsValues& Values() const { return values_; }
  // "Обновить миниатюры всех записей": a job over every live record; the window is disabled meanwhile.
  void BitBtn4Click();
  bool IsRebuildingThumbnails() const { return thumbnailJob_ != nullptr; }
  std::function<void()> OnThumbnailsDone;  // after a rebuild has been stored
  QLabel* lblUpdateThumbnails = nullptr;
  QLabel* imgFilmCard = nullptr;  // the chosen film-card theme's preview
  QLabel* pnlOddRowBG = nullptr;   // the chosen column's odd-row colour
  QLabel* lblOddRowBGPercent = nullptr;
  class QPushButton* btnHighlightCommonDiskFieldName = nullptr;
  QLabel* lblHighlightCommonDiskFieldName = nullptr;
  class QPlainTextEdit* memHighlight = nullptr;
  QCheckBox* chbShowPanelUserField[6] = {};
  QCheckBox* chbGenerateUserFieldValueList[6] = {};
  // The catalogue field tools of page "База": the field is chosen in the list first.
  bool SelectDbField(const std::string& name);
  void btnSetFieldTextClick();
  void btnSetFieldSeparatorClick();
  void btnRefreshIsDescrForAllRecordsClick();
  QListWidget* lbNavigation;
  QStackedWidget* pc;

 private:
  QWidget* AddPage(const std::string& caption, bool indented = false);
  QCheckBox* Check(QFormLayout* form, const std::string& caption, bool& value);
  QLineEdit* Edit(QFormLayout* form, const std::string& caption, std::string& value, int maxLength);
  QLineEdit* BareEdit(QWidget* parent, std::string& value, int maxLength);  // not yet placed
  // A text with a list of offered values; any other text may be typed.
  QComboBox* EditCombo(QFormLayout* form, const std::string& caption, std::string& value,
                       const std::vector<std::string>& offered);
  QSpinBox* Spin(QFormLayout* form, const std::string& caption, int& value, int low, int high, int step = 1);
  // Dependents follow Master's tick: shown or hidden (visibility), else enabled or disabled.
  void Depend(QCheckBox* master, std::vector<QWidget*> dependents, bool visibility);
  void SetRowVisible(QWidget* field, bool visible);
  // A colour button named name: shows the colour and lets the user pick another.
  class QPushButton* ColourButton(QFormLayout* form, const char* name, const std::string& caption,
                                  std::function<TColor&()> colour);
  void BuildMinicardPage(QFormLayout* form);
  void BuildPages();
  void BuildColumnsPage(QFormLayout* form);
  void BuildSkinsPage(QFormLayout* form);
  void BuildThemesPage(QFormLayout* form);
  void BuildFieldsPage(QFormLayout* form);
  void BuildPluginsPage(QFormLayout* form);
  void ShowPlugins(int select);
  void ShowColumns(int select);
  void ShowDbFields();
  // Controls show the values again (after an apply corrected some).
  void Sync();

  TOptionsMainWindow& refresh_;
  TOptionsValues values_;
  std::vector<std::function<void()>> syncs_;
  QListWidget* chlbFields = nullptr;
  QListWidget* lbDBFields = nullptr;
  QListWidget* chlbPlugins = nullptr;
  QLabel* lblFieldCaption = nullptr;
  QLineEdit* edFieldSeparator = nullptr;
  QComboBox* cbMainToolBarTheme = nullptr;
  QListWidget* lbFilmCardThemes = nullptr;
  bool filling_ = false;
  TColor noSelection_ = 0;  // what a colour button edits while its list has no selection
  std::unique_ptr<TJob> thumbnailJob_;
};

