#pragma once
// TfmUpdater: the update manager. One row per item of the update list with its page of versions and notes;
// a tick per plug-in item chooses what the plug-in downloader installs. While it downloads the plug-ins are
// unloaded and the window cannot close; afterwards the plug-ins are always loaded again, the list is
// emptied and the window closes, also after a failure.

#include <QDialog>
#include <filesystem>
#include <functional>
#include <memory>

#include "PluginDownloadU.h"
#include "SettingsU.h"
#include "UpdateListU.h"

class QLabel;
class QPushButton;
class QStackedWidget;
class QTableWidget;
class QTextBrowser;
class QProgressBar;

// What the window needs of the program: the plug-in host, the proxy and the plug-in folder.
struct TUpdaterHost {
  std::function<void()> UnloadPlugins;
  // Loads the plug-ins again; Installed names the new files. Answers the new files the plug-ins refused.
  std::function<std::vector<TRefusedPlugin>(const std::vector<std::string>& installed)> ReloadPlugins;
  // Tells the user, without waiting, which plug-ins were installed (their names in the list), before the
  // window closes; not called when none was.
  std::function<void(const std::vector<std::string>& plugins)> ShowInstalled;
  TInetSettValues Inet;
  std::filesystem::path PluginFolder;
};

class TfmUpdater : public QDialog {
  Q_OBJECT

 public:
  TfmUpdater(QWidget* owner, TUpdateList& list, TUpdaterHost host);
  ~TfmUpdater() override;

  void Prepare();
  void ShowItem(int index);
  void StartDownload();
  bool CanClose = true;

  QStackedWidget* pc;
  QWidget *tsUpdates, *tsDownload;
  QLabel *Label1, *Label2, *lblItemName, *lblStatus;
  QProgressBar* imgDownloading;
  QTableWidget* dgItems;
  QTextBrowser* htmlvUpdater;
  QPushButton *btnClose, *btnDownload, *btnOpenHomepage;

  // Esc and the close button: only while CanClose.
  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FillRows();
  void DownloadDone(const std::vector<std::string>& installed, std::vector<std::string> failures);
  void OpenLink(const QUrl& url);

  TUpdateList& list_;
  TUpdaterHost host_;
  std::unique_ptr<TPluginDownloader> downloader_;
};
