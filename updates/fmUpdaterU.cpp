/*
 * Builds a two-page dialog over a shared update list. The first page lists one row per update
 * item, with a tick for each web-search plug-in, and shows the current item's page in a browser
 * pane. The second page shows a busy bar and status texts while plug-ins download. Prepare fills
 * the rows and picks the first item. StartDownload asks for confirmation, unloads the plug-ins
 * through the host, switches pages and starts the downloader, whose Done callback runs
 * DownloadDone. DownloadDone reloads the plug-ins, reports refusals and failures, empties the list
 * and accepts the dialog. CanClose is false during the download, and while it is false closeEvent
 * and reject refuse to close.
 */
#include "fmUpdaterU.h"

#include <QCloseEvent>
#include <algorithm>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "CodePageQtU.h"
#include "CodePageU.h"
#include "CommonU.h"
#include "ErrorsU.h"
#include "HtmlTextU.h"
#include "ServicesU.h"
#include "SlotGuardU.h"
#include "UpdatePagesU.h"

namespace {
// Shorthand for codepage::ToQString, so that the many code-page captions below stay short.
QString Q(std::string_view text) { return codepage::ToQString(text); }
constexpr std::string_view kWebSite = "https://kadrolix.example/";
}  // namespace

TfmUpdater::TfmUpdater(QWidget* owner, TUpdateList& list, TUpdaterHost host)
    : QDialog(owner), list_(list), host_(std::move(host)) {
  setObjectName("fmUpdater");
  setWindowTitle(Q("Менеджер обновлений Kadrolix"_w));
  resize(640, 460);
  // The order of the addWidget calls at the end makes tsUpdates page 0 and tsDownload page 1; only
  // StartDownload switches to the download page.
  pc = new QStackedWidget(this);
  tsUpdates = new QWidget(pc);
  Label1 = new QLabel(Q("Доступны обновления!"_w), tsUpdates);
  QFont bold = Label1->font();
  bold.setBold(true);
  Label1->setFont(bold);
  // Column 0 holds the tick; column 1 holds an item that FillRows covers with a rich-text label as
  // the cell widget.
  dgItems = new QTableWidget(0, 2, tsUpdates);
  dgItems->setObjectName("dgItems");
  dgItems->horizontalHeader()->setVisible(false);
  dgItems->verticalHeader()->setVisible(false);
  dgItems->setSelectionBehavior(QAbstractItemView::SelectRows);
  dgItems->setSelectionMode(QAbstractItemView::SingleSelection);
  dgItems->setEditTriggers(QAbstractItemView::NoEditTriggers);
  dgItems->setShowGrid(false);
  dgItems->setColumnWidth(0, 20);
  dgItems->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
  // FillRows works out each label's wrap width from dgItems->width(), so a fixed width keeps the
  // row heights worked out there valid.
  dgItems->setFixedWidth(260);
  // The current row on a light grey band, its text as drawn, also while the list has no focus.
  QPalette palette = dgItems->palette();
  for (const auto group : {QPalette::Active, QPalette::Inactive}) {
    palette.setColor(group, QPalette::Highlight, QColor(0xF0, 0xF0, 0xF0));
    palette.setColor(group, QPalette::HighlightedText, Qt::black);
  }
  dgItems->setPalette(palette);
  htmlvUpdater = new QTextBrowser(tsUpdates);
  htmlvUpdater->setObjectName("htmlvUpdater");
  // The browser does not follow links itself; anchorClicked hands each one to OpenLink, which
  // decides whether to open it.
  htmlvUpdater->setOpenLinks(false);
  QFont tahoma("Tahoma");
  tahoma.setPointSize(8);
  htmlvUpdater->setFont(tahoma);
  auto* updatesLayout = new QVBoxLayout(tsUpdates);
  updatesLayout->addWidget(Label1);
  auto* split = new QHBoxLayout;
  split->addWidget(dgItems);
  split->addWidget(htmlvUpdater, 1);
  updatesLayout->addLayout(split, 1);

  tsDownload = new QWidget(pc);
  Label2 = new QLabel(Q("Загрузка модуля:"_w), tsDownload);
  lblItemName = new QLabel(tsDownload);
  lblItemName->setObjectName("lblItemName");
  lblItemName->setFont(bold);
  lblStatus = new QLabel("0/0 KB", tsDownload);
  lblStatus->setObjectName("lblStatus");
  imgDownloading = new QProgressBar(tsDownload);
  // A range of 0..0 makes the bar an endless busy indicator, because the downloader events report
  // progress only as text.
  imgDownloading->setRange(0, 0);
  imgDownloading->setTextVisible(false);
  auto* downloadLayout = new QVBoxLayout(tsDownload);
  downloadLayout->addStretch(1);
  auto* nameRow = new QHBoxLayout;
  nameRow->addWidget(Label2);
  nameRow->addWidget(lblItemName, 1);
  downloadLayout->addLayout(nameRow);
  downloadLayout->addWidget(imgDownloading);
  downloadLayout->addWidget(lblStatus);
  downloadLayout->addStretch(1);
  pc->addWidget(tsUpdates);
  pc->addWidget(tsDownload);

  btnClose = new QPushButton(Q("Закрыть"_w), this);
  btnClose->setObjectName("btnClose");
  btnDownload = new QPushButton(Q("Загрузить выбранные обновления"_w), this);
  btnDownload->setObjectName("btnDownload");
  btnOpenHomepage = new QPushButton(Q("Перейти на сайт программы"_w), this);
  btnOpenHomepage->setObjectName("btnOpenHomepage");
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btnOpenHomepage);
  buttons->addStretch(1);
  buttons->addWidget(btnDownload);
  buttons->addWidget(btnClose);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(pc, 1);
  layout->addLayout(buttons);

  ConnectGuarded(btnClose, &QPushButton::clicked, this, [this] { close(); });
  ConnectGuarded(btnDownload, &QPushButton::clicked, this, [this] { StartDownload(); });
  ConnectGuarded(btnOpenHomepage, &QPushButton::clicked, this, [] { ShellOpen(kWebSite); });
  // Each change of the current row rebuilds the right-hand page for that row; the previous row and
  // column are ignored.
  ConnectGuarded(dgItems, &QTableWidget::currentCellChanged, this, [this](int row, int, int, int) { ShowItem(row); });
  // Only column 0 of a plug-in row writes back to Selected. FillRows blocks signals while it
  // builds the cells, so its own setCheckState calls never arrive here.
  ConnectGuarded(dgItems, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* cell) {
    if (cell->column() != 0) return;
    if (TUpdateItem* item = list_.GetItem(cell->row()); item && item->Kind == ukPluginWeb)
      item->Selected = cell->checkState() == Qt::Checked;
  });
  ConnectGuarded(htmlvUpdater, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) { OpenLink(url); });
  // Both viewports pass their events through eventFilter, which moves the focus on hover.
  dgItems->viewport()->installEventFilter(this);
  htmlvUpdater->viewport()->installEventFilter(this);
}

TfmUpdater::~TfmUpdater() = default;

// Can run again on a refilled list, because FillRows resets the row count. Selecting cell (0,1)
// fires currentCellChanged, but the explicit ShowItem also covers an empty list (index -1) and the
// case where that cell was already current, so no signal fires.
void TfmUpdater::Prepare() {
  CanClose = true;
  FillRows();
  if (list_.Count() > 0) dgItems->setCurrentCell(0, 1);
  ShowItem(list_.Count() > 0 ? 0 : -1);
  // The homepage button shows only when an application update exists, and the download button only
  // when at least one plug-in item exists.
  btnOpenHomepage->setVisible(list_.HasItemKind(ukApplication));
  btnDownload->setVisible(list_.HasItemKind(ukPluginWeb));
}

void TfmUpdater::FillRows() {
  // Without the blocker, every setCheckState below would fire itemChanged and write Selected back
  // into the list while the rows are still being built.
  const QSignalBlocker blocker(dgItems);
  dgItems->setRowCount(list_.Count());
  const int line = fontMetrics().height();
  for (int row = 0; row < list_.Count(); ++row) {
    // Each row index from 0 to Count()-1 is dereferenced unchecked, so GetItem must return an item
    // for every one of them.
    const TUpdateItem& item = *list_.GetItem(row);
    auto* tick = new QTableWidgetItem;
    // Plug-in rows get a tick that mirrors Selected; other kinds get a plain cell that cannot be
    // ticked.
    if (item.Kind == ukPluginWeb) {
      tick->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
      tick->setCheckState(item.Selected ? Qt::Checked : Qt::Unchecked);
    } else {
      tick->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    }
    dgItems->setItem(row, 0, tick);
    auto* name = new QTableWidgetItem;
    dgItems->setItem(row, 1, name);
    // The texts come from the server: escaped before they join the row's markup.
    std::string html;
    if (item.Kind == ukApplication) {
      html = "<b><font color=\"#7B97F2\">" + HtmlEscape(item.Name) + "</font></b><br>" +
             std::string("Загрузите новую версию с сайта или форума"_w);
    } else {
      html = "Плагин веб-поиска "_w;
      html.append("<font color=\"#008000\">").append(HtmlEscape(item.Name)).append(" (");
      html.append(HtmlEscape(item.Author)).append(")</font>");
    }
    // The label ignores the mouse so that clicks reach the table and select the row under it.
    auto* label = new QLabel(Q(html));
    label->setTextFormat(Qt::RichText);
    label->setWordWrap(true);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->setContentsMargins(2, 0, 2, 0);
    dgItems->setCellWidget(row, 1, label);
    // The row holds the label's lines as wrapped in the column, two at least.
    const int width = dgItems->width() - dgItems->columnWidth(0) - 2 * dgItems->frameWidth() - 4;
    dgItems->setRowHeight(row, std::max(2 * line, label->heightForWidth(width)) + 8);
  }
}

// The null check shows that GetItem can return null, for example for -1. BuildItemPage then gets
// nullptr, and the homepage button stays unbolded.
void TfmUpdater::ShowItem(int index) {
  const TUpdateItem* item = list_.GetItem(index);
  htmlvUpdater->setHtml(Q(BuildItemPage(item)));
  QFont font = btnOpenHomepage->font();
  font.setBold(item && item->Kind == ukApplication);
  btnOpenHomepage->setFont(font);
}

// Only links that pass IsOpenableUpdateLink reach the shell; any other link produces a warning
// that shows its text.
void TfmUpdater::OpenLink(const QUrl& url) {
  const std::string link = codepage::FromQString(url.toString());
  if (IsOpenableUpdateLink(link))
    ShellOpen(link);
  else
    ShowMessageBox("Менеджер обновлений Kadrolix"_w, std::string("Ссылка не открыта: "_w) + link, MB_OK | MB_ICONWARNING);
}

// The question is asked only when there are jobs; any answer but Yes returns with the dialog
// unchanged.
void TfmUpdater::StartDownload() {
  std::vector<TPluginDownloadJob> jobs = SelectedPluginJobs(list_);
  if (!jobs.empty() &&
      ShowMessageBox("Менеджер обновлений Kadrolix"_w,
                     std::string("Установить выбранные обновления плагинов? Загруженные файлы заменят установленные "
                                 "плагины; прежние файлы сохранятся с расширением .bak."_w),
                     MB_YESNO | MB_ICONQUESTION) != IDYES)
    return;
  // From here on, closing is refused until DownloadDone sets CanClose back to true.
  CanClose = false;
  btnDownload->setEnabled(false);
  pc->setCurrentWidget(tsDownload);
  try {
    // The plug-ins are unloaded before the downloader replaces their files.
    if (host_.UnloadPlugins) host_.UnloadPlugins();
    TPluginDownloader::TEvents events;
    // The callbacks may run after the dialog is gone; each one checks the QPointer and does
    // nothing if it is null.
    QPointer<TfmUpdater> self(this);
    events.ItemName = [self](const std::string& text) {
      if (self) self->lblItemName->setText(Q(text));
    };
    events.Status = [self](const std::string& text) {
      if (self) self->lblStatus->setText(Q(text));
    };
    events.Done = [self](std::vector<std::string> installed, std::vector<std::string> failures) {
      if (self) GuardSlot([&] { self->DownloadDone(installed, std::move(failures)); });
    };
    downloader_ = std::make_unique<TPluginDownloader>(std::move(jobs), host_.PluginFolder, host_.Inet, std::move(events));
    downloader_->Start();
  } catch (...) {
    // Any exception from unloading, building or starting the downloader goes the normal end route,
    // with nothing installed and one failure line, so the plug-ins are reloaded and the dialog
    // still closes.
    DownloadDone({}, {MessageOfFailure(std::current_exception(), "Ошибка обновления"_w)});
  }
}

void TfmUpdater::DownloadDone(const std::vector<std::string>& installed, std::vector<std::string> failures) {
  lblStatus->setText(Q("Инизциализация плагинов"_w));
  lblItemName->clear();
  // The plug-ins by their names in the list (read before it is emptied).
  const auto nameOf = [this](const std::string& file) {
    for (int i = 0; i < list_.Count(); ++i)
      if (const TUpdateItem* item = list_.GetItem(i); item->Kind == ukPluginWeb && item->FileName == file)
        return item->Name;
    return file;
  };
  std::vector<TRefusedPlugin> refused;
  try {
    // Each file the reload refuses becomes a failure line of the form "name: reason".
    if (host_.ReloadPlugins) refused = host_.ReloadPlugins(installed);
    for (const TRefusedPlugin& file : refused) failures.push_back(nameOf(file.FileName) + ": " + RefusedPluginText(file));
  } catch (...) {
    // If ReloadPlugins itself throws, refused stays empty, so every installed file is still
    // announced below.
    failures.push_back(MessageOfFailure(std::current_exception(), "Ошибка загрузки плагинов"_w));
  }
  // Only the plug-ins whose new file loaded are announced.
  std::vector<std::string> plugins;
  for (const std::string& file : installed)
    if (std::none_of(refused.begin(), refused.end(), [&](const TRefusedPlugin& r) { return r.FileName == file; }))
      plugins.push_back(nameOf(file));
  if (!plugins.empty() && host_.ShowInstalled) host_.ShowInstalled(plugins);
  list_.Clear();
  CanClose = true;
  if (!failures.empty()) {
    std::string text(std::string_view("Не все обновления установлены:"_w));
    // Every failure goes on its own CR LF line under the heading, in the order collected: download
    // failures first, then refusals.
    for (const std::string& failure : failures) text += "\r\n" + failure;
    ShowMessageBox("Менеджер обновлений Kadrolix"_w, text, MB_OK | MB_ICONWARNING);
  }
  // The dialog is accepted even when failures were reported.
  accept();
}

// While CanClose is false, the window's close button and system close are ignored.
void TfmUpdater::closeEvent(QCloseEvent* event) {
  if (CanClose)
    QDialog::closeEvent(event);
  else
    event->ignore();
}

// Esc and other rejects do nothing during a download.
void TfmUpdater::reject() {
  if (CanClose) QDialog::reject();
}

// Entering or moving over a viewport gives that widget the focus. The event is never consumed
// here, because the base class decides the return value.
bool TfmUpdater::eventFilter(QObject* watched, QEvent* event) {
  // The mouse over the list or the page gives it the focus, so the wheel scrolls what it is over.
  if (event->type() == QEvent::Enter || event->type() == QEvent::MouseMove) {
    if (watched == dgItems->viewport()) dgItems->setFocus();
    if (watched == htmlvUpdater->viewport()) htmlvUpdater->setFocus();
  }
  return QDialog::eventFilter(watched, event);
}
