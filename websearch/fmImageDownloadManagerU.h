#pragma once
// TfmImageDownloadManager: the queue of the background image downloader, one row per record, with pause and
// start, and the cancel of one record's images or of all. It listens to the downloader while it is open and
// shows every change at once.

#include <QDialog>

#include "ImageDownloadManagerRulesU.h"

class QLabel;
class QPushButton;
class QTableView;

class TfmImageDownloadManager : public QDialog, public IImageDownloaderListener {
  Q_OBJECT

 public:
  // Title gives a record's title for the table.
  TfmImageDownloadManager(QWidget* owner, TImageDownloader& downloader, TImageGroupsModel::TTitle title);
  ~TfmImageDownloadManager() override;

  // Opens the window modally over Owner.
  static void Execute(QWidget* owner, TImageDownloader& downloader, TImageGroupsModel::TTitle title);

  void ImageDownloaderEvent(int key, TImageDownloadEvent event) override;
  void RefreshView();

  QLabel *lblMessage, *lblTotalImages, *lblDoneRatio;
  QTableView* dg;
  QPushButton *btnClose, *btnPause, *btnDeleteAllRecords, *btnDeleteRecord;

  void btnPauseClick();
  void btnDeleteRecordClick();
  void btnDeleteAllRecordsClick();

 private:
  TImageDownloader& downloader_;
  TImageGroupsModel model_;
};
