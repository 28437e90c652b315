#pragma once
// The texts of the image-download queue, as the manager window and the main window's status bar show them,
// and the manager's table: one row per queued record. Windows-1251 texts; no widgets.

#include <QAbstractTableModel>
#include <functional>
#include <string>
#include <vector>

#include "ImageDownloaderU.h"

// "Изображений в очереди: N".
std::string QueuedImagesText(int images);
// "Все загрузки завершены" for a percent of -1, else "Загружено: P%".
std::string DoneRatioText(int percent);
// "Изображений: done/count", followed by " (Ошибок: F)" when an image failed.
std::string GroupImagesText(const TImageGroupView& group);
// The status bar's text: "P% (N)" while N images are queued, '' for none.
std::string DownloadStatusText(int percent, int images);
// The caption of the button that pauses and starts: "Старт" while paused, "Пауза" otherwise.
std::string PauseButtonCaption(bool paused);

// The queue as a table: the row number from 1, the record's title, the images line. Refresh takes a new
// look at the queue; the rows are copies, so painting never waits for the downloader.
class TImageGroupsModel : public QAbstractTableModel {
 public:
  using TTitle = std::function<std::string(int key)>;
  TImageGroupsModel(const TImageDownloader& downloader, TTitle title, QObject* parent = nullptr);

  void Refresh();
  // The record key of a row; -1 outside the table.
  int KeyAt(int row) const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  const TImageDownloader& downloader_;
  TTitle title_;
  std::vector<TImageGroupView> rows_;
  std::vector<std::string> titles_;
};
