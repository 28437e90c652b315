// TfmMain: the update check (at the user's request, or at start-up at most once on every other day), the
// update manager and the update-list editor.
#include "CodePageU.h"
#include "CommonU.h"
#include "MainWindowRulesU.h"
#include "PluginDownloadU.h"
#include "PluginManagerU.h"
#include "ServicesU.h"
#include "SettingsU.h"
#include "TextFormsU.h"
#include "UpdaterU.h"
#include "dmWebU.h"
#include "fmMainU.h"
#include "fmUpdateEditorU.h"
#include "fmTrayPopupU.h"
#include "fmUpdaterU.h"

namespace {

// Caption shared by every message box of the check and of the update manager.
const std::string_view kCheckCaption = "Проверка обновлений"_w;

// What the check needs, copied on the user-interface thread.
TUpdateCheckInput CheckInput() {
  TUpdateCheckInput input;
  input.Url = TUpdater::GetCheckUrl(Settings->Update.ServerUrl);
  input.Inet = Settings->Inet;
  input.Update = Settings->Update;
  // Without the web module or its plug-in manager, the check goes out with an empty plug-in list.
  if (dmWeb && dmWeb->PluginManager) {
    const TWebPluginManager& manager = *dmWeb->PluginManager;
    for (int i = 0; i < manager.Count(); ++i) {
      const TPluginElem& elem = manager.GetElem(i);
      // Aggregate initialisation fills the plug-in entry's fields in their declared order, so this
      // order must stay name, author, version, file name.
      input.Plugins.push_back({elem.Plugin().GetInfo(piDisplayName), elem.Plugin().GetInfo(piAuthor),
                               elem.Plugin().GetInfo(piVersion), elem.GetFileName()});
    }
  }
  return input;
}

}  // namespace

void TfmMain::SetUpUpdates() {
  Handle("actProgCheckUpdates", [this] { CheckForUpdates(true); });
  Handle("actUpdateManager", [this] { UpdateManager(); });
  Handle("actUpdateEditor", [this] { UpdateEditor(); });
}

// Created on first use and then kept, so the check, both completion handlers and the update
// manager all see the same updater and its last result.
TUpdater& TfmMain::Updater() {
  if (!updater_) updater_ = std::make_unique<TUpdater>();
  return *updater_;
}

void TfmMain::CheckForUpdates(bool manual) {
  if (!Settings) return;
  // Only an automatic check asks IsAutoUpdateCheckDue; a manual one always goes ahead.
  if (!manual && !IsAutoUpdateCheckDue(Settings->Update, TodayDateText())) return;
  if (Updater().IsChecking()) {
    if (manual) ShowMessageBox(kCheckCaption, "Проверка обновлений уже идет."_w, MB_OK | MB_ICONINFORMATION);
    return;
  }
  // The callback can outlive the window; the guarded pointer then reads null and the callback does
  // nothing.
  QPointer<TfmMain> self(this);
  Updater().StartCheck(CheckInput(), [self, manual] {
    if (!self) return;
    GuardSlot([&] { manual ? self->ManualUpdateCheckDone() : self->AutoUpdateCheckDone(); });
  });
  // Stored as soon as the check starts, before there is any result, so a check that fails still
  // counts as today's.
  Settings->Update.LastUpdateDate = TodayDateText();
}

void TfmMain::AutoUpdateCheckDone() {
  SetUpdateAvailable(Updater().HasUpdates());
  if (Settings && Settings->Update.IsDisplayUpdateWindowOnUpdates && Updater().HasUpdates())
    Action("actUpdateManager")->trigger();
}

// The error is tested first, so a failed check reports the failure whatever HasUpdates answers.
void TfmMain::ManualUpdateCheckDone() {
  SetUpdateAvailable(Updater().HasUpdates());
  if (!Updater().CheckError.empty())
    ShowMessageBox(kCheckCaption,
                   std::string("Возникла ошибка в процессе проверки обновлений.\r\nВозможно отсутствует соединение с Интернетом. :)"_w) +
                       "\r\n" + Updater().CheckError,
                   MB_OK | MB_ICONWARNING);
  else if (Updater().HasUpdates())
    Action("actUpdateManager")->trigger();
  else
    ShowMessageBox(kCheckCaption, "У Вас самая последняя версия программы и плагинов."_w, MB_OK | MB_ICONINFORMATION);
}

void TfmMain::UpdateManager() {
  // The flag stops a second window while exec runs its nested loop, for example when a finishing
  // automatic check triggers this action again.
  if (updateManagerOpen_ || !Settings) return;
  // While a check runs its list is not ours to show.
  if (Updater().IsChecking())
    return void(ShowMessageBox(kCheckCaption, "Проверка обновлений уже идет."_w, MB_OK | MB_ICONINFORMATION));
  updateManagerOpen_ = true;
  // Cleared on opening and again once the window is gone, so nothing set while it was open
  // outlasts it.
  SetUpdateAvailable(false);
  {
    TUpdaterHost host;
    host.Inet = Settings->Inet;
    host.PluginFolder = GetPluginsFolder();
    if (dmWeb) {
      host.UnloadPlugins = [] { dmWeb->UnloadPlugins(); };
      // The folder is captured by value because host is moved into the window; a manager that is
      // gone by the time of the call gives an empty refused list.
      host.ReloadPlugins = [folder = host.PluginFolder](const std::vector<std::string>& installed) {
        std::vector<TRefusedPlugin> refused;
        if (!dmWeb || !dmWeb->PluginManager) return refused;
        refused = ReloadPlugins(*dmWeb->PluginManager, folder, installed);
        if (Settings) dmWeb->PluginManager->LoadSettings(Settings->GetIniFile());
        return refused;
      };
    }
    host.ShowInstalled = [this](const std::vector<std::string>& plugins) {
      std::string names;
      // Names are joined by ", ": {"a", "b"} gives "a, b".
      for (const std::string& name : plugins) names += (names.empty() ? "" : ", ") + name;
      fmTrayPopup->ShowTrayPopup(std::string("Установлены обновления плагинов"_w), names, 0, 0);
    };
    // The braces end the window's life before the flag is cleared.
    TfmUpdater window(this, Updater(), std::move(host));
    window.Prepare();
    window.exec();
  }
  updateManagerOpen_ = false;
  SetUpdateAvailable(false);
}

void TfmMain::UpdateEditor() {
  TfmUpdateEditor window(this);
  window.exec();
}
