/*
 * A dialog that edits one catalogue record, or the entries of a scan, through its TRecordForm
 * member form_, which holds the values, images, categories, audio tracks and window settings. The
 * constructor builds every widget once, and Prepare loads a record into the form. ShowValues
 * copies the form's values into the widgets with showing_ raised, so the change handlers leave the
 * form alone, and CollectValues copies the widgets back before any form call that reads them.
 * Applying, navigating, technical data, web search and dropped files all go through the form,
 * followed by ShowValues or RefreshImageList. Background jobs report through signals, and done()
 * stops them before the form is closed and the layout is stored.
 */
#include "fmRecordU.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <cmath>

#include "CalendarU.h"
#include "CatalogueEditsU.h"
#include "CodePageQtU.h"
#include "CodePageU.h"
#include "CodePageValidatorU.h"
#include "ColorTextU.h"
#include "CommonU.h"
#include "DroppedFilesU.h"
#include "ImageProcU.h"
#include "RecordFolderU.h"
#include "RatingItemDelegateU.h"
#include "RecordGridDelegatesU.h"
#include "RecordOperationsU.h"
#include "RollPanelU.h"
#include "SDataBaseU.h"
#include "SDataSetU.h"
#include "ServicesU.h"
#include "SlotGuardU.h"
#include "dmMainU.h"
#include "fmEditAudioU.h"
#include "fmImagePreviewU.h"
#include "fmLoadingU.h"
#include "fmRangeSelectU.h"

namespace fs = std::filesystem;

namespace {
// The opener is a function-local static, so SetRecordWebSearchOpener can install it before any
// window exists. An empty opener turns the web-search button and action off when a window is
// built, and it makes actWebSearchExecute return at once.
TRecordWebSearchOpener& WebSearchOpener() {
  static TRecordWebSearchOpener opener;
  return opener;
}
}  // namespace

// A window reads the opener's presence only while it is being built (the button's and the action's
// enabled state). actWebSearchExecute reads the current opener each time it runs.
void SetRecordWebSearchOpener(TRecordWebSearchOpener opener) { WebSearchOpener() = std::move(opener); }

// The QPointer clears itself when the window is destroyed. OpenRecordWindow's test for an open
// window therefore turns false as soon as the last window goes.
QPointer<TfmRecord> fmRecord;

namespace {

// Every caption and value passes through these two to convert between the catalogue's std::string
// text and QString.
QString Ui(std::string_view text) { return codepage::ToQString(text); }
std::string Text(const QString& text) { return codepage::FromQString(text); }

// A date editor shows today for a record without the date.
QDate ToQDate(TDate date) {
  // DecodeDate reports whether the stored date could be decoded, and a QDate is built only in that
  // case. A date that was shown as today is written back as today, so the Has flags (HasPremiere,
  // HasDebtTerm) decide whether such a date counts.
  int year = 0, month = 0, day = 0;
  return DecodeDate(date, year, month, day) ? QDate(year, month, day) : QDate::currentDate();
}
// FromQDate always yields a date, even for one that ToQDate filled with today.
TDate FromQDate(const QDate& date) { return EncodeDate(date.year(), date.month(), date.day()); }

void SetText(QLineEdit* edit, const std::string& text) { edit->setText(Ui(text)); }
// For a combo box, only the editable text changes and the list items are left alone, so a value
// that is not in the list still shows.
void SetText(QComboBox* combo, const std::string& text) { combo->setEditText(Ui(text)); }
std::string TextOfCombo(const QComboBox* combo) { return Text(combo->currentText()); }

// A day.month.year editor with a calendar popup; 5 March 2001 shows as 05.03.2001.
QDateEdit* DateEdit(QWidget* parent, const char* name) {
  auto* edit = new QDateEdit(parent);
  edit->setObjectName(name);
  edit->setCalendarPopup(true);
  edit->setDisplayFormat("dd.MM.yyyy");
  return edit;
}

// Every widget is given an object name, so it can be looked up by name as findChild does in
// Prepare.
QPushButton* Button(QWidget* parent, const char* name, std::string_view caption) {
  auto* button = new QPushButton(Ui(caption), parent);
  button->setObjectName(name);
  return button;
}

// The hint becomes the tooltip; an empty hint, as several callers pass, leaves the button without
// one.
QToolButton* SmallButton(QWidget* parent, const char* name, std::string_view caption, std::string_view hint) {
  auto* button = new QToolButton(parent);
  button->setObjectName(name);
  button->setText(Ui(caption));
  button->setToolTip(Ui(hint));
  return button;
}

// The form of a panel's editors, made on first use.
QFormLayout* FormOf(TRollPanel* panel) {
  // Each FormOf(p) call on the same panel returns its existing form layout, so rows added by
  // several calls land in one form. Only the first call makes the layout.
  if (auto* form = qobject_cast<QFormLayout*>(panel->Content()->layout())) return form;
  auto* form = new QFormLayout(panel->Content());
  form->setContentsMargins(4, 2, 4, 2);
  return form;
}

// A row of widgets for a form layout.
QWidget* Row(QWidget* parent, std::initializer_list<QWidget*> widgets) {
  // Each widget is reparented to the new row, so editors first made with the panel as parent end
  // up inside the row's layout.
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  for (QWidget* w : widgets) {
    w->setParent(row);
    layout->addWidget(w);
  }
  return row;
}

// A ticked episode in bold black, the others in regular grey.
void PaintEpisodeItem(QListWidgetItem* item) {
  // Called from the itemChanged handler and from FillEpisodes. Setting the font and colour makes
  // the list emit itemChanged again, which is why the callers raise showing_ around it.
  const bool ticked = item->checkState() == Qt::Checked;
  QFont font = item->font();
  font.setBold(ticked);
  item->setFont(font);
  item->setForeground(ticked ? QColor(Qt::black) : QColor(0x80, 0x80, 0x80));
}

// A ticked category in bold.
void PaintCategoryItem(QListWidgetItem* item) {
  // Only the weight changes, so the category's icon and text stay as FillCategories made them.
  QFont font = item->font();
  font.setBold(item->checkState() == Qt::Checked);
  item->setFont(font);
}


}  // namespace


// ---- Construction -------------------------------------------------------------------------------------

TfmRecord::TfmRecord(QWidget* owner, TMainWindow* mainWindow, TScanEntries* scan)
    : QDialog(owner), form_(mainWindow, scan), highlighter_(std::make_unique<THighlightWorker>(this)) {
  // The dialog starts with the new-record title; ShowValues later replaces it with the form's
  // caption for the loaded record.
  setObjectName("fmRecord");
  setWindowTitle(Ui("Создание новой записи"_w));
  setAcceptDrops(true);
  setSizeGripEnabled(true);
  // BuildWidgets and BuildActions must run before the tables below are filled, because the tables
  // hold the widget pointers they create and the Action lookups used later need the registered
  // actions.
  BuildWidgets();
  BuildActions();
  using V = TRecordValues;
  // Each one-line editor is paired with the TRecordValues string member it shows. ShowValues and
  // CollectValues walk this table in both directions, so a plain text field needs only one row
  // here to be shown and collected.
  lineValues_ = {
      {edName, &V::Name},
      {edOrig, &V::OrigName},
      {cbGenre, &V::Genre},
      {cbYear, &V::Year},
      {medTime, &V::Time},
      {edSize, &V::Size},
      {edImdbRating, &V::ImdbRating},
      {edImdbVotes, &V::ImdbVotes},
      {edNSeason, &V::Season},
      {edEpisodesCount, &V::EpisodesCount},
      {edNFilm, &V::NFilm},
      {edNDisc, &V::NDisc},
      {edVideoBitrate, &V::VideoBitrate},
      {edFrameWidth, &V::FrameWidth},
      {edFrameHeight, &V::FrameHeight},
      {cbProducedBy, &V::ProducedBy},
      {cbProducer, &V::Producer},
  };
  // The combo boxes whose edit text is the value, handled in the same way. Their lists are filled
  // lazily by FillValueList.
  boxValues_ = {
      {cbLang, &V::Lang},       {cbSubtitle, &V::Subtitles},    {cbMedium, &V::Medium},
      {cbGroup, &V::Group},     {cbVideoCodec, &V::VideoCodec}, {cbVideoContainer, &V::VideoContainer},
      {cbQuality, &V::Quality},
  };
  // Colour runs from the highlighting pass arrive through OnRuns. ApplyHighlightRuns drops them
  // once the window is closed, and done() stops the pass before the form goes.
  highlighter_->OnRuns = [this](const std::vector<THighlightRun>& runs) {
    GuardSlot([&] { ApplyHighlightRuns(runs); });
  };
  // Images the downloader stores for the record while the window is open show in its list.
  storedImages_ = CatalogueEdits().Subscribe([this](const TCatalogueChange& change) {
    GuardSlot([&] {
      // TakeStoredImages decides whether the change concerns this record. The list is rebuilt only
      // then, and never after done() has set closed_.
      if (!closed_ && form_.TakeStoredImages(change)) RefreshImageList();
    });
  });
  // The global pointer is set only after every widget and table exists, so code that reaches the
  // window through it finds it complete.
  fmRecord = this;
}

TfmRecord::~TfmRecord() {
  // The catalogue subscription is given up first, before the highlighter is stopped and the form
  // is closed.
  storedImages_ = {};
  highlighter_->Stop();
  // done() closes the form and sets closed_. Only a window destroyed without passing through
  // done() closes the form here, so the form is closed once.
  if (!closed_) GuardSlot([&] { form_.Close(); });
}

// Each action is added to the dialog with a window-wide shortcut context, so its shortcut works in
// every child of the dialog even when the action is on no toolbar or menu. It is also filed under
// its name for Action(); a second action with the same name replaces the first in the map.
QAction* TfmRecord::MakeAction(const QString& name, const QString& caption, const QString& shortcut) {
  auto* action = new QAction(caption, this);
  action->setObjectName(name);
  if (!shortcut.isEmpty()) action->setShortcut(QKeySequence(shortcut));
  action->setShortcutContext(Qt::WindowShortcut);
  addAction(action);
  actions_[name] = action;
  return action;
}

// Returns null for a name that MakeAction never saw. Many callers dereference the result directly,
// so the names they pass must match those registered in BuildActions and BuildImagesTab.
QAction* TfmRecord::Action(const QString& name) const {
  const auto it = actions_.find(name);
  return it == actions_.end() ? nullptr : it->second;
}

// Null for an unknown name. FillValueLists and Prepare look panels up by the names built in
// BuildEditPanels.
TRollPanel* TfmRecord::Panel(const QString& name) const {
  const auto it = panels_.find(name);
  return it == panels_.end() ? nullptr : it->second.panel;
}

// expanded points at the settings flag that RestoreLayout reads and SaveLayout writes for this
// panel. fieldPanel marks the panels of the edit column: only those are rolled by expand-all,
// collapse-all and egoist mode, while the actors and producer panels on the description tab keep
// their own state.
TRollPanel* TfmRecord::AddPanel(const QString& name, const QString& caption, bool TRecordWindowSettValues::*expanded,
                                std::vector<std::pair<QString, QString>> summaries, QWidget* parent, bool fieldPanel) {
  auto* panel = new TRollPanel(caption, parent);
  panel->setObjectName(name);
  for (const auto& [summaryCaption, label] : summaries) panel->AddSummary(summaryCaption, label);
  panels_[name] = {panel, expanded, fieldPanel};
  // The panel is captured by pointer and looked up again by its object name, so the name given
  // here must stay unique in panels_.
  connect(panel, &TRollPanel::Clicked, this, [this, panel] {
    GuardSlot([&] {
      // With selfish panels the clicked one ends up the only one open.
      if (form_.Sett.IsEgoistPanels && panel->IsRolled() && panels_.at(panel->objectName()).fieldPanel)
        SetAllPanelsRolled(true);
    });
  });
  // Any roll change recomputes every panel's summary labels, which fill the strip of a folded
  // panel.
  connect(panel, &TRollPanel::RolledChanged, this, [this] { GuardSlot([&] { UpdateSummaries(); }); });
  return panel;
}

void TfmRecord::BuildWidgets() {
  auto* layout = new QVBoxLayout(this);
  // The main splitter holds the edit column on the left and the tabs on the right. Its first
  // pane's share of the width is what pnlEditWidthRatio stores.
  splitter = new QSplitter(Qt::Horizontal, this);
  pnlEdit = BuildEditPanels();
  splitter->addWidget(pnlEdit);
  pc = new QTabWidget(splitter);
  pc->setObjectName("pc");
  // The tab order fixes the indexes that the Ctrl+1, Ctrl+2 and Ctrl+3 actions and the
  // currentChanged handler below use: 0 is images, 1 is description, 2 is categories.
  pc->addTab(BuildImagesTab(), Ui("Изображения"_w));
  pc->addTab(BuildDescriptionTab(), Ui("Описание и Люди"_w));
  pc->addTab(BuildCategoriesTab(), Ui("Категории"_w));
  splitter->addWidget(pc);
  layout->addWidget(splitter, 1);
  // Moving either splitter stores the new shares in form_.Sett at once, so resizeEvent keeps the
  // share the user chose and SaveLayout finds it current.
  ConnectGuarded(splitter, &QSplitter::splitterMoved, this, [this] { StoreSplitterRatios(); });
  ConnectGuarded(imageSplitter, &QSplitter::splitterMoved, this, [this] { StoreSplitterRatios(); });
  ConnectGuarded(pc, &QTabWidget::currentChanged, this, [this](int index) {
    // Index 1 is the description tab as added above; if the tab order changes, this index must
    // change with it.
    if (index == 1) redDescr->setFocus();
  });

  auto* bottom = new QHBoxLayout;
  btnOpenRecFolder = Button(this, "btnOpenRecFolder", "Папка записи"_w);
  btnTechInfo = Button(this, "btnTechInfo", "Тех. информация"_w);
  btnWebSearch = Button(this, "btnWebSearch", "Веб-поиск"_w);
  btnPrevRec = Button(this, "btnPrevRec", "<<"_w);
  btnNextRec = Button(this, "btnNextRec", ">>"_w);
  btnApply = Button(this, "btnApply", "Применить"_w);
  btnApplyAndClose = Button(this, "btnApplyAndClose", "Ok"_w);
  btnClose = Button(this, "btnClose", "Отмена"_w);
  btnApplyAndClose->setDefault(true);
  btnTechInfo->setToolTip(Ui("Получение технической информации из файла(ов)"_w));
  // The button is enabled only if an opener was installed before this window was built.
  btnWebSearch->setEnabled(static_cast<bool>(WebSearchOpener()));
  ConnectGuarded(btnTechInfo, &QPushButton::clicked, this, [this] { actTechInfoExecute(); });
  ConnectGuarded(btnWebSearch, &QPushButton::clicked, this, [this] { actWebSearchExecute(); });
  for (QPushButton* b : {btnOpenRecFolder, btnTechInfo, btnWebSearch}) bottom->addWidget(b);
  bottom->addStretch();
  // The folder, technical-data and web-search buttons sit on the left; after the stretch come
  // navigation, Apply, Ok and Cancel on the right.
  for (QPushButton* b : {btnPrevRec, btnNextRec, btnApply, btnApplyAndClose, btnClose}) bottom->addWidget(b);
  layout->addLayout(bottom);

  ConnectGuarded(btnApply, &QPushButton::clicked, this, [this] { actApplyExecute(); });
  ConnectGuarded(btnApplyAndClose, &QPushButton::clicked, this, [this] { actApplyAndCloseExecute(); });
  // Cancel rejects the dialog; done() still closes the form and stores the layout.
  ConnectGuarded(btnClose, &QPushButton::clicked, this, [this] { reject(); });
  ConnectGuarded(btnPrevRec, &QPushButton::clicked, this, [this] { NavigateExecute(-1); });
  ConnectGuarded(btnNextRec, &QPushButton::clicked, this, [this] { NavigateExecute(+1); });
  // The folder button triggers the action, so the Scan-mode test in the action's body applies to
  // both.
  ConnectGuarded(btnOpenRecFolder, &QPushButton::clicked, this, [this] { Action("actOpenRecDir")->trigger(); });
}

QWidget* TfmRecord::BuildEditPanels() {
  auto* column = new QWidget(this);
  column->setObjectName("pnlEdit");
  auto* columnLayout = new QVBoxLayout(column);
  columnLayout->setContentsMargins(0, 0, 0, 0);
  auto* bar = new QHBoxLayout;
  // SpeedButton2 and SpeedButton4 are object names only; the captions say which button expands and
  // which collapses.
  auto* expandAll = SmallButton(column, "SpeedButton2", "Развернуть все"_w, "");
  auto* collapseAll = SmallButton(column, "SpeedButton4", "Свернуть все"_w, "");
  btnEgoismPannels =
      SmallButton(column, "btnEgoismPannels", "Эгоизм панелей"_w, "Сворачивать все панели кроме выбранной"_w);
  btnEgoismPannels->setCheckable(true);
  for (QToolButton* b : {expandAll, collapseAll, btnEgoismPannels}) bar->addWidget(b);
  bar->addStretch();
  columnLayout->addLayout(bar);
  ConnectGuarded(expandAll, &QToolButton::clicked, this, [this] { SetAllPanelsRolled(false); });
  ConnectGuarded(collapseAll, &QToolButton::clicked, this, [this] { SetAllPanelsRolled(true); });
  // The egoist flag is written into the form's settings as soon as the button toggles. SaveLayout
  // later copies it into the stored settings.
  ConnectGuarded(btnEgoismPannels, &QToolButton::toggled, this, [this](bool on) { form_.Sett.IsEgoistPanels = on; });

  // The scroll area resizes its inner widget, so the column of panels follows the area's width and
  // scrolls only vertically.
  sbarEdit = new QScrollArea(column);
  sbarEdit->setObjectName("sbarEdit");
  sbarEdit->setWidgetResizable(true);
  auto* inner = new QWidget(sbarEdit);
  auto* panels = new QVBoxLayout(inner);
  panels->setSpacing(2);
  sbarEdit->setWidget(inner);
  columnLayout->addWidget(sbarEdit, 1);
  using S = TRecordWindowSettValues;
  // A field panel, placed in the column as it is made.
  const auto fieldPanel = [&](const QString& name, const QString& caption, bool S::*expanded,
                              std::vector<std::pair<QString, QString>> summaries) {
    // Field panels are placed in the column in the order they are made here, so the order of the
    // calls below is the on-screen order.
    TRollPanel* panel = AddPanel(name, caption, expanded, std::move(summaries), inner, true);
    panels->addWidget(panel);
    return panel;
  };

  // Each summary pair is a caption and the object name of the label that UpdateSummaries fills;
  // the name must match a key of form_.Summaries() for the label to show text.
  TRollPanel* p = fieldPanel("srpName", Ui("Название"_w), &S::IsExpandNamePanel, {{Ui("Название:"_w), "lblName"}});
  edName = CodePageLineEdit(p, "edName");
  FormOf(p)->addRow(edName);

  p = fieldPanel("srpOrig", Ui("Оригинальное название"_w), &S::IsExpandOrigPanel, {{Ui("Оригинал:"_w), "lblOrig"}});
  edOrig = CodePageLineEdit(p, "edOrig");
  FormOf(p)->addRow(edOrig);

  p = fieldPanel("srpGenre", Ui("Жанр"_w), &S::IsExpandGenrePanel, {{Ui("Жанр:"_w), "lblGenre"}});
  cbGenre = CodePageLineEdit(p, "cbGenre");
  FormOf(p)->addRow(cbGenre);

  p = fieldPanel("srpYearDate", Ui("Год и премьера"_w), &S::IsExpandYearDatePanel,
                 {{Ui("Год:"_w), "lblYear"}, {Ui("Премьера:"_w), "lblPremiere"}});
  // The year is a line editor, so any text is kept; the form decides what it accepts when the
  // changes are applied.
  cbYear = CodePageLineEdit(p, "cbYear", 10);
  chbPremiere = new QCheckBox(Ui("Премьера"_w), p);
  chbPremiere->setObjectName("chbPremiere");
  dtpPremiere = DateEdit(p, "dtpPremiere");
  FormOf(p)->addRow(Ui("Год:"_w), cbYear);
  FormOf(p)->addRow(Row(p, {chbPremiere, dtpPremiere}));

  p = fieldPanel("srpTimeSize", Ui("Время и размер"_w), &S::IsExpandTimeSizePanel,
                 {{Ui("Время:"_w), "lblTime"}, {Ui("Размер:"_w), "lblSize"}});
  medTime = new QLineEdit(p);
  medTime->setObjectName("medTime");
  // The validator allows up to four digits, blanks or underscores, an optional colon, and up to
  // two more. "120:30", " 90", an empty text and even "123456" are accepted, so the form still has
  // to read the time.
  medTime->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9_ ]{0,4}:?[0-9_ ]{0,2}"), medTime));
  auto* btnSetTimeAsMinutes = SmallButton(p, "btnSetTimeAsMinutes", "мин"_w, "Ввод длительности в минутах"_w);
  auto* btnTimeSetZero = SmallButton(p, "btnTimeSetZero", "0", "");
  edSize = CodePageLineEdit(p, "edSize", 12);
  auto* btnSizeBytes = SmallButton(p, "btnSizeBytes", "байты"_w, "Ввод размера в байтах"_w);
  auto* brnRecalculateTimeByEpisodes = SmallButton(p, "brnRecalculateTimeByEpisodes", "E",
                                                   "Пересчитать длительность на основании информации о сериале"_w);
  FormOf(p)->addRow(Ui("Время:"_w),
                    Row(p, {medTime, btnSetTimeAsMinutes, btnTimeSetZero, brnRecalculateTimeByEpisodes}));
  // Values are collected first, so the form recalculates from the episode count and time as they
  // are typed. The time editor changes only when the form reports that it recalculated.
  ConnectGuarded(brnRecalculateTimeByEpisodes, &QToolButton::clicked, this, [this] {
    CollectValues();
    if (form_.RecalculateTimeByEpisodes()) SetText(medTime, form_.Values.Time);
    UpdateSummaries();
  });
  FormOf(p)->addRow(Ui("Размер (МБ):"_w), Row(p, {edSize, btnSizeBytes}));
  // The text is set directly; the form's value catches up at the next CollectValues.
  ConnectGuarded(btnTimeSetZero, &QToolButton::clicked, this, [this] { medTime->setText(QStringLiteral("00:00")); });
  ConnectGuarded(btnSetTimeAsMinutes, &QToolButton::clicked, this, [this] {
    // The current time is collected so that the prompt can open with it in minutes.
    CollectValues();
    int minutes = 0;
    std::string value;
    // TimeTextToMinutes may throw on a time it cannot read. The prompt then opens empty instead of
    // with the old minutes, so if it gives 90, the prompt shows "90".
    try {
      minutes = TimeTextToMinutes(form_.Values.Time);
      value = std::to_string(minutes);
    } catch (const std::exception&) {
    }
    // Cancelling the prompt leaves the time untouched.
    if (!Services().InputQuery(std::string("Длительность (мин)"_w),
                               std::string("Введите значение поля \"Время\" в минутах"_w), value))
      return;
    // The entry is trimmed, and the editor is refreshed only when the form accepts the minutes.
    if (form_.SetTimeFromMinutes(Trim(value))) SetText(medTime, form_.Values.Time);
  });
  ConnectGuarded(btnSizeBytes, &QToolButton::clicked, this, [this] {
    // The byte prompt always opens empty. Whatever SetSizeFromBytes leaves in the size value is
    // shown afterwards, whether or not the entry was accepted.
    std::string value;
    if (!Services().InputQuery(std::string("Размер (байты)"_w),
                               std::string("Введите значение поля \"Размер\" в байтах"_w), value))
      return;
    form_.SetSizeFromBytes(value);
    SetText(edSize, form_.Values.Size);
  });

  p = fieldPanel("srpProducedBy", Ui("Студия"_w), &S::IsExpandProducedByPanel, {{Ui("Студия:"_w), "lblProducedBy"}});
  cbProducedBy = CodePageLineEdit(p, "cbProducedBy");
  FormOf(p)->addRow(cbProducedBy);

  p = fieldPanel("srpNumbers", Ui("Номера"_w), &S::IsExpandNumbersPanel,
                 {{Ui("№ фильма:"_w), "lblNFilm"}, {Ui("№ диска:"_w), "lblNDisk"}});
  edNFilm = CodePageLineEdit(p, "edNFilm", 12);
  edNDisc = CodePageLineEdit(p, "edNDisc", 12);
  edNDisc->setToolTip(Ui("Двойной щелчек для генерации уникального номера"_w));
  auto* btnGenerate = SmallButton(p, "btnGenerateUniqueNDisk", "+", "Генерировать уникальное значение"_w);
  FormOf(p)->addRow(Ui("№ фильма:"_w), edNFilm);
  FormOf(p)->addRow(Ui("№ диска:"_w), Row(p, {edNDisc, btnGenerate}));
  ConnectGuarded(btnGenerate, &QToolButton::clicked, this, [this] {
    // The form picks the number, and the editor then shows it.
    form_.GenerateDiscNumber();
    SetText(edNDisc, form_.Values.NDisc);
  });

  p = fieldPanel("srpMediumGroup", Ui("Носитель и группа"_w), &S::IsExpandMediumGroupPanel,
                 {{Ui("Носитель:"_w), "lblMedium"}, {Ui("Группа:"_w), "lblGroup"}});
  // Value boxes are editable combo boxes; their lists are filled from the catalogue only when
  // first used (FillValueLists and FillValueList).
  cbMedium = CodePageValueBox(p, "cbMedium");
  cbGroup = CodePageValueBox(p, "cbGroup");
  FormOf(p)->addRow(Ui("Носитель:"_w), cbMedium);
  FormOf(p)->addRow(Ui("Группа:"_w), cbGroup);

  p = fieldPanel("srpQuality", Ui("Качество и рейтинг"_w), &S::IsExpandQualityRatingPanel,
                 {{Ui("Рейтинг:"_w), "lblRating"}, {Ui("IMDB:"_w), "lblImdbRating"}});
  cbQuality = CodePageValueBox(p, "cbQuality");
  cbRating = new QComboBox(p);
  cbRating->setObjectName("cbRating");
  // The items are 0 to 10 in order, so an item's index equals the rating it shows. ShowValues sets
  // the index from v.Rating and CollectValues reads the index back.
  for (int i = 0; i <= 10; ++i) cbRating->addItem(QString::number(i));
  cbRating->setItemDelegate(new TRatingItemDelegate(cbRating));
  edImdbRating = CodePageLineEdit(p, "edImdbRating", 12);
  edImdbVotes = CodePageLineEdit(p, "edImdbVotes", 12);
  FormOf(p)->addRow(Ui("Качество:"_w), cbQuality);
  FormOf(p)->addRow(Ui("Рейтинг:"_w), cbRating);
  FormOf(p)->addRow(Ui("IMDB рейтинг:"_w), Row(p, {edImdbRating, edImdbVotes}));

  p = fieldPanel("srpLangSubtitles", Ui("Язык и субтитры"_w), &S::IsExpandLangSubtitlesPanel,
                 {{Ui("Язык:"_w), "lblLang"}, {Ui("Субтитры:"_w), "lblSubtitles"}});
  cbLang = CodePageValueBox(p, "cbLang");
  cbSubtitle = CodePageValueBox(p, "cbSubtitle");
  FormOf(p)->addRow(Ui("Язык:"_w), cbLang);
  FormOf(p)->addRow(Ui("Субтитры:"_w), cbSubtitle);

  p = fieldPanel("srpVideo", Ui("Видео"_w), &S::IsExpandVideoPanel,
                 {{Ui("Кодек:"_w), "lblVideoCodec"}, {"", "lblResolution"}, {"", "lblVideoBitrate"}});
  cbVideoCodec = CodePageValueBox(p, "cbVideoCodec");
  cbVideoContainer = CodePageValueBox(p, "cbVideoContainer");
  edVideoBitrate = CodePageLineEdit(p, "edVideoBitrate", 12);
  edFrameWidth = CodePageLineEdit(p, "edFrameWidth", 12);
  edFrameHeight = CodePageLineEdit(p, "edFrameHeight", 12);
  auto* videoForm = FormOf(p);
  videoForm->addRow(Ui("Кодек:"_w), cbVideoCodec);
  videoForm->addRow(Ui("Контейнер:"_w), cbVideoContainer);
  videoForm->addRow(Ui("Битрейт (kbps):"_w), edVideoBitrate);
  videoForm->addRow(Ui("Кадр:"_w), Row(p, {edFrameWidth, edFrameHeight}));

  p = fieldPanel("srpAudio", Ui("Звук"_w), &S::IsExpandAudioPanel, {{Ui("Дорожек:"_w), "lblAudio"}});
  lbAudio = new QListWidget(p);
  lbAudio->setObjectName("lbAudio");
  // The height cap keeps the track list from taking over the edit column.
  lbAudio->setMaximumHeight(80);
  lblAudioTracks = new QLabel(p);
  lblAudioTracks->setObjectName("lblAudioTracks");
  auto* btnAddAudio = SmallButton(p, "SpeedButton1", "+", "Добавить дорожку"_w);
  auto* btnEditAudio = SmallButton(p, "btnEditAudio", "...", "Изменить дорожку"_w);
  auto* btnDelAudio = SmallButton(p, "SpeedButton3", "-", "Удалить дорожку"_w);
  FormOf(p)->addRow(lbAudio);
  FormOf(p)->addRow(Ui("Дорожек:"_w), Row(p, {lblAudioTracks, btnAddAudio, btnEditAudio, btnDelAudio}));
  // Row -1 tells EditAudioTrack to add a track instead of editing one.
  ConnectGuarded(btnAddAudio, &QToolButton::clicked, this, [this] { EditAudioTrack(-1); });
  ConnectGuarded(btnEditAudio, &QToolButton::clicked, this, [this] { EditAudioTrack(lbAudio->currentRow()); });
  ConnectGuarded(lbAudio, &QListWidget::itemDoubleClicked, this, [this] { EditAudioTrack(lbAudio->currentRow()); });
  // The row passed is the current one, which is -1 when nothing is selected. The list is refilled
  // from the form afterwards, whatever the form did.
  ConnectGuarded(btnDelAudio, &QToolButton::clicked, this, [this] {
    form_.DeleteAudioTrack(lbAudio->currentRow());
    FillAudio();
    UpdateSummaries();
  });

  p = fieldPanel("srpDebtor", Ui("Наличие"_w), &S::IsExpandDebtorPanel, {{Ui("Наличие:"_w), "lblDebtor"}});
  chbDebtor = new QCheckBox(Ui("Диск отдан"_w), p);
  chbDebtor->setObjectName("chbDebtor");
  pnlDebtor = new QWidget(p);
  pnlDebtor->setObjectName("pnlDebtor");
  // pnlDebtor holds the borrower and the term box, and pnlDebtTerm inside it holds the two dates.
  // ShowDebtorPanels shows each panel by its own check box.
  auto* debtorForm = new QFormLayout(pnlDebtor);
  debtorForm->setContentsMargins(0, 0, 0, 0);
  cbDebtor = CodePageValueBox(pnlDebtor, "cbDebtor");
  chbDebtTerm = new QCheckBox(Ui("Срок"_w), pnlDebtor);
  chbDebtTerm->setObjectName("chbDebtTerm");
  pnlDebtTerm = new QWidget(pnlDebtor);
  pnlDebtTerm->setObjectName("pnlDebtTerm");
  dmpDebtFrom = DateEdit(pnlDebtTerm, "dmpDebtFrom");
  dmpDebtTo = DateEdit(pnlDebtTerm, "dmpDebtTo");
  auto* termRow = new QHBoxLayout(pnlDebtTerm);
  termRow->setContentsMargins(0, 0, 0, 0);
  termRow->addWidget(dmpDebtFrom);
  termRow->addWidget(dmpDebtTo);
  debtorForm->addRow(Ui("Кому:"_w), cbDebtor);
  debtorForm->addRow(chbDebtTerm);
  debtorForm->addRow(pnlDebtTerm);
  FormOf(p)->addRow(chbDebtor);
  FormOf(p)->addRow(pnlDebtor);
  ConnectGuarded(chbDebtor, &QCheckBox::toggled, this, [this](bool on) {
    // ShowValues sets this box with showing_ raised, so loading a record does not call the form's
    // setter.
    if (showing_) return;
    form_.SetDebtor(on);
    // Unticking clears the borrower's text on screen; CollectValues also stores an empty borrower
    // while the box is unticked.
    if (!on) cbDebtor->setEditText(QString());
    ShowDebtorPanels();
  });
  ConnectGuarded(chbDebtTerm, &QCheckBox::toggled, this, [this](bool on) {
    // Ignored while values are being shown, like the debtor box above.
    if (showing_) return;
    form_.SetDebtTerm(on);
    // The dates are shown after SetDebtTerm, so they show whatever the form holds once the term is
    // on.
    if (on) {
      dmpDebtFrom->setDate(ToQDate(form_.Values.DebtFrom));
      dmpDebtTo->setDate(ToQDate(form_.Values.DebtTo));
    }
    ShowDebtorPanels();
  });

  p = fieldPanel("srpSerial", Ui("Сериал"_w), &S::IsExpandSerialPanel, {{Ui("Сериал:"_w), "lblSerial"}});
  chbSerial = new QCheckBox(Ui("Сериал"_w), p);
  chbSerial->setObjectName("chbSerial");
  pnlSerial = new QWidget(p);
  pnlSerial->setObjectName("pnlSerial");
  auto* serialForm = new QFormLayout(pnlSerial);
  serialForm->setContentsMargins(0, 0, 0, 0);
  edNSeason = CodePageLineEdit(pnlSerial, "edNSeason", 6);
  edEpisodesCount = CodePageLineEdit(pnlSerial, "edEpisodesCount", 6);
  auto* btnEpisodes = SmallButton(pnlSerial, "btnEpisodes", "Ok", "");
  chlbEpisodes = new QListWidget(pnlSerial);
  chlbEpisodes->setObjectName("chlbEpisodes");
  chlbEpisodes->setMaximumHeight(120);
  // Icon mode with left-to-right flow, wrapping and adjusting lays the episodes out as a grid of
  // numbered tiles that rewraps on resize.
  chlbEpisodes->setViewMode(QListView::IconMode);
  chlbEpisodes->setFlow(QListView::LeftToRight);
  chlbEpisodes->setWrapping(true);
  chlbEpisodes->setResizeMode(QListView::Adjust);
  chlbEpisodes->setContextMenuPolicy(Qt::CustomContextMenu);
  auto* btnTickRange = SmallButton(pnlSerial, "SpeedButton7", "a..b", "Выделить диапазон серий"_w);
  auto* btnUntickRange = SmallButton(pnlSerial, "SpeedButton8", "a..b", "Убрать выделение с диапазона серий"_w);
  serialForm->addRow(Ui("Сезон №"_w), edNSeason);
  serialForm->addRow(Ui("Серий в сезоне"_w),
                     Row(pnlSerial, {edEpisodesCount, btnEpisodes, btnTickRange, btnUntickRange}));
  ConnectGuarded(btnTickRange, &QToolButton::clicked, this, [this] { SelectEpisodeRange(true); });
  ConnectGuarded(btnUntickRange, &QToolButton::clicked, this, [this] { SelectEpisodeRange(false); });
  ConnectGuarded(chlbEpisodes, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
    // FillEpisodes raises showing_ while it builds items, so only a tick by the user reaches the
    // form.
    if (showing_) return;
    const int row = chlbEpisodes->row(item);
    // The row is the episode's index in Episodes. The bounds test skips any item without a
    // matching entry.
    if (row >= 0 && row < static_cast<int>(form_.Values.Episodes.size()))
      form_.Values.Episodes[static_cast<std::size_t>(row)] = item->checkState() == Qt::Checked;
    // PaintEpisodeItem changes the item's font and colour, which emits itemChanged again. The
    // raised showing_ makes that nested call return at its first line.
    showing_ = true;
    PaintEpisodeItem(item);
    showing_ = false;
    UpdateSummaries();
  });
  ConnectGuarded(chlbEpisodes, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    // The menu is built anew on each request and runs modally from the stack, so its actions live
    // only while it is open.
    QMenu menu(this);
    menu.setObjectName("pmEpisodes");
    // Each menu entry runs its body inside GuardSlot, as the window's other slots do.
    const auto item = [&](const char* name, std::string_view caption, std::function<void()> run) {
      QAction* a = menu.addAction(Ui(caption));
      a->setObjectName(name);
      connect(a, &QAction::triggered, this, [this, run] { GuardSlot([&] { run(); }); });
    };
    // Values are collected first so that typed edits survive the refill. Mode 1 ticks every
    // episode, 0 unticks them and 2 inverts, as the captions below say.
    const auto all = [this](int mode) {
      CollectValues();
      form_.SetAllEpisodes(mode);
      FillEpisodes();
      UpdateSummaries();
    };
    item("N1", "Выделить все"_w, [all] { all(1); });
    item("N2", "Убрать выделение"_w, [all] { all(0); });
    item("N24", "Инвертировать выделение"_w, [all] { all(2); });
    item("N21", "Выделить диапазон серий"_w, [this] { SelectEpisodeRange(true); });
    item("N22", "Убрать выделение с диапазона серий"_w, [this] { SelectEpisodeRange(false); });
    menu.exec(chlbEpisodes->viewport()->mapToGlobal(at));
  });
  serialForm->addRow(chlbEpisodes);
  FormOf(p)->addRow(chbSerial);
  FormOf(p)->addRow(pnlSerial);
  // The box only shows or hides the episode panel; IsSerial is read from the box by CollectValues.
  ConnectGuarded(chbSerial, &QCheckBox::toggled, this, [this](bool on) { pnlSerial->setVisible(on); });
  // The count is read from the collected text, so "12" gives twelve tiles. count starts at 0 and
  // is passed on as TryStrToInt leaves it.
  const auto setCount = [this] {
    CollectValues();
    int count = 0;
    TryStrToInt(Trim(form_.Values.EpisodesCount), count);
    form_.SetEpisodeCount(count);
    FillEpisodes();
  };
  ConnectGuarded(btnEpisodes, &QToolButton::clicked, this, setCount);
  // The Ok button and Enter in the count editor both apply the count.
  ConnectGuarded(edEpisodesCount, &QLineEdit::returnPressed, this, setCount);

  // There are six user-field panels, srpUser1 to srpUser6, each with a cbUserN box and a lblUserN
  // summary. keys[i] is the settings flag that stores whether panel i+1 is open.
  for (int i = 0; i < 6; ++i) {
    bool S::*const keys[6] = {&S::IsExpandUserField1, &S::IsExpandUserField2, &S::IsExpandUserField3,
                              &S::IsExpandUserField4, &S::IsExpandUserField5, &S::IsExpandUserField6};
    const QString n = QString::number(i + 1);
    // The default caption "Поле N" stays unless Prepare finds the field in the catalogue and takes
    // its caption.
    p = fieldPanel("srpUser" + n, Ui("Поле "_w) + n, keys[i], {{"", "lblUser" + n}});
    cbUser[static_cast<std::size_t>(i)] = CodePageValueBox(p, ("cbUser" + std::to_string(i + 1)).c_str());
    FormOf(p)->addRow(cbUser[static_cast<std::size_t>(i)]);
  }

  p = fieldPanel("srpDates", Ui("Даты"_w), &S::IsExpandDatesPanel,
                 {{Ui("Добавлено:"_w), "lblDate"}, {Ui("Изменено:"_w), "lblEditDate"}});
  dtpCreationDate = DateEdit(p, "dtpCreationDate");
  // The edit date is only shown, never edited; CollectValues does not read it back.
  lblEditDateVal = new QLabel(p);
  lblEditDateVal->setObjectName("lblEditDateVal");
  FormOf(p)->addRow(Ui("Дата добавления:"_w), dtpCreationDate);
  FormOf(p)->addRow(Ui("Дата изменения:"_w), lblEditDateVal);
  // The stretch keeps the panels packed at the top of the column when they are rolled.
  panels->addStretch();
  return column;
}

QWidget* TfmRecord::BuildImagesTab() {
  auto* tab = new QWidget(this);
  tab->setObjectName("tsImages");
  auto* layout = new QVBoxLayout(tab);
  auto* toolbar = new QToolBar(tab);
  toolbar->setObjectName("ToolBar1");
  layout->addWidget(toolbar);
  auto* split = new QSplitter(Qt::Horizontal, tab);
  split->setObjectName("spltImage");
  // The image splitter holds the list on the left and the picture on the right. Its first pane's
  // share is pnlImagesWidthRatio.
  imageSplitter = split;
  pnlImages = new QWidget(split);
  pnlImages->setObjectName("pnlImages");
  auto* listLayout = new QVBoxLayout(pnlImages);
  listLayout->setContentsMargins(0, 0, 0, 0);
  dgImages = new QListWidget(pnlImages);
  dgImages->setObjectName("dgImages");
  // Extended selection lets DeleteSelectedImages remove several images at once.
  dgImages->setSelectionMode(QAbstractItemView::ExtendedSelection);
  dgImages->setViewMode(QListView::ListMode);
  // The icon side is also the tile size that RefreshImageList asks FillImageList for.
  dgImages->setIconSize(QSize(96, 96));
  pnlImagesInfo = new QLabel(pnlImages);
  pnlImagesInfo->setObjectName("pnlImagesInfo");
  listLayout->addWidget(dgImages, 1);
  listLayout->addWidget(pnlImagesInfo);
  pnlImg = new QWidget(split);
  pnlImg->setObjectName("pnlImg");
  auto* imgLayout = new QVBoxLayout(pnlImg);
  imgLayout->setContentsMargins(0, 0, 0, 0);
  img = new QLabel(pnlImg);
  img->setObjectName("img");
  img->setAlignment(Qt::AlignCenter);
  img->setMinimumSize(64, 64);
  // With an ignored size policy, the pixmap never pushes the label larger. FitShownPicture scales
  // the picture to whatever size the layout gives the label.
  img->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
  // The window filters the picture label's resize and double-click events, in eventFilter.
  img->installEventFilter(this);
  pnlImgInfo = new QLabel(pnlImg);
  pnlImgInfo->setObjectName("pnlImgInfo");
  imgLayout->addWidget(img, 1);
  imgLayout->addWidget(pnlImgInfo);
  split->addWidget(pnlImages);
  split->addWidget(pnlImg);
  layout->addWidget(split, 1);

  toolbar->setToolButtonStyle(Qt::ToolButtonIconOnly);
  // Toolbar icons come from the current style, looked up by action name; an action absent from the
  // map gets no icon.
  const std::map<std::string, QStyle::StandardPixmap> icons = {
      {"actImgAdd", QStyle::SP_FileDialogNewFolder},
      {"actImgDel", QStyle::SP_TrashIcon},
      {"btnImageUp", QStyle::SP_ArrowUp},
      {"btnImageDown", QStyle::SP_ArrowDown},
      {"actImgMoveTop", QStyle::SP_MediaSkipBackward},
      {"actImgMoveBottom", QStyle::SP_MediaSkipForward},
      {"actImgFullscreenPreview", QStyle::SP_TitleBarMaxButton},
      {"actImgSaveToFile", QStyle::SP_DialogSaveButton},
      {"actImgAddFromBuffer", QStyle::SP_FileDialogDetailedView}};
  // Each image action is registered by name, given its icon if it has one, placed on the toolbar
  // and connected through ConnectGuarded.
  const auto add = [&](const char* name, std::string_view caption, const char* shortcut, auto body) {
    QAction* action = MakeAction(name, Ui(caption), shortcut);
    if (const auto icon = icons.find(name); icon != icons.end()) action->setIcon(style()->standardIcon(icon->second));
    toolbar->addAction(action);
    ConnectGuarded(action, &QAction::triggered, this, body);
    return action;
  };
  add("actImgAdd", "Добавить изображение"_w, "Ctrl+I", [this] { actImgAddExecute(); });
  add("actImgDel", "Удалить изображение"_w, "", [this] { DeleteSelectedImages(); });
  // Up and down move the current image by one place; MoveCurrentImage asks the form to move it and
  // ignores a move the form refuses.
  add("btnImageUp", "Сдвинуть изображение вверх (Ctrl+Вверх)"_w, "",
      [this] { MoveCurrentImage(CurrentImageRow() - 1); });
  add("btnImageDown", "Сдвинуть изображение вниз (Ctrl+Вниз)"_w, "",
      [this] { MoveCurrentImage(CurrentImageRow() + 1); });
  // Moving to row 0 makes the image the first one, which the caption calls the cover.
  add("actImgMoveTop", "Переместить изображение в начало списка (сделать обложкой)"_w, "",
      [this] { MoveCurrentImage(0); });
  add("actImgMoveBottom", "Переместить изображение в конец списка"_w, "",
      [this] { MoveCurrentImage(static_cast<int>(form_.Images.size()) - 1); });
  add("actImgFullscreenPreview", "Полноэкранный просмотр изображения"_w, "",
      [this] { PreviewImage(CurrentImageRow()); });
  add("actImgSaveToFile", "Сохранить изображение в файл..."_w, "", [this] { actImgSaveToFileExecute(); });
  add("actImgAddFromBuffer", "Добавить изображение из буфера обмена"_w, "", [this] { actImgAddFromBufferExecute(); });
  // The resolution toggle is only in the list's menu, not on the toolbar.
  QAction* resolutions =
      MakeAction("pmiImgShowImageResolutions", Ui("Отображать разрешение изображений в списке"_w), "");
  resolutions->setCheckable(true);
  // The flag is written both into the form's settings and into the stored settings at once,
  // because SaveLayout does not copy it. The list is then rebuilt so that its tiles show or drop
  // the sizes.
  ConnectGuarded(resolutions, &QAction::toggled, this, [this](bool on) {
    form_.Sett.IsShowImagesResolution = on;
    if (Settings) Settings->RecordWindow.IsShowImagesResolution = on;
    RefreshImageList();
  });
  // The image commands for the list and the picture; the picture's panel around it offers its saving.
  pmImages = new QMenu(this);
  pmImages->setObjectName("pmImages");
  // The list's menu reuses the toolbar's actions, so their enabled state is shared.
  for (const char* name : {"actImgAdd", "actImgDel", "actImgMoveTop", "actImgMoveBottom", "pmiImgShowImageResolutions",
                           "actImgFullscreenPreview", "actImgSaveToFile", "actImgAddFromBuffer"})
    pmImages->addAction(Action(name));
  // The picture's panel has its own menu with only a save entry. UpdateImageActions reaches that
  // entry as the menu's first action.
  pmImage = new QMenu(this);
  pmImage->setObjectName("pmImage");
  QAction* saveShown = pmImage->addAction(Ui("Сохранить изображение в файл..."_w));
  saveShown->setObjectName("pmiImageSaveToFile");
  ConnectGuarded(saveShown, &QAction::triggered, this, [this] { actImgSaveToFileExecute(); });
  // Both menus refresh the enabled state of the actions just before they open.
  ConnectGuarded(pmImages, &QMenu::aboutToShow, this, [this] { UpdateImageActions(); });
  ConnectGuarded(pmImage, &QMenu::aboutToShow, this, [this] { UpdateImageActions(); });
  // The list and the picture label pop the image menu, and the panel around the picture pops the
  // save menu.
  for (QWidget* owner : {static_cast<QWidget*>(dgImages), static_cast<QWidget*>(img), pnlImg}) {
    QMenu* menu = owner == pnlImg ? pmImage : pmImages;
    owner->setContextMenuPolicy(Qt::CustomContextMenu);
    ConnectGuarded(owner, &QWidget::customContextMenuRequested, this,
                   [owner, menu](const QPoint& at) { menu->popup(owner->mapToGlobal(at)); });
  }
  // Picking a row shows its picture. RefreshImageList blocks these signals while it rebuilds and
  // calls ShowImage once itself.
  ConnectGuarded(dgImages, &QListWidget::currentRowChanged, this, [this](int row) { ShowImage(row); });
  ConnectGuarded(dgImages, &QListWidget::itemDoubleClicked, this, [this] { PreviewImage(CurrentImageRow()); });
  // The list is filtered for its shortcut keys (Delete and Ctrl with Up, Down or V) in
  // eventFilter.
  dgImages->installEventFilter(this);
  return tab;
}

QWidget* TfmRecord::BuildDescriptionTab() {
  auto* tab = new QWidget(this);
  tab->setObjectName("tsDescr");
  auto* layout = new QVBoxLayout(tab);
  auto* descrPanel = new TRollPanel(Ui("Описание:"_w), tab);
  descrPanel->setObjectName("SpkRollPanel1");
  auto* descrLayout = new QVBoxLayout(descrPanel->Content());
  descrLayout->setContentsMargins(0, 0, 0, 0);
  redDescr = new QTextEdit(descrPanel->Content());
  redDescr->setObjectName("redDescr");
  redDescr->setAcceptRichText(false);  // a paste brings only its plain text
  // The editor takes no drops, so dropped files reach the window's dropEvent instead of being
  // inserted as text.
  redDescr->setAcceptDrops(false);
  auto* btnLink = SmallButton(descrPanel->Content(), "SpeedButton5", "Добавить ссылку"_w, "");
  descrLayout->addWidget(redDescr, 1);
  descrLayout->addWidget(btnLink, 0, Qt::AlignLeft);
  layout->addWidget(descrPanel, 2);
  ConnectGuarded(btnLink, &QToolButton::clicked, this, [this] { AddFileLink(); });
  // Every text change goes to redDescrChange, which itself ignores changes made while values are
  // shown or colour runs are applied.
  ConnectGuarded(redDescr, &QTextEdit::textChanged, this, [this] { redDescrChange(); });

  redDescr->setContextMenuPolicy(Qt::CustomContextMenu);
  ConnectGuarded(redDescr, &QTextEdit::customContextMenuRequested, this, [this](const QPoint& at) {
    QMenu menu(this);
    // The editing entries call the editor's own slots directly; only the window's own entries
    // below go through GuardSlot.
    menu.addAction(Ui("Очистить"_w), redDescr, &QTextEdit::clear);
    menu.addAction(Ui("Вырезать"_w), redDescr, &QTextEdit::cut);
    menu.addAction(Ui("Копировать"_w), redDescr, &QTextEdit::copy);
    menu.addAction(Ui("Вставить"_w), redDescr, &QTextEdit::paste);
    menu.addSeparator();
    menu.addAction(Ui("Подсветить html-синтаксис"_w), this, [this] { GuardSlot([&] { HighlightDescription(); }); });
    QAction* save = menu.addAction(Ui("Сохранить описание в файл..."_w), this,
                                   [this] { GuardSlot([&] { SaveDescriptionToFile(); }); });
    // Saving is offered only when the description has more than blanks.
    save->setEnabled(!redDescr->toPlainText().trimmed().isEmpty());
    menu.addAction(Ui("Загрузить описание из файла..."_w), this,
                   [this] { GuardSlot([&] { LoadDescriptionFromFile(); }); });
    menu.exec(redDescr->mapToGlobal(at));
  });

  using S = TRecordWindowSettValues;
  // The actors and producer panels are not field panels. Expand-all, collapse-all and egoist mode
  // pass them by, but RestoreLayout and SaveLayout still restore and store their open state.
  TRollPanel* actors = AddPanel("srpActors", Ui("Актеры"_w), &S::IsExpandActorsPanel, {}, tab, false);
  memActors = new QPlainTextEdit(actors->Content());
  memActors->setObjectName("memActors");
  (new QVBoxLayout(actors->Content()))->addWidget(memActors);
  layout->addWidget(actors, 1);
  TRollPanel* producer = AddPanel("srpProducer", Ui("Режиссер"_w), &S::IsExpandProducerPanel, {}, tab, false);
  cbProducer = CodePageLineEdit(producer->Content(), "cbProducer");
  (new QVBoxLayout(producer->Content()))->addWidget(cbProducer);
  layout->addWidget(producer);
  return tab;
}

QWidget* TfmRecord::BuildCategoriesTab() {
  auto* tab = new QWidget(this);
  tab->setObjectName("tsCat");
  auto* layout = new QVBoxLayout(tab);
  layout->addWidget(new QLabel(Ui("Переключение между вкладками: Ctrl+1, Ctrl+2, Ctrl+3"_w), tab));
  // The category list's rows match form_.Categories one to one, in the order FillCategories adds
  // them.
  chlbCat = new QListWidget(tab);
  chlbCat->setObjectName("chlbCat");
  layout->addWidget(chlbCat, 1);
  ConnectGuarded(chlbCat, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
    // FillCategories raises showing_ while it sets each item's tick, so only ticks made by the
    // user reach the form.
    if (showing_) return;
    form_.SetCategoryChecked(chlbCat->row(item), item->checkState() == Qt::Checked);
    PaintCategoryItem(item);
  });
  ConnectGuarded(chlbCat, &QListWidget::itemDoubleClicked, this, [](QListWidgetItem* item) {
    // A double click flips the tick, which emits itemChanged, so the form is updated by the
    // handler above.
    item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
  });
  chlbCat->setContextMenuPolicy(Qt::CustomContextMenu);
  ConnectGuarded(chlbCat, &QListWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    QMenu menu(this);
    // The modes are 1 to tick all, 0 to untick all and 2 to invert, as the captions say. The form
    // changes the ticks, and the list is rebuilt from it.
    const std::pair<std::string_view, int> items[] = {
        {"Выделить все"_w, 1}, {"Снять выделение со всех"_w, 0}, {"Инвертировать выделение"_w, 2}};
    for (const auto& [caption, mode] : items)
      menu.addAction(Ui(caption), this, [this, mode = mode] {
        GuardSlot([&] {
          form_.SetAllCategoriesChecked(mode);
          FillCategories();
        });
      });
    menu.exec(chlbCat->mapToGlobal(at));
  });
  return tab;
}

void TfmRecord::BuildActions() {
  // The window-wide actions are registered by name and connected through ConnectGuarded; only web
  // search needs its action returned.
  const auto bind = [&](const char* name, std::string_view caption, const char* shortcut, auto body) {
    QAction* action = MakeAction(name, Ui(caption), shortcut);
    ConnectGuarded(action, &QAction::triggered, this, body);
    return action;
  };
  bind("actApply", "Применить"_w, "Ctrl+S", [this] { actApplyExecute(); });
  bind("actApplyAndClose", "Ok"_w, "Ctrl+Return", [this] { actApplyAndCloseExecute(); });
  bind("actPrevRec", "Предыдущая запись"_w, "Alt+Left", [this] { NavigateExecute(-1); });
  bind("actNextRec", "Следующая запись"_w, "Alt+Right", [this] { NavigateExecute(+1); });
  // The tab indexes are those of the addTab calls in BuildWidgets.
  bind("actTabImages", "Изображения"_w, "Ctrl+1", [this] { pc->setCurrentIndex(0); });
  bind("actTabDescr", "Описание"_w, "Ctrl+2", [this] {
    pc->setCurrentIndex(1);
    redDescr->setFocus();
  });
  bind("actTabCat", "Категории"_w, "Ctrl+3", [this] { pc->setCurrentIndex(2); });
  // A scan has no record folder to open, so in Scan mode the action does nothing; UpdateNavigation
  // also disables it then.
  bind("actOpenRecDir", "Открыть папку записи"_w, "Ctrl+Alt+D", [this] {
    if (form_.DataBase && form_.Mode != TRecordMode::Scan)
      Services().OpenLocalFile(GetRecordFolderOf(*form_.DataBase, form_.Key));
  });
  QAction* web = bind("actWebSearch", "Веб-поиск"_w, "Ctrl+W", [this] { actWebSearchExecute(); });
  bind("actTechInfo", "Тех. информация"_w, "Ctrl+T", [this] { actTechInfoExecute(); });
  // The action is enabled only when an opener was installed before the window was built, as the
  // button is.
  web->setEnabled(static_cast<bool>(WebSearchOpener()));
  // Enter with Ctrl anywhere in the window applies and closes.
  Action("actApplyAndClose")->setShortcuts({QKeySequence("Ctrl+Return"), QKeySequence("Ctrl+Enter")});
}

// ---- Prepare, values and layout -----------------------------------------------------------------------

void TfmRecord::Prepare(TSDataBase& dataBase, TSDataSet& dataSet, TRecordMode mode, int key) {
  // The wait cursor stays for the whole of Prepare, catalogue reads included.
  TWaitCursor wait;
  // Prepare must come first: the caption lookups and value lists below read the catalogue that the
  // form now holds.
  form_.Prepare(dataBase, dataSet, mode, key);
  // The user-field captions are the catalogue's own.
  for (int i = 0; i < 6; ++i) {
    const std::string field = "UserField" + std::to_string(i + 1);
    const QString n = QString::number(i + 1);
    if (dataBase.FieldExists(field)) {
      const QString caption = Ui(dataBase.FieldInfoByName(field).GetCaption());
      // The caption labels are looked up by name and set only if present. The panel caption and
      // its tooltip are set in any case, whenever the field exists.
      if (auto* label = findChild<QLabel*>("lblUser" + n + "Caption")) label->setText(caption + ":");
      if (TRollPanel* panel = Panel("srpUser" + n)) {
        panel->SetCaption(caption);  // open, the panel is named as the folded strip names it
        panel->setToolTip(caption + ":");
      }
    }
  }
  // FillValueLists clears the value boxes, so it must come before ShowValues writes their texts.
  FillValueLists();
  ShowValues();
  // All field panels start rolled. OpenRecordWindow then calls RestoreLayout, which opens those
  // that the settings mark as expanded.
  SetAllPanelsRolled(true);
}

void TfmRecord::ShowValues() {
  // While showing_ is raised, the change handlers (check boxes, episode and category ticks,
  // description) leave the form alone. It is lowered only after the last widget has been set.
  showing_ = true;
  const TRecordValues& v = form_.Values;
  // Each editor gets its value through the member pointer in the table; v.*value is, for example,
  // v.Name for edName.
  for (const auto& [edit, value] : lineValues_) SetText(edit, v.*value);
  for (const auto& [box, value] : boxValues_) SetText(box, v.*value);
  // The rating is shown as the index into the 0 to 10 list.
  cbRating->setCurrentIndex(v.Rating);
  chbDebtor->setChecked(v.HasDebtor);
  SetText(cbDebtor, v.Debtor);
  chbDebtTerm->setChecked(v.HasDebtTerm);
  dmpDebtFrom->setDate(ToQDate(v.DebtFrom));
  dmpDebtTo->setDate(ToQDate(v.DebtTo));
  chbSerial->setChecked(v.IsSerial);
  pnlSerial->setVisible(v.IsSerial);
  chbPremiere->setChecked(v.HasPremiere);
  dtpPremiere->setDate(ToQDate(v.Premiere));
  dtpCreationDate->setDate(ToQDate(v.CreationDate));
  lblEditDateVal->setText(Ui(v.EditDate));
  memActors->setPlainText(Ui(v.Actors));
  for (std::size_t i = 0; i < 6; ++i) SetText(cbUser[i], v.UserFields[i]);
  // The highlighting pass is stopped before the text is replaced, so runs computed for the old
  // description never colour the new one.
  highlighter_->Stop();
  redDescr->setPlainText(Ui(form_.Description));
  FillEpisodes();
  FillAudio();
  FillCategories();
  ShowDebtorPanels();
  showing_ = false;
  // The caption and Ok text are set after showing_ is lowered; they do not touch the form.
  setWindowTitle(Ui(form_.Caption()));
  btnApplyAndClose->setText("Ok");
  // Pasting a picture is offered only when the form allows it for this record.
  Action("actImgAddFromBuffer")->setEnabled(form_.CanAddFromClipboard());
  // The image list is rebuilt with the first image selected.
  RefreshImageList(0);
  UpdateNavigation();
  // UpdateSummaries runs CollectValues first, so the values just shown are read straight back into
  // the form.
  UpdateSummaries();
}

void TfmRecord::CollectValues() {
  TRecordValues& v = form_.Values;
  // Every table field is read back as text, whatever it contains; checking it is left to the
  // form's apply.
  for (const auto& [edit, value] : lineValues_) v.*value = TextOf(edit);
  for (const auto& [box, value] : boxValues_) v.*value = TextOfCombo(box);
  v.Rating = cbRating->currentIndex();
  v.HasDebtor = chbDebtor->isChecked();
  // The borrower is kept only while its box is ticked; otherwise it is stored empty.
  v.Debtor = v.HasDebtor ? TextOfCombo(cbDebtor) : std::string();
  v.HasDebtTerm = chbDebtTerm->isChecked();
  // Both debt dates are stored even with the term unticked; HasDebtTerm says whether they count.
  v.DebtFrom = FromQDate(dmpDebtFrom->date());
  v.DebtTo = FromQDate(dmpDebtTo->date());
  v.IsSerial = chbSerial->isChecked();
  // The episode flags are rebuilt from the list, so their count always equals the number of tiles
  // shown.
  v.Episodes.assign(static_cast<std::size_t>(chlbEpisodes->count()), false);
  for (int i = 0; i < chlbEpisodes->count(); ++i)
    v.Episodes[static_cast<std::size_t>(i)] = chlbEpisodes->item(i)->checkState() == Qt::Checked;
  v.HasPremiere = chbPremiere->isChecked();
  v.Premiere = FromQDate(dtpPremiere->date());
  v.CreationDate = FromQDate(dtpCreationDate->date());
  v.Actors = Text(memActors->toPlainText());
  for (std::size_t i = 0; i < 6; ++i) v.UserFields[i] = TextOfCombo(cbUser[i]);
  // The description is read as plain text; the editor holds no other form.
  form_.Description = Text(redDescr->toPlainText());
}

void TfmRecord::UpdateSummaries() {
  // The values are collected first, so the summaries reflect the text as it is typed.
  CollectValues();
  const auto summaries = form_.Summaries();
  for (const auto& [name, info] : panels_)
    for (QLabel* label : info.panel->SummaryLabels()) {
      // Each summary label is matched by its object name, for example "lblYear". A name without a
      // summary in the form shows an empty text.
      const auto it = summaries.find(codepage::FromQString(label->objectName()));
      label->setText(it == summaries.end() ? QString() : Ui(it->second));
    }
  // at() throws if the form's summaries have no "lblAudio" entry, so Summaries() must always
  // provide one.
  lblAudioTracks->setText(Ui(summaries.at("lblAudio")));
}

void TfmRecord::UpdateNavigation() {
  // A new record has no place in the view yet: its navigation is off, shortcuts included.
  const bool previous = form_.CanGoPrevious(), next = form_.CanGoNext();
  // Both the actions and the buttons are switched, so the Alt+Left and Alt+Right shortcuts follow
  // the buttons.
  Action("actPrevRec")->setEnabled(previous);
  Action("actNextRec")->setEnabled(next);
  btnPrevRec->setEnabled(previous);
  btnNextRec->setEnabled(next);
  // In Scan mode there is no stored record, so its folder cannot be opened.
  btnOpenRecFolder->setEnabled(form_.Mode != TRecordMode::Scan);
  Action("actOpenRecDir")->setEnabled(form_.Mode != TRecordMode::Scan);
}

void TfmRecord::FillValueLists() {
  const std::pair<const char*, QComboBox*> boxes[] = {{"Medium", cbMedium},      {"Quality", cbQuality},
                                                      {"Group", cbGroup},        {"Subtitles", cbSubtitle},
                                                      {"Lang", cbLang},          {"VideoCodec", cbVideoCodec},
                                                      {"UserField1", cbUser[0]}, {"UserField2", cbUser[1]},
                                                      {"UserField3", cbUser[2]}, {"UserField4", cbUser[3]},
                                                      {"UserField5", cbUser[4]}, {"UserField6", cbUser[5]},
                                                      {"Debtor", cbDebtor},      {"VideoContainer", cbVideoContainer}};
  // Each list reads every record: a box reads its own when it first takes the focus, which a click on it or
  // a key that types into it or opens its list gives it first.
  for (const auto& [field, box] : boxes) {
    // Prepare calls this before ShowValues, so clearing the lists does not lose a value that is
    // about to be shown.
    box->clear();
    // The box is registered under its catalogue field. FillValueList removes the entry when it
    // fills the box, so each list is read at most once per Prepare. Navigating to another record
    // keeps the lists already read.
    unfilledLists_[box] = field;
    box->installEventFilter(this);  // once, however often it is installed
  }
  const bool shown[6] = {form_.Sett.IsShowPanelUserField1, form_.Sett.IsShowPanelUserField2,
                         form_.Sett.IsShowPanelUserField3, form_.Sett.IsShowPanelUserField4,
                         form_.Sett.IsShowPanelUserField5, form_.Sett.IsShowPanelUserField6};
  // Panel() must find each name, because it is dereferenced; the names match those built in
  // BuildEditPanels.
  for (int i = 0; i < 6; ++i) Panel("srpUser" + QString::number(i + 1))->setVisible(shown[i]);
  Panel("srpDebtor")->setVisible(form_.Sett.IsShowPanelDebtor);
}

void TfmRecord::FillValueList(QComboBox* box) {
  // A box that is not registered, or has already been filled, is left as it is.
  const auto found = unfilledLists_.find(box);
  if (found == unfilledLists_.end()) return;
  const std::string field = found->second;
  // The entry is removed before the catalogue is read, so a focus event raised during the fill
  // does not start a second fill.
  unfilledLists_.erase(found);
  const bool wasShowing = showing_;
  showing_ = true;
  // Adding items to an editable combo box can replace its edit text with the first item, so the
  // typed text is saved and put back after the items are added.
  const QString text = box->currentText();
  // The form supplies the distinct values for the field, read from every record as the existing
  // comment above says.
  for (const std::string& value : form_.ValueList(field)) box->addItem(Ui(value));
  box->setEditText(text);
  // showing_ is restored instead of cleared, so a fill inside ShowValues leaves the flag raised.
  showing_ = wasShowing;
}

void TfmRecord::FillEpisodes() {
  const bool wasShowing = showing_;
  // showing_ is raised so that setting each tile's tick does not write back into Episodes while
  // the list is rebuilt. Its old value is restored at the end.
  showing_ = true;
  chlbEpisodes->clear();
  for (std::size_t i = 0; i < form_.Values.Episodes.size(); ++i) {
    // Tiles are numbered from 1, so the tile for Episodes[0] reads "1".
    auto* item = new QListWidgetItem(QString::number(i + 1), chlbEpisodes);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(form_.Values.Episodes[i] ? Qt::Checked : Qt::Unchecked);
    PaintEpisodeItem(item);
  }
  showing_ = wasShowing;
}

void TfmRecord::FillAudio() {
  lbAudio->clear();
  // The list is rebuilt from the form's tracks, in the form's order, so list rows equal track
  // indexes.
  for (int row = 0; row < form_.AudioTrackCount(); ++row) lbAudio->addItem(Ui(form_.AudioTrackText(row)));
}

void TfmRecord::FillCategories() {
  const bool wasShowing = showing_;
  // Setting ticks while showing_ is raised keeps the itemChanged handler from writing back into
  // the form.
  showing_ = true;
  chlbCat->clear();
  // Each category with its own icon, the tile of Labels.bmp the category tree shows; an index outside the
  // strip leaves a blank of the icon's width, so that the texts stay in one column.
  std::vector<QIcon> icons;
  // The icons are loaded again on every fill.
  for (const QImage& image : LoadCategoryIconImages()) icons.emplace_back(QPixmap::fromImage(image));
  QPixmap blank(16, 16);
  blank.fill(Qt::transparent);
  for (const TCategoryItem& category : form_.Categories) {
    // An index inside the icon strip picks its tile. A negative index, or one past the end, gets
    // the transparent 16 by 16 blank.
    const bool known = category.ImageIndex >= 0 && static_cast<std::size_t>(category.ImageIndex) < icons.size();
    const QIcon icon = known ? icons[static_cast<std::size_t>(category.ImageIndex)] : QIcon(blank);
    auto* item = new QListWidgetItem(icon, Ui(category.Path), chlbCat);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(category.Checked ? Qt::Checked : Qt::Unchecked);
    PaintCategoryItem(item);
  }
  // The first category is selected so that the list has a current row to start from.
  if (chlbCat->count() > 0) chlbCat->setCurrentRow(0);
  showing_ = wasShowing;
}

void TfmRecord::ShowDebtorPanels() {
  // Each panel follows its own box. The term panel sits inside the debtor panel, so it is hidden
  // with it as well.
  pnlDebtor->setVisible(chbDebtor->isChecked());
  pnlDebtTerm->setVisible(chbDebtTerm->isChecked());
}

void TfmRecord::RestoreLayout() {
  const TRecordWindowSettValues& s = form_.Sett;
  // The saved size is used, but never less than 400 by 300.
  resize(std::max(400, s.WindowWidth), std::max(300, s.WindowHeight));
  // A position below 1 on either axis means none was kept (SaveLayout writes -1 for both). The
  // window is then centred on its owner, if it has one.
  if (s.WindowXPos < 1 || s.WindowYPos < 1) {
    if (QWidget* owner = parentWidget()) move(owner->geometry().center() - rect().center());
  } else {
    move(s.WindowXPos, s.WindowYPos);
  }
  // Maximizing comes after resize, so the saved normal size is what the window returns to when it
  // is restored.
  if (s.IsMaximized) setWindowState(windowState() | Qt::WindowMaximized);
  // A page index outside the tabs falls back to the images tab, index 0.
  pc->setCurrentIndex(s.ActivePageIndex >= 0 && s.ActivePageIndex < pc->count() ? s.ActivePageIndex : 0);
  for (const auto& [name, info] : panels_) {
    const QSignalBlocker quiet(info.panel);  // one summary pass below, not one per panel
    // A panel opens when its settings flag says it was open. The name panel of a new record always
    // opens, whatever its flag.
    info.panel->SetRolled(!(s.*info.expanded) && !(name == "srpName" && form_.Mode == TRecordMode::New));
    // The standard-look setting is applied to every panel, field panels or not.
    info.panel->SetStandardLook(s.IsUseStandardEditPanelsView);
  }
  // The summaries are computed once, after every panel has its roll state.
  UpdateSummaries();
  btnEgoismPannels->setChecked(s.IsEgoistPanels);
  Action("pmiImgShowImageResolutions")->setChecked(s.IsShowImagesResolution);
  // The splitter shares come last, after the window has its final size.
  ApplySplitterRatios();
}

void TfmRecord::SaveLayout() {
  TRecordWindowSettValues& s = form_.Sett;
  // A maximized window keeps its stored normal size, so restoring it later does not take the
  // full-screen size.
  s.IsMaximized = isMaximized();
  if (!s.IsMaximized) {
    s.WindowWidth = width();
    s.WindowHeight = height();
  }
  s.WindowXPos = x();
  s.WindowYPos = y();
  // A position at or beyond the top or left edge is stored as -1 for both, so RestoreLayout
  // centres the window next time; x = 0 and y = 200, for example, store -1 and -1.
  if (s.WindowXPos < 1 || s.WindowYPos < 1) s.WindowXPos = s.WindowYPos = -1;
  s.ActivePageIndex = pc->currentIndex();
  // The splitter shares are read again in case no splitter signal arrived since the last resize.
  StoreSplitterRatios();
  // Every panel's open state is stored, including the actors and producer panels.
  for (const auto& [name, info] : panels_) s.*info.expanded = !info.panel->IsRolled();
  if (!Settings) return;
  // Only the window's own layout goes back; everything else in the section stays as the options set it.
  TRecordWindowSettValues& target = Settings->RecordWindow;
  // Only these layout fields are copied; the options window's settings, such as which user-field
  // panels are shown, are left as they are.
  target.IsMaximized = s.IsMaximized;
  target.WindowWidth = s.WindowWidth;
  target.WindowHeight = s.WindowHeight;
  target.WindowXPos = s.WindowXPos;
  target.WindowYPos = s.WindowYPos;
  target.ActivePageIndex = s.ActivePageIndex;
  target.pnlEditWidthRatio = s.pnlEditWidthRatio;
  target.pnlImagesWidthRatio = s.pnlImagesWidthRatio;
  target.IsEgoistPanels = s.IsEgoistPanels;
  for (const auto& [name, info] : panels_) target.*info.expanded = s.*info.expanded;
}

namespace {
// The first pane's share of a splitter's width; Fallback while the splitter has no width yet.
double FirstShare(const QSplitter* splitter, double fallback) {
  // A splitter with two panes sized 300 and 700 gives 0.3. With no width, or with a pane count
  // other than two, the fallback is returned.
  const QList<int> sizes = splitter->sizes();
  const int total = sizes.size() == 2 ? sizes[0] + sizes[1] : 0;
  return total > 0 ? static_cast<double>(sizes[0]) / total : fallback;
}
void SetFirstShare(QSplitter* splitter, double share, int width) {
  // The share is clamped to 5–95 percent: width 1000 with share 0.3 gives 300 and 700, and with
  // share 0.99 gives 950 and 50. The second pane is never below 1.
  const int first = static_cast<int>(std::lround(width * std::clamp(share, 0.05, 0.95)));
  splitter->setSizes({first, std::max(1, width - first)});
}
}  // namespace

void TfmRecord::ApplySplitterRatios() {
  // Before the window is laid out its width may be tiny, so at least 100 is used. The edit
  // column's share is taken of the whole window's width.
  SetFirstShare(splitter, form_.Sett.pnlEditWidthRatio, std::max(width(), 100));
  // The image splitter's share is taken of its own width, also at least 100.
  SetFirstShare(imageSplitter, form_.Sett.pnlImagesWidthRatio, std::max(imageSplitter->width(), 100));
}

void TfmRecord::StoreSplitterRatios() {
  // Each ratio keeps its old value while its splitter has no width yet.
  form_.Sett.pnlEditWidthRatio = FirstShare(splitter, form_.Sett.pnlEditWidthRatio);
  form_.Sett.pnlImagesWidthRatio = FirstShare(imageSplitter, form_.Sett.pnlImagesWidthRatio);
}

void TfmRecord::resizeEvent(QResizeEvent* event) {
  // The base handler runs first, so width() is already the new width when the share is applied.
  QDialog::resizeEvent(event);
  // The edit column keeps its share of the window.
  SetFirstShare(splitter, form_.Sett.pnlEditWidthRatio, width());
}

void TfmRecord::SetAllPanelsRolled(bool rolled) {
  for (const auto& [name, info] : panels_) {
    // Only field panels roll; the description tab's panels keep their state.
    if (!info.fieldPanel) continue;
    // The blocker also silences the panel's Clicked signal, so egoist handling is not triggered by
    // this loop.
    const QSignalBlocker quiet(info.panel);  // one summary pass below, not one per panel
    info.panel->SetRolled(rolled);
  }
  UpdateSummaries();
}

// ---- Apply, navigation, close -------------------------------------------------------------------------

bool TfmRecord::CheckMultiLineTexts() {
  // The one-line editors drop such characters as they are typed; the multi-line ones are checked here,
  // so that nothing is silently turned into question marks.
  const struct {
    QWidget* editor;
    QString text;
    std::string_view field;
  } texts[] = {{redDescr, redDescr->toPlainText(), "Описание"_w}, {memActors, memActors->toPlainText(), "Актеры"_w}};
  // Only the description and the actors are multi-line. The first editor found with such
  // characters gets the focus and stops the check, so the description is reported before the
  // actors.
  for (const auto& [editor, text, field] : texts) {
    // ForeignCharacters returns the characters that fall outside the code page; an empty result
    // means the text can be stored as it is.
    const QString foreign = ForeignCharacters(text);
    if (foreign.isEmpty()) continue;
    // The message itself is Windows-1251: the characters are named by their codes.
    Services().ShowMessage(std::string("Поле \""_w) + std::string(field) +
                           std::string("\" содержит символы, которых нет в кодировке Windows-1251 ("_w) +
                           CharacterCodes(foreign) + std::string("). Замените или удалите их."_w));
    // The focus goes to the editor that holds the characters, so the user can replace them at
    // once.
    editor->setFocus();
    return false;
  }
  return true;
}

void TfmRecord::actApplyExecute() {
  // The texts are checked before anything is collected or written, so a refused text leaves the
  // form untouched.
  if (!CheckMultiLineTexts()) return;
  CollectValues();
  // When the form refuses the changes, the window stays open with the typed values.
  if (!form_.ApplyChanges()) return;
  // After a successful apply the record is reloaded and shown again, so the window shows what was
  // stored, such as a new edit date.
  form_.ReloadAfterApply();
  ShowValues();
}

void TfmRecord::actApplyAndCloseExecute() {
  if (!CheckMultiLineTexts()) return;
  CollectValues();
  // The window closes only when the form accepted the changes.
  if (form_.ApplyChanges()) accept();
}

void TfmRecord::NavigateExecute(int step) {
  // The texts are checked only when navigation applies the changes; otherwise it discards them and
  // needs no check.
  if (form_.Sett.IsApplyChangesOnDBNavigate && !CheckMultiLineTexts()) return;
  CollectValues();
  // The next record is shown only when the form moved to it.
  if (form_.Navigate(step)) ShowValues();
}

void TfmRecord::done(int result) {
  if (!closed_) {
    // closed_ makes every later call skip this block, so the jobs are stopped, the form is closed
    // and the layout is stored once, however often done() is called.
    closed_ = true;
    drop_.reset();  // a drop still being stored is cancelled and its pictures removed
    // Resetting the technical-data job ends it while the window still exists.
    techJob_.reset();
    // The highlighting pass ends before the editor goes; its runs are never applied afterwards.
    highlighter_->Stop();
    // The form is closed before the layout is stored, each in its own GuardSlot call.
    GuardSlot([&] { form_.Close(); });
    GuardSlot([&] { SaveLayout(); });
  }
  // The base handler is called on every call, so the dialog's result and close still happen.
  QDialog::done(result);
}

void TfmRecord::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A new record starts with its title.
  if (form_.Mode == TRecordMode::New && edName->isVisible()) edName->setFocus();
}

void TfmRecord::keyPressEvent(QKeyEvent* event) {
  // Esc closes the window, except while the running time is being typed.
  if (event->key() == Qt::Key_Escape && medTime->hasFocus()) return;
  // Every other key, Esc outside the time editor included, goes to the base handler, which closes
  // the dialog on Esc.
  QDialog::keyPressEvent(event);
}

bool TfmRecord::eventFilter(QObject* watched, QEvent* event) {
  // The picture follows its label's size (the window opens, is resized, the splitter moves).
  if (watched == img && event->type() == QEvent::Resize) FitShownPicture();
  // A double click on the picture previews it, as one on the list does.
  if (watched == img && event->type() == QEvent::MouseButtonDblClick) {
    GuardSlot([&] { PreviewImage(CurrentImageRow()); });
    // The double click is consumed, so the picture label does not process it further.
    return true;
  }
  // A focus, click or wheel event on a box whose list is still unread fills that list first. Once
  // every list is filled, the empty map skips the lookup.
  if (event->type() == QEvent::FocusIn || event->type() == QEvent::MouseButtonPress ||
      event->type() == QEvent::Wheel)
    if (auto* box = qobject_cast<QComboBox*>(watched); box && !unfilledLists_.empty()) FillValueList(box);
  // The image list's keys: Delete removes, Ctrl+Up and Ctrl+Down move, Ctrl+V pastes a picture.
  if (watched == dgImages && event->type() == QEvent::KeyPress) {
    // Only the image list's key presses are checked, so the same keys in other widgets behave
    // normally.
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool ctrl = key->modifiers() & Qt::ControlModifier;
    const char* action = key->key() == Qt::Key_Delete         ? "actImgDel"
                         : ctrl && key->key() == Qt::Key_Up   ? "btnImageUp"
                         : ctrl && key->key() == Qt::Key_Down ? "btnImageDown"
                         : ctrl && key->key() == Qt::Key_V    ? "actImgAddFromBuffer"
                                                              : nullptr;
    // A mapped key is consumed even when its action is disabled, so Delete or Ctrl+V with no
    // images does nothing at all.
    if (action) {
      if (QAction* a = Action(action); a && a->isEnabled()) a->trigger();
      return true;
    }
  }
  // Events that are not handled above go on to the base filter.
  return QDialog::eventFilter(watched, event);
}

void TfmRecord::dragEnterEvent(QDragEnterEvent* event) {
  // Only drags that carry URLs are accepted; the files are sorted out when they are dropped.
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TfmRecord::dropEvent(QDropEvent* event) {
  GuardSlot([&] {
    // The drop is accepted only when DropUrls took something.
    if (DropUrls(event->mimeData()->urls())) event->acceptProposedAction();
  });
}

bool TfmRecord::DropUrls(const QList<QUrl>& urls) {
  std::vector<fs::path> files;
  // Only local files are kept; other URLs are skipped.
  for (const QUrl& url : urls)
    if (url.isLocalFile()) files.push_back(codepage::PathFromQString(url.toLocalFile()));
  // With no local file the drop is refused.
  if (files.empty()) return false;
  // The form chooses which of the dropped files it takes.
  const TDropInput input = form_.DropInput(files);
  // A drop with nothing usable, or one that arrives while an earlier drop is still being stored,
  // is accepted but ignored.
  if (input.Files.empty() || drop_) return true;
  // The pictures are decoded, shrunk and written by a job while the progress window holds the input; the
  // form takes them if it is still on the record (else they are removed again).
  auto failures = std::make_shared<std::vector<std::string>>();
  drop_ = std::make_unique<TDropJob>(input, [this, input, failures](TDropOutcome& outcome) {
    // The values are collected first, so edits typed while the job ran are not lost when the form
    // takes the files.
    CollectValues();
    if (!form_.TakeDroppedFiles(input, outcome, *failures)) return false;
    redDescr->setPlainText(Ui(form_.Description));
    // The list shows the last image, which is where the dropped pictures end up.
    RefreshImageList(static_cast<int>(form_.Images.size()) - 1);
    return true;
  });
  // The progress window watches the job from the start.
  TfmLoading::WatchJob(this, drop_->Job(), std::string("Добавление файлов"_w));
  ConnectGuarded(&drop_->Job(), &TJob::Finished, this, [this, failures](const std::string& error) {
    // The cancel flag is read before the job is destroyed.
    const bool cancelled = drop_->Job().WasCancelled();
    drop_.reset();
    // After a cancel the error message is not shown, but the individual failures still are.
    if (!cancelled && !error.empty()) Services().ShowMessage(error);
    for (const std::string& failure : *failures) Services().ShowMessage(failure);
  });
  drop_->Job().Start();
  return true;
}

// ---- Images -------------------------------------------------------------------------------------------

int TfmRecord::CurrentImageRow() const { return dgImages->currentRow(); }

void TfmRecord::RefreshImageList(int row) {
  // Row -1 keeps the current row, or row 0 when there is none.
  const int current = row >= 0 ? row : std::max(0, dgImages->currentRow());
  // Signals are blocked while the list is rebuilt, so ShowImage is not called for each new item;
  // it runs once at the end.
  dgImages->blockSignals(true);
  dgImages->clear();
  const int count = static_cast<int>(form_.Images.size());
  // The list is shown only when there are at least two images; with one image, only the picture is
  // shown.
  pnlImages->setVisible(count > 1);
  // With no images, the picture, its tooltip and both info lines are cleared before the signals
  // are unblocked.
  if (count == 0) {
    shownPicture_ = QPixmap();
    img->clear();
    img->setToolTip(QString());
    pnlImgInfo->clear();
    pnlImagesInfo->clear();
    dgImages->blockSignals(false);
    UpdateImageActions();
    return;
  }
  const bool showSize = form_.Sett.IsShowImagesResolution;
  const int side = dgImages->iconSize().width();
  TImageList tiles;
  // FillImageList makes the tiles at the icon side, with the sizes when that option is on.
  FillImageList(form_.Images, tiles, side, showSize, side);
  for (int i = 0; i < count; ++i) {
    auto* item = new QListWidgetItem(dgImages);
    // Items are numbered from 0. An image without a tile still gets an item, just without an icon.
    item->setText(QString::number(i));
    if (i < tiles.Count()) item->setIcon(QIcon(QPixmap::fromImage(tiles.Images[static_cast<std::size_t>(i)])));
  }
  // The row is clamped to the last image: row 4 after a deletion that leaves 3 images selects row
  // 2.
  dgImages->setCurrentRow(std::min(current, count - 1));
  dgImages->blockSignals(false);
  ShowImage(dgImages->currentRow());
}

void TfmRecord::ShowImage(int row) {
  // A row outside the images, such as -1 from an empty list, changes nothing.
  if (row < 0 || row >= static_cast<int>(form_.Images.size())) return;
  if (dgImages->currentRow() != row) {
    // The list's selection is moved without signals, so selecting the row does not call ShowImage
    // a second time.
    dgImages->blockSignals(true);
    dgImages->setCurrentRow(row);
    dgImages->blockSignals(false);
  }
  const fs::path& file = form_.Images[static_cast<std::size_t>(row)];
  QImage picture;
  // A file that cannot be read shows as a blank picture with empty info.
  if (!LoadImageFile(file, picture)) picture = QImage();
  shownPicture_ = QPixmap::fromImage(picture);
  FitShownPicture();
  img->setToolTip(codepage::PathToQString(file));
  pnlImgInfo->setText(picture.isNull() ? QString() : QString("%1 x %2").arg(picture.width()).arg(picture.height()));
  // The info line shows position, count and selection, for example "2/5 (1)" for the second of
  // five images with one selected.
  pnlImagesInfo->setText(
      QString("%1/%2 (%3)").arg(row + 1).arg(form_.Images.size()).arg(dgImages->selectedItems().size()));
  UpdateImageActions();
}

void TfmRecord::UpdateImageActions() {
  const bool images = !form_.Images.empty();
  // These actions need at least one image; adding and pasting stay as they are.
  for (const char* name : {"actImgDel", "btnImageUp", "btnImageDown", "actImgMoveTop", "actImgMoveBottom",
                           "actImgFullscreenPreview", "actImgSaveToFile"})
    Action(name)->setEnabled(images);
  // Saving the shown picture needs one: a file that could not be read shows none.
  pmImage->actions().front()->setEnabled(images && !shownPicture_.isNull());
}

void TfmRecord::FitShownPicture() {
  if (shownPicture_.isNull()) {
    img->clear();
    return;
  }
  // A label 10 pixels wide or less is not laid out yet, so a 320 by 320 box is used instead of its
  // size.
  const QSize box = img->width() > 10 ? img->size() : QSize(320, 320);
  // The picture is scaled down or up to fit the box while keeping its proportions; the original
  // stays in shownPicture_.
  img->setPixmap(shownPicture_.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void TfmRecord::PreviewImage(int index) {
  // With no images, no preview opens.
  if (form_.Images.empty()) return;
  TfmImagePreview viewer(this);
  // The index is clamped to the images, so -1 (no current row) previews the first.
  viewer.ShowImages(form_.Images, std::clamp(index, 0, static_cast<int>(form_.Images.size()) - 1));
  // When the viewer could not load any picture, nothing is shown.
  if (viewer.Bitmap().isNull()) return;
  // When PreviewShown is set, it gets the prepared viewer instead of the full-screen modal run.
  if (PreviewShown) {
    PreviewShown(viewer);
    return;
  }
  viewer.setWindowState(Qt::WindowFullScreen);
  viewer.exec();
}

void TfmRecord::AddImageFiles(const std::vector<fs::path>& files) {
  // Each file is handed to the form, which decides what it keeps; the list then selects the last
  // image.
  for (const fs::path& file : files) form_.AddImageFile(file);
  RefreshImageList(static_cast<int>(form_.Images.size()) - 1);
}

void TfmRecord::actImgAddExecute() {
  // The last chosen folder is kept for the whole run of the program, across record windows.
  static fs::path lastImageFolder;
  fs::path file = lastImageFolder;
  if (!Services().OpenFileDialog(
          "",
          "BMP, Jpg, Jpeg, Gif (*.gif;*.jpg;*.jpeg;*.bmp;)|*.gif;*.jpg;*.jpeg;*.bmp;|Bitmaps (*.bmp)|*.bmp|GIF "
          "Image (*.gif)|*.gif|JPEG Image File (*.jpg)|*.jpg|JPEG Image File (*.jpeg)|*.jpeg",
          file))
    return;
  // The chosen file is added first; its folder is then remembered for the next dialog.
  AddImageFiles({file});
  lastImageFolder = file.parent_path();
}

void TfmRecord::actImgAddFromBufferExecute() {
  // Pasting is allowed only when the form allows it, as ShowValues set on the action.
  if (!form_.CanAddFromClipboard()) return;
  const QImage picture = QApplication::clipboard()->image();
  if (picture.isNull()) return;
  // The clipboard picture is converted to 24-bit RGB before the form stores it.
  form_.AddImagePicture(ToRgb888(picture));
  RefreshImageList(static_cast<int>(form_.Images.size()) - 1);
}

void TfmRecord::actImgSaveToFileExecute() {
  const int row = CurrentImageRow();
  // A saved picture needs a current image and a catalogue, because the file name comes from the
  // record.
  if (row < 0 || row >= static_cast<int>(form_.Images.size()) || !form_.DataBase) return;
  // The suggested name is the record's file title with ".jpg" added.
  fs::path target = GetRecordFileTitle(*form_.DataBase, form_.Key) + ".jpg";
  if (!Services().SaveFileDialog("", std::string(kImageSaveDialog.Filter), target)) return;
  QImage picture;
  // The image is read from its file and written as JPEG; nothing is written if it cannot be read.
  if (LoadImageFile(form_.Images[static_cast<std::size_t>(row)], picture)) SaveGraphicAsJpeg(picture, target);
}

void TfmRecord::DeleteSelectedImages() {
  std::vector<int> rows;
  for (const QListWidgetItem* item : dgImages->selectedItems()) rows.push_back(dgImages->row(item));
  // With no selection, the current image is deleted instead.
  if (rows.empty() && CurrentImageRow() >= 0) rows.push_back(CurrentImageRow());
  form_.DeleteImages(rows);
  // The list keeps its current row, clamped to what is left.
  RefreshImageList();
}

void TfmRecord::MoveCurrentImage(int to) {
  if (!form_.MoveImage(CurrentImageRow(), to)) return;
  // The list then selects the image at its new row.
  RefreshImageList(to);
}

// ---- Description --------------------------------------------------------------------------------------

void TfmRecord::redDescrChange() {
  // A change made by applying colour runs, or by showing values, is ignored.
  if (applyingRuns_ || showing_) return;
  // The highlighter is invalidated on every other edit, because runs computed for the old text
  // would colour the wrong characters.
  highlighter_->Invalidate();  // runs of the old text would colour the wrong characters
  std::string text = Text(redDescr->toPlainText());
  // RemoveStyleNameRun reports whether it removed something from the text; if not, the text is
  // left as typed.
  if (!TRecordForm::RemoveStyleNameRun(text)) return;
  // The blocker keeps the replacement from calling this handler again.
  const QSignalBlocker block(redDescr);
  redDescr->setPlainText(Ui(text));
  QTextCursor all(redDescr->document());
  all.select(QTextCursor::Document);
  QTextCharFormat format;
  format.setFont(QFont("Tahoma", 8));
  // The whole text is reset to one font, so pasted formatting does not survive.
  all.mergeCharFormat(format);
  // The caret goes to the start of the text.
  redDescr->setTextCursor(QTextCursor(redDescr->document()));
}

// The pass works on a copy of the text; its runs come back through OnRuns, which calls
// ApplyHighlightRuns.
void TfmRecord::HighlightDescription() { highlighter_->Start(redDescr->toPlainText()); }

void TfmRecord::ApplyHighlightRuns(const std::vector<THighlightRun>& runs) {
  // Runs that arrive after the window closed are dropped.
  if (closed_) return;
  // The flag, together with the blocker below, keeps the colouring from reaching redDescrChange.
  applyingRuns_ = true;
  const int caret = redDescr->textCursor().position();
  // The editor is disabled and stops painting while the runs are applied, and is then restored.
  redDescr->setEnabled(false);
  redDescr->setUpdatesEnabled(false);
  {
    const QSignalBlocker block(redDescr);
    // characterCount counts the document's final paragraph separator, so 1 is taken off to get the
    // text length.
    const int length = redDescr->document()->characterCount() - 1;
    QTextCursor cursor(redDescr->document());
    cursor.beginEditBlock();
    for (const THighlightRun& run : runs) {
      // Runs are taken in order, and the first one that starts at or past the end stops the loop.
      if (run.Start >= length) break;
      cursor.setPosition(run.Start);
      // A run is clipped at the end of the text: with length 100, a run at 95 of length 10 colours
      // 95 to 100.
      cursor.setPosition(std::min(length, run.Start + run.Length), QTextCursor::KeepAnchor);
      QTextCharFormat format;
      format.setForeground(ColorToQColor(run.Colour));
      cursor.mergeCharFormat(format);
    }
    cursor.endEditBlock();
    QTextCursor restored(redDescr->document());
    // The caret goes back to where it was, clipped to the text length.
    restored.setPosition(std::min(caret, length));
    redDescr->setTextCursor(restored);
  }
  redDescr->setUpdatesEnabled(true);
  redDescr->setEnabled(true);
  applyingRuns_ = false;
}

void TfmRecord::AddFileLink() {
  fs::path file;
  if (!Services().OpenFileDialog(std::string("Добавление ссылки на файл"_w), "", file)) return;
  // The link markup is inserted at the caret; FileUrlText comes from the settings.
  redDescr->textCursor().insertText(Ui(TRecordForm::FileLinkMarkup(file, form_.Sett.FileUrlText)));
}

void TfmRecord::LoadDescriptionFromFile() {
  fs::path file;
  if (!Services().OpenFileDialog("", std::string("Текстовый файл (*.txt)|*.txt|Все файлы (*.*)|*.*"_w), file)) return;
  bool lossless = true;
  // Letters that the catalogue's code page cannot hold are lost on loading; lossless reports
  // whether any were lost.
  redDescr->setPlainText(Ui(LoadOutsideTextFile(file, &lossless)));
  // The user is told which file lost letters.
  if (!lossless) Services().ShowMessage(LostLettersNotice(file));
}

void TfmRecord::SaveDescriptionToFile() {
  // Saving needs the catalogue, because the file name comes from the record.
  if (!form_.DataBase) return;
  fs::path file = GetRecordFileTitle(*form_.DataBase, form_.Key) + ".txt";
  if (!Services().SaveFileDialog("", std::string(kDescriptionSaveDialog.Filter), file)) return;
  // The description is converted from HTML to plain text before it is written.
  SaveTextToFile(HtmlToPlainText(Text(redDescr->toPlainText())), file);
}

// ---- Opening from the main window ---------------------------------------------------------------------

TRecordWindowResult OpenRecordWindow(QWidget* owner, int mode, int key) {
  // Only one record window at a time; a second request, or one made with no main catalogue or
  // view, returns an empty result.
  if (fmRecord || !MainDataBase() || !MainDataSet()) return {};
  TfmRecord window(owner, fmMain);
  // Mode 0 opens a new record, and any other mode opens the record with the given key for editing.
  window.Prepare(*MainDataBase(), *MainDataSet(), mode == 0 ? TRecordMode::New : TRecordMode::Edit, key);
  // RestoreLayout comes after Prepare, because it reads the settings that Prepare loaded into the
  // form.
  window.RestoreLayout();
  window.exec();
  // The result is read after exec, while the window still exists. The window is destroyed on
  // return, which clears fmRecord.
  return {window.Saved(), window.CategoriesChanged()};
}

// ---- Technical data, series and audio tracks ------------------------------------------------------------

void TfmRecord::actTechInfoExecute() {
  // Never the working folder, which is the program's.
  QString start = QDir::homePath();
  // The configured folder is used only if it exists as a directory; the error code keeps a failing
  // check from throwing.
  if (Settings && !Settings->Main.DefaultDirForVideofilesFileDialog.empty()) {
    std::error_code error;
    const fs::path dir = codepage::PathOfStoredText(Settings->Main.DefaultDirForVideofilesFileDialog);
    if (fs::is_directory(dir, error)) start = codepage::PathToQString(dir);
  }
  const QStringList chosen = QFileDialog::getOpenFileNames(this, Ui("Выбор видеофайлов"_w), start);
  // A cancelled dialog changes nothing.
  if (chosen.isEmpty()) return;
  std::vector<fs::path> files;
  for (const QString& f : chosen) files.push_back(codepage::PathFromQString(f));
  TakeTechInfoFiles(files);
}

void TfmRecord::TakeTechInfoFiles(const std::vector<fs::path>& files) {
  // Only one technical-data job runs at a time; a call while one runs, or with no files, is
  // ignored.
  if (techJob_ || files.empty()) return;
  // The readers go through whole files' headers (MediaInfo may read far into them, on slow or network
  // drives too): they run off the UI thread while the progress window holds the input.
  auto info = std::make_shared<TRecordForm::TTechInfo>();
  // The request is made from the files before the job starts. The result goes into a shared object
  // that the Finished handler reads after the job.
  techJob_ = std::make_unique<TJob>([request = TRecordForm::TechInfoRequestOf(files), info](TJobContext& ctx) {
    *info = TRecordForm::ReadTechInfoOf(request, &ctx);
  });
  // The progress window, connected first, is gone before anything is shown.
  TfmLoading::WatchJob(this, *techJob_, std::string("Извлечение тех.инфо. о файлах"_w), true);
  ConnectGuarded(techJob_.get(), &TJob::Finished, this, [this, info](const std::string& error) {
    // The cancel flag is read before the job is released.
    const bool cancelled = techJob_->WasCancelled();
    techJob_.release()->deleteLater();  // it is sending this signal
    // A cancelled job changes nothing, and an error is shown instead of taken.
    if (cancelled) return;
    if (!error.empty()) {
      Services().ShowMessage(error);
      return;
    }
    // The values are collected first, so typed edits survive when the form takes the technical
    // data.
    CollectValues();
    form_.TakeTechInfo(*info);
    // The whole record is shown again with the new data.
    ShowValues();
    UpdateSummaries();
  });
  techJob_->Start();
}

void TfmRecord::SelectEpisodeRange(bool tick) {
  TfmRangeSelect range(this);
  // The range offered runs from 0 to the number of episodes.
  range.SetRange(0, static_cast<int>(form_.Values.Episodes.size()));
  range.exec();
  // Closing the range window without accepting changes nothing.
  if (!range.Accepted()) return;
  // The values are collected first, so ticks made by hand are kept outside the range.
  CollectValues();
  form_.SelectEpisodeRange(range.Start(), range.Finish(), tick);
  FillEpisodes();
  UpdateSummaries();
}

void TfmRecord::EditAudioTrack(int row) {
  const bool adding = row < 0;
  // A row past the last track is ignored; a negative row adds a track.
  if (!adding && row >= form_.AudioTrackCount()) return;
  TfmEditAudio dialog(this);
  // A new track starts from an empty text; an edited one starts from its current text.
  dialog.Prepare(MainDataBase().get(),
                 adding ? std::string() : form_.Values.AudioTracks[static_cast<std::size_t>(row)]);
  // When EditAudioShown is set, it gets the prepared dialog instead of the modal run.
  if (EditAudioShown)
    EditAudioShown(dialog);
  else
    dialog.exec();
  // Only a confirmed dialog changes the tracks.
  if (!dialog.Confirmed()) return;
  if (adding)
    form_.AddAudioTrack(dialog.TrackText());
  else
    form_.ReplaceAudioTrack(row, dialog.TrackText());
  FillAudio();
  UpdateSummaries();
}

void TfmRecord::actWebSearchExecute() {
  // Without an opener, or with characters the code page cannot hold, nothing happens.
  if (!WebSearchOpener() || !CheckMultiLineTexts()) return;
  CollectValues();
  const bool wasNew = form_.Mode == TRecordMode::New;
  // When the form is not ready for a search, the search does not open.
  if (!form_.ReadyForWebSearch()) return;
  // A record that was new before the search is shown again, with whatever ReadyForWebSearch left
  // in the form, before the search opens.
  if (wasNew) ShowValues();
  WebSearchOpener()(*this);
  // The web search wrote what the user took into the form (values, image lists, description).
  ShowValues();
  // The focus goes to Ok, so Enter applies what the search brought in.
  btnApplyAndClose->setFocus();
}
