#include "fmOptionsU.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "CodePageQtU.h"
#include "CodePageU.h"
#include "CodePageValidatorU.h"
#include "ColorTextU.h"
#include "CommonU.h"
#include "ErrorsU.h"
#include "JobU.h"
#include "OpenCatalogueU.h"
#include "RecordFolderU.h"
#include "SDataBaseU.h"
#include "SDataSetU.h"
#include "ServicesU.h"
#include "SettingsU.h"
#include "SlotGuardU.h"
#include "ToolbarSkinsU.h"
#include "PluginManagerU.h"
#include "PluginWebU.h"
#include "dmWebU.h"
#include "fmMainU.h"

namespace {

// The refresh calls of an apply, made on the real main window.
class TMainWindowRefresh : public TOptionsMainWindow {
 public:
  explicit TMainWindowRefresh(TfmMain& main) : main_(main) {}
  bool ApplySkin(const std::string& skinName) override {
    return main_.ToolbarSkins ? main_.ToolbarSkins->ApplySkin(skinName) : false;
  }
  void ApplyColumnSettings() override {
    if (MainDataSet()) main_.Grids().ApplyColumnSettings();
  }
  void BuildGridHeader() override {
    if (MainDataSet()) main_.Grids().BuildGridHeader();
  }
  void RefreshDataSet() override {
    if (const auto& dataSet = MainDataSet()) dataSet->Refresh();
  }
  void SetSortField(const std::string& field) override {
    if (MainDataSet() && main_.Grids().IsAttached()) main_.Grids().SetSortField(field, false);
  }
  void RefreshGrid() override { main_.RefreshGrid(); }
  void UpdateControls() override { main_.UpdateControls(); }
  void UpdateCaption() override { main_.UpdateCaption(); }
  void RebuildFilterTree() override { main_.RebuildFilterTree(); }
  void RebuildCategoryTree() override { main_.RebuildCategoryTree(); }
  void ApplyInetSettings() override {
    if (dmWeb && Settings) dmWeb->ApplySettings(*Settings);
  }

 private:
  TfmMain& main_;
};

const std::string_view kPages[] = {"Основное"_w, "Таблица"_w, "Стандартная таблица"_w, "Таблица миникарт"_w,
                                   "Карта фильма"_w, "Интернет и прокси"_w, "Изображения"_w,
                                   "Окно редактирования"_w, "Веб-поиск"_w, "Дерево категорий"_w, "База"_w,
                                   "Шкурки"_w, "Ссылки"_w};

QString Ui(std::string_view text) { return codepage::ToQString(text); }

}  // namespace

std::unique_ptr<TOptionsMainWindow> MakeOptionsMainWindow(TfmMain& main) {
  return std::make_unique<TMainWindowRefresh>(main);
}

TfmOptions::TfmOptions(TfmMain& main, TOptionsMainWindow& refresh)
    : QDialog(&main), main_(main), refresh_(refresh) {
  setWindowTitle(Ui("Настройки"_w));
  resize(777, 567);
  // The view's columns and the catalogue's fields for the column list.
  TColOpts::TFieldCaptions view, schema;
  if (const auto& dataSet = MainDataSet())
    for (int i = 0; i < dataSet->FieldCount(); ++i)
      view.emplace_back(dataSet->Column(i).GetName(), dataSet->GetFieldCaption(i));
  if (const auto& db = MainDataBase())
    for (int i = 0; i < db->FieldCount(); ++i)
      if (db->Field(i).GetVisible()) schema.emplace_back(db->Field(i).GetName(), db->Field(i).GetCaption());
  std::vector<std::string> skins{""};
  if (main.ToolbarSkins)
    for (std::string& name : main.ToolbarSkins->ListSkins()) skins.push_back(std::move(name));
  values_ = OptionsRules::Load(*Settings, view, schema, OptionsRules::ListThemes(GetFilmCardsFolder()),
                               std::move(skins));

  auto* column = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  lbNavigation = new QListWidget(this);
  lbNavigation->setFixedWidth(199);
  pc = new QStackedWidget(this);
  row->addWidget(lbNavigation);
  row->addWidget(pc, 1);
  column->addLayout(row, 1);
  auto* buttons = new QHBoxLayout;
  auto* btnApplyAndClose = new QPushButton(Ui("Ок"_w), this);
  auto* btnApply = new QPushButton(Ui("Применить"_w), this);
  auto* btnClose = new QPushButton(Ui("Закрыть"_w), this);
  buttons->addStretch();
  for (QPushButton* b : {btnApplyAndClose, btnApply, btnClose}) buttons->addWidget(b);
  column->addLayout(buttons);
  btnApplyAndClose->setDefault(true);
  ConnectGuarded(btnApply, &QPushButton::clicked, this, [this] { btnApplyClick(); });
  ConnectGuarded(btnApplyAndClose, &QPushButton::clicked, this, [this] {
    if (btnApplyClick()) accept();
  });
  connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);

  BuildPages();
  ConnectGuarded(lbNavigation, &QListWidget::currentRowChanged, this, [this](int page) {
    if (page < 0) return;
    pc->setCurrentIndex(page);
    Settings->OptionsPageIndex = page;  // for the rest of the run
  });
  const int page = Settings->OptionsPageIndex;
  lbNavigation->setCurrentRow(page >= 0 && page < lbNavigation->count() ? page : 0);
  Sync();
}

TfmOptions::~TfmOptions() = default;

void TfmOptions::Execute(TfmMain& main) {
  const auto refresh = MakeOptionsMainWindow(main);
  TfmOptions window(main, *refresh);
  window.exec();
}

QWidget* TfmOptions::AddPage(const std::string& caption, bool indented) {
  auto* item = new QListWidgetItem(Ui(caption), lbNavigation);
  if (indented) item->setText(QStringLiteral("    ") + item->text());
  auto* page = new QWidget(pc);
  pc->addWidget(page);
  new QFormLayout(page);
  return page;
}

QCheckBox* TfmOptions::Check(QFormLayout* form, const std::string& caption, bool& value) {
  auto* box = new QCheckBox(Ui(caption), form->parentWidget());
  form->addRow(box);
  syncs_.push_back([box, &value] { box->setChecked(value); });
  connect(box, &QCheckBox::toggled, this, [&value](bool on) { value = on; });
  return box;
}

QLineEdit* TfmOptions::Edit(QFormLayout* form, const std::string& caption, std::string& value, int maxLength) {
  auto* edit = new QLineEdit(form->parentWidget());
  SetCodePageValidator(edit, maxLength);
  form->addRow(Ui(caption), edit);
  syncs_.push_back([edit, &value] { edit->setText(codepage::ToQString(value)); });
  connect(edit, &QLineEdit::textChanged, this, [&value](const QString& text) { value = codepage::FromQString(text); });
  return edit;
}

QSpinBox* TfmOptions::Spin(QFormLayout* form, const std::string& caption, int& value, int low, int high, int step) {
  auto* spin = new QSpinBox(form->parentWidget());
  spin->setRange(low, high);
  spin->setSingleStep(step);
  form->addRow(Ui(caption), spin);
  syncs_.push_back([spin, &value] { spin->setValue(value); });
  connect(spin, &QSpinBox::valueChanged, this, [&value](int v) { value = v; });
  return spin;
}

void TfmOptions::SetRowVisible(QWidget* field, bool visible) {
  field->setVisible(visible);
  if (auto* form = qobject_cast<QFormLayout*>(field->parentWidget() ? field->parentWidget()->layout() : nullptr))
    if (QWidget* label = form->labelForField(field)) label->setVisible(visible);
}

void TfmOptions::Depend(QCheckBox* master, std::vector<QWidget*> dependents, bool visibility) {
  const auto follow = [this, master, dependents, visibility] {
    for (QWidget* dependent : dependents) {
      if (visibility) {
        SetRowVisible(dependent, master->isChecked());
      } else {
        dependent->setEnabled(master->isChecked());
        if (auto* form = qobject_cast<QFormLayout*>(dependent->parentWidget()->layout()))
          if (QWidget* label = form->labelForField(dependent)) label->setEnabled(master->isChecked());
      }
    }
  };
  connect(master, &QCheckBox::toggled, this, follow);
  syncs_.push_back(follow);
}

void TfmOptions::Sync() {
  filling_ = true;
  for (const auto& sync : syncs_) sync();
  filling_ = false;
}

void TfmOptions::BuildPages() {
  std::vector<QFormLayout*> forms;
  for (std::size_t i = 0; i < std::size(kPages); ++i) {
    QWidget* page = AddPage(std::string(kPages[i]), i == 2 || i == 3);
    forms.push_back(static_cast<QFormLayout*>(page->layout()));
  }
  TOptionsValues& v = values_;
  // Основное
  Edit(forms[0], std::string("База по умолчанию"_w), v.DefaultDBPath, 1024);
  Check(forms[0], std::string("Загружать базу по умолчанию"_w), v.IsLoadDefaultDB);
  {
    const std::string caption =
        std::string("Напоминать о создании резервной копии базы при выходе из программы каждые "_w) +
        std::to_string(v.Backup.DaysInterval) + std::string(" дней"_w);
    Check(forms[0], caption, v.Backup.IsRemindAboutBackupOnExit);
  }
  Check(forms[0], std::string("Проверять долги при загрузке"_w), v.Main.IsCheckDebtsOnLoad);
  auto* esc = new QComboBox(forms[0]->parentWidget());
  esc->addItems({Ui("ничего не делать"_w), Ui("закрыть программу"_w), Ui("свернуть программу"_w)});
  forms[0]->addRow(Ui("По нажатию Esc"_w), esc);
  syncs_.push_back([esc, &v] {
    if (v.Main.EventIndexOnEscKeyPressed >= 0) esc->setCurrentIndex(v.Main.EventIndexOnEscKeyPressed);
  });
  connect(esc, &QComboBox::currentIndexChanged, this, [&v](int i) { if (i >= 0) v.Main.EventIndexOnEscKeyPressed = i; });
  Check(forms[0], std::string("Показывать главное меню"_w), v.Main.IsShowMainMenu);
  Check(forms[0], std::string("Автоматически передавать фокус"_w), v.Main.IsAutoFocus);
  Check(forms[0], std::string("Начинать поиск при наборе в таблице"_w), v.Main.IsSearchIfKeyPressedInTable);
  Check(forms[0], std::string("Закрывать поиск по Esc"_w), v.Main.IsCloseSearchOnEsc);
  Check(forms[0], std::string("Запоминать положение главного окна"_w), v.Main.IsSaveWindowPosition);
  Check(forms[0], std::string("Автоматически закрывать окно резервного копирования"_w), v.Backup.IsAutoCloseBackupWindow);
  Check(forms[0], std::string("Показывать число серий в строке сериала"_w), v.Main.IsDisplayEpisodesCountInSerialString);
  // Таблица
  Check(forms[1], std::string("Перемещать курсор при прокрутке колесом"_w), v.Main.IsMoveCursorOnWheelScrolling);
  Check(forms[1], std::string("Показывать подсказку таблицы"_w), v.Main.IsShowTableHint);
  Check(forms[1], std::string("Готовить имена записей для системы при копировании"_w), v.Main.IsPrepareRecsNamesForOSOnCopy);
  Check(forms[1], std::string("Новый номер при дублировании записи"_w), v.Main.IsGenerateNewFilmNumberOnRecordDublicate);
  // Стандартная таблица
  BuildColumnsPage(forms[2]);
  BuildMinicardPage(forms[3]);
  // Карта фильма
  Check(forms[4], std::string("Показывать пустые поля"_w), v.FilmCard.IsDisplayEmptyFields);
  Spin(forms[4], std::string("Ширина обложки, %"_w), v.FilmCard.CoverWidthRatio, 10, 50);
  Spin(forms[4], std::string("Изображений в строке"_w), v.FilmCard.ImagesPerRow, 1, 10);
  Depend(Check(forms[4], std::string("Превращать имена людей в ссылки"_w), v.FilmCard.IsTransformPeopleToUrls),
         {Edit(forms[4], std::string("Адрес поиска человека"_w), v.FilmCard.PersonSearchString, 1024)}, false);
  Check(forms[4], std::string("Показывать рейтинг текстом"_w), v.FilmCard.IsDisplayRatingAsText);
  Check(forms[4], std::string("Показывать значки категорий"_w), v.FilmCard.IsDisplayCategoryIcons);
  Check(forms[4], std::string("Создавать поисковые ссылки"_w), v.FilmCard.IsCreateSearchLinks);
  Check(forms[4], std::string("Миниатюры в карте фильма"_w), v.FilmCard.IsUseThumbnailsInFilmCard);
  Depend(Check(forms[4], std::string("Ограничить число изображений"_w), v.FilmCard.IsLimitImageCount),
         {Spin(forms[4], std::string("Не больше"_w), v.FilmCard.LimitImageCount, 0, 50)}, false);
  BuildThemesPage(forms[4]);
  // Интернет и прокси
  {
    QCheckBox* proxy = Check(forms[5], std::string("Использовать прокси"_w), v.Inet.IsUseProxy);
    QLineEdit* server = Edit(forms[5], std::string("Сервер"_w), v.Inet.ProxyServerName, 255);
    QLineEdit* port = Edit(forms[5], std::string("Порт"_w), v.ProxyPortText, 11);
    QLineEdit* user = Edit(forms[5], std::string("Пользователь"_w), v.Inet.ProxyUserName, 255);
    // The password is typed hidden and never shown.
    QLineEdit* password = Edit(forms[5], std::string("Пароль"_w), v.ProxyPasswordText, 255);
    password->setEchoMode(QLineEdit::Password);
    Depend(proxy, {server, port, user, password}, true);
  }
  Check(forms[5], std::string("Проверять обновления"_w), v.Update.IsAutoCheckUpdates);
  Check(forms[5], std::string("Показывать окно при наличии обновлений"_w), v.Update.IsDisplayUpdateWindowOnUpdates);
  Check(forms[5], std::string("Показывать RC-версии"_w), v.Update.IsDisplayRCVersions);
  Check(forms[5], std::string("Показывать бета-версии"_w), v.Update.IsDisplayBetaVersions);
  Check(forms[5], std::string("Показывать непроверенные плагины"_w), v.Update.IsDisplayNotCertifiedPlugins);
  // Изображения
  {
    QCheckBox* resize = Check(forms[6], std::string("Изменять размер изображений"_w), v.Image.IsResize);
    QCheckBox* byWidth = Check(forms[6], std::string("По ширине (иначе по высоте)"_w), v.Image.IsResizeByWidth);
    QLineEdit* newWidth = Edit(forms[6], std::string("Новая ширина"_w), v.NewWidthText, 11);
    QLineEdit* newHeight = Edit(forms[6], std::string("Новая высота"_w), v.NewHeightText, 11);
    // Only the edit of the chosen dimension shows, and only while resizing is on.
    const auto show = [this, resize, byWidth, newWidth, newHeight] {
      const bool on = resize->isChecked();
      byWidth->setVisible(on);
      SetRowVisible(newWidth, on && byWidth->isChecked());
      SetRowVisible(newHeight, on && !byWidth->isChecked());
    };
    connect(resize, &QCheckBox::toggled, this, show);
    connect(byWidth, &QCheckBox::toggled, this, show);
    syncs_.push_back(show);
  }
  Spin(forms[6], std::string("Ширина миниатюр"_w), v.Image.ThumbnailWidth, 64, 512);
  Spin(forms[6], std::string("Высота миниатюр"_w), v.Image.ThumbnailHeight, 64, 512);
  {
    auto* rebuild = new QPushButton(Ui("Обновить миниатюры всех записей"_w), forms[6]->parentWidget());
    lblUpdateThumbnails = new QLabel(forms[6]->parentWidget());
    lblUpdateThumbnails->setVisible(false);
    forms[6]->addRow(rebuild, lblUpdateThumbnails);
    ConnectGuarded(rebuild, &QPushButton::clicked, this, [this] { BitBtn4Click(); });
  }
  // Окно редактирования
  Check(forms[7], std::string("Сравнивать языки и звуковые дорожки"_w), v.RecordWindow.IsCompareLangAndAudioTracks);
  Check(forms[7], std::string("Показывать разрешение изображений"_w), v.RecordWindow.IsShowImagesResolution);
  Check(forms[7], std::string("Стандартный вид панелей"_w), v.RecordWindow.IsUseStandardEditPanelsView);
  Check(forms[7], std::string("Применять изменения при переходе по базе"_w), v.RecordWindow.IsApplyChangesOnDBNavigate);
  Check(forms[7], std::string("Открытой держать одну панель"_w), v.RecordWindow.IsEgoistPanels);
  Check(forms[7], std::string("Проверять дубликаты"_w), v.RecordWindow.IsCheckForDublicates);
  Check(forms[7], std::string("Копировать должника во все записи диска"_w), v.RecordWindow.IsCopyDebtorToAllRecsOfTheDisk);
  Check(forms[7], std::string("Копировать носитель во все записи диска"_w), v.RecordWindow.IsCopyMediumToAllRecsOfTheDisk);
  Check(forms[7], std::string("Добавлять ссылку на файл при чтении технической информации"_w),
        v.RecordWindow.IsAutoAddFileUrlOnTechInfoExtraction);
  Check(forms[7], std::string("Показывать панель должника"_w), v.RecordWindow.IsShowPanelDebtor);
  Check(forms[7], std::string("Учитывать регистр в списке выбора"_w), v.ExtSelection.IsCaseSencetiveExtSelectionList);
  // Веб-поиск
  Check(forms[8], std::string("Закрывать окно после применения"_w), v.WebSearch.IsCloseWindowOnApply);
  Check(forms[8], std::string("Запоминать плагин по умолчанию"_w), v.WebSearch.IsSaveDefaultPluginIndex);
  Check(forms[8], std::string("Сообщать о завершении загрузки изображений"_w),
        v.WebSearch.IsDisplayPopupWindowOnImagesDownloadComplete);
  BuildPluginsPage(forms[8]);
  // Дерево категорий
  QCheckBox* catFilter = Check(forms[9], std::string("Фильтровать по категории"_w), v.Main.IsUseCatFilter);
  Check(forms[9], std::string("Показывать число записей"_w), v.Main.IsShowCatRecCount);
  Check(forms[9], std::string("Показывать записи в дереве"_w), v.Main.IsDisplayRecordsInCatTree);
  Depend(catFilter, {Check(forms[9], std::string("Учитывать вложенные категории"_w), v.Main.IsCatFilterByChildElements)},
         false);
  // База
  Edit(forms[10], std::string("Носитель"_w), v.RecordWindow.DefMedium, 255);
  Edit(forms[10], std::string("Язык"_w), v.RecordWindow.DefLang, 255);
  Edit(forms[10], std::string("Группа"_w), v.RecordWindow.DefGroup, 255);
  Edit(forms[10], std::string("Качество"_w), v.RecordWindow.DefQuality, 255);
  BuildFieldsPage(forms[10]);
  // Шкурки
  BuildSkinsPage(forms[11]);
  // Ссылки
  auto* position = new QComboBox(forms[12]->parentWidget());
  position->addItems({Ui("Вверху"_w), Ui("Внизу"_w)});
  forms[12]->addRow(Ui("Положение ссылки на файл"_w), position);
  syncs_.push_back([position, &v] { position->setCurrentIndex(v.RecordWindow.FileUrlPosition == 1 ? 1 : 0); });
  connect(position, &QComboBox::currentIndexChanged, this, [&v](int i) { v.RecordWindow.FileUrlPosition = i; });
  Edit(forms[12], std::string("Текст ссылки"_w), v.RecordWindow.FileUrlText, 255);
}

void TfmOptions::BuildColumnsPage(QFormLayout* form) {
  chlbFields = new QListWidget(form->parentWidget());
  form->addRow(chlbFields);
  auto* row = new QHBoxLayout;
  auto* up = new QPushButton(Ui("Вверх"_w), form->parentWidget());
  auto* down = new QPushButton(Ui("Вниз"_w), form->parentWidget());
  auto* all = new QPushButton(Ui("Отметить все"_w), form->parentWidget());
  auto* none = new QPushButton(Ui("Убрать отметку со всех"_w), form->parentWidget());
  for (QPushButton* b : {up, down, all, none}) row->addWidget(b);
  form->addRow(row);
  ConnectGuarded(up, &QPushButton::clicked, this, [this] { ShowColumns(values_.Columns.MoveUp(chlbFields->currentRow())); });
  ConnectGuarded(down, &QPushButton::clicked, this,
                 [this] { ShowColumns(values_.Columns.MoveDown(chlbFields->currentRow())); });
  ConnectGuarded(all, &QPushButton::clicked, this, [this] {
    values_.Columns.CheckAll(true);
    ShowColumns(chlbFields->currentRow());
  });
  ConnectGuarded(none, &QPushButton::clicked, this, [this] {
    values_.Columns.CheckAll(false);
    ShowColumns(chlbFields->currentRow());
  });
  ConnectGuarded(chlbFields, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
    if (filling_) return;
    const int index = chlbFields->row(item);
    if (index < 0 || index >= values_.Columns.Count()) return;
    values_.Columns.SetChecked(index, item->checkState() == Qt::Checked);
    ShowColumns(index);  // the selection stays at the same number
  });
  const auto selected = [this](bool text) -> TColor& {
    const int row = chlbFields->currentRow();
    if (row < 0 || row >= values_.Columns.Count()) return noSelection_;
    return text ? values_.Columns.Item(row).TextColor : values_.Columns.Item(row).EvenBG;
  };
  ColourButton(form, std::string("Фон четных строк"_w), [selected]() -> TColor& { return selected(false); });
  ColourButton(form, std::string("Текст"_w), [selected]() -> TColor& { return selected(true); });
  auto* align = new QComboBox(form->parentWidget());
  align->addItems({Ui("По левому краю"_w), Ui("По центру"_w), Ui("По правому краю"_w)});
  form->addRow(align);
  syncs_.push_back([this, align] {
    const int row = chlbFields->currentRow();
    if (row >= 0 && row < values_.Columns.Count()) align->setCurrentIndex(values_.Columns.Item(row).TextAlign);
  });
  connect(align, &QComboBox::currentIndexChanged, this, [this](int index) {
    const int row = chlbFields->currentRow();
    if (!filling_ && index >= 0 && row >= 0 && row < values_.Columns.Count()) values_.Columns.Item(row).TextAlign = index;
  });
  connect(chlbFields, &QListWidget::currentRowChanged, this, [this] {
    if (!filling_) Sync();
  });
  Spin(form, std::string("Фон нечетных строк, %"_w), values_.Main.OddBGPercent, -100, 100, 5);
  Check(form, std::string("Показывать число изображений"_w), values_.Main.IsDisplayImageCount);
  Check(form, std::string("Показывать сериал вместе с названием"_w), values_.Main.IsDisplaySerialWithName);
  Check(form, std::string("Выделять недоступные записи"_w), values_.Main.IsHighlightNotAvailableRecords);
  Check(form, std::string("Рейтинг числом"_w), values_.Main.IsTableDisplayRatingAsNumber);
  Check(form, std::string("Выделять записи с общего диска"_w), values_.Main.IsHighlightRecsFromCommonDisc);
  Check(form, std::string("Градиент выделенной строки"_w), values_.Main.IsGradientSelectedRow);
  syncs_.push_back([this] { ShowColumns(std::max(0, chlbFields->currentRow())); });
}

void TfmOptions::ShowColumns(int select) {
  const bool wasFilling = filling_;
  filling_ = true;
  chlbFields->clear();
  for (int i = 0; i < values_.Columns.Count(); ++i) {
    auto* item = new QListWidgetItem(Ui(values_.Columns.Item(i).Caption), chlbFields);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(values_.Columns.IsChecked(i) ? Qt::Checked : Qt::Unchecked);
  }
  if (select >= 0 && select < chlbFields->count()) chlbFields->setCurrentRow(select);
  filling_ = wasFilling;
}

// A colour button: shows the colour and lets the user pick another.
QPushButton* TfmOptions::ColourButton(QFormLayout* form, const std::string& caption,
                                      std::function<TColor&()> colour) {
  auto* button = new QPushButton(form->parentWidget());
  button->setFixedWidth(80);
  form->addRow(Ui(caption), button);
  const auto show = [button, colour] {
    button->setStyleSheet(QStringLiteral("background-color: %1").arg(ColorToQColor(colour()).name()));
  };
  syncs_.push_back(show);
  ConnectGuarded(button, &QPushButton::clicked, this, [this, colour, show] {
    const QColor chosen = QColorDialog::getColor(ColorToQColor(colour()), this);
    if (!chosen.isValid()) return;
    colour() = QColorToColor(chosen);
    show();
  });
  return button;
}

void TfmOptions::BuildMinicardPage(QFormLayout* form) {
  auto* fields = new QListWidget(form->parentWidget());
  for (const auto& [name, colour] : values_.MinicardColors) {
    std::string caption = name;
    if (const auto& db = MainDataBase(); db && db->FieldExists(name)) caption = db->FieldInfoByName(name).GetCaption();
    fields->addItem(Ui(caption));
  }
  form->addRow(fields);
  const auto selected = [this, fields]() -> TColor& {
    const int row = fields->currentRow();
    if (row < 0 || row >= static_cast<int>(values_.MinicardColors.size())) return noSelection_;
    return values_.MinicardColors[static_cast<std::size_t>(row)].second;
  };
  ColourButton(form, std::string("Цвет поля"_w), selected);
  connect(fields, &QListWidget::currentRowChanged, this, [this] { Sync(); });
  auto* resetOne = new QPushButton(Ui("Цвет поля по умолчанию"_w), form->parentWidget());
  auto* resetAll = new QPushButton(Ui("Все цвета по умолчанию"_w), form->parentWidget());
  form->addRow(resetOne, resetAll);
  ConnectGuarded(resetOne, &QPushButton::clicked, this, [this, fields] {
    const int row = fields->currentRow();
    if (row < 0 || row >= static_cast<int>(values_.MinicardColors.size())) return;
    OptionsRules::ResetMinicardColor(values_, values_.MinicardColors[static_cast<std::size_t>(row)].first);
    Sync();
  });
  ConnectGuarded(resetAll, &QPushButton::clicked, this, [this, fields] {
    if (fields->currentRow() < 0) return;
    OptionsRules::ResetAllMinicardColors(values_);
    Sync();
  });
  ColourButton(form, std::string("Цвет панели 1"_w), [this]() -> TColor& { return values_.MinicardBottom1; });
  ColourButton(form, std::string("Цвет панели 2"_w), [this]() -> TColor& { return values_.MinicardBottom2; });
  auto* resetBottom = new QPushButton(Ui("Восстановить цвета по умолчанию"_w), form->parentWidget());
  form->addRow(resetBottom);
  ConnectGuarded(resetBottom, &QPushButton::clicked, this, [this] {
    OptionsRules::ResetMinicardBottomColors(values_);
    Sync();
  });
  if (fields->count() > 0) fields->setCurrentRow(0);
}

void TfmOptions::BuildThemesPage(QFormLayout* form) {
  QCheckBox* use = Check(form, std::string("Использовать темы карты фильма"_w), values_.FilmCard.IsUseFilmCardThemes);
  lbFilmCardThemes = new QListWidget(form->parentWidget());
  Depend(use, {lbFilmCardThemes}, true);
  for (const std::string& theme : values_.Themes) lbFilmCardThemes->addItem(Ui(theme));
  form->addRow(lbFilmCardThemes);
  imgFilmCard = new QLabel(form->parentWidget());
  imgFilmCard->setFixedSize(240, 180);
  imgFilmCard->setScaledContents(true);
  form->addRow(imgFilmCard);
  Depend(use, {imgFilmCard}, true);
  syncs_.push_back([this] { lbFilmCardThemes->setCurrentRow(values_.ThemeIndex); });
  connect(lbFilmCardThemes, &QListWidget::currentRowChanged, this, [this](int row) {
    if (row < 0 || row >= static_cast<int>(values_.Themes.size())) return;
    values_.ThemeIndex = row;
    // A missing or unreadable preview leaves the picture empty.
    imgFilmCard->clear();
    const QImage preview(codepage::PathToQString(GetThemePreviewPath(values_.Themes[static_cast<std::size_t>(row)])));
    if (!preview.isNull()) imgFilmCard->setPixmap(QPixmap::fromImage(preview));
  });
}

void TfmOptions::BuildSkinsPage(QFormLayout* form) {
  QCheckBox* use = Check(form, std::string("Использовать шкурки панели инструментов"_w), values_.Main.IsUseSkinsMainToolbar);
  cbMainToolBarTheme = new QComboBox(form->parentWidget());
  Depend(use, {cbMainToolBarTheme}, true);
  for (const std::string& skin : values_.Skins) {
    const TSkinCaption caption = SkinCaption(skin);
    cbMainToolBarTheme->addItem(Ui(caption.Name + caption.Note));
  }
  form->addRow(cbMainToolBarTheme);
  syncs_.push_back([this] { cbMainToolBarTheme->setCurrentIndex(values_.SkinIndex); });
  connect(cbMainToolBarTheme, &QComboBox::currentIndexChanged, this, [this](int i) {
    if (i >= 0) values_.SkinIndex = i;
  });
}

void TfmOptions::BuildPluginsPage(QFormLayout* form) {
  chlbPlugins = new QListWidget(form->parentWidget());
  form->addRow(chlbPlugins);
  auto* row = new QHBoxLayout;
  auto* up = new QPushButton(Ui("Вверх"_w), form->parentWidget());
  auto* down = new QPushButton(Ui("Вниз"_w), form->parentWidget());
  auto* options = new QPushButton(Ui("Параметры"_w), form->parentWidget());
  for (QPushButton* b : {up, down, options}) row->addWidget(b);
  form->addRow(row);
  // Order, ticks and options act on the plug-in manager at once.
  const auto move = [this](int step) {
    TWebPluginManager* manager = dmWeb ? dmWeb->PluginManager.get() : nullptr;
    const int from = chlbPlugins->currentRow();
    const int to = from + step;
    if (!manager || from < 0 || to < 0 || to >= manager->Count()) return;
    manager->Exchange(from, to);
    ShowPlugins(to);
  };
  ConnectGuarded(up, &QPushButton::clicked, this, [move] { move(-1); });
  ConnectGuarded(down, &QPushButton::clicked, this, [move] { move(1); });
  ConnectGuarded(options, &QPushButton::clicked, this, [this] {
    TWebPluginManager* manager = dmWeb ? dmWeb->PluginManager.get() : nullptr;
    const int index = chlbPlugins->currentRow();
    if (manager && index >= 0 && index < manager->Count()) manager->GetElem(index).Plugin().ShowOptionsWindow();
  });
  ConnectGuarded(chlbPlugins, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
    TWebPluginManager* manager = dmWeb ? dmWeb->PluginManager.get() : nullptr;
    const int index = chlbPlugins->row(item);
    if (filling_ || !manager || index < 0 || index >= manager->Count()) return;
    manager->GetElem(index).SetChecked(item->checkState() == Qt::Checked);
  });
  ConnectGuarded(chlbPlugins, &QListWidget::currentRowChanged, this, [this, options](int index) {
    TWebPluginManager* manager = dmWeb ? dmWeb->PluginManager.get() : nullptr;
    options->setEnabled(manager && index >= 0 && index < manager->Count() &&
                        manager->GetElem(index).Plugin().HasOptionsWindow());
  });
  ShowPlugins(0);
}

void TfmOptions::ShowPlugins(int select) {
  const bool wasFilling = filling_;
  filling_ = true;
  chlbPlugins->clear();
  if (TWebPluginManager* manager = dmWeb ? dmWeb->PluginManager.get() : nullptr) {
    for (int i = 0; i < manager->Count(); ++i) {
      const TPlugin& plugin = manager->GetElem(i).Plugin();
      const OptionsRules::TPluginLines lines = OptionsRules::PluginLines(
          [&plugin](int index) { return plugin.GetInfo(static_cast<std::uint8_t>(index)); }, plugin.HasCertificate());
      auto* item = new QListWidgetItem(
          Ui(lines.Title + "    " + lines.Trust + "\n" + lines.Site + "\n" + lines.Description), chlbPlugins);
      item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
      item->setCheckState(manager->GetElem(i).GetChecked() ? Qt::Checked : Qt::Unchecked);
    }
  }
  filling_ = wasFilling;
  if (select >= 0 && select < chlbPlugins->count()) chlbPlugins->setCurrentRow(select);
}

void TfmOptions::BuildFieldsPage(QFormLayout* form) {
  lbDBFields = new QListWidget(form->parentWidget());
  form->addRow(lbDBFields);
  lblFieldCaption = new QLabel(form->parentWidget());
  edFieldSeparator = new QLineEdit(form->parentWidget());
  edFieldSeparator->setReadOnly(true);
  auto* rename = new QPushButton(Ui("Изменить"_w), form->parentWidget());
  auto* separator = new QPushButton(Ui("Изменить на..."_w), form->parentWidget());
  auto* flags = new QPushButton(Ui("Обновить индикаторы наличия описания у всех записей"_w), form->parentWidget());
  form->addRow(lblFieldCaption, rename);
  form->addRow(edFieldSeparator, separator);
  form->addRow(flags);
  ConnectGuarded(rename, &QPushButton::clicked, this, [this] { btnSetFieldTextClick(); });
  ConnectGuarded(separator, &QPushButton::clicked, this, [this] { btnSetFieldSeparatorClick(); });
  ConnectGuarded(flags, &QPushButton::clicked, this, [this] { btnRefreshIsDescrForAllRecordsClick(); });
  ConnectGuarded(lbDBFields, &QListWidget::currentRowChanged, this, [this, rename, separator](int) {
    const QListWidgetItem* item = lbDBFields->currentItem();
    const std::string field = item ? codepage::FromQString(item->data(Qt::UserRole).toString()) : std::string();
    const auto& names = OptionsRules::RenamableFields();
    const bool renamable = std::find(names.begin(), names.end(), field) != names.end();
    const bool hasSeparator = !field.empty() && Settings->RecordWindow.Separators.HasField(field);
    rename->setEnabled(renamable && MainDataBase());
    separator->setEnabled(hasSeparator);
    edFieldSeparator->setText(hasSeparator ? codepage::ToQString(Settings->RecordWindow.Separators.GetSeparator(field)) : QString());
    lblFieldCaption->setText(item ? item->text() : QString());
  });
  ShowDbFields();
}

void TfmOptions::ShowDbFields() {
  const int row = std::max(0, lbDBFields->currentRow());
  lbDBFields->clear();
  const auto& db = MainDataBase();
  if (!db) return;
  const auto& names = OptionsRules::RenamableFields();
  for (int i = 0; i < db->FieldCount(); ++i) {
    const TdbFieldInfo& info = db->Field(i);
    const bool renamable = std::find(names.begin(), names.end(), info.GetName()) != names.end();
    const bool hasSeparator = Settings->RecordWindow.Separators.HasField(info.GetName());
    if (!info.GetVisible() || (!renamable && !hasSeparator)) continue;
    const std::string marks = std::string(renamable ? "[R]" : "   ") + (hasSeparator ? "[S] " : "    ");
    auto* item = new QListWidgetItem(Ui(marks + info.GetCaption()), lbDBFields);
    item->setData(Qt::UserRole, codepage::ToQString(info.GetName()));
  }
  lbDBFields->setCurrentRow(std::min(row, lbDBFields->count() - 1));
}

bool TfmOptions::SelectDbField(const std::string& name) {
  for (int i = 0; i < lbDBFields->count(); ++i) {
    if (codepage::FromQString(lbDBFields->item(i)->data(Qt::UserRole).toString()) == name) {
      lbDBFields->setCurrentRow(i);
      return true;
    }
  }
  return false;
}

void TfmOptions::btnSetFieldTextClick() {
  const QListWidgetItem* item = lbDBFields->currentItem();
  const auto& db = MainDataBase();
  if (!item || !db) return;
  const std::string field = codepage::FromQString(item->data(Qt::UserRole).toString());
  std::string entry = db->FieldInfoByName(field).GetCaption();
  if (!Services().InputQuery(std::string("Название поля"_w), std::string("Введите новое название поля"_w), entry))
    return;
  const std::string caption = OptionsRules::CheckFieldCaption(field, entry);
  db->Field(db->FieldIndex(field)).SetCaption(caption);
  DataBaseModified() = true;
  if (const int option = values_.Columns.IndexOf(field); option >= 0) values_.Columns.SetCaption(option, caption);
  ShowColumns(chlbFields->currentRow());
  ShowDbFields();
}

void TfmOptions::btnSetFieldSeparatorClick() {
  const QListWidgetItem* item = lbDBFields->currentItem();
  if (!item) return;
  const std::string field = codepage::FromQString(item->data(Qt::UserRole).toString());
  const std::string old = Settings->RecordWindow.Separators.GetSeparator(field);
  std::string entry = old;
  const std::string prompt = std::string("Введите новое значение разделителя для поля "_w) + "\"" +
                             (MainDataBase() ? MainDataBase()->FieldInfoByName(field).GetCaption() : field) + "\"";
  if (!Services().InputQuery(std::string("Разделитель"_w), prompt, entry)) return;
  const std::string separator = OptionsRules::CheckSeparator(entry);
  if (separator == old) return;
  const auto& db = MainDataBase();
  int answer = IDNO;
  if (db && db->FieldExists(field)) {
    answer = Services().MessageBox(std::string("Обновление разделителя"_w),
                                   std::string("Желаете обновить разделитель для всех записей выбранного поля базы?"_w),
                                   MB_YESNOCANCEL);
    if (answer == IDCANCEL) return;
    if (answer == IDYES) {
      if (const int cut = OptionsRules::CountCutBySeparatorChange(*db, field, old, separator); cut > 0) {
        const std::string warning = std::string("Значения не поместятся в поле и будут обрезаны в записях: "_w) +
                                    std::to_string(cut) + std::string(". Продолжить?"_w);
        if (Services().MessageBox(std::string("Обновление разделителя"_w), warning, MB_YESNOCANCEL) != IDYES) return;
      }
      db->ReplaceText(field, old, separator);
      DataBaseModified() = true;
    }
  }
  Settings->RecordWindow.Separators.SetSeparator(field, separator);
  values_.RecordWindow.Separators = Settings->RecordWindow.Separators;
  ShowDbFields();
}

void TfmOptions::BitBtn4Click() {
  const auto& db = MainDataBase();
  if (!db || thumbnailJob_) return;
  std::vector<int> keys;
  for (int key = 0; key < db->SlotCount(); ++key)
    if (!db->IsDeleted(key)) keys.push_back(key);
  const std::filesystem::path dir = db->GetFileDir();
  // The sizes typed on the page, not yet applied.
  const int width = values_.Image.ThumbnailWidth, height = values_.Image.ThumbnailHeight;
  auto counts = std::make_shared<std::vector<OptionsRules::TImageCount>>();
  TSDataBase* base = db.get();
  thumbnailJob_ = std::make_unique<TJob>(
      [dir, keys, width, height, counts](TJobContext& ctx) {
        *counts = OptionsRules::RebuildAllThumbnails(
            dir, keys, width, height, [&ctx](int done, int total) { ctx.Progress(0, done, total); },
            [&ctx] { return ctx.Cancelled(); });
      },
      [base, counts] {
        // The catalogue may have been closed meanwhile; only the one the job started on gets the counts.
        if (MainDataBase().get() != base) return;
        OptionsRules::StoreImageCounts(*base, *counts);
        DataBaseModified() = true;  // the image counts were written
      });
  lblUpdateThumbnails->setVisible(true);
  lblUpdateThumbnails->setStyleSheet(QString());
  lblUpdateThumbnails->setText(Ui("Обновление: 0 / "_w) + QString::number(keys.size()));
  connect(thumbnailJob_.get(), &TJob::ProgressChanged, this, [this](const TJobProgress& progress) {
    lblUpdateThumbnails->setText(Ui("Обновление: "_w) + QString::number(progress.wParam) + " / " +
                                 QString::number(progress.lParam));
  });
  ConnectGuarded(thumbnailJob_.get(), &TJob::Finished, this, [this](const std::string& error) {
    setEnabled(true);
    thumbnailJob_.release()->deleteLater();
    if (!error.empty()) {
      lblUpdateThumbnails->setText(Ui(error));
      return;
    }
    lblUpdateThumbnails->setStyleSheet("color: #008000");
    lblUpdateThumbnails->setText(Ui("Обновлено!"_w));
    if (OnThumbnailsDone) OnThumbnailsDone();
  });
  // Nothing in the window can be used until the job ends.
  setEnabled(false);
  thumbnailJob_->Start();
}

void TfmOptions::btnRefreshIsDescrForAllRecordsClick() {
  const auto& db = MainDataBase();
  if (!db || db->RecordCount() == 0) return;
  TSDataBase& base = *db;
  OptionsRules::RefreshDescriptionFlags(base, [&base](int key) { return GetDescriptionOf(base, key); });
  DataBaseModified() = true;
}

bool TfmOptions::btnApplyClick() {
  if (const std::string refused = OptionsRules::ValidateInput(values_); !refused.empty()) {
    Services().ShowMessage(refused);
    return false;
  }
  OptionsRules::ApplyAndRefresh(values_, *Settings, refresh_);
  Sync();
  return true;
}
