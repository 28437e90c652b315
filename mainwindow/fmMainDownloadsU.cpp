// TfmMain: the background image downloader as the main window shows it: the download part of the status
// bar, the tray notices and the manager window.
#include <QCursor>
#include <QImage>
#include <QLabel>
#include <QPixmap>

#include "CodePageQtU.h"
#include "CodePageU.h"
#include "CommonU.h"
#include "ErrorsU.h"
#include "ImageDownloadManagerRulesU.h"
#include "OpenCatalogueU.h"
#include "RecordOperationsU.h"
#include "SDataBaseU.h"
#include "SettingsU.h"
#include "fmImageDownloadManagerU.h"
#include "fmMainU.h"
#include "fmTrayPopupU.h"

namespace {

QString Ui(std::string_view text) { return codepage::ToQString(text); }

bool IsLiveRecord(int key) {
  const auto& db = MainDataBase();
  // A record is live when a database is open, the key lies inside its slots and the slot is not
  // deleted.
  return db && key >= 0 && key < db->SlotCount() && !db->IsDeleted(key);
}

// Dead keys give an empty title, so notices and tooltips never read a deleted or missing slot.
std::string TitleOf(int key) { return IsLiveRecord(key) ? GetRecordTitle(*MainDataBase(), key) : std::string(); }

// A resource that fails to load gives an empty pixmap, which clears the icon.
void ShowIcon(QLabel* icon, const char* resource) {
  const QImage picture = LoadGifResource(resource);
  icon->setPixmap(picture.isNull() ? QPixmap() : QPixmap::fromImage(picture));
}

}  // namespace

void TfmMain::ListenToImageDownloader(TImageDownloader* downloader) {
  // Detaches from the old downloader before attaching to the new one; passing null only detaches.
  if (imageDownloader_) imageDownloader_->RemoveListener(this);
  imageDownloader_ = downloader;
  if (imageDownloader_) imageDownloader_->AddListener(this);
  // The manager action is registered once, however often the downloader is swapped.
  if (imageDownloader_ && !handled_.contains("actImageDownloadManager"))
    Handle("actImageDownloadManager", [this] { OpenImageDownloadManager(); });
}

void TfmMain::ImageDownloaderEvent(int key, TImageDownloadEvent event) {
  // Downloader notices are handled inside GuardSlot.
  GuardSlot([&] { HandleImageDownloaderEvent(key, event); });
}

void TfmMain::HandleImageDownloaderEvent(int key, TImageDownloadEvent event) {
  if (!imageDownloader_) return;
  try {
    // Without Settings, no tray notices appear, but the status bar is still brought up to date.
    const bool notices = Settings && Settings->WebSearch.IsDisplayPopupWindowOnImagesDownloadComplete;
    // Told also when the record's group has left the queue already (cancelled by the user).
    if (event == ideOldImagesKept && notices && IsLiveRecord(key))
      fmTrayPopup->ShowTrayPopup(std::string("Новые изображения не загружены, старые оставлены"_w), TitleOf(key), 1, 0);
    // Group notices need a live record with a group still in the queue; otherwise the index is -1
    // and only the status is refreshed.
    const int index = IsLiveRecord(key) ? imageDownloader_->IndexOfGroup(key) : -1;
    if (index >= 0) {
      if (event == ideGroupCreated && notices) {
        fmTrayPopup->ShowTrayPopup(std::string("Изображения добавлены в очередь загрузки"_w), TitleOf(key), 0, 0);
      } else if (event == ideGroupSaved) {
        if (notices) {
          // A group view that cannot be read counts as a default-constructed one.
          const int failed = imageDownloader_->GroupView(index).value_or(TImageGroupView{}).Failed;
          if (failed > 0)
            fmTrayPopup->ShowTrayPopup(std::string("Изображения загружены   ("_w) + std::to_string(failed) +
                                           std::string(" ошибок)"_w),
                                       TitleOf(key), 1, 0);
          else
            fmTrayPopup->ShowTrayPopup(std::string("Изображения загружены"_w), TitleOf(key), 0, 0);
        }
        // The record's card, cover and row show the new images already: the catalogue announced the record
        // when it took them.
      }
    }
    // Every notice, also the one of a cleared queue or of a record deleted meanwhile, leaves the status
    // as the queue stands.
    ShowDownloadStatus(DownloadStatusText(imageDownloader_->ProgressPercent(), imageDownloader_->ImageCount()), key);
  } catch (...) {
    // Any failure while reporting becomes this single Exception; the original error is not passed
    // on.
    throw Exception(std::string("Ошибка обновления строки состояния процесса загрузки изображений."_w));
  }
}

void TfmMain::ShowDownloadStatus(const std::string& text, int key) {
  // A non-empty text means downloads are queued: label and icon become clickable and the tooltip
  // names the record.
  if (!text.empty()) {
    const QString hint = Ui(std::string("Загрузка изображений к фильму\n  "_w) + TitleOf(key) +
                            std::string("\n\nНажмите, чтобы открыть менеджер загрузки изображений"_w));
    lblStatBarImageDownload->setToolTip(hint);
    lblStatBarImageDownload->setCursor(Qt::PointingHandCursor);
    imgStatBarImageDownload->setCursor(Qt::PointingHandCursor);
    ShowDownloadPaused(imageDownloader_ && imageDownloader_->IsPaused());
  } else {
    // An empty text means an idle queue: the idle icon, with no hand cursor and no tooltips.
    ShowIcon(imgStatBarImageDownload, "STATBAR_IMAGEDOWNLOADER_EMPTY");
    lblStatBarImageDownload->unsetCursor();
    imgStatBarImageDownload->unsetCursor();
    lblStatBarImageDownload->setToolTip({});
    imgStatBarImageDownload->setToolTip({});
  }
  // The label takes the text in both cases, so an idle queue blanks it.
  lblStatBarImageDownload->setText(Ui(text));
}

void TfmMain::ShowDownloadPaused(bool paused) {
  // The icon shows the current state, and its tooltip offers the opposite action.
  ShowIcon(imgStatBarImageDownload, paused ? "STATBAR_IMAGEDOWNLOADER_PAUSE" : "STATBAR_IMAGEDOWNLOADER");
  imgStatBarImageDownload->setToolTip(
      Ui(paused ? "Стартовать загрузку изображений"_w : "Приостановить загрузку изображений"_w));
}

void TfmMain::ImageDownloadIconClick() {
  // Clicking the icon does nothing while the queue is empty.
  if (!imageDownloader_ || imageDownloader_->IsEmpty()) return;
  if (imageDownloader_->IsPaused())
    imageDownloader_->ResumeDownloads();
  else
    imageDownloader_->PauseDownloads();
  ShowDownloadPaused(imageDownloader_->IsPaused());
}

void TfmMain::OpenImageDownloadManager() {
  if (!imageDownloader_) return;
  // TitleOf is handed on, so the manager names records the same way, with an empty title for
  // deleted ones.
  TfmImageDownloadManager::Execute(this, *imageDownloader_, TitleOf);
}
