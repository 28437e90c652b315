// The program's main block: the application object, the desktop services, the main window, the event loop.
#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <exception>
#include <memory>

#include "CodePageU.h"
#include "CommonU.h"
#include "QtServicesU.h"
#include "SlotGuardU.h"
#include "LifeCycleCommandsU.h"
#include "LanguageU.h"
#include "LifeCycleDialogsU.h"
#include "MainWindowU.h"
#include "SettingsU.h"
#include "WheelGuardU.h"
#include "dmWebU.h"
#include "fmExtSelectionU.h"
#include "fmFieldEditU.h"
#include "fmMainU.h"
#include "fmOptionsU.h"
#include "fmRecordU.h"
#include "fmWebSearchU.h"

namespace {

// The background downloader's queue as the catalogue life cycle asks about it before a save or a close.
class TDownloaderQueue final : public TImageQueue {
 public:
  bool IsEmpty() const override { return !dmWeb || !dmWeb->ImageDownloader || dmWeb->ImageDownloader->IsEmpty(); }
  void Clear() override {
    if (dmWeb && dmWeb->ImageDownloader) dmWeb->ImageDownloader->Clear();
  }
};
TDownloaderQueue imageQueue;

// The web search of the record window: it fills the window's form, which stores nothing until it applies.
void OpenRecordWebSearch(TfmRecord& window) {
  if (!dmWeb) return;
  TWebSearchContext context = ProgramWebSearchContext();
  context.Editor = &window.Form();
  TfmWebSearch search(&window, std::move(context));
  const TRecordValues& values = window.Form().Values;
  search.PrepareForEditor({values.Name, values.OrigName, values.Year});
  search.exec();
}

// The record window over an auto-fill result (mode 2): it edits the scan record and its side entry.
bool OpenScanRecordWindow(QWidget* owner, TSDataBase& scanDataBase, TSDataSet& scanDataSet, TScanEntries& scan,
                          int scanKey) {
  TfmRecord window(owner, fmMain, &scan);
  window.Prepare(scanDataBase, scanDataSet, TRecordMode::Scan, scanKey);
  window.RestoreLayout();
  window.exec();
  return window.Saved();
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Kadrolix");
  // Without Qt's translations installed its own windows stay English; nothing else depends on them.
  InstallRussianLanguage(app);
  // Scrolling a form with the wheel never changes a value box the user has not clicked into.
  InstallWheelGuard(app);
  // No display name: Qt would append it to every window's caption.
  const QImage icon = LoadGifResource("KADROLIX_ICON2_16");
  if (!icon.isNull()) QApplication::setWindowIcon(QIcon(QPixmap::fromImage(icon)));

  auto* services = new TQtServices;
  SetServices(std::unique_ptr<TServices>(services));

  SetRecordWindowOpener(OpenRecordWindow);
  SetGroupEditOpener(OpenGroupEditWindow);
  SetOptionsWindowOpener(TfmOptions::Execute);
  SetExtSelectionOpener(ShowExtSelection);
  SetRecordWebSearchOpener(OpenRecordWebSearch);
  SetScanRecordWindowOpener(OpenScanRecordWindow);

  QStringList arguments = QApplication::arguments();
  if (!arguments.isEmpty()) arguments.removeFirst();
  std::unique_ptr<TfmMain> window;
  try {
    // The web module loads the plug-ins first of all; it keeps its settings section in the window's store
    // and ends after the store was saved, before it is freed.
    CreateWebDataModule();
    TfmMain::TStartup startup{arguments, [](TCatalogueShell& shell) {
      auto commands = std::make_unique<TLifeCycleCommands>(
          shell, std::make_unique<TWidgetLifeCycleDialogs>(shell.OwnerWindow()), *Settings);
      commands->LifeCycle().SetImageQueue(&imageQueue);
      return commands;
    }};
    startup.imageDownloader = dmWeb->ImageDownloader.get();
    startup.settingsMade = [](TSettings& settings) { dmWeb->AttachSettings(settings); };
    startup.settingsEnding = [] { DestroyWebDataModule(); };
    // The settings are loaded by the window before it makes its life cycle.
    window = std::make_unique<TfmMain>(std::move(startup));
  } catch (...) {
    ShowSlotError(std::current_exception());
    DestroyWebDataModule();
    return 1;
  }
  services->SetOwner(window.get());
  window->show();
  const int result = QApplication::exec();
  services->SetOwner(nullptr);
  window.reset();
  return result;
}
