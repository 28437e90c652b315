/*
 * Builds the settings dialog: a navigation list on the left and a stack of scrolling form pages,
 * one per entry in kPages. All editing happens on a working copy, values_, which
 * OptionsRules::Load fills from Settings before any page is built. Each control helper binds a
 * widget to a field of values_ by reference: it pushes a closure into syncs_ that writes the field
 * into the widget, and connects the widget's change signal so the widget writes back into the
 * field. Sync runs every closure with filling_ set, and handlers that check filling_ ignore the
 * echoes. Apply validates values_ and passes it to OptionsRules::ApplyAndRefresh. Field captions,
 * separators, plug-in order and ticks, the thumbnail rebuild and the description flags act on the
 * catalogue, the settings or the plug-in manager at once, without waiting for apply.
 */
#include "fmOptionsU.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QStyle>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "CatalogueEditsU.h"
#include "CodePageQtU.h"
#include "CodePageU.h"
#include "CodePageValidatorU.h"
#include "ColorTextU.h"
#include "CommonU.h"
#include "ErrorsU.h"
#include "JobU.h"
#include "OptionsListsU.h"
#include "OpenCatalogueU.h"
#include "RecordFolderU.h"
#include "SDataBaseU.h"
#include "SDataSetU.h"
#include "ServicesU.h"
#include "SettingsU.h"
#include "SlotGuardU.h"
#include "PluginManagerU.h"
#include "PluginWebU.h"
#include "dmWebU.h"

namespace {

// Page captions in navigation order. BuildPages creates one form per entry and addresses the forms
// by these indices, so inserting a page shifts every forms[i] after it and also the indented pages
// 2 and 3.
const std::string_view kPages[] = {"Основное"_w, "Таблица"_w, "Стандартная таблица"_w, "Таблица миникарт"_w,
                                   "Карта фильма"_w, "Интернет и прокси"_w, "Изображения"_w,
                                   "Окно редактирования"_w, "Веб-поиск"_w, "Дерево категорий"_w, "База"_w,
                                   "Шкурки"_w, "Ссылки"_w};

// The pages' icons, in page order.
const QStyle::StandardPixmap kPageIcons[] = {
    QStyle::SP_ComputerIcon,        QStyle::SP_FileDialogDetailedView, QStyle::SP_FileDialogListView,
    QStyle::SP_FileDialogContentsView, QStyle::SP_FileIcon,            QStyle::SP_DriveNetIcon,
    QStyle::SP_DirIcon,             QStyle::SP_FileDialogInfoView,     QStyle::SP_BrowserReload,
    QStyle::SP_DirOpenIcon,         QStyle::SP_DriveHDIcon,            QStyle::SP_DesktopIcon,
    QStyle::SP_ArrowRight};
// AddPage picks an icon by the new item's row, so every page needs an icon. An extra page without
// one would index past kPageIcons; this check stops that at compile time.
static_assert(std::size(kPageIcons) == std::size(kPages));

// Converts program text to a QString through the code page, as every caption in the dialog does.
QString Ui(std::string_view text) { return codepage::ToQString(text); }

// A link of the window: the text underlined in blue, opened on a click.
QLabel* LinkLabel(QWidget* parent, std::string_view text, std::string_view url) {
  // The caption is HTML-escaped so characters such as < or & stay literal text. The href is only
  // there to make the text a link. The real address never enters the markup, because the click is
  // handled by the connection below.
  auto* label = new QLabel(QStringLiteral("<a href=\"#\">%1</a>").arg(Ui(text).toHtmlEscaped()), parent);
  // The address is copied into the lambda as a std::string because the string_view passed in need
  // not outlive this call, while the connection lives as long as the label.
  QObject::connect(label, &QLabel::linkActivated, label, [address = std::string(url)] { ShellOpen(address); });
  return label;
}

}  // namespace

// Construction runs in this order: gather column captions, load values_, lay out the window, build
// the pages and register their syncs, widen if needed, restore the last page, then do the first
// Sync. Each later step depends on the earlier ones.
TfmOptions::TfmOptions(QWidget* owner, TOptionsMainWindow& refresh) : QDialog(owner), refresh_(refresh) {
  setWindowTitle(Ui("Настройки"_w));
  resize(777, 567);
  // The view's columns and the catalogue's fields for the column list.
  TColOpts::TFieldCaptions view, schema;
  // view lists the main data set's columns in view order as (name, caption) pairs. It stays empty
  // when no data set is open, and schema likewise when no catalogue is open.
  if (const auto& dataSet = MainDataSet())
    for (int i = 0; i < dataSet->FieldCount(); ++i)
      view.emplace_back(dataSet->Column(i).GetName(), dataSet->GetFieldCaption(i));
  // Only fields the catalogue marks visible are offered in schema.
  if (const auto& db = MainDataBase())
    for (int i = 0; i < db->FieldCount(); ++i)
      if (db->Field(i).GetVisible()) schema.emplace_back(db->Field(i).GetName(), db->Field(i).GetCaption());
  // The skin list starts with an empty entry ahead of the names from ListSkins. A skin index
  // therefore counts that entry too: the first listed skin has index 1.
  std::vector<std::string> skins{""};
  for (std::string& name : refresh.ListSkins()) skins.push_back(std::move(name));
  // values_ is the single working copy the whole dialog edits. Closures keep references into its
  // members, so it is assigned once, before any page binds to it.
  values_ = OptionsRules::Load(*Settings, view, schema, OptionsRules::ListThemes(GetFilmCardsFolder()),
                               std::move(skins));

  auto* column = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  lbNavigation = new QListWidget(this);
  // This width also enters the widening formula further down.
  lbNavigation->setFixedWidth(199);
  lbNavigation->setItemDelegate(new TPageListDelegate(lbNavigation));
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
  // OK closes only when the apply succeeded. A validation refusal leaves the window open with the
  // user's edits intact.
  ConnectGuarded(btnApplyAndClose, &QPushButton::clicked, this, [this] {
    if (btnApplyClick()) accept();
  });
  // Closing does not apply values_. Changes made earlier by Apply, or by the immediate actions on
  // the pages, remain.
  connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);

  // The pages must exist before the width scan below and before Sync, because both walk what
  // BuildPages creates.
  BuildPages();
  // Pages scroll down, never sideways: the window widens where a font makes a page wider than it.
  int widest = 0;
  // Each stack page is a QScrollArea from AddPage, and the minimum size hint of its inner page is
  // the width the page needs.
  for (int i = 0; i < pc->count(); ++i)
    if (auto* scroll = qobject_cast<QScrollArea*>(pc->widget(i)))
      widest = std::max(widest, scroll->widget()->minimumSizeHint().width());
  // The room for a page is the window width less the navigation list's 199 and 40 more: 777 - 199
  // - 40 = 538. For example, a widest hint of 560 and a scroll bar extent of 16 give extra = 560 +
  // 16 - 538 = 38, and the window opens 815 wide.
  const int extra = widest + style()->pixelMetric(QStyle::PM_ScrollBarExtent) - (777 - 199 - 40);
  if (extra > 0) resize(777 + extra, 567);
  // The list emits -1 when it has no current row. The handler ignores that so the stack index
  // stays valid.
  ConnectGuarded(lbNavigation, &QListWidget::currentRowChanged, this, [this](int page) {
    if (page < 0) return;
    pc->setCurrentIndex(page);
    Settings->OptionsPageIndex = page;  // for the rest of the run
  });
  const int page = Settings->OptionsPageIndex;
  // A stored index outside the current page count falls back to the first page. Setting the row
  // fires the handler above, which shows the page and stores the index.
  lbNavigation->setCurrentRow(page >= 0 && page < lbNavigation->count() ? page : 0);
  // The first Sync fills every control from values_. Until it runs, controls show their
  // construction defaults.
  Sync();
}

TfmOptions::~TfmOptions() = default;

// The dialog lives on the stack for the duration of exec. The window and its working copy are
// destroyed when the user closes it.
void TfmOptions::Execute(QWidget* owner, TOptionsMainWindow& refresh) {
  TfmOptions window(owner, refresh);
  window.exec();
}

// The navigation item is created first, so count() - 1 is this page's index into kPageIcons. The
// returned page's layout is the QFormLayout created here, which BuildPages recovers with a cast.
QWidget* TfmOptions::AddPage(const std::string& caption, bool indented) {
  auto* item = new QListWidgetItem(Ui(caption), lbNavigation);
  // The indentation flag travels on the item under kIndentedRole, next to the navigation list's
  // delegate set in the constructor.
  item->setData(kIndentedRole, indented);
  item->setIcon(style()->standardIcon(kPageIcons[lbNavigation->count() - 1]));
  // A page taller than the window scrolls.
  auto* scroll = new QScrollArea(pc);
  // With a resizable widget the page tracks the viewport width. Together with the horizontal bar
  // turned off, content wider than the viewport is handled by widening the window, not by side
  // scrolling.
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* page = new QWidget(scroll);
  scroll->setWidget(page);
  pc->addWidget(scroll);
  // Constructing the layout with page as its parent installs it as page's layout, which is what
  // callers read back through page->layout().
  new QFormLayout(page);
  return page;
}

// Adds a check box bound to value by reference. The referenced bool must outlive the dialog's
// widgets, which holds for members of values_. The toggled handler does not check filling_: when
// Sync sets the box, the handler only writes back the same value.
QCheckBox* TfmOptions::Check(QFormLayout* form, const std::string& caption, bool& value) {
  auto* box = new QCheckBox(Ui(caption), form->parentWidget());
  form->addRow(box);
  syncs_.push_back([box, &value] { box->setChecked(value); });
  connect(box, &QCheckBox::toggled, this, [&value](bool on) { value = on; });
  return box;
}

// Adds a labelled row whose editing and binding come from BareEdit.
QLineEdit* TfmOptions::Edit(QFormLayout* form, const std::string& caption, std::string& value, int maxLength) {
  QLineEdit* edit = BareEdit(form->parentWidget(), value, maxLength);
  form->addRow(Ui(caption), edit);
  return edit;
}

// Binds a line edit to a std::string. Every keystroke converts the whole text back with
// codepage::FromQString, so value always matches the edit's current text.
QLineEdit* TfmOptions::BareEdit(QWidget* parent, std::string& value, int maxLength) {
  auto* edit = new QLineEdit(parent);
  SetCodePageValidator(edit, maxLength);
  // Setting the text during Sync emits textChanged. The handler then converts the text straight
  // back into value.
  syncs_.push_back([edit, &value] { edit->setText(codepage::ToQString(value)); });
  connect(edit, &QLineEdit::textChanged, this, [&value](const QString& text) { value = codepage::FromQString(text); });
  return edit;
}

// An editable combo whose list holds suggestions only. The bound value follows the edit text, not
// the chosen index. Because of NoInsert, pressing Enter does not add the typed text to the list.
QComboBox* TfmOptions::EditCombo(QFormLayout* form, const std::string& caption, std::string& value,
                                  const std::vector<std::string>& offered) {
  auto* combo = new QComboBox(form->parentWidget());
  combo->setEditable(true);
  // Long addresses must not widen the window.
  combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  combo->setMinimumContentsLength(20);
  combo->setInsertPolicy(QComboBox::NoInsert);
  for (const std::string& text : offered) combo->addItem(Ui(text));
  // The limit here is fixed at 1024, unlike Edit, where callers pass the length.
  SetCodePageValidator(combo, 1024);
  form->addRow(Ui(caption), combo);
  // setEditText changes only the edit field, so a stored value that matches none of the
  // suggestions still shows as is.
  syncs_.push_back([combo, &value] { combo->setEditText(codepage::ToQString(value)); });
  connect(combo, &QComboBox::editTextChanged, this, [&value](const QString& text) { value = codepage::FromQString(text); });
  return combo;
}

// Binds a spin box to an int within [low, high]. setValue clamps, and the clamp emits
// valueChanged, which writes the clamped number back. For example, a stored cover ratio of 60 with
// range 10–50 becomes 50 in values_ at the first Sync.
QSpinBox* TfmOptions::Spin(QFormLayout* form, const std::string& caption, int& value, int low, int high, int step) {
  auto* spin = new QSpinBox(form->parentWidget());
  // The range is set before any sync runs, so the first setValue is already clamped to it.
  spin->setRange(low, high);
  spin->setSingleStep(step);
  form->addRow(Ui(caption), spin);
  syncs_.push_back([spin, &value] { spin->setValue(value); });
  connect(spin, &QSpinBox::valueChanged, this, [&value](int v) { value = v; });
  return spin;
}

// Hides or shows a field together with its label in the parent's form. A widget without a parent,
// or whose parent has no form layout, only hides itself.
void TfmOptions::SetRowVisible(QWidget* field, bool visible) {
  field->setVisible(visible);
  if (auto* form = qobject_cast<QFormLayout*>(field->parentWidget() ? field->parentWidget()->layout() : nullptr))
    if (QWidget* label = form->labelForField(field)) label->setVisible(visible);
}

// Makes dependents follow a check box. With visibility set, their rows are shown or hidden.
// Otherwise they and their form labels are enabled or disabled.
void TfmOptions::Depend(QCheckBox* master, std::vector<QWidget*> dependents, bool visibility) {
  const auto follow = [this, master, dependents, visibility] {
    for (QWidget* dependent : dependents) {
      if (visibility) {
        SetRowVisible(dependent, master->isChecked());
      } else {
        dependent->setEnabled(master->isChecked());
        // Dependents are taken from form pages, so they have a parent widget whose layout is read
        // here.
        if (auto* form = qobject_cast<QFormLayout*>(dependent->parentWidget()->layout()))
          if (QWidget* label = form->labelForField(dependent)) label->setEnabled(master->isChecked());
      }
    }
  };
  // Check connected the master's own toggled handler earlier, so values_ is already updated when
  // the dependents follow.
  connect(master, &QCheckBox::toggled, this, follow);
  // The follow step is also registered as a sync, so dependents reflect the stored state after
  // every Sync, not only after a click.
  syncs_.push_back(follow);
}

// Runs every registered closure in registration order. filling_ lets handlers tell these
// programmatic changes from the user's.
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
  // All bindings on the fixed pages refer to values_ through this alias.
  TOptionsValues& v = values_;
  // Основное
  {
    // The buttons sit beside the path.
    // A path, not text: it shows and keeps the real name, whatever the code page holds.
    auto* path = new QLineEdit(forms[0]->parentWidget());
    syncs_.push_back([path, &v] { path->setText(codepage::StoredPathToQString(v.DefaultDBPath)); });
    connect(path, &QLineEdit::textChanged, this,
            [&v](const QString& text) { v.DefaultDBPath = codepage::StoredPathFromQString(text); });
    auto* browse = new QPushButton(QStringLiteral("..."), forms[0]->parentWidget());
    auto* current = new QPushButton(Ui("Текущая база"_w), forms[0]->parentWidget());
    path->setObjectName("edDefaultDBPath");
    browse->setObjectName("btnBrowseDefaultDB");
    current->setObjectName("btnCurrentDB");
    browse->setFixedWidth(30);
    auto* row = new QHBoxLayout;
    row->addWidget(path, 1);
    row->addWidget(browse);
    row->addWidget(current);
    forms[0]->addRow(Ui("База по умолчанию"_w), row);
    // The box is kept so the current-database button can tick it.
    QCheckBox* load = Check(forms[0], std::string("Загружать базу по умолчанию"_w), v.IsLoadDefaultDB);
    // The dialog starts from the typed path. Cancelling leaves the path as it was. Setting the
    // text fires textChanged, which stores the chosen path in DefaultDBPath.
    ConnectGuarded(browse, &QPushButton::clicked, this, [path] {
      std::filesystem::path chosen = codepage::PathFromQString(path->text());
      if (Services().OpenFileDialog(std::string("База по умолчанию"_w), std::string("База Kadrolix (*.kxb)|*.kxb"_w),
                                    chosen))
        path->setText(codepage::PathToQString(chosen));
    });
    ConnectGuarded(current, &QPushButton::clicked, this, [path, load] {
      const auto& db = MainDataBase();
      // Does nothing when no catalogue is open or when the open one has no file name.
      if (!db || db->FileName.empty()) return;
      path->setText(codepage::PathToQString(db->FileName));
      load->setChecked(true);
    });
  }
  {
    // The caption is built once, from the interval loaded at construction. For example, an
    // interval of 7 puts 7 before the closing word. Sync does not rebuild it.
    const std::string caption =
        std::string("Напоминать о создании резервной копии базы при выходе из программы каждые "_w) +
        std::to_string(v.Backup.DaysInterval) + std::string(" дней"_w);
    Check(forms[0], caption, v.Backup.IsRemindAboutBackupOnExit);
  }
  Check(forms[0], std::string("Проверять долги при загрузке"_w), v.Main.IsCheckDebtsOnLoad);
  auto* esc = new QComboBox(forms[0]->parentWidget());
  esc->addItems({Ui("ничего не делать"_w), Ui("закрыть программу"_w), Ui("свернуть программу"_w)});
  forms[0]->addRow(Ui("По нажатию Esc"_w), esc);
  // A negative stored index leaves the combo on its current item, and the handler ignores the -1
  // the combo emits when it has no selection. The items' order is the order of the index values.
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
  // The range caps the cover at half the card; for example, a stored 5 becomes 10 at the first
  // Sync.
  Spin(forms[4], std::string("Ширина обложки, %"_w), v.FilmCard.CoverWidthRatio, 10, 50);
  Spin(forms[4], std::string("Изображений в строке"_w), v.FilmCard.ImagesPerRow, 1, 10);
  {
    QCheckBox* people = Check(forms[4], std::string("Превращать имена людей в ссылки"_w), v.FilmCard.IsTransformPeopleToUrls);
    QComboBox* search = EditCombo(forms[4], std::string("Адрес поиска человека"_w), v.FilmCard.PersonSearchString,
                                  OptionsRules::PersonSearchTemplates());
    // The search address stays visible but is disabled while the conversion of names to links is
    // off.
    Depend(people, {search}, false);
  }
  Check(forms[4], std::string("Показывать рейтинг текстом"_w), v.FilmCard.IsDisplayRatingAsText);
  Check(forms[4], std::string("Показывать значки категорий"_w), v.FilmCard.IsDisplayCategoryIcons);
  Check(forms[4], std::string("Создавать поисковые ссылки"_w), v.FilmCard.IsCreateSearchLinks);
  Check(forms[4], std::string("Миниатюры в карте фильма"_w), v.FilmCard.IsUseThumbnailsInFilmCard);
  {
    QCheckBox* limit = Check(forms[4], std::string("Ограничить число изображений"_w), v.FilmCard.IsLimitImageCount);
    // The count is editable only while the limit box is ticked.
    Depend(limit, {Spin(forms[4], std::string("Не больше"_w), v.FilmCard.LimitImageCount, 0, 50)}, false);
  }
  {
    // One highlighted phrase per line.
    memHighlight = new QPlainTextEdit(forms[4]->parentWidget());
    memHighlight->setMaximumHeight(80);
    forms[4]->addRow(Ui("Выделять в карте фильма"_w), memHighlight);
    // Joins the stored phrases with line breaks, for example {"a", "b"} gives "a\nb".
    syncs_.push_back([this] {
      std::string text;
      for (const std::string& line : values_.HighlightLines) text += (text.empty() ? "" : "\n") + line;
      memHighlight->setPlainText(Ui(text));
    });
    connect(memHighlight, &QPlainTextEdit::textChanged, this, [this] {
      // setPlainText during Sync also emits textChanged. The filling_ check keeps that echo from
      // being parsed back into HighlightLines.
      if (!filling_) values_.HighlightLines = OptionsRules::HighlightLinesOf(codepage::FromQString(memHighlight->toPlainText()));
    });
  }
  // The theme list goes on the same form as the film card options.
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
    // With visibility set, the four proxy rows disappear while the proxy is off.
    Depend(proxy, {server, port, user, password}, true);
  }
  Check(forms[5], std::string("Проверять обновления"_w), v.Update.IsAutoCheckUpdates);
  Check(forms[5], std::string("Показывать окно при наличии обновлений"_w), v.Update.IsDisplayUpdateWindowOnUpdates);
  Check(forms[5], std::string("Показывать RC-версии"_w), v.Update.IsDisplayRCVersions);
  Check(forms[5], std::string("Показывать бета-версии"_w), v.Update.IsDisplayBetaVersions);
  Check(forms[5], std::string("Показывать непроверенные плагины"_w), v.Update.IsDisplayNotCertifiedPlugins);
  // Изображения
  {
    // Radio buttons with the same parent are auto-exclusive. Only byWidth's toggled signal writes
    // IsResizeByWidth: checking byHeight unchecks byWidth, and that toggle writes false.
    QCheckBox* resize = Check(forms[6], std::string("Изменять размер изображений"_w), v.Image.IsResize);
    auto* byWidth = new QRadioButton(Ui("По ширине"_w), forms[6]->parentWidget());
    auto* byHeight = new QRadioButton(Ui("По высоте"_w), forms[6]->parentWidget());
    // The width button takes the form's label column and the height button the field column.
    forms[6]->addRow(byWidth, byHeight);
    // Exactly one button is checked, so after Sync one of the pair is always set.
    syncs_.push_back([byWidth, byHeight, &v] { (v.Image.IsResizeByWidth ? byWidth : byHeight)->setChecked(true); });
    connect(byWidth, &QRadioButton::toggled, this, [&v](bool on) { v.Image.IsResizeByWidth = on; });
    QLineEdit* newWidth = Edit(forms[6], std::string("Новая ширина"_w), v.NewWidthText, 11);
    QLineEdit* newHeight = Edit(forms[6], std::string("Новая высота"_w), v.NewHeightText, 11);
    // Only the edit of the chosen dimension shows, and only while resizing is on.
    const auto show = [this, resize, byWidth, byHeight, newWidth, newHeight] {
      const bool on = resize->isChecked();
      byWidth->setVisible(on);
      byHeight->setVisible(on);
      // For example, with resizing on and "by height" chosen, only the height row is shown.
      SetRowVisible(newWidth, on && byWidth->isChecked());
      SetRowVisible(newHeight, on && !byWidth->isChecked());
    };
    connect(resize, &QCheckBox::toggled, this, show);
    // QRadioButton inherits toggled from QAbstractButton, so this member pointer connects to the
    // radio's own signal.
    connect(byWidth, &QCheckBox::toggled, this, show);
    syncs_.push_back(show);
  }
  // The getter returns a reference, so the button reads and writes the colour inside values_
  // directly.
  ColourButton(forms[6], "cpImageViewerBackgroundColor", std::string("Фон окна просмотра изображений"_w),
               [this]() -> TColor& { return values_.ImageViewer.BackgroundColor; });
  Spin(forms[6], std::string("Ширина миниатюр"_w), v.Image.ThumbnailWidth, 64, 512);
  Spin(forms[6], std::string("Высота миниатюр"_w), v.Image.ThumbnailHeight, 64, 512);
  {
    // The status label stays hidden until a rebuild starts.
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
  {
    // The user fields under their catalogue captions: whose panels show, whose value lists are made.
    bool* const panels[] = {&v.RecordWindow.IsShowPanelUserField1, &v.RecordWindow.IsShowPanelUserField2,
                            &v.RecordWindow.IsShowPanelUserField3, &v.RecordWindow.IsShowPanelUserField4,
                            &v.RecordWindow.IsShowPanelUserField5, &v.RecordWindow.IsShowPanelUserField6};
    // Parallel arrays of pointers let the loop bind the panel and value-list boxes of user field i
    // + 1 to the matching members.
    bool* const lists[] = {&v.RecordWindow.IsGenerateValuesUserField1, &v.RecordWindow.IsGenerateValuesUserField2,
                           &v.RecordWindow.IsGenerateValuesUserField3, &v.RecordWindow.IsGenerateValuesUserField4,
                           &v.RecordWindow.IsGenerateValuesUserField5, &v.RecordWindow.IsGenerateValuesUserField6};
    for (int i = 0; i < 6; ++i) {
      // The boxes start with empty captions; the sync below gives them the catalogue's current
      // names.
      chbShowPanelUserField[i] = Check(forms[7], {}, *panels[i]);
      chbGenerateUserFieldValueList[i] = Check(forms[7], {}, *lists[i]);
    }
    // Recomputed on every Sync, so renaming a user field on the database page shows here at once.
    syncs_.push_back([this] {
      for (int i = 0; i < 6; ++i) {
        const std::string caption =
            OptionsRules::FieldCaptionOf(MainDataBase().get(), "UserField" + std::to_string(i + 1));
        chbShowPanelUserField[i]->setText(Ui(std::string("Показывать панель \""_w) + caption + "\""));
        chbGenerateUserFieldValueList[i]->setText(Ui(std::string("Составлять список значений \""_w) + caption + "\""));
      }
    });
  }
  Check(forms[7], std::string("Показывать панель должника"_w), v.RecordWindow.IsShowPanelDebtor);
  Check(forms[7], std::string("Учитывать регистр в списке выбора"_w), v.ExtSelection.IsCaseSencetiveExtSelectionList);
  // Веб-поиск
  Check(forms[8], std::string("Закрывать окно после применения"_w), v.WebSearch.IsCloseWindowOnApply);
  Check(forms[8], std::string("Запоминать плагин по умолчанию"_w), v.WebSearch.IsSaveDefaultPluginIndex);
  Check(forms[8], std::string("Сообщать о завершении загрузки изображений"_w),
        v.WebSearch.IsDisplayPopupWindowOnImagesDownloadComplete);
  BuildPluginsPage(forms[8]);
  forms[8]->addRow(LinkLabel(forms[8]->parentWidget(), "Новые плагины на сайте"_w, kPluginsPageUrl));
  // Дерево категорий
  QCheckBox* catFilter = Check(forms[9], std::string("Фильтровать по категории"_w), v.Main.IsUseCatFilter);
  Check(forms[9], std::string("Показывать число записей"_w), v.Main.IsShowCatRecCount);
  Check(forms[9], std::string("Показывать записи в дереве"_w), v.Main.IsDisplayRecordsInCatTree);
  // The nested-categories option can be changed only while filtering by category is on.
  Depend(catFilter, {Check(forms[9], std::string("Учитывать вложенные категории"_w), v.Main.IsCatFilterByChildElements)},
         false);
  // База
  Edit(forms[10], std::string("Носитель"_w), v.RecordWindow.DefMedium, 255);
  Edit(forms[10], std::string("Язык"_w), v.RecordWindow.DefLang, 255);
  {
    // Its label is the catalogue's caption of the group field, renamed on this page too.
    QLineEdit* edDefGroup = Edit(forms[10], OptionsRules::FieldCaptionOf(MainDataBase().get(), "Group"),
                                 v.RecordWindow.DefGroup, 255);
    // addRow with a string creates a QLabel for the field, which is why the lookup is cast back to
    // QLabel. The label is fetched once and renamed on each Sync.
    QWidget* label = forms[10]->labelForField(edDefGroup);
    syncs_.push_back([label] {
      if (auto* text = qobject_cast<QLabel*>(label))
        text->setText(Ui(OptionsRules::FieldCaptionOf(MainDataBase().get(), "Group")));
    });
  }
  Edit(forms[10], std::string("Качество"_w), v.RecordWindow.DefQuality, 255);
  BuildFieldsPage(forms[10]);
  // Шкурки
  BuildSkinsPage(forms[11]);
  forms[11]->addRow(LinkLabel(forms[11]->parentWidget(), "Новые темы на сайте"_w, kSkinsPageUrl));
  // Ссылки
  {
    // Radio buttons for the file link's position, above or below.
    auto* top = new QRadioButton(Ui("Вверху"_w), forms[12]->parentWidget());
    auto* bottom = new QRadioButton(Ui("Внизу"_w), forms[12]->parentWidget());
    auto* position = new QHBoxLayout;
    position->addWidget(top);
    position->addWidget(bottom);
    position->addStretch();
    forms[12]->addRow(Ui("Положение ссылки на файл"_w), position);
    // Only 1 means the bottom; any other stored value shows the top button checked.
    syncs_.push_back([top, bottom, &v] { (v.RecordWindow.FileUrlPosition == 1 ? bottom : top)->setChecked(true); });
    // Only the bottom button writes: its toggle gives 1 when checked and 0 when the top one takes
    // over.
    connect(bottom, &QRadioButton::toggled, this, [&v](bool on) { v.RecordWindow.FileUrlPosition = on ? 1 : 0; });
  }
  EditCombo(forms[12], std::string("Текст ссылки"_w), v.RecordWindow.FileUrlText, OptionsRules::FileUrlTexts());
}

// Builds the column page. The list's rows are values_.Columns in order. The colour, alignment,
// preview and common-disc controls all act on the column in the list's current row.
void TfmOptions::BuildColumnsPage(QFormLayout* form) {
  chlbFields = new QListWidget(form->parentWidget());
  chlbFields->setObjectName("chlbFields");
  form->addRow(chlbFields);
  auto* row = new QHBoxLayout;
  auto* up = new QPushButton(Ui("Вверх"_w), form->parentWidget());
  auto* down = new QPushButton(Ui("Вниз"_w), form->parentWidget());
  auto* all = new QPushButton(Ui("Отметить все"_w), form->parentWidget());
  auto* none = new QPushButton(Ui("Убрать отметку со всех"_w), form->parentWidget());
  for (QPushButton* b : {up, down, all, none}) row->addWidget(b);
  form->addRow(row);
  // MoveUp and MoveDown return the row that ShowColumns should select afterwards, so the moved
  // column stays selected.
  ConnectGuarded(up, &QPushButton::clicked, this, [this] { ShowColumns(values_.Columns.MoveUp(chlbFields->currentRow())); });
  ConnectGuarded(down, &QPushButton::clicked, this,
                 [this] { ShowColumns(values_.Columns.MoveDown(chlbFields->currentRow())); });
  // Ticks every column and redraws the list, keeping the selection on the same row.
  ConnectGuarded(all, &QPushButton::clicked, this, [this] {
    values_.Columns.CheckAll(true);
    ShowColumns(chlbFields->currentRow());
  });
  ConnectGuarded(none, &QPushButton::clicked, this, [this] {
    values_.Columns.CheckAll(false);
    ShowColumns(chlbFields->currentRow());
  });
  ConnectGuarded(chlbFields, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
    // ShowColumns fills the list under filling_. The itemChanged signals from setting flags and
    // check states are skipped here, and only user clicks reach the columns.
    if (filling_) return;
    const int index = chlbFields->row(item);
    if (index < 0 || index >= values_.Columns.Count()) return;
    values_.Columns.SetChecked(index, item->checkState() == Qt::Checked);
    ShowColumns(index);  // the selection stays at the same number
  });
  // With no valid current row, the colour buttons read and write noSelection_. Their picks then
  // change nothing in the columns.
  const auto selected = [this](bool text) -> TColor& {
    const int row = chlbFields->currentRow();
    if (row < 0 || row >= values_.Columns.Count()) return noSelection_;
    return text ? values_.Columns.Item(row).TextColor : values_.Columns.Item(row).EvenBG;
  };
  ColourButton(form, "cpEvenRowBG", std::string("Фон четных строк"_w), [selected]() -> TColor& { return selected(false); });
  ColourButton(form, "cpTextColor", std::string("Текст"_w), [selected]() -> TColor& { return selected(true); });
  auto* align = new QComboBox(form->parentWidget());
  align->setObjectName("cbTextAlign");
  align->addItems({Ui("По левому краю"_w), Ui("По центру"_w), Ui("По правому краю"_w)});
  form->addRow(align);
  // Alignment values 0, 1 and 2 match the combo's items: left, centre, right.
  syncs_.push_back([this, align] {
    const int row = chlbFields->currentRow();
    if (row >= 0 && row < values_.Columns.Count()) align->setCurrentIndex(values_.Columns.Item(row).TextAlign);
  });
  connect(align, &QComboBox::currentIndexChanged, this, [this](int index) {
    const int row = chlbFields->currentRow();
    // Writes are skipped during Sync and when no column is chosen.
    if (!filling_ && index >= 0 && row >= 0 && row < values_.Columns.Count()) values_.Columns.Item(row).TextAlign = index;
  });
  // Choosing another column re-runs Sync, so the colours, alignment, preview and common-disc
  // button follow it. During Sync, ShowColumns changes the row under filling_, and this handler
  // does not re-enter.
  connect(chlbFields, &QListWidget::currentRowChanged, this, [this] {
    if (!filling_) Sync();
  });
  // The odd rows' colour for the chosen column, redrawn with every change of the percent or the even colour.
  QSpinBox* odd = Spin(form, std::string("Фон нечетных строк"_w), values_.Main.OddBGPercent, -100, 100, 5);
  odd->setSuffix(QStringLiteral("%"));
  odd->setObjectName("udOddBGColor");
  pnlOddRowBG = new QLabel(Ui("Нечетная строка"_w), form->parentWidget());
  pnlOddRowBG->setAutoFillBackground(true);
  pnlOddRowBG->setMinimumHeight(22);
  lblOddRowBGPercent = new QLabel(form->parentWidget());
  form->addRow(lblOddRowBGPercent, pnlOddRowBG);
  const auto preview = [this] {
    const int row = chlbFields->currentRow();
    if (row < 0 || row >= values_.Columns.Count()) return;
    const TColOpt& option = values_.Columns.Item(row);
    QPalette palette = pnlOddRowBG->palette();
    // The preview colour is derived from the chosen column's even-row background and the
    // percentage by TColOpts::OddColor.
    palette.setColor(QPalette::Window, ColorToQColor(TColOpts::OddColor(option.EvenBG, values_.Main.OddBGPercent)));
    palette.setColor(QPalette::WindowText, ColorToQColor(option.TextColor));
    pnlOddRowBG->setPalette(palette);
    lblOddRowBGPercent->setText(QString::number(values_.Main.OddBGPercent) + QStringLiteral("%"));
  };
  // Spin connected its own valueChanged handler first, so OddBGPercent already holds the new
  // number when the preview reads it.
  connect(odd, &QSpinBox::valueChanged, this, preview);
  syncs_.push_back(preview);
  ColourButton(form, "cpSelectedRowBG", std::string("Фон выделенной строки"_w), [this]() -> TColor& { return values_.Main.SelectedRowBG; });
  ColourButton(form, "cpSelectedRowText", std::string("Текст выделенной строки"_w),
               [this]() -> TColor& { return values_.Main.SelectedRowText; });
  Check(form, std::string("Свой фон выделенной строки"_w), values_.Main.IsOptionalSelectedRowBG);
  Check(form, std::string("Свой цвет текста выделенной строки"_w), values_.Main.IsOptionalSelectedRowText);
  Check(form, std::string("Показывать число изображений"_w), values_.Main.IsDisplayImageCount);
  Check(form, std::string("Показывать сериал вместе с названием"_w), values_.Main.IsDisplaySerialWithName);
  Check(form, std::string("Выделять недоступные записи"_w), values_.Main.IsHighlightNotAvailableRecords);
  Check(form, std::string("Рейтинг числом"_w), values_.Main.IsTableDisplayRatingAsNumber);
  Check(form, std::string("Выделять записи с общего диска"_w), values_.Main.IsHighlightRecsFromCommonDisc);
  // The field whose equal values mark records of one disc: the chosen column, at once.
  btnHighlightCommonDiskFieldName = new QPushButton(form->parentWidget());
  lblHighlightCommonDiskFieldName = new QLabel(form->parentWidget());
  form->addRow(btnHighlightCommonDiskFieldName, lblHighlightCommonDiskFieldName);
  ConnectGuarded(btnHighlightCommonDiskFieldName, &QPushButton::clicked, this, [this] {
    // The chosen column row is passed to OptionsRules together with Settings. The following Sync
    // updates both the button text and the label showing the catalogue caption of the stored
    // field.
    OptionsRules::SetHighlightCommonDiscField(values_, *Settings, chlbFields->currentRow());
    Sync();
  });
  syncs_.push_back([this] {
    const int row = chlbFields->currentRow();
    // With no valid row, the button shows empty brackets.
    const std::string chosen =
        row >= 0 && row < values_.Columns.Count() ? values_.Columns.Item(row).Caption : std::string();
    btnHighlightCommonDiskFieldName->setText(Ui("Установить выбранное ("_w) + Ui(chosen) + QStringLiteral(")"));
    lblHighlightCommonDiskFieldName->setText(
        Ui(OptionsRules::FieldCaptionOf(MainDataBase().get(), values_.Main.HighlightCommonDiscFieldName)));
  });
  Check(form, std::string("Градиент выделенной строки"_w), values_.Main.IsGradientSelectedRow);
  // Registered last on this page. It rebuilds the column list from values_, reselects the current
  // row, and selects the first row when none is current.
  syncs_.push_back([this] { ShowColumns(std::max(0, chlbFields->currentRow())); });
}

// Rebuilds the column list from values_.Columns and selects the given row. filling_ is saved and
// restored, so this works both inside Sync, where it is already set, and from button handlers. A
// row outside the list, for example 5 of 5 columns, leaves nothing selected.
void TfmOptions::ShowColumns(int select) {
  const bool wasFilling = filling_;
  filling_ = true;
  // Clearing emits currentRowChanged(-1). Under filling_, the column page's row handler does not
  // run Sync for it.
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
QPushButton* TfmOptions::ColourButton(QFormLayout* form, const char* name, const std::string& caption,
                                      std::function<TColor&()> colour) {
  // The colour is read through the getter each time, so one button can follow a changing target,
  // such as the selected column or minicard field.
  auto* button = new QPushButton(form->parentWidget());
  button->setObjectName(name);
  button->setFixedWidth(80);
  form->addRow(Ui(caption), button);
  const auto show = [button, colour] {
    // The button shows the colour as a style-sheet background in QColor::name form, #rrggbb.
    button->setStyleSheet(QStringLiteral("background-color: %1").arg(ColorToQColor(colour()).name()));
  };
  syncs_.push_back(show);
  ConnectGuarded(button, &QPushButton::clicked, this, [this, colour] {
    const QColor chosen = QColorDialog::getColor(ColorToQColor(colour()), this);
    // getColor returns an invalid colour when the dialog is cancelled, and the stored colour then
    // stays as it was.
    if (!chosen.isValid()) return;
    // Assigning through the returned reference writes into values_, or into noSelection_ when
    // nothing is selected.
    colour() = QColorToColor(chosen);
    Sync();  // the previews that follow this colour too
  });
  return button;
}

// The list rows follow values_.MinicardColors, whose pairs hold a field name and its colour.
// Captions are looked up once, when the page is built.
void TfmOptions::BuildMinicardPage(QFormLayout* form) {
  auto* fields = new QListWidget(form->parentWidget());
  fields->setObjectName("lbMinicardFields");
  fields->setItemDelegate(new TFieldListDelegate(false, fields));
  for (const auto& [name, colour] : values_.MinicardColors)
    fields->addItem(Ui(OptionsRules::FieldCaptionOf(MainDataBase().get(), name)));
  form->addRow(fields);
  // With no valid row, the colour button falls back to noSelection_.
  const auto selected = [this, fields]() -> TColor& {
    const int row = fields->currentRow();
    if (row < 0 || row >= static_cast<int>(values_.MinicardColors.size())) return noSelection_;
    return values_.MinicardColors[static_cast<std::size_t>(row)].second;
  };
  ColourButton(form, "cpMinicardField", std::string("Цвет поля"_w), selected);
  // Choosing a field re-runs Sync so the colour button shows that field's colour.
  connect(fields, &QListWidget::currentRowChanged, this, [this] { Sync(); });
  auto* resetOne = new QPushButton(Ui("Цвет поля по умолчанию"_w), form->parentWidget());
  auto* resetAll = new QPushButton(Ui("Все цвета по умолчанию"_w), form->parentWidget());
  resetOne->setObjectName("btnRestoreMinicardFieldColor");
  resetAll->setObjectName("btnRestoreAllMinicardFieldColors");
  form->addRow(resetOne, resetAll);
  ConnectGuarded(resetOne, &QPushButton::clicked, this, [this, fields] {
    const int row = fields->currentRow();
    if (row < 0 || row >= static_cast<int>(values_.MinicardColors.size())) return;
    // Resets by the field name in the selected pair, not by row number.
    OptionsRules::ResetMinicardColor(values_, values_.MinicardColors[static_cast<std::size_t>(row)].first);
    Sync();
  });
  ConnectGuarded(resetAll, &QPushButton::clicked, this, [this, fields] {
    // Resetting all colours still requires a selected field row; with none it does nothing.
    if (fields->currentRow() < 0) return;
    OptionsRules::ResetAllMinicardColors(values_);
    Sync();
  });
  ColourButton(form, "cpMinicardBottomPanelColor1", std::string("Цвет панели 1"_w), [this]() -> TColor& { return values_.MinicardBottom1; });
  ColourButton(form, "cpMinicardBottomPanelColor2", std::string("Цвет панели 2"_w), [this]() -> TColor& { return values_.MinicardBottom2; });
  auto* resetBottom = new QPushButton(Ui("Восстановить цвета по умолчанию"_w), form->parentWidget());
  form->addRow(resetBottom);
  ConnectGuarded(resetBottom, &QPushButton::clicked, this, [this] {
    OptionsRules::ResetMinicardBottomColors(values_);
    Sync();
  });
  // Selecting the first row fires the handler above, so Sync runs here once, over only the
  // closures registered so far.
  if (fields->count() > 0) fields->setCurrentRow(0);
}

// Builds the film card theme list from values_.Themes. The current row is the stored ThemeIndex,
// and each choice loads that theme's preview picture.
void TfmOptions::BuildThemesPage(QFormLayout* form) {
  QCheckBox* use = Check(form, std::string("Использовать темы карты фильма"_w), values_.FilmCard.IsUseFilmCardThemes);
  lbFilmCardThemes = new QListWidget(form->parentWidget());
  // The list and the preview are hidden while themes are off, since the visibility flag is set.
  Depend(use, {lbFilmCardThemes}, true);
  for (const std::string& theme : values_.Themes) lbFilmCardThemes->addItem(Ui(theme));
  form->addRow(lbFilmCardThemes);
  imgFilmCard = new QLabel(form->parentWidget());
  imgFilmCard->setFixedSize(240, 180);
  imgFilmCard->setScaledContents(true);
  form->addRow(imgFilmCard);
  Depend(use, {imgFilmCard}, true);
  // A ThemeIndex outside the list, such as -1 with no themes, leaves no row selected.
  syncs_.push_back([this] { lbFilmCardThemes->setCurrentRow(values_.ThemeIndex); });
  connect(lbFilmCardThemes, &QListWidget::currentRowChanged, this, [this](int row) {
    // Rows outside values_.Themes, including the -1 of an empty list, leave ThemeIndex unchanged.
    if (row < 0 || row >= static_cast<int>(values_.Themes.size())) return;
    values_.ThemeIndex = row;
    // A missing or unreadable preview leaves the picture empty.
    imgFilmCard->clear();
    const QImage preview(codepage::PathToQString(GetThemePreviewPath(values_.Themes[static_cast<std::size_t>(row)])));
    if (!preview.isNull()) imgFilmCard->setPixmap(QPixmap::fromImage(preview));
  });
}

// Fills the toolbar skin combo from values_.Skins, including the leading empty entry added in the
// constructor, so combo index and SkinIndex are the same number.
void TfmOptions::BuildSkinsPage(QFormLayout* form) {
  QCheckBox* use = Check(form, std::string("Использовать шкурки панели инструментов"_w), values_.Main.IsUseSkinsMainToolbar);
  cbMainToolBarTheme = new QComboBox(form->parentWidget());
  Depend(use, {cbMainToolBarTheme}, true);
  cbMainToolBarTheme->setItemDelegate(new TSkinListDelegate(cbMainToolBarTheme));
  for (const std::string& skin : values_.Skins) {
    const TSkinCaption caption = SkinCaption(skin);
    cbMainToolBarTheme->addItem(Ui(caption.Name));
    // Each item carries its note under kNoteRole next to its name, for the combo's delegate set
    // above.
    cbMainToolBarTheme->setItemData(cbMainToolBarTheme->count() - 1, Ui(caption.Note), kNoteRole);
  }
  form->addRow(cbMainToolBarTheme);
  syncs_.push_back([this] { cbMainToolBarTheme->setCurrentIndex(values_.SkinIndex); });
  connect(cbMainToolBarTheme, &QComboBox::currentIndexChanged, this, [this](int i) {
    if (i >= 0) values_.SkinIndex = i;
  });
}

// Lists the web plug-ins from the plug-in manager. Moving, ticking and options act on the manager
// at once and are not part of values_. Without dmWeb or its manager every action does nothing.
void TfmOptions::BuildPluginsPage(QFormLayout* form) {
  chlbPlugins = new QListWidget(form->parentWidget());
  chlbPlugins->setItemDelegate(new TPluginListDelegate(chlbPlugins));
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
    // Moves outside the list are ignored: for example, Up on row 0 gives a destination of -1.
    if (!manager || from < 0 || to < 0 || to >= manager->Count()) return;
    manager->Exchange(from, to);
    // The list is redrawn from the manager, with the moved plug-in selected at its new row.
    ShowPlugins(to);
  };
  ConnectGuarded(up, &QPushButton::clicked, this, [move] { move(-1); });
  ConnectGuarded(down, &QPushButton::clicked, this, [move] { move(1); });
  ConnectGuarded(options, &QPushButton::clicked, this, [this] {
    if (dmWeb) dmWeb->ShowPluginOptions(chlbPlugins->currentRow());
  });
  ConnectGuarded(chlbPlugins, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
    TWebPluginManager* manager = dmWeb ? dmWeb->PluginManager.get() : nullptr;
    const int index = chlbPlugins->row(item);
    // Ticks made while ShowPlugins fills the list are skipped; only user clicks reach the manager.
    if (filling_ || !manager || index < 0 || index >= manager->Count()) return;
    manager->GetElem(index).SetChecked(item->checkState() == Qt::Checked);
  });
  ConnectGuarded(chlbPlugins, &QListWidget::currentRowChanged, this, [this, options](int index) {
    TWebPluginManager* manager = dmWeb ? dmWeb->PluginManager.get() : nullptr;
    // The options button is enabled only for a valid row whose plug-in has its own options window.
    options->setEnabled(manager && index >= 0 && index < manager->Count() &&
                        manager->GetElem(index).Plugin().HasOptionsWindow());
  });
  ShowPlugins(0);
}

// Rebuilds the plug-in list from the manager. Each item carries seven texts under
// kPluginLinesRole, in the order Title, Author, Display, Site, Language, Description and Trust,
// plus the Unreliable flag.
void TfmOptions::ShowPlugins(int select) {
  const bool wasFilling = filling_;
  filling_ = true;
  chlbPlugins->clear();
  if (TWebPluginManager* manager = dmWeb ? dmWeb->PluginManager.get() : nullptr) {
    for (int i = 0; i < manager->Count(); ++i) {
      const TPlugin& plugin = manager->GetElem(i).Plugin();
      const OptionsRules::TPluginLines lines = OptionsRules::PluginLines(
          [&plugin](int index) { return plugin.GetInfo(static_cast<std::uint8_t>(index)); }, plugin.HasCertificate());
      auto* item = new QListWidgetItem(Ui(lines.Title), chlbPlugins);
      QStringList texts;
      for (const std::string* text : {&lines.Title, &lines.Author, &lines.Display, &lines.Site, &lines.Language,
                                      &lines.Description, &lines.Trust})
        texts << Ui(*text);
      // setData on an item already in the list emits itemChanged. The filling_ flag set above
      // keeps those signals from reaching the manager as ticks.
      item->setData(kPluginLinesRole, texts);
      item->setData(kUnreliableRole, lines.Unreliable);
      item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
      item->setCheckState(manager->GetElem(i).GetChecked() ? Qt::Checked : Qt::Unchecked);
    }
  }
  // filling_ is restored before the row is chosen, so the row handler updates the options button
  // for the selected plug-in.
  filling_ = wasFilling;
  if (select >= 0 && select < chlbPlugins->count()) chlbPlugins->setCurrentRow(select);
}

// Lists the catalogue fields that can be renamed or that have a separator. The buttons beside the
// list act on the selected field, and the read-only edit shows its current separator.
void TfmOptions::BuildFieldsPage(QFormLayout* form) {
  lbDBFields = new QListWidget(form->parentWidget());
  lbDBFields->setItemDelegate(new TFieldListDelegate(true, lbDBFields));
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
    // The field's real name travels in Qt::UserRole; the visible text is its caption.
    const std::string field = item ? codepage::FromQString(item->data(Qt::UserRole).toString()) : std::string();
    const auto& names = OptionsRules::RenamableFields();
    const bool renamable = std::find(names.begin(), names.end(), field) != names.end();
    const bool hasSeparator = !field.empty() && Settings->RecordWindow.Separators.HasField(field);
    // Renaming needs both a renamable field and an open catalogue.
    rename->setEnabled(renamable && MainDataBase());
    separator->setEnabled(hasSeparator);
    // The separator is read from Settings, where the separator action stores it directly.
    edFieldSeparator->setText(hasSeparator ? codepage::ToQString(Settings->RecordWindow.Separators.GetSeparator(field)) : QString());
    lblFieldCaption->setText(item ? item->text() : QString());
  });
  ShowDbFields();
}

// Rebuilds the field list and keeps the selection near where it was. For example, row 4 with a
// list shrunk to 3 entries becomes row 2. An empty list gets row -1. Without a catalogue the list
// stays empty.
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
    // Hidden fields are skipped, and so are fields that can be neither renamed nor given a
    // separator.
    if (!info.GetVisible() || (!renamable && !hasSeparator)) continue;
    auto* item = new QListWidgetItem(Ui(info.GetCaption()), lbDBFields);
    item->setData(Qt::UserRole, codepage::ToQString(info.GetName()));
    item->setData(kRenamableRole, renamable);
    item->setData(kSeparatorRole, hasSeparator);
  }
  lbDBFields->setCurrentRow(std::min(row, lbDBFields->count() - 1));
}

// Selects a field by its stored name, not its caption. Returns false, leaving the selection
// unchanged, when that field is not listed.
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
  // The prompt starts with the field's current caption.
  std::string entry = db->FieldInfoByName(field).GetCaption();
  if (!Services().InputQuery(std::string("Название поля"_w), std::string("Введите новое название поля"_w), entry))
    return;
  // CheckFieldCaption turns the typed text into the caption that is stored.
  const std::string caption = OptionsRules::CheckFieldCaption(field, entry);
  // The caption changes in the catalogue at once, without Apply.
  CatalogueEdits().SetFieldCaption(field, caption);
  // The column option's caption is updated too, so the column list shows the new name before
  // Apply.
  if (const int option = values_.Columns.IndexOf(field); option >= 0) values_.Columns.SetCaption(option, caption);
  Sync();  // the column list and every label that shows the field's caption
  ShowDbFields();
}

void TfmOptions::btnSetFieldSeparatorClick() {
  const QListWidgetItem* item = lbDBFields->currentItem();
  if (!item) return;
  const std::string field = codepage::FromQString(item->data(Qt::UserRole).toString());
  // The separator comes from Settings itself, the same source the list uses.
  const std::string old = Settings->RecordWindow.Separators.GetSeparator(field);
  std::string entry = old;
  const std::string prompt = std::string("Введите новое значение разделителя для поля "_w) + "\"" +
                             (MainDataBase() ? MainDataBase()->FieldInfoByName(field).GetCaption() : field) + "\"";
  if (!Services().InputQuery(std::string("Разделитель"_w), prompt, entry)) return;
  const std::string separator = OptionsRules::CheckSeparator(entry);
  // An unchanged separator does nothing further, with no question asked.
  if (separator == old) return;
  const auto& db = MainDataBase();
  // IDNO is the default when the field is not in the open catalogue, so only the setting changes.
  int answer = IDNO;
  if (db && db->FieldExists(field)) {
    answer = Services().MessageBox(std::string("Обновление разделителя"_w),
                                   std::string("Желаете обновить разделитель для всех записей выбранного поля базы?"_w),
                                   MB_YESNOCANCEL);
    // Cancel abandons the change entirely. No keeps the records as they are and only changes the
    // setting.
    if (answer == IDCANCEL) return;
    if (answer == IDYES) {
      // When the new separator would cut values in some records, their number is shown and a
      // second confirmation is required before the records are rewritten.
      if (const int cut = OptionsRules::CountCutBySeparatorChange(*db, field, old, separator); cut > 0) {
        const std::string warning = std::string("Значения не поместятся в поле и будут обрезаны в записях: "_w) +
                                    std::to_string(cut) + std::string(". Продолжить?"_w);
        if (Services().MessageBox(std::string("Обновление разделителя"_w), warning, MB_YESNOCANCEL) != IDYES) return;
      }
      CatalogueEdits().ReplaceText(field, old, separator);
    }
  }
  // The separator is written to Settings at once. It is copied into values_ so that a later Apply
  // does not restore the old one.
  Settings->RecordWindow.Separators.SetSeparator(field, separator);
  values_.RecordWindow.Separators = Settings->RecordWindow.Separators;
  ShowDbFields();
}

// Rebuilds the thumbnails of all records in a background job. Only one job runs at a time, and the
// window is disabled until it finishes.
void TfmOptions::BitBtn4Click() {
  const auto& db = MainDataBase();
  if (!db || thumbnailJob_) return;
  std::vector<int> keys;
  // Every slot that is not deleted is rebuilt. For example, 5 slots with slot 2 deleted give keys
  // {0, 1, 3, 4}, and the label starts at "0 / 4".
  for (int key = 0; key < db->SlotCount(); ++key)
    if (!db->IsDeleted(key)) keys.push_back(key);
  const std::filesystem::path dir = db->GetFileDir();
  // The sizes typed on the page, not yet applied.
  const int width = values_.Image.ThumbnailWidth, height = values_.Image.ThumbnailHeight;
  // The counts are shared between the worker and the completion step, so they outlive this method.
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
        // The image counts are stored inside a catalogue change covering the ImageCount field of
        // the records.
        CatalogueEdits().Change({TCatalogueChange::TKind::Records, {}, {"ImageCount"}},
                                [&] { OptionsRules::StoreImageCounts(*base, *counts); });
      });
  lblUpdateThumbnails->setVisible(true);
  lblUpdateThumbnails->setStyleSheet(QString());
  lblUpdateThumbnails->setText(Ui("Обновление: 0 / "_w) + QString::number(keys.size()));
  connect(thumbnailJob_.get(), &TJob::ProgressChanged, this, [this](const TJobProgress& progress) {
    // The label shows the job's progress values as done / total.
    lblUpdateThumbnails->setText(Ui("Обновление: "_w) + QString::number(progress.wParam) + " / " +
                                 QString::number(progress.lParam));
  });
  ConnectGuarded(thumbnailJob_.get(), &TJob::Finished, this, [this](const std::string& error) {
    setEnabled(true);
    // The job is the sender of this signal. It is released from the member and deleted later, so
    // it is not destroyed while it is still emitting.
    thumbnailJob_.release()->deleteLater();
    if (!error.empty()) {
      // A failure leaves the label in its default colour and does not call OnThumbnailsDone.
      lblUpdateThumbnails->setText(codepage::MessageToQString(error));  // a path in it shows as it is spelt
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

// Recomputes the description flag of every record from GetDescriptionOf, inside one catalogue
// change to IsDescr. Does nothing without a catalogue or records.
void TfmOptions::btnRefreshIsDescrForAllRecordsClick() {
  const auto& db = MainDataBase();
  if (!db || db->RecordCount() == 0) return;
  TSDataBase& base = *db;
  CatalogueEdits().Change({TCatalogueChange::TKind::Records, {}, {"IsDescr"}}, [&base] {
    OptionsRules::RefreshDescriptionFlags(base, [&base](int key) { return GetDescriptionOf(base, key); });
  });
}

// ValidateInput returns an empty string when values_ is acceptable, or else the message to show. A
// refusal returns false, so OK keeps the window open.
bool TfmOptions::btnApplyClick() {
  if (const std::string refused = OptionsRules::ValidateInput(values_); !refused.empty()) {
    Services().ShowMessage(refused);
    return false;
  }
  // Writes values_ into Settings and refreshes the main window through refresh_.
  OptionsRules::ApplyAndRefresh(values_, *Settings, refresh_);
  // Sync then shows values_ again in every control after the apply.
  Sync();
  return true;
}
