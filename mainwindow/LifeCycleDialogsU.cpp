/*
 * Shows the life cycle's login, read-only password, login editing and backup dialogs modally over
 * the owner window. Keeps a single loading window that watches running jobs. LoadingWindow makes
 * that window on first use. If no owner existed at that moment, nothing parents the window, so
 * this object deletes it in its destructor.
 */
#include "LifeCycleDialogsU.h"

#include <QWidget>

#include "CatalogueEditsU.h"
#include "CodePageU.h"
#include "OpenCatalogueU.h"
#include "SDataBaseU.h"
#include "ServicesU.h"
#include "fmBackupU.h"
#include "fmLoadingU.h"
#include "fmLoginEditU.h"
#include "fmLoginU.h"
#include "fmReadOnlyPasswordU.h"

TWidgetLifeCycleDialogs::TWidgetLifeCycleDialogs(QWidget* owner) : owner_(owner) {}

TWidgetLifeCycleDialogs::~TWidgetLifeCycleDialogs() {
  // QPointer turns null once Qt has destroyed the window, so only a living, unparented loading
  // window is deleted here.
  if (ownsLoading_ && loading_) delete loading_.data();
}

bool TWidgetLifeCycleDialogs::AskDatabaseLogin(const std::filesystem::path& fileName, const std::string& login,
                                               const std::string& storedPassword) {
  TfmLogin dialog(owner_);
  dialog.Prepare(fileName, login, storedPassword);
  dialog.exec();
  return dialog.Accepted();
}

bool TWidgetLifeCycleDialogs::AskReadOnlyPassword(bool isProtected, std::string& password) {
  TfmReadOnlyPassword dialog(owner_);
  dialog.Prepare(isProtected);
  dialog.exec();
  if (!dialog.Accepted()) return false;
  password = dialog.Password();
  return true;
}

void TWidgetLifeCycleDialogs::ShowLoginEdit() {
  if (!MainDataBase()) return;
  TfmLoginEdit dialog(owner_);
  // Each change made in the login editor is reported to the catalogue edits as a header change.
  dialog.Prepare(*MainDataBase(), [] { CatalogueEdits().Change({TCatalogueChange::TKind::Header}); });
  dialog.exec();
}

void TWidgetLifeCycleDialogs::ShowBackupWindow() { TfmBackup::Execute(owner_); }

TfmLoading* TWidgetLifeCycleDialogs::LoadingWindow() {
  if (!loading_) {
    loading_ = new TfmLoading(owner_);
    ownsLoading_ = owner_.isNull();
  }
  return loading_;
}

void TWidgetLifeCycleDialogs::WatchJob(TJob& job) { LoadingWindow()->Watch(&job); }

void TWidgetLifeCycleDialogs::EndWatch() {
  if (loading_) loading_->Watch(nullptr);
}

void TWidgetLifeCycleDialogs::SetLoadingText(const std::string& text) { LoadingWindow()->SetProgressText(text); }
