/*
 * Builds and runs the window over the background image download queue. It shows a
 * TImageGroupsModel table over the downloader, labels for the queued count and the done ratio, and
 * pause, cancel-one, cancel-all and close buttons. The constructor registers the window as a
 * listener of the downloader and the destructor removes it, so the downloader must outlive the
 * window. Every downloader event and every button action ends in RefreshView, which re-reads the
 * whole state from the downloader. Execute makes a window on the stack and runs it modally.
 */
#include "fmImageDownloadManagerU.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "CodePageQtU.h"
#include "CodePageU.h"
#include "SlotGuardU.h"

namespace {
QString Q(std::string_view text) { return codepage::ToQString(text); }
}  // namespace

// The model is built over the same downloader as the window and takes the moved title callback;
// the downloader is held by reference, never owned.
TfmImageDownloadManager::TfmImageDownloadManager(QWidget* owner, TImageDownloader& downloader,
                                                 TImageGroupsModel::TTitle title)
    : QDialog(owner), downloader_(downloader), model_(downloader, std::move(title)) {
  setObjectName("fmImageDownloadManager");
  setWindowTitle(Q("Менеджер загрузки изображений"_w));
  resize(520, 320);
  lblMessage = new QLabel(Q("Очередь загрузки изображений, выбранных в веб-поиске."_w), this);
  lblMessage->setObjectName("lblMessage");
  lblTotalImages = new QLabel(this);
  lblTotalImages->setObjectName("lblTotalImages");
  lblDoneRatio = new QLabel(this);
  lblDoneRatio->setObjectName("lblDoneRatio");
  dg = new QTableView(this);
  dg->setObjectName("dg");
  dg->setModel(&model_);
  dg->setSelectionBehavior(QAbstractItemView::SelectRows);
  dg->setSelectionMode(QAbstractItemView::SingleSelection);
  dg->setEditTriggers(QAbstractItemView::NoEditTriggers);
  dg->horizontalHeader()->setVisible(false);
  dg->verticalHeader()->setVisible(false);
  // Rows are at least 16 pixels high, otherwise the font's height plus 2.
  dg->verticalHeader()->setDefaultSectionSize(std::max(16, fontMetrics().height() + 2));
  dg->setShowGrid(false);
  // The number and the images line keep their whole text; the title takes the rest of the width.
  dg->setColumnWidth(0, 30);
  dg->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Fixed);
  dg->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
  dg->horizontalHeader()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
  // The current row on a light grey band, its text black, also while the table has no focus.
  QPalette palette = dg->palette();
  for (const auto group : {QPalette::Active, QPalette::Inactive}) {
    palette.setColor(group, QPalette::Highlight, QColor(0xE0, 0xE0, 0xE0));
    palette.setColor(group, QPalette::HighlightedText, Qt::black);
  }
  dg->setPalette(palette);

  btnClose = new QPushButton(Q("Закрыть"_w), this);
  btnClose->setObjectName("btnClose");
  btnPause = new QPushButton(this);
  btnPause->setObjectName("btnPause");
  btnDeleteAllRecords = new QPushButton(Q("Прервать ВСЕ"_w), this);
  btnDeleteAllRecords->setObjectName("btnDeleteAllRecords");
  btnDeleteRecord = new QPushButton(Q("Прервать"_w), this);
  btnDeleteRecord->setObjectName("btnDeleteRecord");

  auto* figures = new QHBoxLayout;
  figures->addWidget(lblTotalImages);
  figures->addStretch(1);
  figures->addWidget(lblDoneRatio);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btnPause);
  buttons->addWidget(btnDeleteRecord);
  buttons->addWidget(btnDeleteAllRecords);
  buttons->addStretch(1);
  buttons->addWidget(btnClose);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lblMessage);
  layout->addLayout(figures);
  layout->addWidget(dg, 1);
  layout->addLayout(buttons);

  ConnectGuarded(btnClose, &QPushButton::clicked, this, [this] { reject(); });
  ConnectGuarded(btnPause, &QPushButton::clicked, this, [this] { btnPauseClick(); });
  ConnectGuarded(btnDeleteRecord, &QPushButton::clicked, this, [this] { btnDeleteRecordClick(); });
  ConnectGuarded(btnDeleteAllRecords, &QPushButton::clicked, this, [this] { btnDeleteAllRecordsClick(); });

  // Registered only once every widget exists, because an event would reach RefreshView, which uses
  // them all; the first RefreshView fills the labels and picks row 0 before the window shows.
  downloader_.AddListener(this);
  RefreshView();
}

// Unregisters so the downloader makes no later call into a destroyed window; the downloader must
// still exist at this point.
TfmImageDownloadManager::~TfmImageDownloadManager() { downloader_.RemoveListener(this); }

void TfmImageDownloadManager::Execute(QWidget* owner, TImageDownloader& downloader, TImageGroupsModel::TTitle title) {
  TfmImageDownloadManager window(owner, downloader, std::move(title));
  window.exec();
}

// Both arguments are ignored: any event redraws the whole view, wrapped in GuardSlot like the
// other slots.
void TfmImageDownloadManager::ImageDownloaderEvent(int, TImageDownloadEvent) {
  GuardSlot([&] { RefreshView(); });
}

void TfmImageDownloadManager::RefreshView() {
  // The row is read before Refresh, which may leave the view without a current index; 0 when there
  // was none. Example: row 4 was current and the refresh leaves 3 rows and no current index, so
  // row min(4, 2) = 2 becomes current.
  const int current = dg->currentIndex().isValid() ? dg->currentIndex().row() : 0;
  model_.Refresh();
  if (model_.rowCount() > 0 && !dg->currentIndex().isValid())
    dg->setCurrentIndex(model_.index(std::min(current, model_.rowCount() - 1), 0));
  lblTotalImages->setText(Q(QueuedImagesText(downloader_.ImageCount())));
  lblDoneRatio->setText(Q(DoneRatioText(downloader_.ProgressPercent())));
  btnPause->setText(Q(PauseButtonCaption(downloader_.IsPaused())));
  // All three queue buttons follow one test: an empty queue disables pause as well as both
  // cancels.
  const bool queued = !downloader_.IsEmpty();
  for (QPushButton* button : {btnPause, btnDeleteAllRecords, btnDeleteRecord}) button->setEnabled(queued);
}

// Toggles by the downloader's own state rather than by the button's caption, and RefreshView then
// sets the caption to match.
void TfmImageDownloadManager::btnPauseClick() {
  if (downloader_.IsPaused())
    downloader_.ResumeDownloads();
  else
    downloader_.PauseDownloads();
  RefreshView();
}

void TfmImageDownloadManager::btnDeleteRecordClick() {
  // Nothing happens without a current row, for example when the table is empty.
  if (!dg->currentIndex().isValid()) return;
  // By the record: the queue may have moved on since the table was drawn.
  downloader_.ClearGroup(downloader_.IndexOfGroup(model_.KeyAt(dg->currentIndex().row())));
  RefreshView();
}

void TfmImageDownloadManager::btnDeleteAllRecordsClick() {
  // Empties the whole queue; RefreshView then disables the queue buttons.
  downloader_.Clear();
  RefreshView();
}
