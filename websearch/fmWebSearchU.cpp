/*
 * Builds the web search window and shows whatever a TWebSearchRules object holds. The window makes
 * every widget and hands each user action to the rules; the rules call Changed with a mask of the
 * parts to redraw. A QStackedWidget holds four pages (results, loading, film info, thumbnails),
 * and ShowControls picks one and sets the buttons, captions and countdown from the rules' control
 * snapshot. While Changed runs, showing_ is true and the slots that write settings or select
 * results return early, so redrawing never feeds back into the rules. done closes once: it stops
 * the timer, saves the window place, empties both grid models and closes the rules; the destructor
 * makes the same close if done never ran.
 */
#include "fmWebSearchU.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QStyle>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>

#include "CalendarU.h"
#include "CodePageQtU.h"
#include "CodePageU.h"
#include "CodePageValidatorU.h"
#include "CommonU.h"
#include "HtmlTextU.h"
#include "MainWindowU.h"
#include "OpenCatalogueU.h"
#include "RatingItemDelegateU.h"
#include "STimerBitBtn.h"
#include "SDataBaseU.h"
#include "ServicesU.h"
#include "SettingsU.h"
#include "SlotGuardU.h"
#include "TextU.h"
#include "WebImagesU.h"
#include "WebSearchGridsU.h"
#include "dmWebU.h"

namespace {
// The side of the thumbnails the loading page shows as they come.
constexpr int kArrivedThumbnailSide = 64;
}  // namespace

namespace {

QString Ui(std::string_view text) { return codepage::ToQString(text); }
std::string Text(const QString& text) { return codepage::FromQString(text); }

// Rows moved for each 120-unit wheel notch in the results grid and in the thumbnail grid;
// eventFilter uses both.
constexpr int kResultsRowsPerNotch = 5;
constexpr int kThumbnailRowsPerNotch = 1;
// The least width of the results grid's columns in SizeResultColumns, and the fixed width of its
// "#" column.
constexpr int kNarrowColumn = 40;

// The premiere picker shows its lowest date as blank: that is "no premiere".
const QDate kNoPremiere(1800, 1, 1);

// A date that DecodeDate cannot split (it returns false) comes back as kNoPremiere, which the
// picker shows blank.
QDate ToQDate(TDate date) {
  int year = 0, month = 0, day = 0;
  return DecodeDate(date, year, month, day) ? QDate(year, month, day) : kNoPremiere;
}

// Plain text format keeps a caption from being read as markup; the object name is set only when
// one is given.
QLabel* PlainLabel(QWidget* parent, std::string_view text, const char* name = nullptr) {
  auto* label = new QLabel(Ui(text), parent);
  label->setTextFormat(Qt::PlainText);
  if (name) label->setObjectName(name);
  return label;
}

// A label that acts on a click: a hand cursor over it.
QLabel* ClickLabel(QWidget* parent, std::string_view text, const char* name, QObject* filter) {
  QLabel* label = PlainLabel(parent, text, name);
  label->setCursor(Qt::PointingHandCursor);
  label->installEventFilter(filter);
  return label;
}

QCheckBox* Box(QWidget* parent, const char* name, std::string_view caption) {
  auto* box = new QCheckBox(Ui(caption), parent);
  box->setObjectName(name);
  return box;
}

QPushButton* Button(QWidget* parent, const char* name, std::string_view caption, std::string_view hint = {}) {
  auto* button = new QPushButton(Ui(caption), parent);
  button->setObjectName(name);
  button->setAutoDefault(false);  // the rules say which button is the default one
  if (!hint.empty()) button->setToolTip(Ui(hint));
  return button;
}

QToolButton* DotsButton(QWidget* parent, const std::string& name) {
  auto* button = new QToolButton(parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setText("...");
  // The "..." button is usable only when an ext selection opener is installed; the check is made
  // once, when the button is built.
  button->setEnabled(static_cast<bool>(ExtSelectionOpener()));
  return button;
}

// Sets the box without emitting toggled, so ShowBoxes can mirror the settings without running the
// slots that write them back.
void SetChecked(QCheckBox* box, bool value) {
  const QSignalBlocker block(box);
  box->setChecked(value);
}

// ---- The grids' painting ----------------------------------------------------------------------------

class TResultsDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // DrawResultCell paints the whole cell; the base class paint is not called, so the style adds no
  // focus frame or selection of its own.
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    DrawResultCell(*painter, option.rect, index, option.state.testFlag(QStyle::State_Selected), option.font);
  }
};

class TThumbnailDelegate : public QStyledItemDelegate {
 public:
  TThumbnailDelegate(const TWebThumbnailsModel& model, QObject* parent) : QStyledItemDelegate(parent), model_(model) {}
  // Cells past the last image, where the model gives no image, are painted white.
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    if (const TWebImage* image = model_.ImageOf(index))
      DrawThumbnail(*painter, option.rect, *image, option.state.testFlag(QStyle::State_Selected), option.font);
    else
      painter->fillRect(option.rect, Qt::white);
  }
  // Every cell asks for a square of kThumbnailCellSide, the same size the constructor gives the
  // grid's sections.
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
    return {kThumbnailCellSide, kThumbnailCellSide};
  }

 private:
  const TWebThumbnailsModel& model_;
};

// The plug-in list's items: the name (with the site) in bold at the left; at the right, leaving room for a
// mark, the author in $F2977B and the version in grey.
constexpr int kPluginVersionRole = Qt::UserRole + 1;
// Item data roles under which ShowPlugins stores each plug-in's version text and author text.
constexpr int kPluginAuthorRole = Qt::UserRole + 2;

class TPluginItemDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // Drawn from the right: the version flush right, then the author to its left, then the bold
  // name, elided, in what remains. Example: a 300-pixel item with a 60-pixel version and an
  // 80-pixel author leaves 300 - 4 - 30 - 60 - 80 - 8 = 118 pixels for the name.
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // save and restore keep the font and pen changes from carrying over into the painting of the
    // next item.
    painter->save();
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    painter->fillRect(option.rect, selected ? QColor(0xF0, 0xF0, 0xF0) : QColor(Qt::white));
    QRect text = option.rect.adjusted(4, 0, -30, 0);
    const QString version = " (v." + index.data(kPluginVersionRole).toString() + ")";
    const QString author = index.data(kPluginAuthorRole).toString();
    QFont font = option.font;
    painter->setFont(font);
    const QFontMetrics plain(font);
    const int versionWidth = plain.horizontalAdvance(version);
    const int authorWidth = plain.horizontalAdvance(author);
    painter->setPen(QColor(0x80, 0x80, 0x80));
    painter->drawText(text, Qt::AlignVCenter | Qt::AlignRight, version);
    painter->setPen(QColor(0x7B, 0x97, 0xF2));
    painter->drawText(text.adjusted(0, 0, -versionWidth, 0), Qt::AlignVCenter | Qt::AlignRight, author);
    font.setBold(true);
    painter->setFont(font);
    painter->setPen(Qt::black);
    const QRect name = text.adjusted(0, 0, -versionWidth - authorWidth - 8, 0);
    painter->drawText(name, Qt::AlignVCenter | Qt::AlignLeft,
                      QFontMetrics(font).elidedText(index.data().toString(), Qt::ElideRight, name.width()));
    painter->restore();
  }
  // The base width is kept; the height is one line of the font plus 4.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(option.fontMetrics.height() + 4);
    return size;
  }
};

// The [WebSearch] switch each box of the film and results pages writes at once.
struct TBoxSetting {
  // A member pointer to a box and a member pointer to its bool setting, so one table drives both
  // ConnectBoxes and ShowBoxes.
  QCheckBox* TfmWebSearch::*box;
  bool TWebSettValues::*setting;
};

}  // namespace

bool OpenFilmPageLink(std::string_view link) {
  const std::string address = Trim(link);
  if (StartsWithNoCase(address, "http://") || StartsWithNoCase(address, "https://")) return ShellOpen(address);
  ShowMessageBox(kApplicationTitle, std::string("Ссылка не может быть открыта: "_w) + address, MB_OK | MB_ICONWARNING);
  return false;
}

// Gathers the program's globals for the rules. Without Settings, the settings pointer and the
// record window and filter fields keep the context's defaults. RecordWritten stores the written
// record's key as the active one, and also only while Settings exists.
TWebSearchContext ProgramWebSearchContext() {
  TWebSearchContext context;
  context.Web = dmWeb.get();
  context.Catalogue = &OpenCatalogue();
  context.Edits = &CatalogueEdits();
  if (Settings) {
    context.Settings = &Settings->WebSearch;
    context.RecordWindow = Settings->RecordWindow;
    context.UseCatFilter = Settings->Main.IsUseCatFilter;
    context.CatFilterByChildElements = Settings->Main.IsCatFilterByChildElements;
  }
  context.MainWindow = fmMain;
  context.RecordWritten = [](int key) {
    if (Settings) Settings->Main.ActiveRecordKey = key;
  };
  return context;
}

// ---------------------------------------------------------------------------------------------- building

TfmWebSearch::TfmWebSearch(QWidget* owner, TWebSearchContext context) : QDialog(owner) {
  setObjectName("fmWebSearch");
  setWindowTitle(Ui("Веб-поиск"_w));
  setSizeGripEnabled(true);
  // The rules come first because the models and every Build step use them; the thumbnails model
  // reads Context().Web->WebImages, so the context's Web must not be null here.
  rules_ = std::make_unique<TWebSearchRules>(std::move(context), *this);
  resultsModel_ = new TWebResultsModel(this);
  thumbnailsModel_ = new TWebThumbnailsModel(rules_->Context().Web->WebImages, this);

  // pc must exist before the page builders, each of which adds its page to pc in the order called.
  BuildTopBar();
  pc = new QStackedWidget(this);
  pc->setObjectName("pc");
  BuildResultsPage();
  BuildLoadingPage();
  BuildFilmPage();
  BuildThumbnailsPage();
  BuildBottomBar();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);
  layout->addWidget(pnlTop);
  layout->addWidget(pc, 1);
  layout->addWidget(pnlBottom);
  // Runs after all pages are built, because its tables name boxes from the film page, the results
  // page and the user fields.
  ConnectBoxes();

  // ShowControls runs this one-second timer only while the loading page shows; each tick goes to
  // the rules.
  Timer1.setInterval(1000);
  ConnectGuarded(&Timer1, &QTimer::timeout, this, [this] { rules_->Tick(); });
  // Attached only after the grid exists; the destructor detaches it before the rules are
  // destroyed.
  resultsModel_->Attach(rules_.get());
  // Until built_ is set, eventFilter passes events on untouched, because widgets it compares
  // against may still be null.
  built_ = true;
}

TfmWebSearch::~TfmWebSearch() {
  // The rules stop their worker; nothing reads them or the lists after that.
  if (!closed_) GuardSlot([&] { rules_->Close(); });
  // Both models are cut off before rules_ is destroyed: the results model loses its rules pointer
  // and the thumbnails model is refreshed to nothing, so no later repaint reads the rules' data.
  resultsModel_->Attach(nullptr);
  thumbnailsModel_->Refresh(0, false);
  rules_.reset();
}

void TfmWebSearch::BuildTopBar() {
  pnlTop = new QWidget(this);
  pnlTop->setObjectName("pnlTop");
  // ClickLabel installs this window as the label's filter; eventFilter toggles saving of the
  // plug-in index on a click, and ShowBoxes shows the label in bold while saving is on.
  lblPlugin = ClickLabel(pnlTop, "Плагин"_w, "lblPlugin", this);
  lblPlugin->setToolTip(Ui("При запуске веб-поиска автоматически устанавливать последний активированный плагин"_w));
  cbPlugins = new QComboBox(pnlTop);
  cbPlugins->setObjectName("cbPlugins");
  cbPlugins->setItemDelegate(new TPluginItemDelegate(cbPlugins));
  btnPluginOptions = Button(pnlTop, "btnPluginOptions", "Параметры"_w);
  auto* layout = new QHBoxLayout(pnlTop);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(lblPlugin);
  layout->addWidget(cbPlugins, 1);
  layout->addWidget(btnPluginOptions);
  // Only the user's pick: the selections the rules make are shown with the signals blocked.
  ConnectGuarded(cbPlugins, &QComboBox::activated, this, [this](int index) { rules_->SelectPlugin(index); });
  ConnectGuarded(btnPluginOptions, &QPushButton::clicked, this, [this] { rules_->ShowPluginOptions(); });
}

void TfmWebSearch::BuildResultsPage() {
  tsSearchResults = new QWidget(pc);
  tsSearchResults->setObjectName("tsSearchResults");
  pc->addWidget(tsSearchResults);
  QWidget* page = tsSearchResults;

  lblSearchWord = ClickLabel(page, "Название фильма"_w, "lblSearchWord", this);
  lblSearchWord->setToolTip(Ui("Нажмите для переключения запроса между имеющимися в списке вариантами"_w));
  cbSearchWord = CodePageValueBox(page, "cbSearchWord");
  btnSearch = Button(page, "btnSearch", "Поиск"_w);
  auto* query = new QHBoxLayout;
  query->addWidget(lblSearchWord);
  query->addWidget(cbSearchWord, 1);
  query->addWidget(btnSearch);

  pnlSearchSeparator = new QWidget(page);
  pnlSearchSeparator->setObjectName("pnlSearchSeparator");
  lblNoSearchResults = PlainLabel(pnlSearchSeparator, "Увы, поиск не дал результатов"_w, "lblNoSearchResults");
  lblNoSearchResults->setAlignment(Qt::AlignCenter);
  lblNoSearchResults->setWordWrap(true);  // the reason of an unreachable site may be long
  QFont large = lblNoSearchResults->font();
  large.setPointSize(large.pointSize() + 4);
  lblNoSearchResults->setFont(large);
  lblNoSearchResults->setStyleSheet("color: #808080;");
  (new QVBoxLayout(pnlSearchSeparator))->addWidget(lblNoSearchResults);
  pnlSearchSeparator->layout()->setContentsMargins(0, 0, 0, 0);

  pnlSearchResults = new QWidget(page);
  pnlSearchResults->setObjectName("pnlSearchResults");
  dgResults = new QTableView(pnlSearchResults);
  dgResults->setObjectName("dgResults");
  dgResults->setModel(resultsModel_);
  dgResults->setItemDelegate(new TResultsDelegate(dgResults));
  dgResults->setSelectionBehavior(QAbstractItemView::SelectRows);
  dgResults->setSelectionMode(QAbstractItemView::SingleSelection);
  dgResults->setEditTriggers(QAbstractItemView::NoEditTriggers);
  dgResults->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  dgResults->setShowGrid(false);
  dgResults->setWordWrap(false);
  dgResults->verticalHeader()->setVisible(false);
  // Rows are one text line plus 4 pixels high.
  dgResults->verticalHeader()->setDefaultSectionSize(dgResults->fontMetrics().height() + 4);
  // Both the grid and its viewport are filtered: key presses arrive at the grid, while wheel and
  // resize events arrive at the viewport.
  dgResults->installEventFilter(this);
  dgResults->viewport()->installEventFilter(this);
  // Sections are interactive and the last one does not stretch: SizeResultColumns sets every width
  // itself whenever the viewport is resized.
  hdrResults = dgResults->horizontalHeader();
  hdrResults->setObjectName("hdrResults");
  hdrResults->setSectionsClickable(true);
  hdrResults->setHighlightSections(false);
  hdrResults->setSectionResizeMode(QHeaderView::Interactive);
  hdrResults->setStretchLastSection(false);
  hdrResults->setMinimumSectionSize(20);
  lblResultsCount = PlainLabel(pnlSearchResults, "Результатов: 0"_w, "lblResultsCount");
  // The search's switches stay in view before the first search too: they decide what it does.
  chbFilterResultsByQuery = Box(page, "chbFilterResultsByQuery", "Фильтрация результатов"_w);
  chbDownloadImages = Box(page, "chbDownloadImages", "Поиск изображений"_w);
  chbSkipImageSelection = Box(page, "chbSkipImageSelection", "Загрузить все изображения"_w);
  auto* results = new QVBoxLayout(pnlSearchResults);
  results->setContentsMargins(0, 0, 0, 0);
  results->addWidget(dgResults, 1);
  results->addWidget(lblResultsCount);

  lblHintOnErrors = ClickLabel(page, "Если Веб-поиск работает некорректно..."_w, "lblHintOnErrors", this);
  lblHintOnErrors->setStyleSheet("color: #0000C0; text-decoration: underline;");
  auto* switches = new QHBoxLayout;
  switches->addWidget(chbFilterResultsByQuery);
  switches->addWidget(chbDownloadImages);
  switches->addWidget(chbSkipImageSelection);
  switches->addStretch(1);
  switches->addWidget(lblHintOnErrors);
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 4, 0, 0);
  layout->addLayout(query);
  layout->addWidget(pnlSearchSeparator);
  layout->addWidget(pnlSearchResults, 1);
  layout->addStretch(0);
  layout->addLayout(switches);

  // The query: typing refilters, a picked item becomes the query, Enter searches.
  ConnectGuarded(cbSearchWord->lineEdit(), &QLineEdit::textEdited, this,
                 [this](const QString& text) { rules_->SetQuery(Text(text)); });
  ConnectGuarded(cbSearchWord, &QComboBox::activated, this, [this](int index) { rules_->SelectQuery(index); });
  ConnectGuarded(cbSearchWord->lineEdit(), &QLineEdit::returnPressed, this, [this] { rules_->StartSearch(); });
  ConnectGuarded(btnSearch, &QPushButton::clicked, this, [this] { rules_->StartSearch(); });
  // Ignored while showing_: the current row set by ShowResults must not be sent back as the user's
  // pick. An index with no row sends -1.
  ConnectGuarded(dgResults->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
                 [this](const QModelIndex& current, const QModelIndex&) {
                   if (!showing_) rules_->SelectResult(current.isValid() ? current.row() : -1);
                 });
  // A double click on a row acts like Next.
  ConnectGuarded(dgResults, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
    if (index.isValid()) rules_->GoNext();
  });
  // A click on a header section asks the rules to sort by that column.
  ConnectGuarded(hdrResults, &QHeaderView::sectionClicked, this, [this](int section) { rules_->SortBy(section); });
}

void TfmWebSearch::BuildLoadingPage() {
  tsDownload = new QWidget(pc);
  tsDownload->setObjectName("tsDownload");
  pc->addWidget(tsDownload);
  QWidget* page = tsDownload;
  imgDownloading = new QLabel(page);
  imgDownloading->setObjectName("imgDownloading");
  imgDownloading->setAlignment(Qt::AlignCenter);
  imgDownloading->setTextFormat(Qt::PlainText);
  lblDownloadingStatus = PlainLabel(page, "Ожидайте"_w, "lblDownloadingStatus");
  lblDownloadingStatus->setAlignment(Qt::AlignCenter);
  QFont bold = lblDownloadingStatus->font();
  bold.setBold(true);
  bold.setPointSize(bold.pointSize() + 2);
  lblDownloadingStatus->setFont(bold);
  lblTimePastCaption = PlainLabel(page, "Прошло:"_w, "lblTimePastCaption");
  lblTimePast = PlainLabel(page, "00:00:00", "lblTimePast");
  lblDownloadStatusHint = PlainLabel(page, "", "lblDownloadStatusHint");
  lblDownloadStatusHint->setAlignment(Qt::AlignCenter);
  lblDownloadStatusHint->setWordWrap(true);
  btnAbortThread = Button(page, "btnAbortThread", "Отмена"_w, "Отменить загрузку данных"_w);
  lvArrivedThumbnails = new QListWidget(page);
  lvArrivedThumbnails->setObjectName("lvArrivedThumbnails");
  lvArrivedThumbnails->setViewMode(QListView::IconMode);
  lvArrivedThumbnails->setFlow(QListView::LeftToRight);
  lvArrivedThumbnails->setWrapping(false);
  lvArrivedThumbnails->setIconSize(QSize(kArrivedThumbnailSide, kArrivedThumbnailSide));
  // One row high: the icon, the frame on both sides, a horizontal scroll bar and 8 pixels.
  // Wrapping is off, so the strip scrolls sideways. It stays hidden until ShowArrivedThumbnails
  // has pictures.
  lvArrivedThumbnails->setFixedHeight(kArrivedThumbnailSide + 2 * lvArrivedThumbnails->frameWidth() +
                                      lvArrivedThumbnails->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 8);
  lvArrivedThumbnails->setSelectionMode(QAbstractItemView::NoSelection);
  lvArrivedThumbnails->setFocusPolicy(Qt::NoFocus);
  lvArrivedThumbnails->hide();
  auto* time = new QHBoxLayout;
  time->addStretch(1);
  time->addWidget(lblTimePastCaption);
  time->addWidget(lblTimePast);
  time->addStretch(1);
  auto* layout = new QVBoxLayout(page);
  layout->addStretch(1);
  layout->addWidget(imgDownloading);
  layout->addWidget(lblDownloadingStatus);
  layout->addLayout(time);
  layout->addWidget(lblDownloadStatusHint);
  layout->addWidget(lvArrivedThumbnails);
  layout->addSpacing(8);
  layout->addWidget(btnAbortThread, 0, Qt::AlignHCenter);
  layout->addStretch(2);
  ConnectGuarded(btnAbortThread, &QPushButton::clicked, this, [this] { rules_->AbortWork(); });
}

void TfmWebSearch::BuildFilmPage() {
  tsFilmInfo = new QWidget(pc);
  tsFilmInfo->setObjectName("tsFilmInfo");
  pc->addWidget(tsFilmInfo);
  QWidget* page = tsFilmInfo;

  // The film's fields: a take box and an editor each, a "..." button for the list fields.
  chbFields = Box(page, "chbFields", "Информация о фильме"_w);
  // The same bold font is reused for the section heads of the description, the user fields and the
  // images.
  QFont bold = chbFields->font();
  bold.setBold(true);
  chbFields->setFont(bold);
  chbCheckAllFields = Box(page, "chbCheckAllFields", "Отметить все"_w);
  gbFields = new QGroupBox(page);
  gbFields->setObjectName("gbFields");
  chbName = Box(gbFields, "chbName", "Название"_w);
  chbOrig = Box(gbFields, "chbOrig", "Оригинал"_w);
  chbGenre = Box(gbFields, "chbGenre", "Жанр"_w);
  chbYear = Box(gbFields, "chbYear", "Год"_w);
  chbTime = Box(gbFields, "chbTime", "Время"_w);
  chbProducer = Box(gbFields, "chbProducer", "Режиссер"_w);
  chbProducedBy = Box(gbFields, "chbProducedBy", "Студия"_w);
  chbActors = Box(gbFields, "chbActors", "Актеры"_w);
  chbPremiere = Box(gbFields, "chbPremiere", "Премьера"_w);
  chbRating = Box(gbFields, "chbRating", "Рейтинг"_w);
  chbImdbRating = Box(gbFields, "chbImdbRating", "Рейтинг IMDb"_w);
  edName = CodePageLineEdit(gbFields, "edName");
  edOrig = CodePageLineEdit(gbFields, "edOrig");
  cbGenre = CodePageValueBox(gbFields, "cbGenre");
  cbYear = CodePageValueBox(gbFields, "cbYear");
  medTime = new QLineEdit(gbFields);
  medTime->setObjectName("medTime");
  // In the mask, 9 needs a digit and 0 allows one, so only the first hour digit is required; ";_"
  // shows blanks as underscores.
  medTime->setInputMask("90:00;_");
  medTime->setMaximumWidth(medTime->fontMetrics().horizontalAdvance("00:00") + 24);
  cbProducer = CodePageValueBox(gbFields, "cbProducer");
  cbProducedBy = CodePageValueBox(gbFields, "cbProducedBy");
  memActors = new QPlainTextEdit(gbFields);
  memActors->setObjectName("memActors");
  // Four lines of text plus 10 pixels.
  memActors->setFixedHeight(memActors->fontMetrics().height() * 4 + 10);
  dtpPremiere = new QDateEdit(gbFields);
  dtpPremiere->setObjectName("dtpPremiere");
  dtpPremiere->setCalendarPopup(true);
  dtpPremiere->setDisplayFormat("dd.MM.yyyy");
  // kNoPremiere is both the lowest date and the one shown blank through the special value text "
  // "; FilmPageValues turns it back into HasPremiere false.
  dtpPremiere->setMinimumDate(kNoPremiere);
  dtpPremiere->setSpecialValueText(" ");
  dtpPremiere->setDate(kNoPremiere);
  cbRating = new QComboBox(gbFields);
  cbRating->setObjectName("cbRating");
  // Items 0 to 10, so the combo index equals the rating; ShowFilmValues and FilmPageValues both
  // rely on this.
  for (int i = 0; i <= 10; ++i) cbRating->addItem(QString::number(i));
  cbRating->setItemDelegate(new TRatingItemDelegate(cbRating));
  edImdbRating = CodePageLineEdit(gbFields, "edImdbRating", 10);
  edImdbVotes = CodePageLineEdit(gbFields, "edImdbVotes", 20);
  for (QWidget* narrow : {static_cast<QWidget*>(cbYear), static_cast<QWidget*>(edImdbRating),
                          static_cast<QWidget*>(edImdbVotes), static_cast<QWidget*>(dtpPremiere)})
    narrow->setMaximumWidth(110);
  btnExtSelectGenre = DotsButton(gbFields, "btnExtSelectGenre");
  btnExtSelectProducer = DotsButton(gbFields, "btnExtSelectProducer");
  btnExtSelectProducedBy = DotsButton(gbFields, "btnExtSelectProducedBy");
  btnExtSelectActors = DotsButton(gbFields, "btnExtSelectActors");
  auto* fields = new QGridLayout(gbFields);
  fields->setColumnStretch(1, 1);
  int row = 0;
  // The actors box and its dots button align to the top because their editor is four lines high;
  // every other row uses the default alignment.
  const auto addRow = [&](QCheckBox* box, QWidget* editor, QWidget* dots = nullptr) {
    fields->addWidget(box, row, 0, editor == memActors ? Qt::AlignTop : Qt::Alignment());
    fields->addWidget(editor, row, 1);
    if (dots) fields->addWidget(dots, row, 2, editor == memActors ? Qt::AlignTop : Qt::Alignment());
    ++row;
  };
  addRow(chbName, edName);
  addRow(chbOrig, edOrig);
  addRow(chbGenre, cbGenre, btnExtSelectGenre);
  addRow(chbYear, cbYear);
  addRow(chbTime, medTime);
  addRow(chbProducer, cbProducer, btnExtSelectProducer);
  addRow(chbProducedBy, cbProducedBy, btnExtSelectProducedBy);
  addRow(chbActors, memActors, btnExtSelectActors);
  addRow(chbPremiere, dtpPremiere);
  addRow(chbRating, cbRating);
  auto* imdb = new QHBoxLayout;
  imdb->addWidget(edImdbRating);
  imdb->addWidget(edImdbVotes);
  imdb->addWidget(PlainLabel(gbFields, "голосов"_w));
  imdb->addStretch(1);
  // The IMDb row is added by hand because its editor column holds a layout of two edits and a
  // label, which addRow cannot take.
  fields->addWidget(chbImdbRating, row, 0);
  fields->addLayout(imdb, row, 1);
  for (QWidget* left : {static_cast<QWidget*>(cbYear), static_cast<QWidget*>(medTime),
                        static_cast<QWidget*>(dtpPremiere), static_cast<QWidget*>(cbRating)})
    fields->setAlignment(left, Qt::AlignLeft);

  // The description.
  chbDescription = Box(page, "chbDescription", "Описание"_w);
  chbDescription->setFont(bold);
  chbAppendDescription = Box(page, "chbAppendDescription", "Добавить к существующему"_w);
  gbDescription = new QGroupBox(page);
  gbDescription->setObjectName("gbDescription");
  redDescr = new QPlainTextEdit(gbDescription);  // plain text: the site's text is never read as markup
  redDescr->setObjectName("redDescr");
  (new QVBoxLayout(gbDescription))->addWidget(redDescr);

  // The user fields.
  chbUserFields = Box(page, "chbUserFields", "Пользовательские поля"_w);
  chbUserFields->setFont(bold);
  chbCheckAllUserFields = Box(page, "chbCheckAllUserFields", "Отметить все"_w);
  gbUserFields = new QGroupBox(page);
  gbUserFields->setObjectName("gbUserFields");
  auto* users = new QGridLayout(gbUserFields);
  users->setColumnStretch(1, 1);
  // The six user fields are named with i + 1, from 1 to 6; kUserFieldSettings pairs them with
  // their switches in the same order.
  for (int i = 0; i < 6; ++i) {
    const std::string n = std::to_string(i + 1);
    chbUserField[i] = new QCheckBox(gbUserFields);
    chbUserField[i]->setObjectName(QString::fromLatin1("chbUserField" + n));
    cbUserField[i] = CodePageValueBox(gbUserFields, QString::fromLatin1("cbUserField" + n));
    btnExtSelectUserField[i] = DotsButton(gbUserFields, "btnExtSelectUserField" + n);
    users->addWidget(chbUserField[i], i, 0);
    users->addWidget(cbUserField[i], i, 1);
    users->addWidget(btnExtSelectUserField[i], i, 2);
  }

  chbImages = Box(page, "chbImages", "Изображения"_w);
  chbImages->setFont(bold);
  chbDeleteOldImages = Box(page, "chbDeleteOldImages", "Удалить старые изображения"_w);

  const auto heading = [&](QCheckBox* box, QCheckBox* second) {
    auto* line = new QHBoxLayout;
    line->addWidget(box);
    line->addStretch(1);
    if (second) line->addWidget(second);
    return line;
  };
  auto* left = new QVBoxLayout;
  left->addLayout(heading(chbFields, chbCheckAllFields));
  left->addWidget(gbFields);
  left->addStretch(1);
  auto* right = new QVBoxLayout;
  right->addLayout(heading(chbDescription, chbAppendDescription));
  right->addWidget(gbDescription, 1);
  right->addLayout(heading(chbUserFields, chbCheckAllUserFields));
  right->addWidget(gbUserFields);
  right->addLayout(heading(chbImages, chbDeleteOldImages));
  auto* layout = new QHBoxLayout(page);
  layout->setContentsMargins(0, 4, 0, 0);
  layout->addLayout(left, 1);
  layout->addLayout(right, 1);

  // Each list field's "..." button calls ExtSelect on its own editor with the name of that field.
  const std::pair<QToolButton*, std::pair<QWidget*, const char*>> dots[] = {
      {btnExtSelectGenre, {cbGenre, "Genre"}},
      {btnExtSelectProducer, {cbProducer, "Producer"}},
      {btnExtSelectProducedBy, {cbProducedBy, "ProducedBy"}},
      {btnExtSelectActors, {memActors, "Actors"}}};
  for (const auto& [button, target] : dots) {
    QWidget* editor = target.first;
    const std::string field = target.second;
    // editor and field are captured by value because the loop's locals are gone before any click.
    ConnectGuarded(button, &QToolButton::clicked, this, [this, editor, field] { ExtSelect(editor, field); });
  }
  // The user fields' buttons use the field names "UserField1" to "UserField6".
  for (int i = 0; i < 6; ++i) {
    QWidget* editor = cbUserField[i];
    const std::string field = "UserField" + std::to_string(i + 1);
    ConnectGuarded(btnExtSelectUserField[i], &QToolButton::clicked, this,
                   [this, editor, field] { ExtSelect(editor, field); });
  }
  // Ctrl+Enter writes the record, as the edit button does.
  for (const int key : {Qt::Key_Return, Qt::Key_Enter}) {
    // With WidgetWithChildrenShortcut the keys fire only while focus is inside the film page; the
    // record is written only while the edit button is visible.
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | key), tsFilmInfo);
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    ConnectGuarded(shortcut, &QShortcut::activated, this, [this] {
      if (btnEditRecord->isVisible()) rules_->EditRecord();
    });
  }
}

void TfmWebSearch::BuildThumbnailsPage() {
  tsThumbnails = new QWidget(pc);
  tsThumbnails->setObjectName("tsThumbnails");
  pc->addWidget(tsThumbnails);
  QWidget* page = tsThumbnails;
  dgThumbnails = new QTableView(page);
  dgThumbnails->setObjectName("dgThumbnails");
  dgThumbnails->setModel(thumbnailsModel_);
  dgThumbnails->setItemDelegate(new TThumbnailDelegate(*thumbnailsModel_, dgThumbnails));
  dgThumbnails->horizontalHeader()->setVisible(false);
  dgThumbnails->verticalHeader()->setVisible(false);
  dgThumbnails->horizontalHeader()->setDefaultSectionSize(kThumbnailCellSide);
  dgThumbnails->verticalHeader()->setDefaultSectionSize(kThumbnailCellSide);
  dgThumbnails->horizontalHeader()->setMinimumSectionSize(kThumbnailCellSide);
  dgThumbnails->setShowGrid(false);
  // Contiguous selection makes the selected cells one rectangle, which ToggleSelectedThumbnails
  // toggles row by row when Space is pressed.
  dgThumbnails->setSelectionMode(QAbstractItemView::ContiguousSelection);
  dgThumbnails->setSelectionBehavior(QAbstractItemView::SelectItems);
  dgThumbnails->setEditTriggers(QAbstractItemView::NoEditTriggers);
  dgThumbnails->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  dgThumbnails->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  dgThumbnails->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);  // the width of the columns stays put
  dgThumbnails->setContextMenuPolicy(Qt::CustomContextMenu);
  // Mouse tracking sends moves to eventFilter, which gives the grid focus under the pointer.
  dgThumbnails->setMouseTracking(true);
  dgThumbnails->installEventFilter(this);
  dgThumbnails->viewport()->installEventFilter(this);
  pmThumbnails = new QMenu(dgThumbnails);
  pmThumbnails->setObjectName("pmThumbnails");
  N1 = pmThumbnails->addAction(Ui("Переместить в начало (сделать обложкой)"_w));
  N1->setObjectName("N1");

  lblImageCount = PlainLabel(page, "Всего изображений: 0"_w, "lblImageCount");
  chbSelectAllThumbs = Box(page, "chbSelectAllThumbs", "Все"_w);
  chbSelectAllThumbs->setToolTip(Ui("Выделить все / снять выделение со всех (Ctrl+A)"_w));
  chbSelectCoverThumbs = Box(page, "chbSelectCoverThumbs", "Обложки"_w);
  chbSelectPosterThumbs = Box(page, "chbSelectPosterThumbs", "Постеры"_w);
  chbSelectFrameThumbs = Box(page, "chbSelectFrameThumbs", "Кадры"_w);
  auto* under = new QHBoxLayout;
  under->addWidget(lblImageCount);
  under->addStretch(1);
  for (QCheckBox* box : {chbSelectAllThumbs, chbSelectCoverThumbs, chbSelectPosterThumbs, chbSelectFrameThumbs})
    under->addWidget(box);
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 4, 0, 0);
  layout->addWidget(dgThumbnails, 1);
  layout->addLayout(under);

  // N1 is enabled only when the current cell holds an image; ImageAt gives a negative number for a
  // blank cell.
  ConnectGuarded(dgThumbnails, &QTableView::customContextMenuRequested, this, [this](const QPoint& at) {
    N1->setEnabled(thumbnailsModel_->ImageAt(dgThumbnails->currentIndex()) >= 0);
    // The menu takes a press on its very first pixel for one outside it: opened with its corner under the
    // pointer, a click that does not move first would close it. The pointer goes just inside the item.
    const QPoint inside = pmThumbnails->actionGeometry(N1).topLeft() + QPoint(1, 1);
    pmThumbnails->popup(dgThumbnails->viewport()->mapToGlobal(at) - inside);
  });
  ConnectGuarded(N1, &QAction::triggered, this, [this] {
    const int image = thumbnailsModel_->ImageAt(dgThumbnails->currentIndex());
    if (image >= 0) rules_->MoveImageToFront(image);
  });
  // ShowBoxes sets these boxes with their signals blocked, so only the user's own toggles reach
  // the rules.
  ConnectGuarded(chbSelectAllThumbs, &QCheckBox::toggled, this, [this](bool on) { rules_->SelectAllImages(on); });
  // Kinds 0, 1 and 2 for covers, posters and frames, the same numbers ShowBoxes passes to
  // KindSelected.
  const std::pair<QCheckBox*, std::uint8_t> kinds[] = {
      {chbSelectCoverThumbs, 0}, {chbSelectPosterThumbs, 1}, {chbSelectFrameThumbs, 2}};
  for (const auto& entry : kinds) {
    const std::uint8_t kind = entry.second;
    ConnectGuarded(entry.first, &QCheckBox::toggled, this, [this, kind](bool on) { rules_->SelectImageKind(kind, on); });
  }
}

void TfmWebSearch::BuildBottomBar() {
  pnlBottom = new QWidget(this);
  pnlBottom->setObjectName("pnlBottom");
  btnOpenFilmUrl = Button(pnlBottom, "btnOpenFilmUrl", "Открыть в браузере"_w);
  btnClose = Button(pnlBottom, "btnClose", "Закрыть"_w);
  btnBack = Button(pnlBottom, "btnBack", "Назад"_w, "Предыдущий шаг"_w);
  btnAddRecord = Button(pnlBottom, "btnAddRecord", "Добавить"_w, "Добавить в базу новую запись с представленным описанием"_w);
  btnEditRecord = Button(pnlBottom, "btnEditRecord", "Редактировать"_w,
                         "Редактировать выбранную запись базы представленным описанием (Ctrl+Enter)"_w);
  btnSkip = Button(pnlBottom, "btnSkip", "Пропустить"_w, "Пропустить текущий фильм"_w);
  btnNext = new TSTimerBitBtn(pnlBottom);
  btnNext->setObjectName("btnNext");
  btnNext->setAutoDefault(false);
  // The countdown is off until ShowControls switches it on.
  btnNext->SetText(std::string("Далее"_w));
  btnNext->SetTimerEnabled(false);
  // Wide enough for the caption with a two-digit count, so the button keeps its width while it
  // counts down.
  btnNext->setMinimumWidth(btnNext->fontMetrics().horizontalAdvance(Ui("Далее (30)"_w)) + 24);
  QFont bold = btnNext->font();
  bold.setBold(true);
  btnNext->setFont(bold);
  btnEditRecord->setFont(bold);
  lblBatchNotice = PlainLabel(pnlBottom, "", "lblBatchNotice");
  lblBatchNotice->setWordWrap(true);
  lblBatchNotice->setStyleSheet("color: #C00000;");
  lblBatchNotice->hide();
  auto* layout = new QHBoxLayout(pnlBottom);
  layout->setContentsMargins(0, 4, 0, 0);
  layout->addWidget(btnOpenFilmUrl);
  layout->addWidget(lblBatchNotice, 4);
  layout->addStretch(1);
  for (QPushButton* button : {btnSkip, btnBack, static_cast<QPushButton*>(btnNext), btnAddRecord, btnEditRecord})
    layout->addWidget(button);
  layout->addSpacing(12);
  layout->addWidget(btnClose);
  // Moving the mouse over the bar stops the countdown of "Далее".
  pnlBottom->setMouseTracking(true);
  // The bar and each of its children get the filter, because a move over a button is delivered to
  // the button and not to the bar.
  pnlBottom->installEventFilter(this);
  for (QWidget* child : pnlBottom->findChildren<QWidget*>()) {
    child->setMouseTracking(true);
    child->installEventFilter(this);
  }

  ConnectGuarded(btnOpenFilmUrl, &QPushButton::clicked, this, [this] { btnOpenFilmUrlClick(); });
  ConnectGuarded(btnClose, &QPushButton::clicked, this, [this] { reject(); });
  ConnectGuarded(btnBack, &QPushButton::clicked, this, [this] { rules_->GoBack(); });
  ConnectGuarded(btnNext, &QPushButton::clicked, this, [this] { rules_->GoNext(); });
  ConnectGuarded(btnAddRecord, &QPushButton::clicked, this, [this] { rules_->AddRecord(); });
  ConnectGuarded(btnEditRecord, &QPushButton::clicked, this, [this] { rules_->EditRecord(); });
  ConnectGuarded(btnSkip, &QPushButton::clicked, this, [this] { rules_->Skip(); });
}

// ---------------------------------------------------------------------------------------------- the boxes

namespace {

using W = TfmWebSearch;
using S = TWebSettValues;

// The eleven field boxes.
const TBoxSetting kFieldBoxes[] = {
    {&W::chbName, &S::IsSetName},         {&W::chbOrig, &S::IsSetOrig},
    {&W::chbGenre, &S::IsSetGenre},       {&W::chbYear, &S::IsSetYear},
    {&W::chbTime, &S::IsSetTime},         {&W::chbProducer, &S::IsSetProducer},
    {&W::chbProducedBy, &S::IsSetProducedBy}, {&W::chbActors, &S::IsSetActors},
    {&W::chbPremiere, &S::IsSetPremiere}, {&W::chbRating, &S::IsSetRating},
    {&W::chbImdbRating, &S::IsSetImdbRating}};
// The other boxes that only write their switch (the four group boxes also show or hide their groups).
const TBoxSetting kOtherBoxes[] = {
    {&W::chbFields, &S::IsSetFields},           {&W::chbImages, &S::IsSetImage},
    {&W::chbDescription, &S::IsSetDescr},       {&W::chbUserFields, &S::IsSetUserField},
    {&W::chbDeleteOldImages, &S::IsDeleteOldImages}, {&W::chbAppendDescription, &S::IsAppendDescription}};
// Indexed like chbUserField: entry i is the switch of user field i + 1.
constexpr bool S::*kUserFieldSettings[6] = {&S::IsSetUserField1, &S::IsSetUserField2, &S::IsSetUserField3,
                                           &S::IsSetUserField4, &S::IsSetUserField5, &S::IsSetUserField6};

}  // namespace

// Each box in the three tables writes its own switch into the rules' settings when toggled;
// ShowBoxes then redraws every box and shows or hides the groups. While showing_ the slot returns
// at once, so a redraw writes nothing.
void TfmWebSearch::ConnectBoxes() {
  const auto writes = [this](QCheckBox* box, bool S::*setting) {
    ConnectGuarded(box, &QCheckBox::toggled, this, [this, setting](bool on) {
      if (showing_) return;
      rules_->Settings().*setting = on;
      ShowBoxes();
    });
  };
  for (const TBoxSetting& b : kFieldBoxes) writes(this->*b.box, b.setting);
  for (const TBoxSetting& b : kOtherBoxes) writes(this->*b.box, b.setting);
  for (int i = 0; i < 6; ++i) writes(chbUserField[i], kUserFieldSettings[i]);
  // The check-all boxes only tick the boxes under them; each tick then writes its switch through
  // that box's own slot.
  ConnectGuarded(chbCheckAllFields, &QCheckBox::toggled, this, [this](bool on) {
    for (const TBoxSetting& b : kFieldBoxes) (this->*b.box)->setChecked(on);
  });
  ConnectGuarded(chbCheckAllUserFields, &QCheckBox::toggled, this, [this](bool on) {
    for (QCheckBox* box : chbUserField) box->setChecked(on);
  });
  // These change more than their switch: the rules refilter or drop the thumbnails.
  ConnectGuarded(chbFilterResultsByQuery, &QCheckBox::toggled, this, [this](bool on) {
    if (!showing_) rules_->SetFilterByQuery(on);
  });
  // ShowBoxes runs even while showing_, because the skip box is visible only while images are
  // downloaded.
  ConnectGuarded(chbDownloadImages, &QCheckBox::toggled, this, [this](bool on) {
    if (!showing_) rules_->SetDownloadImages(on);
    ShowBoxes();
  });
  ConnectGuarded(chbSkipImageSelection, &QCheckBox::toggled, this, [this](bool on) {
    if (!showing_) rules_->SetSkipImageSelection(on);
  });
}

// Mirrors the settings and the rules' image selection onto every box with signals blocked, and
// shows each group and its second box only while that group's switch is on.
void TfmWebSearch::ShowBoxes() {
  const S& s = rules_->Settings();
  for (const TBoxSetting& b : kFieldBoxes) SetChecked(this->*b.box, s.*b.setting);
  for (const TBoxSetting& b : kOtherBoxes) SetChecked(this->*b.box, s.*b.setting);
  for (int i = 0; i < 6; ++i) SetChecked(chbUserField[i], s.*kUserFieldSettings[i]);
  SetChecked(chbFilterResultsByQuery, s.IsFilterResultsByQuery);
  SetChecked(chbDownloadImages, s.IsDownloadImages);
  SetChecked(chbSkipImageSelection, s.IsSkipImageSelection);
  gbFields->setVisible(s.IsSetFields);
  chbCheckAllFields->setVisible(s.IsSetFields);
  chbDeleteOldImages->setVisible(s.IsSetImage);
  gbDescription->setVisible(s.IsSetDescr);
  chbAppendDescription->setVisible(s.IsSetDescr);
  gbUserFields->setVisible(s.IsSetUserField);
  chbCheckAllUserFields->setVisible(s.IsSetUserField);
  chbSkipImageSelection->setVisible(s.IsDownloadImages);
  QFont font = lblPlugin->font();
  font.setBold(s.IsSaveDefaultPluginIndex);
  lblPlugin->setFont(font);
  SetChecked(chbSelectAllThumbs, rules_->AllImagesSelected());
  SetChecked(chbSelectCoverThumbs, rules_->KindSelected(0));
  SetChecked(chbSelectPosterThumbs, rules_->KindSelected(1));
  SetChecked(chbSelectFrameThumbs, rules_->KindSelected(2));
}

// ------------------------------------------------------------------------------------------------ opening

void TfmWebSearch::PrepareForRecords(const std::vector<int>& keys) {
  LoadWindowSettings();
  FillUserFields();
  rules_->PrepareForRecords(keys);
}

// Sized and filled the same way as PrepareForRecords; only the call to the rules differs.
void TfmWebSearch::PrepareForEditor(const TEditorTitle& title) {
  LoadWindowSettings();
  FillUserFields();
  rules_->PrepareForEditor(title);
}

// A stored position counts only when both coordinates are above 0. Otherwise the window is centred
// on the owner's top window, or on the screen's available area when there is no owner. Example: an
// owner frame at 100,100 sized 800x600 has its centre at 499,399 (a QRect's right edge is left +
// width - 1), so a 400x300 window goes to 299,249.
void TfmWebSearch::LoadWindowSettings() {
  const S& s = rules_->Settings();
  resize(s.WindowWidth, s.WindowHeight);
  if (s.WindowXPos > 0 && s.WindowYPos > 0) {
    move(s.WindowXPos, s.WindowYPos);
  } else {
    const QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    const QRect around = owner ? owner->frameGeometry() : (screen() ? screen()->availableGeometry() : QRect());
    if (around.isValid()) move(around.center() - QPoint(width() / 2, height() / 2));
  }
  ShowBoxes();
}

// The place is saved as -1,-1 when either coordinate is 0 or less, which LoadWindowSettings reads
// as centre the window.
void TfmWebSearch::SaveWindowPlace() {
  S& s = rules_->Settings();
  const QPoint place = pos();
  const bool placed = place.x() > 0 && place.y() > 0;
  s.WindowXPos = placed ? place.x() : -1;
  s.WindowYPos = placed ? place.y() : -1;
  s.WindowWidth = width();
  s.WindowHeight = height();
}

// Captions and value lists for user fields 1 to 6 come from the rules; each combo is rebuilt with
// its signals blocked and its edit text left empty.
void TfmWebSearch::FillUserFields() {
  for (int i = 0; i < 6; ++i) {
    chbUserField[i]->setText(Ui(rules_->UserFieldCaption(i + 1)));
    const QSignalBlocker block(cbUserField[i]);
    cbUserField[i]->clear();
    for (const std::string& value : rules_->UserFieldValues(i + 1)) cbUserField[i]->addItem(Ui(value));
    cbUserField[i]->setEditText({});
  }
}

// closed_ makes the teardown run once, however often done is reached; it also tells the destructor
// to skip its own Close.
void TfmWebSearch::done(int result) {
  if (!closed_) {
    closed_ = true;
    // The timer and the countdown stop first, so neither a tick nor an automatic click reaches the
    // rules while they close.
    Timer1.stop();
    btnNext->SetTimerEnabled(false);
    SaveWindowPlace();
    // The lists go with the worker: the grids show nothing from here on.
    resultsModel_->Refresh(false);
    thumbnailsModel_->Refresh(0, false);
    // A failure is shown; the window closes all the same.
    GuardSlot([&] { rules_->Close(); });
  }
  QDialog::done(result);
}

// Closes the window as accepted, through done.
void TfmWebSearch::CloseWindow() { done(QDialog::Accepted); }

// Focus goes to the query only on the results page while the results panel is hidden.
void TfmWebSearch::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (rules_->CurrentPage() == TWebSearchPage::Results && !pnlSearchResults->isVisible()) cbSearchWord->setFocus();
}

// -------------------------------------------------------------------------------- showing what the rules hold

void TfmWebSearch::Changed(unsigned parts) {
  // The previous showing_ is restored at the end, so a nested Changed leaves it as the outer call
  // set it, and it is restored before an exception is rethrown. Each bit of parts runs one step,
  // and one call may carry several bits.
  const bool wasShowing = showing_;
  showing_ = true;
  try {
    if (parts & wpPlugins) ShowPlugins();
    if (parts & wpQueries) ShowQueries();
    if (parts & wpFilmInfo) ShowFilmValues();
    if (parts & wpStatus) lblDownloadingStatus->setText(Ui(rules_->Status()));
    if (parts & wpControls) ShowControls();
    if (parts & wpResults) ShowResults();
    if (parts & wpImages) ShowThumbnails();
    if (parts & wpArrived) ShowArrivedThumbnails();
  } catch (...) {
    showing_ = wasShowing;
    throw;
  }
  showing_ = wasShowing;
}

namespace {
// The box's items as texts.
QStringList ItemsOf(const QComboBox* box) {
  // Lets ShowPlugins and ShowQueries compare a combo's items with the wanted list before they
  // rebuild it.
  QStringList items;
  for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
  return items;
}
}  // namespace

void TfmWebSearch::ShowArrivedThumbnails() {
  const std::vector<QImage>& arrived = rules_->ArrivedThumbnails();
  // Fewer pictures than the widget shows means a fresh start: the widget is cleared and filled
  // again from the first. Example: the widget shows 3 and the rules hold 5, so items 3 and 4 are
  // added; if the rules hold 2, the widget is cleared and both are added.
  if (static_cast<int>(arrived.size()) < lvArrivedThumbnails->count()) lvArrivedThumbnails->clear();
  // Only the new ones are added: the list grows by one picture at a time.
  for (std::size_t i = static_cast<std::size_t>(lvArrivedThumbnails->count()); i < arrived.size(); ++i) {
    auto* item = new QListWidgetItem(lvArrivedThumbnails);
    item->setIcon(QIcon(QPixmap::fromImage(arrived[i])));
  }
  // Scrolls to the newest picture; the strip is hidden while the list is empty.
  if (!arrived.empty()) lvArrivedThumbnails->scrollToItem(lvArrivedThumbnails->item(lvArrivedThumbnails->count() - 1));
  lvArrivedThumbnails->setVisible(!arrived.empty());
}

void TfmWebSearch::ShowPlugins() {
  const QSignalBlocker block(cbPlugins);
  QStringList texts;
  for (const TPluginComboItem& item : rules_->PluginItems()) texts << Ui(item.Text);
  // Filled again only when the list changed: the box may be in the middle of the user's pick.
  if (texts != ItemsOf(cbPlugins)) {
    cbPlugins->clear();
    for (const TPluginComboItem& item : rules_->PluginItems()) {
      cbPlugins->addItem(Ui(item.Text));
      const int row = cbPlugins->count() - 1;
      cbPlugins->setItemData(row, Ui(item.Version), kPluginVersionRole);
      cbPlugins->setItemData(row, Ui(item.Author), kPluginAuthorRole);
    }
  }
  // The index is set on every call with signals blocked, so activated fires only for the user's
  // own pick.
  cbPlugins->setCurrentIndex(rules_->PluginComboIndex());
}

void TfmWebSearch::ShowQueries() {
  // Both the combo and its line edit are blocked, so rebuilding the list and setting the text send
  // nothing to the rules.
  const QSignalBlocker block(cbSearchWord);
  const QSignalBlocker blockEdit(cbSearchWord->lineEdit());
  QStringList queries;
  for (const std::string& query : rules_->Queries()) queries << Ui(query);
  if (queries != ItemsOf(cbSearchWord)) {
    cbSearchWord->clear();
    cbSearchWord->addItems(queries);
  }
  cbSearchWord->setCurrentIndex(rules_->QueryIndex());
  // Set after the index because choosing an index in an editable combo replaces the edit text with
  // that item's text.
  cbSearchWord->setEditText(Ui(rules_->Query()));
  if (isVisible() && rules_->CurrentPage() == TWebSearchPage::Results && !pnlSearchResults->isVisible())
    cbSearchWord->setFocus();
}

// An empty model leaves the current index alone; a result row that is out of range, or -1, falls
// back to row 0.
void TfmWebSearch::ShowResults() {
  resultsModel_->Refresh(rules_->CurrentPage() != TWebSearchPage::Loading);
  const int rows = resultsModel_->rowCount();
  if (rows == 0) return;
  const int row = rules_->ResultRow() >= 0 && rules_->ResultRow() < rows ? rules_->ResultRow() : 0;
  dgResults->setCurrentIndex(resultsModel_->index(row, 0));
  dgResults->scrollTo(resultsModel_->index(row, 0));
}

void TfmWebSearch::ShowThumbnails() {
  thumbnailsModel_->Refresh(dgThumbnails->viewport()->width(), rules_->CurrentPage() != TWebSearchPage::Loading);
  ShowBoxes();
}

// A rating outside 0 to 10 shows as 0; without HasPremiere the premiere picker shows blank.
void TfmWebSearch::ShowFilmValues() {
  const TFilmPageValues v = rules_->FilmValues();
  edName->setText(Ui(v.Name));
  edOrig->setText(Ui(v.OrigName));
  cbGenre->setEditText(Ui(v.Genre));
  cbYear->setEditText(Ui(v.Year));
  medTime->setText(Ui(v.Time));
  cbProducer->setEditText(Ui(v.Producer));
  cbProducedBy->setEditText(Ui(v.ProducedBy));
  memActors->setPlainText(Ui(v.Actors));
  dtpPremiere->setDate(v.HasPremiere ? ToQDate(v.Premiere) : kNoPremiere);
  cbRating->setCurrentIndex(v.Rating >= 0 && v.Rating <= 10 ? v.Rating : 0);
  edImdbRating->setText(Ui(v.ImdbRating));
  edImdbVotes->setText(Ui(v.ImdbVotes));
  for (int i = 0; i < 6; ++i) cbUserField[i]->setEditText(Ui(v.UserFields[static_cast<std::size_t>(i)]));
  redDescr->setPlainText(Ui(v.Description));
  // A line edit shows the end of a text it was given; a long list is read from its beginning.
  for (QWidget* group : {static_cast<QWidget*>(gbFields), static_cast<QWidget*>(gbUserFields)})
    for (QLineEdit* edit : group->findChildren<QLineEdit*>()) edit->setCursorPosition(0);
}

// Reads the editors back into the shape that ShowFilmValues fills; the rating is the combo index,
// and the blank premiere date gives HasPremiere false.
TFilmPageValues TfmWebSearch::FilmPageValues() const {
  TFilmPageValues v;
  v.Name = TextOf(edName);
  v.OrigName = TextOf(edOrig);
  v.Genre = Text(cbGenre->currentText());
  v.Year = Text(cbYear->currentText());
  v.Time = Text(medTime->text());
  v.Producer = Text(cbProducer->currentText());
  v.ProducedBy = Text(cbProducedBy->currentText());
  v.Actors = Text(memActors->toPlainText());
  v.Rating = cbRating->currentIndex();
  v.ImdbRating = TextOf(edImdbRating);
  v.ImdbVotes = TextOf(edImdbVotes);
  const QDate premiere = dtpPremiere->date();
  v.HasPremiere = premiere.isValid() && premiere != kNoPremiere;
  if (v.HasPremiere) v.Premiere = EncodeDate(premiere.year(), premiere.month(), premiere.day());
  for (int i = 0; i < 6; ++i) v.UserFields[static_cast<std::size_t>(i)] = Text(cbUserField[i]->currentText());
  v.Description = Text(redDescr->toPlainText());
  return v;
}

// Reloads only when the name changes; an empty name, or a picture that fails to load, clears the
// label.
void TfmWebSearch::ShowBusyPicture(const std::string& name) {
  if (name == busyPicture_) return;
  busyPicture_ = name;
  const QImage picture = name.empty() ? QImage() : LoadGifResource(name);
  imgDownloading->setPixmap(picture.isNull() ? QPixmap() : QPixmap::fromImage(picture));
}

void TfmWebSearch::ShowControls() {
  const TWebSearchControls c = rules_->Controls();
  // True on the first call and whenever the page differs from the last one shown; only then do the
  // grid refresh and the focus moves at the end run.
  const bool pageChanged = !pageShown_ || c.Page != shownPage_;
  QWidget* page = tsSearchResults;
  // page starts as the results page, which stays if c.Page matches none of the cases.
  switch (c.Page) {
    case TWebSearchPage::Results: page = tsSearchResults; break;
    case TWebSearchPage::FilmInfo: page = tsFilmInfo; break;
    case TWebSearchPage::Images: page = tsThumbnails; break;
    case TWebSearchPage::Loading: page = tsDownload; break;
  }
  pc->setCurrentWidget(page);
  setWindowTitle(Ui(c.Caption));

  btnBack->setEnabled(c.BackEnabled);
  btnNext->setEnabled(c.NextEnabled);
  btnAddRecord->setVisible(c.AddVisible);
  btnEditRecord->setVisible(c.EditVisible);
  btnEditRecord->setText(Ui(c.EditCaption));
  btnAbortThread->setVisible(c.AbortVisible);
  btnOpenFilmUrl->setVisible(c.OpenUrlVisible);
  // A tool tip is read as markup when it looks like some: the hit's link is shown escaped, on one line.
  btnOpenFilmUrl->setToolTip("<p style='white-space:pre'>" + Ui(HtmlEscape(c.OpenUrlHint)) + "</p>");
  cbPlugins->setEnabled(c.PluginsEnabled);
  btnPluginOptions->setVisible(c.PluginOptionsVisible);
  btnPluginOptions->setEnabled(c.PluginOptionsEnabled);
  btnSkip->setVisible(c.SkipVisible);
  btnSkip->setEnabled(c.SkipEnabled);
  QPushButton* defaultButton = nullptr;
  switch (c.Default) {
    case TWebSearchControls::TDefault::Add: defaultButton = btnAddRecord; break;
    case TWebSearchControls::TDefault::Edit: defaultButton = btnEditRecord; break;
    case TWebSearchControls::TDefault::Next: defaultButton = btnNext; break;
    case TWebSearchControls::TDefault::None: break;
  }
  // At most one of add, edit and Next is the default button; with None, none is.
  for (QPushButton* button : {btnAddRecord, btnEditRecord, static_cast<QPushButton*>(btnNext)})
    button->setDefault(button == defaultButton);

  // The countdown starts afresh at each page the rules show, or when it is switched on; it never restarts
  // on the same page after it ran out.
  if (!c.NextCountdown) {
    if (btnNext->TimerEnabled()) btnNext->SetTimerEnabled(false);
  } else if (c.PageShows != countdownPageShows_ || !countdownShown_) {
    // Reached when PageShows differs from the last show or the countdown was off at the last show.
    // Example: PageShows 7 with the countdown on; another Changed with 7 keeps the count running,
    // while 8 restarts it at 30 seconds.
    btnNext->SetText(std::string("Далее"_w));
    btnNext->SetSecondsToAutoClick(30);
    btnNext->SetTimerEnabled(true);
  }
  countdownShown_ = c.NextCountdown;
  countdownPageShows_ = c.PageShows;

  pnlSearchResults->setVisible(c.ResultsPanelShown);
  lblNoSearchResults->setText(Ui(c.NoResultsText));
  lblNoSearchResults->setStyleSheet(c.NoResultsIsError ? "color: #C00000;" : "color: #808080;");
  lblNoSearchResults->setVisible(c.NoResultsVisible);
  // Over the results the strip is a thin gap, unless the empty view's text is to be read there: then it
  // takes the text's height at the page's width.
  int separator = c.ResultsPanelShown ? 4 : 220;
  // Example: on a 600-wide page whose text needs 40 pixels at that width, the strip is max(4, 52)
  // = 52 high. Without the results panel the strip is 220 high and holds the text alone.
  if (c.ResultsPanelShown && c.NoResultsVisible) {
    const int width = std::max(tsSearchResults->width(), 200);
    separator = std::max(separator, lblNoSearchResults->heightForWidth(width) + 12);
  }
  pnlSearchSeparator->setFixedHeight(separator);
  lblResultsCount->setText(Ui(c.ResultsCount));
  lblBatchNotice->setText(Ui(c.BatchNotice));
  lblBatchNotice->setVisible(!c.BatchNotice.empty());
  chbImages->setText(Ui(c.ImagesCaption));
  lblImageCount->setText(Ui(c.ImageCount));
  lblTimePast->setVisible(c.TimePastVisible);
  lblTimePastCaption->setVisible(c.TimePastVisible);
  lblTimePast->setText(Ui(c.TimePast));
  ShowBusyPicture(c.BusyPicture);
  ShowBoxes();

  // The one-second timer runs only on the loading page; start is skipped while it runs, so a
  // redraw does not restart its interval.
  if (c.Page == TWebSearchPage::Loading) {
    if (!Timer1.isActive()) Timer1.start();
  } else {
    Timer1.stop();
  }
  if (!pageChanged) return;
  shownPage_ = c.Page;
  pageShown_ = true;
  // The lists belong to the worker while it runs; any other page shows them as they are now.
  ShowResults();
  ShowThumbnails();
  // The hint under the status is cleared each time the loading page is entered.
  if (c.Page == TWebSearchPage::Loading) lblDownloadStatusHint->clear();
  // Focus moves only while the window is shown.
  if (!isVisible()) return;
  switch (c.Page) {
    case TWebSearchPage::Results:
      if (pnlSearchResults->isVisible() && resultsModel_->rowCount() > 0)
        dgResults->setFocus();
      else
        cbSearchWord->setFocus();
      break;
    case TWebSearchPage::Images:
      dgThumbnails->scrollToTop();
      // The first cell becomes current, so keyboard work starts at the first image.
      dgThumbnails->setCurrentIndex(thumbnailsModel_->index(0, 0));
      dgThumbnails->setFocus();
      break;
    case TWebSearchPage::FilmInfo:
      if (defaultButton) defaultButton->setFocus();
      break;
    case TWebSearchPage::Loading: btnAbortThread->setFocus(); break;
  }
}

// ------------------------------------------------------------------------------------------------- events

bool TfmWebSearch::eventFilter(QObject* watched, QEvent* event) {
  if (!built_) return QDialog::eventFilter(watched, event);  // the widgets are still being made
  bool handled = false;
  GuardSlot([&] {
    const QEvent::Type type = event->type();
    // Clicks on the labels act on the release of the left button.
    if (type == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
      if (watched == lblPlugin) {
        rules_->TogglePluginIndexSaving();
        ShowBoxes();
      } else if (watched == lblSearchWord) {
        rules_->NextQuery();
      } else if (watched == lblHintOnErrors) {
        lblHintOnErrorsClick();
      }
    }
    // Only while the countdown runs: any move over, or entry into, the bar or a widget inside it
    // stops the countdown.
    if ((type == QEvent::MouseMove || type == QEvent::Enter) && btnNext->TimerEnabled() &&
        (watched == pnlBottom || (watched->isWidgetType() && pnlBottom->isAncestorOf(static_cast<QWidget*>(watched)))))
      rules_->StopCountdown();
    if (type == QEvent::KeyPress) {
      // The key handlers return true when they used the key, which keeps it from the grid.
      if (watched == dgResults) handled = KeyOverResults(static_cast<QKeyEvent*>(event));
      if (watched == dgThumbnails) handled = KeyOverThumbnails(static_cast<QKeyEvent*>(event));
    }
    if (type == QEvent::Wheel && (watched == dgResults->viewport() || watched == dgThumbnails->viewport())) {
      // Whole rows per notch, kept inside the grid.
      QTableView* grid = watched == dgResults->viewport() ? dgResults : dgThumbnails;
      const int perNotch = grid == dgResults ? kResultsRowsPerNotch : kThumbnailRowsPerNotch;
      // One notch is 120 units, so a smaller touchpad delta gives 0 and does not scroll. Example:
      // two notches up (240) on the results grid move the bar 10 rows up, clamped to its range.
      const int notches = static_cast<QWheelEvent*>(event)->angleDelta().y() / 120;
      QScrollBar* bar = grid->verticalScrollBar();
      bar->setValue(std::clamp(bar->value() - notches * perNotch, bar->minimum(), bar->maximum()));
      handled = true;
    }
    if (watched == dgResults->viewport() && type == QEvent::Resize) SizeResultColumns();
    if (watched == dgThumbnails->viewport()) {
      // The thumbnail grid takes focus under the pointer, so its keys work without a click.
      if (type == QEvent::MouseMove && !dgThumbnails->hasFocus()) dgThumbnails->setFocus();
      if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const int image = thumbnailsModel_->ImageAt(dgThumbnails->indexAt(mouse->position().toPoint()));
        if (mouse->button() == Qt::LeftButton && image >= 0) {
          if (mouse->modifiers().testFlag(Qt::AltModifier))
            rules_->MoveImageToFront(image);
          else
            rules_->ToggleImage(image);
        }
        handled = image < 0;  // a blank cell takes no part in the grid's selection
      }
      // A resize lays the thumbnails out again for the new width, except on the loading page.
      if (type == QEvent::Resize && rules_->CurrentPage() != TWebSearchPage::Loading)
        thumbnailsModel_->Refresh(dgThumbnails->viewport()->width());
    }
  });
  // A handled event is swallowed; otherwise the base filter decides.
  return handled || QDialog::eventFilter(watched, event);
}

void TfmWebSearch::SizeResultColumns() {
  // "#" and "Год" narrow (a bold year still fits), the two titles share the rest.
  QFont bold = dgResults->font();
  bold.setBold(true);
  // Example: a 600-wide viewport where "0000" is 30 pixels in bold gives year = max(40, 42) = 42
  // and half = 300, so the widths are 40, 260, 238 and 42. Their sum is 580, which leaves 20
  // pixels free.
  const int year = std::max(kNarrowColumn, QFontMetrics(bold).horizontalAdvance("0000") + 12);
  const int half = dgResults->viewport()->width() / 2;
  const int widths[TWebResultsModel::kColumns] = {kNarrowColumn, std::max(kNarrowColumn, half - kNarrowColumn),
                                                  std::max(kNarrowColumn, half - year - 20), year};
  for (int section = 0; section < TWebResultsModel::kColumns; ++section) hdrResults->resizeSection(section, widths[section]);
}

// Only a plain Return or Enter; with a modifier, the grid handles the key itself.
bool TfmWebSearch::KeyOverResults(QKeyEvent* event) {
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
    rules_->GoNext();
    return true;
  }
  return false;
}

// Ctrl+A toggles the all box, whose slot selects or clears every image. Any other key with Ctrl or
// Alt goes to the grid; Space toggles the selected cells, Enter goes on and Backspace goes back.
bool TfmWebSearch::KeyOverThumbnails(QKeyEvent* event) {
  const int key = event->key();
  if (event->matches(QKeySequence::SelectAll)) {
    chbSelectAllThumbs->toggle();
    return true;
  }
  if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) return false;
  switch (key) {
    case Qt::Key_Space: ToggleSelectedThumbnails(); return true;
    case Qt::Key_Return:
    case Qt::Key_Enter: rules_->GoNext(); return true;
    case Qt::Key_Backspace: rules_->GoBack(); return true;
    default: return false;
  }
}

// The bounding rectangle of the selected cells is the selected block, because the grid allows only
// contiguous selection. Each row's span becomes image numbers row * columns + column. Example: 4
// columns, rows 1 to 2, columns 0 to 1 give the ranges 4..5 and 8..9.
void TfmWebSearch::ToggleSelectedThumbnails() {
  const QModelIndexList cells = dgThumbnails->selectionModel()->selectedIndexes();
  if (cells.isEmpty()) return;
  int top = cells.front().row(), bottom = top, left = cells.front().column(), right = left;
  for (const QModelIndex& cell : cells) {
    top = std::min(top, cell.row());
    bottom = std::max(bottom, cell.row());
    left = std::min(left, cell.column());
    right = std::max(right, cell.column());
  }
  // Row by row; the rules stop at the last image.
  const int columns = thumbnailsModel_->Columns();
  for (int row = top; row <= bottom; ++row) rules_->ToggleImages(row * columns + left, row * columns + right);
}

// Opens the link of the results grid's current row; does nothing when the grid is empty, has no
// current row, or the rules hold no result at that row.
void TfmWebSearch::btnOpenFilmUrlClick() {
  const QModelIndex current = dgResults->currentIndex();
  if (resultsModel_->rowCount() == 0 || !current.isValid()) return;
  const TWebSearchResult* hit = rules_->Results().GetItem(current.row());
  if (hit) OpenFilmPageLink(hit->Link);
}

void TfmWebSearch::lblHintOnErrorsClick() {
  Services().ShowMessage(std::string(
      "Если веб-поиск работает некорректно, убедитесь что:\r\n"
      "- у Вас установлена последняя версия соответствующего плагина веб-поиска;\r\n"
      "- антивирус и фаерволл не блокируют программу;\r\n"
      "- у программы есть права записи в собственную папку;\r\n"
      "- сервер ресурса, с которого производится загрузка, работает.\r\n\r\n"
      "С любыми вопросами Вы можете обратиться на форум программы."_w));
}

// With an editor, the values come from that editor's record catalogue; otherwise from the open
// catalogue's database, or null when there is no catalogue.
const TSDataBase* TfmWebSearch::ValuesCatalogue() const {
  const TWebSearchContext& context = rules_->Context();
  if (context.Editor) return &context.Editor->RecordCatalogue();
  return context.Catalogue ? context.Catalogue->DataBase.get() : nullptr;
}

// The editor's current text goes to the opener for the named field. Only when the opener returns
// true is the value written back, to a combo with its cursor at the start or to the actors memo.
// With no catalogue or no opener nothing happens.
void TfmWebSearch::ExtSelect(QWidget* editor, const std::string& fieldName) {
  const TSDataBase* dataBase = ValuesCatalogue();
  if (!dataBase) return;
  auto* combo = qobject_cast<QComboBox*>(editor);
  auto* memo = qobject_cast<QPlainTextEdit*>(editor);
  std::string value = combo ? Text(combo->currentText()) : memo ? Text(memo->toPlainText()) : std::string();
  const TExtSelectionOpener& open = ExtSelectionOpener();
  if (!open || !open(this, *dataBase, fieldName, true, value)) return;
  if (combo) {
    combo->setEditText(Ui(value));
    if (combo->lineEdit()) combo->lineEdit()->setCursorPosition(0);
  }
  if (memo) memo->setPlainText(Ui(value));
}
