#include "fmMainU.h"
#include "OptionsRefreshU.h"
#include "OptionsRulesU.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QLoggingCategory>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTableView>
#include <QTextBrowser>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <QTimer>
#include <QWindow>

#include "CategoryTreeU.h"
#include "UpdaterU.h"
#include "CodePageQtU.h"
#include "CodePageU.h"
#include "CodePageValidatorU.h"
#include "ElidedLabelU.h"
#include "CommonU.h"
#include "ErrorsU.h"
#include "fmAdminU.h"
#include "fmDebtsU.h"
#include "fmFilterU.h"
#include "FilmCardViewerU.h"
#include "FilterU.h"
#include "MainTreesU.h"
#include "MainWindowRulesU.h"
#include "MainWindowU.h"
#include "RecordOperationsU.h"
#include "SearchBoxU.h"
#include "SDataBaseU.h"
#include "SDataSetU.h"
#include "ServicesU.h"
#include "SettingsU.h"
#include "SlotGuardU.h"
#include "TextFormsU.h"
#include "fmRowHintU.h"
#include "dmMainU.h"
#include "fmTrayPopupU.h"
#include "SkinToolButtonU.h"
#include "ToolbarSkinsU.h"

namespace {

// Where the keyboard goes between the program's windows, for a run that loses keys:
// QT_LOGGING_RULES="kadrolix.focus.debug=true".
Q_LOGGING_CATEGORY(lcFocus, "kadrolix.focus", QtWarningMsg)
// Where the window's frame went at start: QT_LOGGING_RULES="kadrolix.place.debug=true".
Q_LOGGING_CATEGORY(lcPlace, "kadrolix.place", QtWarningMsg)

QString WindowText(const QObject* object) {
  const auto* window = qobject_cast<const QWindow*>(object);
  if (!window) return QStringLiteral("none");
  return QStringLiteral("%1 '%2' %3")
      .arg(window->handle() ? window->winId() : 0)
      .arg(window->title().isEmpty() ? window->objectName() : window->title())
      .arg(window->isVisible() ? "shown" : "hidden");
}

QString Ui(std::string_view text) { return codepage::ToQString(text); }
std::string FromUi(const QString& text) { return codepage::FromQString(text); }

struct TActionSpec {
  const char* name;
  std::string_view caption;
  std::string_view hint;  // '' for the caption
  const char* shortcut;   // '' for none
  bool checkable = false;
};

// Every action of the main window, with the caption, hint and shortcut it carries.
const TActionSpec kActions[] = {
    {"actNewDB", "Создать новую"_w, "Новая база"_w, ""},
    {"actLoadDB", "Загрузить"_w, "Загрузить базу"_w, "Ctrl+O"},
    {"actSaveDB", "Сохранить"_w, "Сохранить базу"_w, "Ctrl+S"},
    {"actShowBackupWindow", "Резервное копирование"_w, "", "Ctrl+B"},
    {"actSetPasswordDB", "Защита базы паролем"_w, "", ""},
    {"actDBReadOnlyMode", "Запрет редактирования базы"_w, "", "Ctrl+Shift+F1", true},
    {"actDBImport", "Импорт базы"_w, "Импорт"_w, "Ctrl+I"},
    {"actExport", "Экспорт"_w, "", "Ctrl+E"},
    {"actViewCatAndFilterPanel", "Левая панель"_w, "", "Ctrl+L", true},
    {"actViewFilmCardPanel", "Правая панель"_w, "", "Ctrl+R", true},
    {"actChangeTableView", "Изменить вид таблицы"_w, "", "Ctrl+T"},
    {"actRecAdd", "Добавить запись"_w, "", "Ctrl+N"},
    {"actRecEdit", "Редактировать запись   [Enter]"_w, "Редактировать запись"_w, ""},
    {"actRecDelete", "Удалить запись(и)   [Delete]"_w, "Удалить запись(и)"_w, ""},
    {"actRecDublicate", "Создать дубликат записи"_w, "Создать копию выбранной записи"_w, "Ctrl+Shift+B"},
    {"actRecGroupEditField", "Групповое изменение значений полей выбранных записей"_w,
     "Изменение значения поля нескольких записей"_w, ""},
    {"actRecsGroupToDisk", "Объединить записи в один диск"_w, "", "Ctrl+D"},
    {"actRecSelectAll", "Выбрать все записи в таблице"_w, "", "Ctrl+A"},
    {"actRecInvertSelection", "Инвертировать выбор"_w, "", ""},
    {"actRecCopyNameOrigYear", "Копировать:   Название (Оригинал) (Год)"_w,
     "Копировать название выделенных записей: Название (Оригинал) (Год)"_w, "Ctrl+C"},
    {"actRecOpenDir", "Открыть директорию записи в проводнике"_w, "", "Ctrl+Shift+D"},
    {"actRecRandom", "Эх, что бы посмотреть? (произвольная запись)"_w, "Выбрать произвольную запись в таблице"_w,
     "Ctrl+Alt+R"},
    {"actRecSearchGoogle", "Поиск в Google"_w, "", ""},
    {"actRecSetDebtor", "Наличие (отдать/вернуть)"_w, "", "Ctrl+Alt+D"},
    {"actRecRemoveAllImages", "Удалить все изображения записи"_w, "", ""},
    {"actRecSaveCoverToFile", "Сохранить обложку в файл..."_w, "", ""},
    {"actRecSaveDescrToFile", "Сохранить описание в файл..."_w, "", ""},
    {"actGetTotalTime", "", "", "Ctrl+Shift+T"},
    {"actCatAdd", "Добавить категорию"_w, "", "Ctrl+Shift+C"},
    {"actCatEdit", "Редактировать категорию"_w, "", ""},
    {"actCatDelete", "Удалить категорию/запись из дерева"_w, "", ""},
    {"actCatCollapseAll", "Свернуть все категории"_w, "", ""},
    {"actCatExpandAll", "Развернуть все категории"_w, "", ""},
    {"actRecFindInCatTree", "Найти выбранную запись в дереве категорий"_w, "", "Ctrl+Alt+C"},
    {"actDelRecsFromCurrentCat", "Убрать выбранные записи из текущей категории"_w, "", ""},
    {"actSGDelFromAllCats", "Убрать выбранные записи из всех категорий"_w, "", ""},
    {"actCatClearFromRecords", "Очистить категорию (убрать все записи из категории)"_w, "Очистить категорию"_w, ""},
    {"actFilterAdd", "Добавить фильтр"_w, "", "Ctrl+Shift+F"},
    {"actFilterEdit", "Редактировать фильтр"_w, "", ""},
    {"actFilterDelete", "Удалить фильтр"_w, "", ""},
    {"actFilterCollapseAll", "Свернуть все"_w, "", ""},
    {"actFilterExpandAll", "Развернуть все"_w, "", ""},
    {"actShowSearch", "Поиск"_w, "Поиск (показать/скрыть)"_w, "Ctrl+F", true},
    {"actDBAdmin", "Администрирование базы данных"_w, "", ""},
    {"actUpdateEditor", "Редактор обновлений"_w, "", ""},
    {"actWebSearch", "Веб-поиск"_w, "Веб-поиск (загрузка информации к фильмам из Интернета)"_w, "Ctrl+W"},
    {"actAuto", "Автозаполнение"_w, "", "Ctrl+H"},
    {"actTableShowSortList", "Сортировка"_w, "", "Alt+S"},
    {"actTableSort", "Сортировать"_w, "Сортировка данных таблицы"_w, ""},
    {"actResetCat", "Сброс категорий"_w, "", "Ctrl+`"},
    {"actResetFilter", "Сброс фильтров"_w, "", "Alt+`"},
    {"actResetAllFilters", "Сброс всех фильтров (фильтры, категории, поиск)"_w, "", "Ctrl+Q"},
    {"actFilmCardSaveToFile", "Сохранить карту фильма в файл..."_w, "", ""},
    {"actFilmCardCopyToClipboard", "Копировать карту фильма"_w, "", ""},
    {"actOptions", "Настройки"_w, "", "Ctrl+P"},
    {"actProgAbout", "О программе"_w, "", ""},
    {"actProgHelp", "Руководство пользователя (Help)"_w, "", ""},
    {"actProgDonate", "Поддержать проект (Пожертвования)"_w, "", ""},
    {"actProgCheckUpdates", "Проверить обновления"_w, "", ""},
    {"actProgWebSite", "Сайт программы"_w, "", ""},
    {"actProgForum", "Форум программы"_w, "", ""},
    {"actUpdateManager", "Доступны обновления"_w, "Открыть менеджер обновлений"_w, ""},
    {"actImageDownloadManager", "Менеджер загрузки изображений"_w, "", ""},
    {"pmiViewTable", "Обычная таблица (Ctrl+T)"_w, "", "", true},
    {"pmiViewThumbnails", "Таблица миникарт (Ctrl+T)"_w, "", "", true},
};

const std::string_view kSupportPage = "support/";
const std::string_view kHelpPage = "help/";
const std::string_view kForumPage = "forum/";

// A step of the window's creation: its failure is raised with the step's own message.
template <class Body>
void RunStep(std::string_view failureText, Body body) {
  try {
    body();
  } catch (...) {
    throw Exception(std::string(failureText));
  }
}

// A section of the status bar: as wide as it was given while the bar has room, narrower (its label then
// ending in "…") when the window is too narrow for all sections.
class TStatusSection : public QFrame {
 public:
  explicit TStatusSection(int width) : width_(width) {
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Sunken);
    if (width > 0) setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  }
  void SetLabel(QLabel* label) { label_ = label; }
  // Its own width, or wider when its text needs it (a long duration or a large size).
  QSize sizeHint() const override {
    const QSize hint = QFrame::sizeHint();
    return width_ > 0 ? QSize(std::max(width_, TextWidth()), hint.height()) : hint;
  }
  // A narrow window takes room from the sections' spare space first: a section never shrinks below its
  // text, so that no number is cut.
  QSize minimumSizeHint() const override {
    const QSize hint = QFrame::minimumSizeHint();
    return width_ > 0 ? QSize(TextWidth(), hint.height()) : hint;
  }

 private:
  // The section's width that shows its whole text beside its icon.
  int TextWidth() const {
    if (!label_) return 0;
    const QMargins margins = layout() ? layout()->contentsMargins() : QMargins();
    const int others = QFrame::sizeHint().width();  // the frame, the margins and the icon
    return others + label_->fontMetrics().horizontalAdvance(label_->text()) + margins.left() + 2;
  }

  int width_;
  QLabel* label_ = nullptr;
};

// A framed section of the status bar: its picture and a label that ends a text too wide in "…".
QLabel* NewStatusGroup(QHBoxLayout* bar, const char* icon, std::string_view hint, int width, QLabel** iconLabel = nullptr) {
  auto* group = new TStatusSection(width);
  auto* layout = new QHBoxLayout(group);
  layout->setContentsMargins(2, 0, 2, 0);
  layout->setSpacing(4);
  auto* image = new QLabel(group);
  if (icon[0] != 0) {
    const QImage picture = LoadGifResource(icon);
    if (!picture.isNull()) image->setPixmap(QPixmap::fromImage(picture));
  }
  if (iconLabel) *iconLabel = image;
  auto* label = new TElidedLabel(group);
  group->SetLabel(label);
  label->setToolTip(Ui(hint));
  image->setToolTip(Ui(hint));
  layout->addWidget(image);
  layout->addWidget(label, 1);
  if (width <= 0) label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);  // as wide as its text
  bar->addWidget(group);
  return label;
}

QLabel* NewTitlePanel(std::string_view text, QWidget* parent) {
  auto* title = new QLabel(Ui(text), parent);
  title->setAlignment(Qt::AlignCenter);
  title->setFrameShape(QFrame::StyledPanel);
  title->setCursor(Qt::PointingHandCursor);
  return title;
}

// The separator strip of a side panel with its fold button.
QWidget* NewSeparatorStrip(QToolButton*& button, QAction* action, QWidget* parent) {
  auto* strip = new QWidget(parent);
  strip->setFixedWidth(TfmMain::kSeparatorWidth);
  auto* layout = new QVBoxLayout(strip);
  layout->setContentsMargins(0, 0, 0, 0);
  button = new QToolButton(strip);
  button->setAutoRaise(true);
  button->setFixedSize(TfmMain::kSeparatorWidth, 60);
  button->setToolTip(action->text());
  QObject::connect(button, &QToolButton::clicked, action, &QAction::trigger);
  layout->addStretch();
  layout->addWidget(button);
  layout->addStretch();
  return strip;
}

}  // namespace

// ---- Creation ------------------------------------------------------------------------------------------

TfmMain::TfmMain(TStartup startup) : QMainWindow(nullptr) {
  setObjectName("fmMain");
  fmMain = this;
  try {
    setWindowTitle(Ui(kMainCaption));
    setMinimumSize(640, 480);
    resize(847, 612);
    BuildActions();
    BuildLayout();
    BuildMenus();
    BuildTimers();
    fmTrayPopup = new TfmTrayPopup(this);
    // The keyboard is looked after when the focus moves to a hidden window and when a window hides, which
    // may keep the focus (see ReclaimKeyboard).
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](const QWindow* window) {
      qCDebug(lcFocus).noquote() << "focus window:" << WindowText(window);
      // No focus window tells nothing of where the keyboard went: the note of a hidden window stays.
      if (!window) return;
      keyboardWithHiddenWindow_ = !window->isVisible();
      if (keyboardWithHiddenWindow_) QTimer::singleShot(0, this, [this] { ReclaimKeyboard(); });
    });
    qApp->installEventFilter(this);
    // The notices come while downloads run: the status bar's download counter stays in view.
    fmTrayPopup->KeepClear = [this] {
      QStatusBar* bar = statusBar();
      if (!isVisible() || isMinimized() || !bar->isVisible()) return QRect();
      return QRect(bar->mapToGlobal(QPoint(0, 0)), bar->size());
    };
    Settings = std::make_unique<TSettings>(GetProgramFolder());
    settingsEnding_ = startup.settingsEnding;
    if (startup.settingsMade) startup.settingsMade(*Settings);
    try {
      Settings->Load();
    } catch (...) {
      // The keys that could be read are loaded and the rest keep their defaults: the run goes on.
      ShowSlotError(std::current_exception());
    }
    RunStep("Ошибка инициализации данных."_w, [&] {
      InitDataObjects(startup.commands);
      ListenToImageDownloader(startup.imageDownloader);
    });
    RunStep("Ошибка настройки таблиц."_w, [&] {
      SetUpGrids();
      SetUpTrees();
      editsListening_ = CatalogueEdits().Subscribe(
          [this](const TCatalogueChange& change) { GuardSlot([&] { CatalogueChanged(change); }); });
    });
    RunStep("Ошибка настройки базы."_w, [&] {
      if (commands_) commands_->OpenStartupDatabase(startup.arguments);
    });
    CheckForUpdates(false);
    RunStep("Ошибка настройки GUI."_w, [&] { SetUpGui(); });
  } catch (...) {
    ReleaseWindowObjects();
    ReleaseEventFilters();
    throw;
  }
}

TfmMain::~TfmMain() {
  if (!closed_) ReleaseWindowObjects();
  ReleaseEventFilters();
}

void TfmMain::ReleaseEventFilters() {
  // The grids filter the views' events, the trees and this window the whole program's: they go before the
  // widget tree frees the views one by one. Notices that would reach them stop first.
  editsListening_ = {};
  qApp->removeEventFilter(this);
  delete grids_;
  grids_ = nullptr;
  delete trees_;
  trees_ = nullptr;
}

void TfmMain::ReleaseWindowObjects() {
  timerCloseAppDelay.stop();
  ListenToImageDownloader(nullptr);
  drop_.reset();
  deletion_.reset();
  updater_.reset();  // a running check is stopped and waited for; its handler never runs
  if (commands_) commands_->CloseCatalogue();
  if (grids_) grids_->Detach();
  commands_.reset();  // a job still running is cancelled and waited for before its catalogue goes
  if (MainDataBase()) CloseDataBase();
  if (settingsEnding_) settingsEnding_();
  Settings.reset();
  if (fmMain == this) fmMain = nullptr;
}

void TfmMain::InitDataObjects(const TCatalogueCommandsFactory& factory) {
  if (factory) {
    commands_ = factory(*this);
    for (const char* name :
         {"actNewDB", "actLoadDB", "actSaveDB", "actSetPasswordDB", "actDBReadOnlyMode", "actShowBackupWindow"})
      handled_.insert(name);
    handled_.insert("miLoadRecentDB");
  }
}


void TfmMain::BuildActions() {
  for (const TActionSpec& spec : kActions) {
    auto* action = new QAction(Ui(spec.caption), this);
    action->setObjectName(spec.name);
    action->setToolTip(Ui(spec.hint.empty() ? spec.caption : spec.hint));
    if (spec.shortcut[0] != 0) action->setShortcut(QKeySequence(QString::fromLatin1(spec.shortcut)));
    action->setCheckable(spec.checkable);
    action->setEnabled(false);
    addAction(action);  // shortcuts work while the menu bar is hidden
    actions_.emplace(spec.name, action);
  }
  Action("actProgHelp")->setVisible(false);
  Action("actViewCatAndFilterPanel")->setChecked(true);
  Action("actViewFilmCardPanel")->setChecked(true);
  auto* viewGroup = new QActionGroup(this);
  viewGroup->addAction(Action("pmiViewTable"));
  viewGroup->addAction(Action("pmiViewThumbnails"));

  Handle("actViewCatAndFilterPanel", [this] { ShowTreePanel(!IsTreePanelShown()); });
  Handle("actViewFilmCardPanel", [this] { ShowCardPanel(!IsCardPanelShown()); });
  Handle("actProgWebSite", [] { OpenHomePage(); });
  Handle("actProgForum", [] { ShellOpen(std::string(kHomePageUrl) + std::string(kForumPage)); });
  Handle("actProgHelp", [] { ShellOpen(std::string(kHomePageUrl) + std::string(kHelpPage)); });
  // The life cycle's actions: enabled once a life cycle is installed.
  ConnectGuarded(Action("actNewDB"), &QAction::triggered, this, [this] { commands_->NewCatalogue(); });
  ConnectGuarded(Action("actLoadDB"), &QAction::triggered, this, [this] { commands_->LoadCatalogue(); });
  ConnectGuarded(Action("actSaveDB"), &QAction::triggered, this, [this] { commands_->SaveCatalogue(); });
  ConnectGuarded(Action("actSetPasswordDB"), &QAction::triggered, this, [this] { commands_->SetPasswordDB(); });
  ConnectGuarded(Action("actShowBackupWindow"), &QAction::triggered, this, [this] { commands_->ShowBackupWindow(); });
  ConnectGuarded(Action("actDBReadOnlyMode"), &QAction::triggered, this, [this] {
    // The lock's state is the life cycle's; the check mark follows it, not the click.
    Action("actDBReadOnlyMode")->setChecked(commands_->ReadOnlyMode());
    commands_->SwitchReadOnlyMode();
  });
}

QAction* TfmMain::Action(std::string_view name) const {
  const auto found = actions_.find(name);
  return found == actions_.end() ? nullptr : found->second;
}

void TfmMain::BuildLayout() {
  auto* central = new QWidget(this);
  auto* column = new QVBoxLayout(central);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  setCentralWidget(central);

  // pnlTop: the main menu, the credit label and the update button.
  pnlTop = new QWidget(central);
  pnlTop->setFixedHeight(22);
  auto* top = new QHBoxLayout(pnlTop);
  top->setContentsMargins(0, 0, 4, 0);
  MainMenu = new QMenuBar(pnlTop);
  MainMenu->setNativeMenuBar(false);
  top->addWidget(MainMenu, 1);
  lblAuthor = new QLabel(pnlTop);
  lblAuthor->setCursor(Qt::PointingHandCursor);
  lblAuthor->installEventFilter(this);
  top->addWidget(lblAuthor);
  btnUpdater = new QToolButton(pnlTop);
  btnUpdater->setDefaultAction(Action("actUpdateManager"));
  btnUpdater->setAutoRaise(true);
  btnUpdater->setVisible(false);
  top->addWidget(btnUpdater);
  column->addWidget(pnlTop);

  // pnlMainToolbar: the toolbar and the search panel.
  pnlMainToolbar = new QWidget(central);
  pnlMainToolbar->setFixedHeight(34);
  auto* toolRow = new QHBoxLayout(pnlMainToolbar);
  toolRow->setContentsMargins(0, 0, 0, 0);
  Splitter3 = new QSplitter(Qt::Horizontal, pnlMainToolbar);
  tbMainToolbar = new QToolBar(Splitter3);
  tbMainToolbar->setObjectName("tbMainToolbar");
  tbMainToolbar->setToolButtonStyle(Qt::ToolButtonIconOnly);
  // The desktop style's pictures until the toolbar skins are in.
  const struct {
    const char* name;
    QStyle::StandardPixmap icon;
  } icons[] = {{"actNewDB", QStyle::SP_FileIcon},
               {"actSaveDB", QStyle::SP_DialogSaveButton},
               {"actLoadDB", QStyle::SP_DialogOpenButton},
               {"actShowBackupWindow", QStyle::SP_DriveHDIcon},
               {"actRecEdit", QStyle::SP_FileDialogContentsView},
               {"actRecAdd", QStyle::SP_FileDialogNewFolder},
               {"actRecDelete", QStyle::SP_TrashIcon},
               {"actChangeTableView", QStyle::SP_FileDialogListView},
               {"actTableSort", QStyle::SP_ArrowDown},
               {"actAuto", QStyle::SP_BrowserReload},
               {"actWebSearch", QStyle::SP_DriveNetIcon},
               {"actExport", QStyle::SP_ArrowForward},
               {"actDBImport", QStyle::SP_ArrowBack},
               {"actOptions", QStyle::SP_ComputerIcon},
               {"actCatAdd", QStyle::SP_FileDialogNewFolder},
               {"actCatDelete", QStyle::SP_TrashIcon},
               {"actCatEdit", QStyle::SP_FileDialogDetailedView},
               {"actFilterAdd", QStyle::SP_FileDialogNewFolder},
               {"actFilterDelete", QStyle::SP_TrashIcon},
               {"actFilterEdit", QStyle::SP_FileDialogDetailedView}};
  for (const auto& [name, icon] : icons) Action(name)->setIcon(style()->standardIcon(icon));
  tbMainToolbar->addAction(Action("actNewDB"));
  // The save button mirrors unsaved changes, apart from the action's own enabling. It and the "other"
  // button are skin buttons from the start, so that a skin gives them their captions as it does the rest.
  btnSave = new TSkinToolButton(tbMainToolbar);
  btnSave->setIcon(Action("actSaveDB")->icon());
  btnSave->setToolTip(Action("actSaveDB")->toolTip());
  btnSave->setAutoRaise(true);
  btnSave->setEnabled(false);
  connect(btnSave, &QToolButton::clicked, Action("actSaveDB"), &QAction::trigger);
  tbMainToolbar->addWidget(btnSave);
  for (const char* name : {"actLoadDB", "actShowBackupWindow", "", "actRecEdit", "actRecAdd", "actRecDelete", "",
                           "actChangeTableView", "actTableSort", "btnSortDirection", "actAuto", "actWebSearch",
                           "actExport", "actDBImport", "", "actOptions"}) {
    if (name[0] == 0) {
      tbMainToolbar->addSeparator();
    } else if (std::string_view(name) == "btnSortDirection") {
      btnSortDirection = new QToolButton(tbMainToolbar);
      btnSortDirection->setArrowType(Qt::DownArrow);
      btnSortDirection->setToolTip(Ui("Направление сортировки"_w));
      btnSortDirection->setAutoRaise(true);
      tbMainToolbar->addWidget(btnSortDirection);
    } else {
      tbMainToolbar->addAction(Action(name));
    }
  }
  btnOther = new TSkinToolButton(tbMainToolbar);
  btnOther->setIcon(style()->standardIcon(QStyle::SP_TitleBarUnshadeButton));
  btnOther->setToolTip(Ui("Другое"_w));
  btnOther->setAutoRaise(true);
  tbMainToolbar->addWidget(btnOther);
  pnlSearch = new QWidget(Splitter3);
  pnlSearch->setMinimumWidth(250);
  auto* search = new QHBoxLayout(pnlSearch);
  search->setContentsMargins(2, 2, 2, 2);
  edSearch = new QLineEdit(pnlSearch);
  SetCodePageValidator(edSearch, 255);
  edSearch->setVisible(false);
  btnConfigSearch = new QToolButton(pnlSearch);
  btnConfigSearch->setText("...");
  btnConfigSearch->setToolTip(Ui("Выбор полей для поиска"_w));
  btnConfigSearch->setEnabled(false);
  btnShowSearch = new QToolButton(pnlSearch);
  btnShowSearch->setDefaultAction(Action("actShowSearch"));
  QFont bold = btnShowSearch->font();
  bold.setBold(true);
  btnShowSearch->setFont(bold);
  search->addWidget(edSearch, 1);
  search->addStretch();
  search->addWidget(btnConfigSearch);
  search->addWidget(btnShowSearch);
  Splitter3->setStretchFactor(0, 1);
  Splitter3->setChildrenCollapsible(false);
  toolRow->addWidget(Splitter3);
  column->addWidget(pnlMainToolbar);

  // pnlInfo: the information line; a click anywhere on it hides it.
  pnlInfo = new QFrame(central);
  pnlInfo->setFixedHeight(23);
  pnlInfo->setAutoFillBackground(true);
  QPalette white = pnlInfo->palette();
  white.setColor(QPalette::Window, Qt::white);
  white.setColor(QPalette::WindowText, Qt::black);
  pnlInfo->setPalette(white);
  auto* info = new QHBoxLayout(pnlInfo);
  info->setContentsMargins(6, 0, 6, 0);
  lblInfo = new QLabel(pnlInfo);
  lblInfo->setToolTip(Ui("Нажмите, чтобы скрыть эту панель"_w));
  Label1 = new QLabel(Ui("Скрыть"_w), pnlInfo);
  info->addWidget(lblInfo, 1);
  info->addWidget(Label1);
  for (QObject* clickable : std::initializer_list<QObject*>{pnlInfo, lblInfo, Label1})
    clickable->installEventFilter(this);
  pnlInfo->setVisible(false);
  column->addWidget(pnlInfo);

  // pnlMain: tree panel | table | card panel.
  pnlMain = new QSplitter(Qt::Horizontal, central);
  pnlMain->setChildrenCollapsible(false);
  pnlTree = new QWidget(pnlMain);
  auto* treeRow = new QHBoxLayout(pnlTree);
  treeRow->setContentsMargins(0, 0, 0, 0);
  treeRow->setSpacing(0);
  pnlTreeContents = new QWidget(pnlTree);
  auto* treeColumn = new QVBoxLayout(pnlTreeContents);
  treeColumn->setContentsMargins(0, 0, 0, 0);
  spltCatFilter = new QSplitter(Qt::Vertical, pnlTreeContents);
  spltCatFilter->setChildrenCollapsible(false);
  auto makeTreePanel = [this](std::string_view title, QToolBar*& bar, QLabel*& titlePanel, QTreeView*& tree,
                              QLabel*& about) {
    auto* panel = new QWidget(spltCatFilter);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    bar = new QToolBar(panel);
    titlePanel = NewTitlePanel(title, panel);
    titlePanel->installEventFilter(this);
    tree = new QTreeView(panel);
    tree->setHeaderHidden(true);
    about = new QLabel(panel);
    about->setWordWrap(true);
    about->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    about->setMargin(6);
    layout->addWidget(bar);
    layout->addWidget(titlePanel);
    layout->addWidget(tree, 1);
    layout->addWidget(about);
    panel->setMinimumHeight(titlePanel->sizeHint().height());
    return panel;
  };
  pnlCategory = makeTreePanel("Категории"_w, tbCategories, pnlCatTitle, tvCat, lblAboutCatTree);
  pnlFilter = makeTreePanel("Фильтры"_w, tbFilters, pnlFilterTitle, tvFilter, lblAboutFilterTree);
  tvCat->setObjectName("tvCat");
  tvFilter->setObjectName("tvFilter");
  treeColumn->addWidget(spltCatFilter);
  connect(spltCatFilter, &QSplitter::splitterMoved, this, [this] {
    GuardSlot([&] {
      // The dragged division is kept when the window is resized.
      if (Settings && pnlTreeContents->height() > 0)
        Settings->Main.pnlCategHeightRatio = static_cast<double>(pnlCategory->height()) / pnlTreeContents->height();
    });
  });
  pnlTreeSeparator = NewSeparatorStrip(btnShowTree, Action("actViewCatAndFilterPanel"), pnlTree);
  btnShowTree->setArrowType(Qt::LeftArrow);
  treeRow->addWidget(pnlTreeContents, 1);
  treeRow->addWidget(pnlTreeSeparator);

  pnlTable = new QWidget(pnlMain);
  auto* tableColumn = new QVBoxLayout(pnlTable);
  tableColumn->setContentsMargins(0, 0, 0, 0);
  sg = new QTableView(pnlTable);
  sg->setObjectName("sg");
  sgThumb = new QListView(pnlTable);
  sgThumb->setObjectName("sgThumb");
  sgThumb->setVisible(false);
  tableColumn->addWidget(sg);
  tableColumn->addWidget(sgThumb);

  pnlCard = new QWidget(pnlMain);
  auto* cardRow = new QHBoxLayout(pnlCard);
  cardRow->setContentsMargins(0, 0, 0, 0);
  cardRow->setSpacing(0);
  pnlCardSeparator = NewSeparatorStrip(btnShowCard, Action("actViewFilmCardPanel"), pnlCard);
  btnShowCard->setArrowType(Qt::RightArrow);
  htmlv = new TFilmCardViewer(pnlCard);
  htmlv->setObjectName("htmlv");
  cardRow->addWidget(pnlCardSeparator);
  cardRow->addWidget(htmlv, 1);
  pnlMain->setStretchFactor(1, 1);
  connect(pnlMain, &QSplitter::splitterMoved, this, [this] { GuardSlot([&] { PanelSplitterMoved(); }); });
  column->addWidget(pnlMain, 1);

  // pnlBottom: the status bar groups.
  pnlStatusBar = new QWidget;
  auto* bar = new QHBoxLayout(pnlStatusBar);
  bar->setContentsMargins(0, 0, 0, 0);
  bar->setSpacing(2);
  lblStatBarRecCount = NewStatusGroup(bar, "STATBAR_RECCOUNT", "Количество записей: в таблице / всего"_w, 120);
  lblStatBarTime = NewStatusGroup(bar, "STATBAR_TIME", "Длительность записей в таблице"_w, 140);
  lblStatBarSize = NewStatusGroup(bar, "STATBAR_SIZE", "Объем данных: в таблице / всего"_w, 200);
  lblStatBarSelected = NewStatusGroup(bar, "STATBAR_SELECTEDRECSCOUNT", "Выделеные записи"_w, 220);
  lblStatBarSort = NewStatusGroup(bar, "STATBAR_SORT", "Сортировка"_w, 200);
  bar->addStretch(1);  // pnlStatBarSpace
  lblStatBarImageDownload = NewStatusGroup(bar, "", "", 0, &imgStatBarImageDownload);
  lblStatBarImageDownload->setObjectName("lblStatBarImageDownload");
  imgStatBarImageDownload->setObjectName("imgStatBarImageDownload");
  for (QLabel* part : {lblStatBarImageDownload, imgStatBarImageDownload}) part->installEventFilter(this);
  statusBar()->addWidget(pnlStatusBar, 1);
  statusBar()->setSizeGripEnabled(true);
}

void TfmMain::BuildMenus() {
  auto addItems = [this](QMenu* menu, std::initializer_list<const char*> names) {
    for (const char* name : names) {
      if (name[0] == 0)
        menu->addSeparator();
      else
        menu->addAction(Action(name));
    }
  };
  QMenu* menuBase = MainMenu->addMenu(Ui("База"_w));
  addItems(menuBase, {"actNewDB", "actSaveDB", "actLoadDB"});
  miLoadRecentDB = menuBase->addMenu(Ui("Загрузить последнюю"_w));
  miLoadRecentDB->setObjectName("miLoadRecentDB");
  miLoadRecentDB->setEnabled(false);
  addItems(menuBase,
           {"", "actDBImport", "actShowBackupWindow", "actExport", "", "actDBReadOnlyMode", "actSetPasswordDB"});
  menuView = MainMenu->addMenu(Ui("Вид"_w));
  addItems(menuView, {"actViewCatAndFilterPanel", "actViewFilmCardPanel", "", "pmiViewTable", "pmiViewThumbnails"});
  connect(menuView, &QMenu::aboutToShow, this, [this] { GuardSlot([&] { MenuViewPopup(); }); });
  QMenu* menuRecord = MainMenu->addMenu(Ui("Запись"_w));
  addItems(menuRecord, {"actRecAdd", "actRecEdit", "actRecDelete", "", "actRecDublicate", "actRecGroupEditField",
                        "actRecsGroupToDisk", ""});
  addItems(menuRecord->addMenu(Ui("Выбор"_w)), {"actRecSelectAll", "actRecInvertSelection"});
  addItems(menuRecord, {"actRecCopyNameOrigYear", "actRecOpenDir", "actRecRandom", "actRecSearchGoogle", "",
                        "actRecSetDebtor"});
  QMenu* menuCategory = MainMenu->addMenu(Ui("Категория"_w));
  addItems(menuCategory, {"actCatAdd", "actCatEdit", "actCatDelete", "", "actCatCollapseAll", "actCatExpandAll", ""});
  // Opens the trees' menu of categories.
  QAction* addToCategory = menuCategory->addAction(Ui("Добавить выбранные записи в категорию..."_w));
  addToCategory->setObjectName("miAddSelectedRecsToCat");
  addToCategory->setEnabled(false);
  addItems(menuCategory, {"actRecFindInCatTree", "", "actDelRecsFromCurrentCat", "actSGDelFromAllCats",
                          "actCatClearFromRecords"});
  addItems(MainMenu->addMenu(Ui("Фильтр"_w)),
           {"actFilterAdd", "actFilterEdit", "actFilterDelete", "", "actFilterCollapseAll", "actFilterExpandAll"});
  addItems(MainMenu->addMenu(Ui("Инструменты"_w)), {"actShowSearch", "actWebSearch", "actAuto", "actTableShowSortList",
                                                     "", "actResetCat", "actResetFilter", "actResetAllFilters"});
  addItems(MainMenu->addMenu(Ui("Настройки"_w)), {"actOptions"});
  addItems(MainMenu->addMenu(Ui("О программе"_w)), {"actProgAbout", "actProgHelp", "actProgDonate", "",
                                                     "actProgCheckUpdates", "", "actProgWebSite", "actProgForum"});

  pmOther = new QMenu(this);
  addItems(pmOther, {"actProgAbout", "actProgHelp", "actProgDonate", "", "actProgCheckUpdates", "", "actProgWebSite",
                     "actProgForum", "", "actDBReadOnlyMode", "actSetPasswordDB"});
  ConnectGuarded(btnOther, &QToolButton::clicked, this, [this] { pmOther->popup(QCursor::pos()); });
}

void TfmMain::BuildTimers() {
  const struct {
    QTimer* timer;
    int interval;
  } timers[] = {{&timerSearch, 300},
                {&timerHint, 3000},
                {&timerCloseAppDelay, 100},
                {&timerExpandCatTreeNodeDelay, 3000},
                {&timerExpandFilterTreeNodeDelay, 1000},
                {&timerUpdate, 1000}};
  for (const auto& [timer, interval] : timers) {
    timer->setInterval(interval);
    timer->setSingleShot(timer != &timerUpdate);  // the others stop themselves on their tick
  }
  ConnectGuarded(&timerCloseAppDelay, &QTimer::timeout, this, [this] { close(); });
  ConnectGuarded(&timerUpdate, &QTimer::timeout, this, [this] {
    // The button blinks while the update list holds something.
    if (!updater_ || updater_->IsEmpty()) {
      timerUpdate.stop();
      btnUpdater->setStyleSheet(QString());
      return;
    }
    updateBlinkOn_ = !updateBlinkOn_;
    btnUpdater->setStyleSheet(updateBlinkOn_ ? QStringLiteral("color: #6D8AEA") : QStringLiteral("color: black"));
  });
}

void TfmMain::SetUpGrids() {
  sg->verticalHeader()->setDefaultSectionSize(sg->fontMetrics().height() + 4);
  sg->verticalHeader()->setVisible(false);
  pmSort = new QMenu(this);
  grids_ = new TRecordGrids({sg, sgThumb, &timerHint, edSearch}, this);
  // The grids have set their marks already: only the record and its card follow.
  grids_->OnCurrentRowChanged = [this](int row) { ShowRecordAt(row); };
  grids_->OnEditRecord = [this] { Action("actRecEdit")->trigger(); };
  grids_->OnDeleteRecord = [this] { Action("actRecDelete")->trigger(); };
  grids_->OnSelectedText = [this](const std::string& text) { SetSelectedText(text); };
  grids_->OnSortText = [this](const std::string& caption, const std::string& hint) {
    lblStatBarSort->setText(Ui(caption));
    lblStatBarSort->setToolTip(Ui(hint));
    Action("actTableSort")->setToolTip(Ui(hint));
  };
  grids_->IsReadOnly = [this] { return commands_ && commands_->ReadOnlyMode(); };
  grids_->CategoryTree = [] { return CatTree().get(); };
  grids_->SortMenuChosen = [this](std::string_view field) {
    grids_->SetSortField(field, true);
    RefreshGrid();
  };
  lblStatBarSort->installEventFilter(this);
  lblStatBarSort->setCursor(Qt::PointingHandCursor);
  ConnectGuarded(btnSortDirection, &QToolButton::clicked, this, [this] {
    if (!Settings || !grids_->IsAttached()) return;
    grids_->SetSortField(Settings->Main.SortFieldName, true);
    RefreshGrid();
  });
  Handle("actChangeTableView", [this] { SetViewMode(Settings->Main.TableMode + 1); });
  Handle("pmiViewTable", [this] { SetViewMode(0); });
  Handle("pmiViewThumbnails", [this] { SetViewMode(1); });
  Handle("actTableSort", [this] { ShowSortMenu(); });
  Handle("actTableShowSortList", [this] { ShowSortMenu(); });
  Handle("actRecSelectAll", [this] { grids_->SelectedKeys().SelectAll(); });
  Handle("actRecInvertSelection", [this] {
    TSelectedKeys& marks = grids_->SelectedKeys();
    marks.Invert();
    if (marks.LiveRows().empty()) marks.SetSelected(grids_->CurrentRow(), true);
  });
  SetViewMode(Settings ? Settings->Main.TableMode : 0);
  // Adding and editing records open the record window, when the program has one; what it changed shows
  // through the catalogue's notices as it applies.
  if (RecordWindowOpener()) {
    const auto openRecord = [this](int mode) {
      if (!CanEditRecords()) return;
      const int key = mode == 1 ? CurrentKey() : -1;
      if (mode == 1 && key < 0) return;
      RecordWindowOpener()(this, mode, key);
      UpdateControls();
    };
    Handle("actRecAdd", [openRecord] { openRecord(0); });
    Handle("actRecEdit", [openRecord] { openRecord(1); });
  }
  // Lending and the group edit work on the marked records, or on the current one when none is marked; their
  // changes show through the catalogue's notices.
  Handle("actRecSetDebtor", [this] {
    if (!CanEditRecords()) return;
    const std::vector<int> keys = MarkedKeys();
    if (keys.empty()) return;
    TfmDebts dialog(this);
    dialog.Prepare(*MainDataBase(), keys);
    dialog.exec();
    if (dialog.Applied()) UpdateControls();
  });
  if (GroupEditOpener())
    Handle("actRecGroupEditField", [this] {
      if (!CanEditRecords()) return;
      TIntegerList list;
      for (int key : MarkedKeys()) list.Add(key);
      // Each apply shows at once in the grids and the card; the marks stay for the next one, also where
      // the grids were shown whole again. Marks that outlived the apply are the listed ones: live marks
      // only ever hold listed keys, so as many as listed means all of them, and no pass re-marks them.
      if (!list.IsEmpty())
        GroupEditOpener()(this, list, [&] {
          UpdateControls();
          TSelectedKeys& marks = grids_->SelectedKeys();
          if (marks.LiveCount() == list.Count())
            marks.UpdateStatusBar();
          else
            marks.SelectKeys(list);
        });
    });
  SetUpSearchBox();
  SetUpFilmCard();
  SetUpRecordActions();
  SetUpWebSearch();
  SetUpAuto();
  SetUpExport();
  SetUpImport();
  SetUpUpdates();
}

void TfmMain::SetUpSearchBox() {
  edSearch->setToolTip(Ui("Поиск производится по мере ввода слова по заданным полям"_w));
  edSearch->installEventFilter(this);
  pmSearchFields = new QMenu(this);
  Handle("actShowSearch", [this] { ShowSearchBox(Action("actShowSearch")->isChecked()); });
  handled_.insert("btnConfigSearch");
  ConnectGuarded(btnConfigSearch, &QToolButton::clicked, this, [this] { PopUpSearchFields(); });
  ConnectGuarded(edSearch, &QLineEdit::textChanged, this, [this](const QString& text) { edSearchChange(text); });
  ConnectGuarded(&timerSearch, &QTimer::timeout, this, [this] { RunSearch(); });
  // Its changes show through the catalogue's notice of a new schema.
  Handle("actDBAdmin", [this] {
    if (MainDataBase()) TfmAdmin::Execute(this, commands_ && commands_->ReadOnlyMode());
  });
  grids_->OnTypeToSearch = [this](const QString& text) { return TypeToSearch(text); };
}

void TfmMain::ShowSearchBox(bool on) {
  edSearch->setVisible(on);
  if (on) {
    edSearch->setFocus();
  } else {
    edSearch->clear();  // the text change puts the full view back
  }
}

void TfmMain::edSearchChange(const QString& text) {
  std::string typed = FromUi(text);
  const std::string mapped = SearchBoxText(typed);
  if (mapped != typed) {
    // "[" and "]" stand for one character of any kind, however they came in.
    const int cursor = edSearch->cursorPosition();
    edSearch->setText(Ui(mapped));
    edSearch->setCursorPosition(cursor);
    return;  // the change of the text comes back here
  }
  if (!Settings) return;
  Settings->Search.IsUseSearchFields = true;
  switch (SearchCommandOf(mapped)) {
    case TSearchCommand::FieldAdministration: return Action("actDBAdmin")->trigger();
    case TSearchCommand::UpdateListEditor: return Action("actUpdateEditor")->trigger();
    case TSearchCommand::None: break;
  }
  timerSearch.stop();
  timerSearch.start();
}

void TfmMain::RunSearch() {
  timerSearch.stop();
  const auto& dataSet = MainDataSet();
  if (!dataSet || !grids_->IsAttached()) return;
  ApplyFilterAndSearch(*dataSet);
  dataSet->Refresh();
  RefreshGrid();
}

void TfmMain::ApplyFilterAndSearch(TSDataSet& dataSet) { trees_->ApplyFilterAndSearch(dataSet); }

void TfmMain::SearchByFieldValue(const std::string& value, const std::string& fieldName) {
  if (!Settings) return;
  const auto& all = Settings->Search.AllSearchFields;
  if (std::find(all.begin(), all.end(), fieldName) == all.end()) return;
  Settings->Search.TemporarySearchFields = {fieldName};
  QAction* search = Action("actShowSearch");
  search->setChecked(true);
  ShowSearchBox(true);
  const QString text = Ui(SearchBoxText(value));
  if (edSearch->text() == text) timerSearch.start();
  edSearch->setText(text);
  // The search the timer runs looks in that one field; typing afterwards returns to the chosen fields.
  Settings->Search.IsUseSearchFields = false;
}

bool TfmMain::TypeToSearch(const QString& text) {
  if (!Settings || !Settings->Main.IsSearchIfKeyPressedInTable || text.size() != 1 || edSearch->hasFocus()) return false;
  const std::string typed = FromUi(text);
  if (typed.size() != 1 || !StartsTypeToSearch(static_cast<unsigned char>(typed[0]))) return false;
  QAction* search = Action("actShowSearch");
  if (!search->isChecked()) search->trigger();
  edSearch->setText(text);
  edSearch->setFocus();
  edSearch->setCursorPosition(static_cast<int>(edSearch->text().size()));
  return true;
}

void TfmMain::PopUpSearchFields() {
  const auto& dataBase = MainDataBase();
  pmSearchFields->clear();
  if (!dataBase || !Settings) return;
  const std::vector<std::string>& inUse = SearchFieldsInUse(Settings->Search);
  for (const std::string& field : Settings->Search.AllSearchFields) {
    if (!dataBase->FieldExists(field)) continue;
    QAction* item = pmSearchFields->addAction(Ui(dataBase->FieldInfoByName(field).GetCaption()));
    item->setCheckable(true);
    item->setChecked(std::find(inUse.begin(), inUse.end(), field) != inUse.end());
    ConnectGuarded(item, &QAction::toggled, this, [this, field](bool checked) {
      SetSearchField(Settings->Search, field, checked);
      if (Action("actShowSearch")->isChecked()) RunSearch();
      // The menu opens again at once, so that several fields can be set in a row.
      QTimer::singleShot(0, this, [this] { GuardSlot([&] { PopUpSearchFields(); }); });
    });
  }
  pmSearchFields->popup(btnConfigSearch->mapToGlobal(QPoint(0, btnConfigSearch->height())));
}

void TfmMain::SearchBoxKey(QKeyEvent* event, bool press) {
  const auto& dataSet = MainDataSet();
  if (!dataSet || dataSet->Count() == 0) return;
  const int step = event->key() == Qt::Key_Up ? -1 : 1;
  const int row = grids_->CurrentRow() + step;
  if (!press || row < 0 || row >= dataSet->Count()) return;
  grids_->SelectedKeys().SelectOnly(row);
  SelectRow(row);
}

void TfmMain::SetUpTrees() {
  trees_ = new TMainTrees({tvCat, tvFilter, pnlCatTitle, pnlFilterTitle, lblAboutCatTree, lblAboutFilterTree,
                           tbCategories, tbFilters, &timerExpandCatTreeNodeDelay, &timerExpandFilterTreeNodeDelay,
                           this},
                          [this](std::string_view name) { return Action(name); }, this);
  trees_->IsReadOnly = [this] { return commands_ && commands_->ReadOnlyMode(); };
  trees_->RefreshGrid = [this] { RefreshGrid(); };
  trees_->RepaintGrid = [this] {
    sg->viewport()->update();
    sgThumb->viewport()->update();
  };
  trees_->SelectRecordByKey = [this](int key) { SelectRecordByKey(key); };
  trees_->Marks = [this] { return &grids_->SelectedKeys(); };
  trees_->ChangesMade = [this] { SetSaveButtonEnabled(true); };
  trees_->ShowTreePanel = [this] {
    if (!IsTreePanelShown()) ShowTreePanel(true);
  };
  trees_->UpdateControls = [this] { UpdateControls(); };
  trees_->AddSearchConditions = [this](TSDataSet& view) {
    if (Settings) AddSearchConditions(view, FromUi(edSearch->text()), Settings->Search);
  };
  trees_->EditFilter = [this](bool isNew, int, int recordKey, int id) {
    if (FilterStore() && MainDataBase()) TfmFilter::Execute(this, *FilterStore(), *MainDataBase(), !isNew, id, recordKey);
  };
  OnCategoryLink = [this](int categoryId) { trees_->SelectCategory(categoryId); };
  for (auto& [name, body] : trees_->ActionHandlers()) Handle(name, body);
  if (auto* item = findChild<QAction*>("miAddSelectedRecsToCat"))
    ConnectGuarded(item, &QAction::triggered, this,
                   [this] { trees_->AddToCategoryMenu()->popup(QCursor::pos()); });
  grids_->Pictures().Categories = trees_->CategoryIcons();
}

void TfmMain::SetViewMode(int mode) {
  const bool gridHadKeyboard = sg->hasFocus() || sgThumb->hasFocus();
  grids_->SetViewMode(mode);
  // Kept also while no catalogue is open, for the next start.
  if (Settings) Settings->Main.TableMode = grids_->ViewMode();
  // The grid shown in place of the other keeps the keyboard.
  if (gridHadKeyboard) ShownGrid()->setFocus(Qt::OtherFocusReason);
}

QWidget* TfmMain::ShownGrid() const { return grids_->ViewMode() == 0 ? static_cast<QWidget*>(sg) : sgThumb; }

void TfmMain::ShowSortMenu() {
  grids_->BuildSortMenu(*pmSort);
  pmSort->popup(QCursor::pos());
}

void TfmMain::AttachGrids() {
  const auto& dataSet = MainDataSet();
  if (!dataSet || !Settings) return;
  if (grids_->View() == dataSet.get()) return;
  grids_->Attach(*dataSet, GridCovers(), Settings->Main);
}

void TfmMain::SetUpGui() {
  // The toolbar skins (the stored one while skins are on, else the default look) and the options window,
  // when the program has one.
  {
    const auto act = [this](const char* name) { return TToolbarSkins::TSlot{Action(name), nullptr}; };
    const auto button = [](QToolButton* b) { return TToolbarSkins::TSlot{nullptr, b}; };
    ToolbarSkins = std::make_unique<TToolbarSkins>(
        tbMainToolbar,
        std::vector<TToolbarSkins::TSlot>{act("actNewDB"), button(btnSave), act("actLoadDB"),
                                          act("actShowBackupWindow"), act("actRecEdit"), act("actRecAdd"),
                                          act("actRecDelete"), act("actChangeTableView"), act("actTableSort"),
                                          act("actAuto"), act("actWebSearch"), act("actExport"), act("actDBImport"),
                                          act("actOptions"), button(btnOther), button(btnShowSearch),
                                          button(btnConfigSearch), button(btnSortDirection)},
        pnlMainToolbar, tbCategories,
        std::vector<TToolbarSkins::TSlot>{act("actCatAdd"), act("actCatDelete"), act("actCatEdit")}, nullptr,
        tbFilters, std::vector<TToolbarSkins::TSlot>{act("actFilterAdd"), act("actFilterDelete"), act("actFilterEdit")},
        nullptr, GetSkinsFolder());
    // With skins off the bars still take the default look, as an apply of the options window gives them:
    // else the first apply would change the bars' sizes.
    if (Settings) {
      const bool found = ToolbarSkins->ApplySkin(
          Settings->Main.IsUseSkinsMainToolbar ? Settings->Main.MainToolBarFileName : std::string());
      if (Settings->Main.IsUseSkinsMainToolbar) Settings->Main.IsUseSkinsMainToolbar = found;
    }
    if (OptionsWindowOpener()) Handle("actOptions", [this] { OptionsWindowOpener()(this, *MakeOptionsMainWindow(*this)); });
  }
  UpdateCaption();
  RunStep("Ошибка настройки параметров главного окна"_w, [&] { UpdateControls(); });
  sg->horizontalHeader()->setToolTip(
      Ui("Нажатие - сортировка.\nПовторное нажатие - изменение направления сортировки.\n"
         "Ctrl+нажатие - автоподгонка ширины колонки под содержимое (не шире таблицы)."_w));
  lblAboutCatTree->setText(
      Ui("Группируйте Ваши фильмы по разным категориям\n\nСоздайте категорию и перетащите в нее записи из "
         "таблицы.\n\nОдна и та же запись может принадлежать разным категориям.\n\nКатегории могут быть "
         "вложенными.\n\nОзнакомьтесь с опциями дерева категорий в настройках программы."_w));
  lblAboutFilterTree->setText(
      Ui("Проводите отбор фильмов по определенным критериям (полям базы) с помощью фильтров.\n\nНапример, можно "
         "создать фильтр для отбора комедий, добавленных за последнюю неделю\n\nИспользуйте вложенность узлов "
         "дерева для создания сложных условий."_w));
  ShowDownloadStatus({}, -1);
  pnlTree->setMinimumWidth(TreePanelMinimumWidth(Settings && Settings->Main.IsShowPnlTree));
  pnlCard->setMinimumWidth(FoldedPanelWidth(kSeparatorWidth));
  RunStep("Ошибка позиционирования главного окна."_w, [&] { PlaceMainWindow(); });
  FCreditLabelMode = QRandomGenerator::global()->bounded(3);
  SetUpCreditLabel();
}

void TfmMain::PlaceMainWindow() {
  QScreen* screen = QGuiApplication::primaryScreen();
  const QRect desktop = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
  const TWindowPlacement placement = ::PlaceMainWindow(Settings->Main, {desktop.width(), desktop.height()});
  if (placement.maximized) {
    setWindowState(windowState() | Qt::WindowMaximized);
    return;
  }
  setWindowState(windowState() & ~(Qt::WindowMaximized | Qt::WindowMinimized));
  resize(placement.width, placement.height);
  if (placement.centred) {
    const QRect area = screen ? screen->availableGeometry() : desktop;
    move(area.center() - QPoint(placement.width / 2, placement.height / 2));
  } else {
    move(placement.left, placement.top);
    framePlace_ = QPoint(placement.left, placement.top);
  }
  ApplyPanelSizes();
}

// Left and Top are the frame's corner, as stored at exit (x() and y()). A move before the window is framed
// cannot allow for a frame nobody knows yet: under X11 the toolkit then may place the inside of the window
// there (it does when the native window exists before it is shown, as when a catalogue opens at start), and
// every start would store a corner one frame higher. So when the window is first shown framed, its frame is
// moved where it belongs, once.
void TfmMain::PlaceFrameOnceKnown() {
  QWindow* handle = windowHandle();
  if (!framePlace_ || !handle || !handle->isExposed()) return;
  const QPoint place = *framePlace_;
  framePlace_.reset();
  if (isMaximized() || isMinimized() || handle->frameMargins().isNull()) return;  // no frame: placed as asked
  // The inside's place, with the frame now known: a frame position would be read by the window manager
  // by the gravity the window was mapped with.
  const QMargins frame = handle->frameMargins();
  if (handle->framePosition() != place) handle->setPosition(place + QPoint(frame.left(), frame.top()));
  qCDebug(lcPlace).noquote() << "frame placed at" << place.x() << place.y();
}

void TfmMain::SetUpCreditLabel() {
  QFont font = lblAuthor->font();
  if (FCreditLabelMode == 0) {
    font.setPointSize(8);
    lblAuthor->setText(Ui("Как поддержать Kadrolix?"_w));
    lblAuthor->setStyleSheet("color: #0000FF");
    lblAuthor->setToolTip(Ui("Нравится программа? Узнайте как поддержать проект!"_w));
  } else {
    font.setPointSize(7);
    lblAuthor->setText(Ui("Kadrolix — каталог домашней видеоколлекции"_w));
    lblAuthor->setStyleSheet("color: #808080");
    lblAuthor->setToolTip(Ui("Открыть домашнюю страницу программы"_w));
  }
  lblAuthor->setFont(font);
}

void TfmMain::CreditLabelClick() {
  if (FCreditLabelMode == 0)
    ShellOpen(std::string(kHomePageUrl) + std::string(kSupportPage));
  else
    OpenHomePage();
}

// ---- The refresh interface ------------------------------------------------------------------------------

void TfmMain::UpdateCaption() {
  const auto& dataBase = MainDataBase();
  setWindowTitle(MainCaption(dataBase ? dataBase->FileName : std::filesystem::path()));
}

void TfmMain::UpdateControls() {
  const auto& dataBase = MainDataBase();
  // While a job holds the catalogue nothing may read or change it: every action waits.
  const bool busy = (commands_ && commands_->IsBusy()) || drop_ || deletion_;
  const TCatalogueState state{dataBase && !dataBase->FileName.empty(), commands_ && commands_->ReadOnlyMode()};
  for (const auto& [name, action] : actions_) {
    const TActionRule rule = ActionRule(name);
    action->setEnabled(!busy && handled_.contains(name) && IsEnabledBy(rule, state));
  }
  btnConfigSearch->setEnabled(!busy && handled_.contains("btnConfigSearch") &&
                              IsEnabledBy(ActionRule("btnConfigSearch"), state));
  SetSaveButtonEnabled(commands_ && commands_->HasUnsavedChanges());
  if (Settings) pnlTop->setVisible(Settings->Main.IsShowMainMenu);
  BuildRecentMenu();
  ShowInformation();
  if (trees_) {
    if (auto* item = findChild<QAction*>("miAddSelectedRecsToCat"))
      item->setEnabled(!busy && CatTree() && IsEnabledBy(TActionRule::OpenAndEditable, state));
    trees_->UpdateActions();
  }
}

void TfmMain::ShowInformation() {
  const auto& dataBase = MainDataBase();
  const auto text = InformationText(dataBase ? dataBase->GetFileDir() : std::filesystem::path(), GetProgramFolder());
  if (text) lblInfo->setText(Ui(*text));
  pnlInfo->setVisible(text.has_value());
}

void TfmMain::UpdateStatusBar() {
  const auto& dataBase = MainDataBase();
  const auto& dataSet = MainDataSet();
  if (!dataBase || !dataSet) return;
  lblStatBarRecCount->setText(Ui(RecordCountText(dataSet->Count(), dataBase->RecordCount())));
  const bool narrowed = CatTree() && (dataSet->Filter().GroupCount() > 0 || CatTree()->ActiveCategoryId != 0);
  const TViewTotals totals = GetViewTotals(*dataSet);
  // The catalogue's total changes only with its values: a search or a category choice finds it made.
  const std::int64_t totalSize = CatalogueTotalSize(OpenCatalogue());
  lblStatBarSize->setText(Ui(SizeStatusText(narrowed, totals.Size, totalSize)));
  lblStatBarTime->setText(Ui(TimeStatusText(totals.Time)));
}

void TfmMain::RefreshGrid() {
  AttachGrids();
  const auto& dataSet = MainDataSet();
  if (!grids_->IsAttached() || !dataSet) return UpdateStatusBar();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const auto restore = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
  grids_->SortAndRefresh();
  ShowGridRows();
}

void TfmMain::ShowGridRows() {
  // The card is drawn anew for the rows as they are now.
  if (isVisible()) ClearFilmCard();
  const auto& dataSet = MainDataSet();
  UpdateStatusBar();
  if (dataSet->Count() == 0) {
    grids_->ResetSelection(0);
    ShowFilmCard(-1);
    return;
  }
  const int row = dataSet->IndexOfKey(Settings->Main.ActiveRecordKey);
  SelectRow(row < 0 ? 0 : row);
  grids_->ResetSelection(grids_->CurrentRow());
}

void TfmMain::CatalogueChanged(const TCatalogueChange& change) {
  using TKind = TCatalogueChange::TKind;
  switch (change.Kind) {
    case TKind::Records: {
      if (!MainDataBase() || !grids_->IsAttached()) break;
      if (change.Keys.empty() || !grids_->RecordsChanged(change.Keys, change.Fields)) {
        RefreshGrid();
      } else {
        if (change.Concerns("Size") || change.Concerns("Time")) UpdateStatusBar();
        // The current record's card shows the new values.
        const int current = CurrentKey();
        if (std::find(change.Keys.begin(), change.Keys.end(), current) != change.Keys.end())
          ShowRecordAt(grids_->CurrentRow());
      }
      // The link nodes show the records' titles; a notice of no keys names every record.
      if (TitleFieldsChanged(change.Fields)) trees_->RecordsChanged(change.Keys);
      break;
    }
    case TKind::RecordsAdded: {
      // A new record joins the view when it passes the category mask and the filter.
      bool placed = false;
      if (const auto& dataSet = MainDataSet(); dataSet && MainDataBase()) {
        trees_->ApplyCategoryMask(*dataSet);
        for (int key : change.Keys)
          RefreshRecordInDataSet(*MainDataBase(), *dataSet, key, Settings && Settings->Main.IsUseCatFilter,
                                 Settings && Settings->Main.IsCatFilterByChildElements, CatTree().get());
        // One new record goes to its place without sorting the whole view again.
        placed = change.Keys.size() == 1 && grids_->View() == dataSet.get() && grids_->RecordAdded(change.Keys.front());
      }
      if (placed)
        ShowGridRows();
      else
        RefreshGrid();
      UpdateControls();
      break;
    }
    case TKind::RecordsDeleted:
      // The deleted records left the view, which kept the order of the others: nothing to sort again.
      if (grids_->IsAttached() && grids_->RowsRemoved(MainDataSet().get()))
        ShowGridRows();
      else
        RefreshGrid();
      UpdateControls();
      break;
    case TKind::Categories:
      // A notice that names its records changed only their links: those nodes follow, the tree stays.
      if (change.Source != trees_) trees_->RecordLinksChanged(change.Keys);
      // The grids show the records' categories as icons.
      sg->viewport()->update();
      sgThumb->viewport()->update();
      break;
    case TKind::Filters:
      if (change.Source != trees_) RebuildFilterTree();
      break;
    case TKind::Schema:
      // A field may have gone or been renamed: the columns, the filter and the sort are worked out again.
      if (grids_->IsAttached()) {
        grids_->ApplyColumnSettings();
        if (const auto& dataSet = MainDataSet()) {
          ApplyFilterAndSearch(*dataSet);
          dataSet->Refresh();
        }
      }
      RefreshGrid();
      UpdateControls();
      break;
    case TKind::Header:
    case TKind::Opened:
    case TKind::Closed:
      break;
  }
  SetSaveButtonEnabled(commands_ ? commands_->HasUnsavedChanges() : DataBaseModified());
}

void TfmMain::RebuildCategoryTree() { trees_->RebuildCategoryTree(); }
void TfmMain::ShowLoadedCategoryTree(std::shared_ptr<TLinkTitles> ahead) { trees_->RebuildCategoryTree(ahead.get()); }
void TfmMain::RebuildFilterTree() { trees_->RebuildFilterTree(); }

void TfmMain::SelectRow(int row) {
  const auto& dataSet = MainDataSet();
  if (!MainDataBase() || !dataSet || !grids_->IsAttached() || row < 0 || row >= dataSet->Count()) return;
  // A single mark follows the record made current from outside the grids; several marks stay.
  TSelectedKeys& marks = grids_->SelectedKeys();
  if (marks.LiveRows().size() <= 1) marks.SelectOnly(row);
  ShowRecordAt(row);
}

void TfmMain::ShowRecordAt(int row) {
  const auto& dataSet = MainDataSet();
  if (!MainDataBase() || !dataSet || !grids_->IsAttached() || row < 0 || row >= dataSet->Count()) return;
  const int key = dataSet->KeyAt(row);
  Settings->Main.ActiveRecordKey = key;
  LoadCurrentRecord(key);
  ShowFilmCard(key);
  grids_->ShowCurrentRow(row);
}

void TfmMain::SelectRecordByKey(int key) {
  const auto& dataSet = MainDataSet();
  if (!dataSet) return;
  const int row = std::max(0, dataSet->IndexOfKey(key));
  SelectRow(row);
  grids_->ResetSelection(row);
}

void TfmMain::CatalogueClosed() {
  drop_.reset();  // a drop still being stored is cancelled and its pictures removed
  deletion_.reset();  // so is a deletion, its files put back
  grids_->Detach();
  fmHint->hide();
  CurrentRecordImages.clear();
  CurrentRecordDescription.clear();
  CurrentRecordCategories.Clear();
  trees_->CatalogueClosed();
  ClearFilmCard();
  for (QLabel* label : {lblStatBarRecCount, lblStatBarTime, lblStatBarSize, lblStatBarSelected, lblStatBarSort})
    label->clear();
  // Other views hear it; this window let go of the catalogue above.
  CatalogueEdits().CatalogueClosed(this);
}

void TfmMain::PrepareTable(bool rowsReady) {
  const auto& dataSet = MainDataSet();
  if (!dataSet || !Settings) return;
  AttachGrids();
  grids_->ApplyColumnSettings();
  // An opened catalogue shows ascending by the stored field, which is its own tie-break then.
  auto& main = Settings->Main;
  grids_->SetSortField(main.SortFieldName, false);
  if (!rowsReady) dataSet->Refresh();
  grids_->BuildSortMenu(*pmSort);
  CatalogueEdits().CatalogueOpened(this);
}
void TfmMain::StoreCategoryExpansion() { trees_->StoreCategoryExpansion(); }
void TfmMain::StoreFilterExpansion() { trees_->StoreFilterExpansion(); }

void TfmMain::SetSaveButtonEnabled(bool enabled) {
  btnSave->setEnabled(enabled && Action("actSaveDB")->isEnabled());
}

void TfmMain::SetReadOnlyChecked(bool checked) { Action("actDBReadOnlyMode")->setChecked(checked); }

void TfmMain::BuildRecentMenu() {
  miLoadRecentDB->clear();
  if (!Settings) return;
  const auto& recent = Settings->Main.LastLoadedDbs;
  for (int index = 0; index < static_cast<int>(recent.size()); ++index) {
    QAction* item = miLoadRecentDB->addAction(codepage::PathToQString(codepage::PathOfStoredText(recent[index])));
    ConnectGuarded(item, &QAction::triggered, this, [this, index] {
      if (commands_) commands_->RecentDatabaseClick(index);
    });
  }
  miLoadRecentDB->setEnabled(commands_ && !commands_->IsBusy() && !recent.empty() &&
                             IsEnabledBy(ActionRule("miLoadRecentDB"), {false, commands_->ReadOnlyMode()}));
}

void TfmMain::FocusGrid() {
  // The window manager may leave no window active once the loading window has gone.
  if (isVisible()) activateWindow();
  ShownGrid()->setFocus(Qt::OtherFocusReason);
}

// The toolkit may keep the keyboard with a short-lived window that has gone while the screen's focus is on
// this one: a window manager may answer the window's activation (the loading window of a quick open) after
// the window has gone, and the toolkit hands it the keyboard; or the window manager gives the focus back
// to this window while the short-lived one is still up (a save shows its loading window again for its next
// step), the toolkit passes it on to that modal window, and when the window hides nothing follows. Asking
// to be activated changes nothing then (the window manager sees this window active already); taking the
// keyboard and letting it go makes the window system tell the toolkit where the focus is, as opening and
// closing a menu does.
void TfmMain::ReclaimKeyboard() {
  // A hidden window that had the keyboard may be freed before this runs (a job's loading window): the toolkit
  // then has no focus window and no active window, and the window's shortcuts are dead while the screen's
  // focus is still on this window. No focus window for another reason (another program has it) is left be.
  const QWindow* focus = QGuiApplication::focusWindow();
  if (focus ? focus->isVisible() : !keyboardWithHiddenWindow_) return;
  if (!isVisible() || QApplication::activeModalWidget() || QApplication::activePopupWidget()) {
    qCDebug(lcFocus).noquote() << "keyboard left with" << WindowText(focus) << "(main window shown:" << isVisible()
                               << "modal:" << (QApplication::activeModalWidget() != nullptr)
                               << "popup:" << (QApplication::activePopupWidget() != nullptr) << ")";
    return;
  }
  qCDebug(lcFocus).noquote() << "keyboard taken back from" << WindowText(focus);
  keyboardWithHiddenWindow_ = false;
  activateWindow();
  grabKeyboard();
  releaseKeyboard();
}

void TfmMain::SetSelectedText(const std::string& text) { lblStatBarSelected->setText(Ui(text)); }

void TfmMain::SetUpdateAvailable(bool value) {
  if (value)
    timerUpdate.start();
  else
    timerUpdate.stop();
  btnUpdater->setVisible(value);
  lblAuthor->setVisible(!value);
}

void TfmMain::CloseDelayed() { timerCloseAppDelay.start(); }

// ---- Panels ----------------------------------------------------------------------------------------------

bool TfmMain::IsTreePanelShown() const { return IsPanelShown(pnlTree->width(), kSeparatorWidth); }
bool TfmMain::IsCardPanelShown() const { return IsPanelShown(pnlCard->width(), kSeparatorWidth); }

void TfmMain::SetSidePanelWidth(QWidget* panel, int width) {
  QList<int> sizes = pnlMain->sizes();
  const int index = pnlMain->indexOf(panel);
  const int total = sizes[0] + sizes[1] + sizes[2];
  sizes[index] = width;
  sizes[1] = std::max(0, total - sizes[0] - sizes[2]);
  pnlMain->setSizes(sizes);
  panel->resize(width, panel->height());
}

void TfmMain::ApplyPanelSizes() {
  if (!Settings) return;
  const int formWidth = width();
  QList<int> sizes{PanelWidth(formWidth, Settings->Main.pnlTreeWidthRation, Settings->Main.IsShowPnlTree,
                              kSeparatorWidth),
                   0,
                   PanelWidth(formWidth, Settings->Main.pnlCardWidthRation, Settings->Main.IsShowPnlCard,
                              kSeparatorWidth)};
  sizes[1] = std::max(0, formWidth - sizes[0] - sizes[2]);
  pnlMain->setSizes(sizes);
  const int contents = spltCatFilter->height();
  const int category = static_cast<int>(std::lround(contents * Settings->Main.pnlCategHeightRatio));
  spltCatFilter->setSizes({category, std::max(0, contents - category)});
}

void TfmMain::ShowSidePanel(QWidget* panel, double& ratio, bool& shownSetting, const char* action, bool value,
                            int heldAt) {
  int width = FoldedPanelWidth(kSeparatorWidth);
  if (value)
    width = OpenedPanelWidth(this->width(), ratio);
  else
    ratio = FoldedPanelRatio(panel->width(), heldAt, this->width(), ratio);
  shownSetting = value;
  SetSidePanelWidth(panel, width);
  Action(action)->setChecked(value);
}

int TfmMain::TreePanelMinimumWidth(bool shown) const {
  // An opened panel holds its wider bar whole beside its strip; a folded one is only its strip.
  const int folded = FoldedPanelWidth(kSeparatorWidth);
  if (!shown) return folded;
  return std::max(folded, std::max(tbCategories->minimumWidth(), tbFilters->minimumWidth()) + kSeparatorWidth);
}

void TfmMain::FitTreePanelToBars() {
  if (!Settings) return;
  const auto& main = Settings->Main;
  pnlTree->setMinimumWidth(TreePanelMinimumWidth(main.IsShowPnlTree));
  SetSidePanelWidth(pnlTree, PanelWidth(width(), main.pnlTreeWidthRation, main.IsShowPnlTree, kSeparatorWidth));
}

void TfmMain::ShowTreePanel(bool value) {
  const int heldAt = pnlTree->minimumWidth();  // while open: the room its bars need
  pnlTree->setMinimumWidth(TreePanelMinimumWidth(value));
  ShowSidePanel(pnlTree, Settings->Main.pnlTreeWidthRation, Settings->Main.IsShowPnlTree, "actViewCatAndFilterPanel",
                value, heldAt);
}

void TfmMain::ShowCardPanel(bool value) {
  ShowSidePanel(pnlCard, Settings->Main.pnlCardWidthRation, Settings->Main.IsShowPnlCard, "actViewFilmCardPanel",
                value, pnlCard->minimumWidth());
  // A folded panel builds no card: the one opened now shows the current record.
  if (value) ShowCurrentFilmCard();
}

void TfmMain::PanelSplitterMoved() {
  // A dragged side panel keeps its new share when the window is resized.
  if (Settings->Main.IsShowPnlCard && IsCardPanelShown())
    Settings->Main.pnlCardWidthRation = WidthRatio(pnlCard->width(), width());
  if (Settings->Main.IsShowPnlTree && IsTreePanelShown())
    Settings->Main.pnlTreeWidthRation = WidthRatio(pnlTree->width(), width());
}

void TfmMain::MenuViewPopup() {
  Action("actViewCatAndFilterPanel")->setChecked(IsTreePanelShown());
  Action("actViewFilmCardPanel")->setChecked(IsCardPanelShown());
  Action("pmiViewTable")->setChecked(Settings->Main.TableMode == 0);
  Action("pmiViewThumbnails")->setChecked(Settings->Main.TableMode == 1);
}

void TfmMain::CategoryTitleClick(bool categories) {
  // The clicked tree gets the room; the other one opens to half the height when it was folded down.
  const QList<int> sizes = spltCatFilter->sizes();
  const int total = sizes[0] + sizes[1];
  QWidget* other = categories ? pnlFilter : pnlCategory;
  const int otherSize = categories ? sizes[1] : sizes[0];
  if (otherSize > other->minimumHeight()) return;
  const int half = total / 2;
  spltCatFilter->setSizes(categories ? QList<int>{total - half, half} : QList<int>{half, total - half});
}

void TfmMain::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  GuardSlot([&] { ApplyPanelSizes(); });
}

// ---- Events ----------------------------------------------------------------------------------------------

bool TfmMain::eventFilter(QObject* watched, QEvent* event) {
  if (lcFocus().isDebugEnabled()) {
    // A key is offered as a shortcut to the focus object first, and reaches the window when it is none.
    const QEvent::Type type = event->type();
    const auto* widget = qobject_cast<const QWidget*>(watched);
    if ((type == QEvent::ShortcutOverride && watched == QGuiApplication::focusObject()) ||
        (type == QEvent::KeyPress && watched->isWindowType()))
      qCDebug(lcFocus).noquote() << "key" << QKeySequence(static_cast<QKeyEvent*>(event)->keyCombination()).toString()
                                 << "to" << WindowText(widget ? widget->window()->windowHandle() : watched);
    else if ((type == QEvent::Show || type == QEvent::Hide) && watched->isWindowType())
      qCDebug(lcFocus).noquote() << (type == QEvent::Show ? "shown:" : "hidden:") << WindowText(watched)
                                 << "focus window:" << WindowText(QGuiApplication::focusWindow());
  }
  if (event->type() == QEvent::Expose && framePlace_ && watched == windowHandle())
    QTimer::singleShot(0, this, [this] { GuardSlot([&] { PlaceFrameOnceKnown(); }); });
  if (event->type() == QEvent::Hide && watched->isWindowType()) {
    // A window that hides while it holds the keyboard may leave it nowhere, with no focus change after.
    if (watched == QGuiApplication::focusWindow()) keyboardWithHiddenWindow_ = true;
    QTimer::singleShot(0, this, [this] { ReclaimKeyboard(); });
  }
  if (watched == edSearch && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
      GuardSlot([&] { SearchBoxKey(key, event->type() == QEvent::KeyPress); });
      return true;
    }
    if (event->type() == QEvent::KeyPress && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
      // The box closes and the full view returns with the found record still current.
      Action("actShowSearch")->trigger();
      return true;
    }
  }
  if (event->type() == QEvent::MouseButtonRelease) {
    if (watched == pnlInfo || watched == lblInfo || watched == Label1) {
      pnlInfo->setVisible(false);
      return true;
    }
    if (watched == lblAuthor) {
      GuardSlot([&] { CreditLabelClick(); });
      return true;
    }
    if (watched == lblStatBarSort) {
      GuardSlot([&] { ShowSortMenu(); });
      return true;
    }
    if (watched == imgStatBarImageDownload) {
      GuardSlot([&] { ImageDownloadIconClick(); });
      return true;
    }
    if (watched == lblStatBarImageDownload) {
      GuardSlot([&] { OpenImageDownloadManager(); });
      return true;
    }
    if (watched == pnlCatTitle || watched == pnlFilterTitle) {
      GuardSlot([&] { CategoryTitleClick(watched == pnlCatTitle); });
      return true;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

void TfmMain::keyPressEvent(QKeyEvent* event) {
  if (event->key() != Qt::Key_Escape || !Settings) return QMainWindow::keyPressEvent(event);
  GuardSlot([&] {
    QAction* search = Action("actShowSearch");
    switch (EscAction(fmHint && fmHint->isVisible(), Settings->Main.IsCloseSearchOnEsc, search->isChecked(),
                      Settings->Main.EventIndexOnEscKeyPressed)) {
      case TEscAction::CloseSearch: search->trigger(); break;
      case TEscAction::CloseWindow: CloseDelayed(); break;
      case TEscAction::Minimize: showMinimized(); break;
      case TEscAction::HideHint: fmHint->hide(); break;
      case TEscAction::None: break;
    }
  });
  event->accept();
}

// ---- Closing -----------------------------------------------------------------------------------------------

void TfmMain::FormCloseQuery(TCatalogueCommands::TDone done) {
  if (!MainDataBase() || !commands_) return done(true);
  if (MainDataBase()->RecordCount() == 0) return commands_->QuerySaveChanges(std::move(done), {});
  commands_->RemindAboutBackup(Settings->Backup.IsRemindAboutBackupOnExit, [this, done](bool) {
    GuardSlot([&] { commands_->QuerySaveChanges(done, {}); });
  });
}

void TfmMain::FormClose() {
  setEnabled(false);
  try {
    TWaitCursor wait;
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect desktop = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
    auto& main = Settings->Main;
    StoreWindowPlacement(main, isMaximized(), x(), y(), width(), height(), {desktop.width(), desktop.height()});
    main.IsShowPnlCard = IsCardPanelShown();
    if (main.IsShowPnlCard) main.pnlCardWidthRation = WidthRatio(pnlCard->width(), width());
    main.IsShowPnlTree = IsTreePanelShown();
    if (main.IsShowPnlTree) main.pnlTreeWidthRation = WidthRatio(pnlTree->width(), width());
    if (pnlTreeContents->height() > 0)
      main.pnlCategHeightRatio = static_cast<double>(pnlCategory->height()) / pnlTreeContents->height();
    // A failure keeps the old file; the message is shown here.
    if (std::string failure; !Settings->Save(&failure))
      Services().MessageBox(std::string(TSettings::kSettingsSaveCaption), failure, MB_OK | MB_ICONERROR);
    closed_ = true;
    ReleaseWindowObjects();
  } catch (...) {
    closed_ = true;
    try {
      ReleaseWindowObjects();
    } catch (...) {
    }
    setEnabled(true);
    throw Exception(std::string("Возникла ошибка при завершении приложения."_w));
  }
  setEnabled(true);
}

void TfmMain::closeEvent(QCloseEvent* event) {
  if (closed_) return event->accept();
  if (!closeApproved_) {
    event->ignore();
    if (closeAsked_) return;  // the questions of an earlier close are still open
    closeAsked_ = true;
    // Whether this event is still being handled: an answer given later closes the window again.
    auto handling = std::make_shared<bool>(true);
    bool failed = true;
    GuardSlot([&] {
      FormCloseQuery([this, handling](bool go) {
        closeAsked_ = false;
        if (!go) return;
        closeApproved_ = true;
        if (!*handling) QMetaObject::invokeMethod(this, [this] { close(); }, Qt::QueuedConnection);
      });
      failed = false;
    });
    *handling = false;
    if (failed) closeAsked_ = false;
    if (!closeApproved_) return;
  }
  closeApproved_ = false;
  // The window closes even when its closing steps failed: their message has been shown.
  GuardSlot([&] { FormClose(); });
  event->accept();
}
