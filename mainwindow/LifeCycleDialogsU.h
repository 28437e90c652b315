#pragma once
// The life cycle's dialogs with the program's windows: TfmLogin, TfmReadOnlyPassword, TfmLoginEdit, the
// backup window TfmBackup and the loading window TfmLoading, each with the main window as owner.

#include <QPointer>
#include <functional>

#include "CatalogueLifeCycleU.h"

class QWidget;
class TfmLoading;

class TWidgetLifeCycleDialogs final : public TLifeCycleDialogs {
 public:
  explicit TWidgetLifeCycleDialogs(QWidget* owner);
  ~TWidgetLifeCycleDialogs() override;
  TWidgetLifeCycleDialogs(const TWidgetLifeCycleDialogs&) = delete;
  TWidgetLifeCycleDialogs& operator=(const TWidgetLifeCycleDialogs&) = delete;

  bool AskDatabaseLogin(const std::filesystem::path& fileName, const std::string& login,
                        const std::string& storedPassword) override;
  bool AskReadOnlyPassword(bool isProtected, std::string& password) override;
  void ShowLoginEdit() override;
  void ShowBackupWindow() override;
  void WatchJob(TJob& job) override;
  void EndWatch() override;
  void SetLoadingText(const std::string& text) override;

  // The one loading window, made on first use.
  TfmLoading* LoadingWindow();

 private:
  QPointer<QWidget> owner_;
  QPointer<TfmLoading> loading_;
  bool ownsLoading_ = false;  // without an owner window nothing else frees it
};
