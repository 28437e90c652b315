// The longest gap of the user-interface thread during the first save after a large import: a catalogue of
// 100,000 records, every tenth with a cover and every fifth with a description, is imported with its images
// and descriptions into an open catalogue by the import's own job, taken back as the import window does,
// its records joined to a new category, and then saved through the main window's menu up to the settled
// screen. A 5 ms timer ticks on the UI thread from the action until the save is over and 300 ms later. The
// save hands back every file the import left pending; the limit is 100 ms.
//   KADROLIX_BENCH_RECORDS=N  changes the number of imported records (100,000); KADROLIX_BENCH_TARGET=N the
//   records of the open catalogue (20,000); KADROLIX_BENCH_TRACE=1 prints the save's span (see UiGaps.h),
//   KADROLIX_BENCH_GAP_CPU=1 the UI thread's processor time within each step's longest gap.
#include <QAction>
#include <QApplication>
#include <QColor>
#include <QEventLoop>
#include <QImage>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

#include "BenchCatalogue.h"
#include "BenchMedians.h"
#include "BenchRecordFolders.h"
#include "BenchWindow.h"
#include "CatalogueImportU.h"
#include "CodePageQtU.h"
#include "CodePageU.h"
#include "CommonU.h"
#include "DefaultSchemaU.h"
#include "ImportRulesU.h"
#include "JobU.h"
#include "LifeCycleCommandsU.h"
#include "LifeCycleDialogsU.h"
#include "OpenCatalogueU.h"
#include "RecordFolderU.h"
#include "SDataBaseU.h"
#include "ServicesU.h"
#include "SettingsU.h"
#include "UiGaps.h"
#include "dmMainU.h"
#include "fmMainU.h"

namespace fs = std::filesystem;

namespace {

constexpr double kLimitMs = 100;

void Fail(const std::string& error) {
  std::fprintf(stderr, "%s\n", error.c_str());
  std::exit(1);
}

// A catalogue file of Records bench records; with Image, every tenth record's folder holds a copy of it as
// its cover and every fifth a description.
void MakeCatalogue(const fs::path& file, int records, const fs::path& image) {
  TSDataBase db;
  bench::AddBenchFields(db);
  bench::FillBenchCatalogue(db, records);
  db.Signature = kCatalogueSignature;
  db.SetVersion(kCurrentCatalogueVersion);
  if (!image.empty()) bench::FillRecordFolders(file.parent_path(), records, image);
  std::string error;
  if (!db.SaveToFile(file, &error)) Fail(error);
}

}  // namespace

int main(int argc, char** argv) {
  bench::UseQuietOffscreenPlatform();
  QApplication app(argc, argv);
  const int records = bench::EnvNumber("KADROLIX_BENCH_RECORDS", 100000);
  const int targetRecords = bench::EnvNumber("KADROLIX_BENCH_TARGET", 20000);
  const fs::path folder = fs::temp_directory_path() / ("kadrolix-save-import-bench-" + std::to_string(::getpid()));
  const fs::path source = folder / "source" / "Source.kxb", target = folder / "target" / "Target.kxb";
  fs::create_directories(source.parent_path());
  fs::create_directories(target.parent_path() / "Data");
  fs::create_directories(folder / "program");
  SetProgramFolder(folder / "program");
  auto* services = new bench::TBenchServices(EncodeDate(2026, 12, 16));
  SetServices(std::unique_ptr<TServices>(services));
  services->file = target;
  const fs::path image = folder / "small.jpg";
  {
    QImage picture(160, 120, QImage::Format_RGB32);
    picture.fill(QColor(90, 120, 200));
    if (!picture.save(codepage::PathToQString(image), "JPG")) Fail("cannot write the image");
  }
  MakeCatalogue(source, records, image);
  MakeCatalogue(target, targetRecords, {});
  std::printf("importing %d records (%d covers, %d descriptions) into an open catalogue of %d, then saving\n",
              records, (records + 9) / 10, (records + 4) / 5, targetRecords);
  std::fflush(stdout);

  double saveGap = 0;
  int pendingBefore = 0;
  {
    TfmMain window(TfmMain::TStartup{{}, [](TCatalogueShell& shell) {
      return std::make_unique<TLifeCycleCommands>(
          shell, std::make_unique<TWidgetLifeCycleDialogs>(shell.OwnerWindow()), *Settings);
    }});
    window.show();
    Settings->Backup.IsRemindAboutBackupOnExit = false;
    const auto idle = [&] { return !window.Commands()->IsBusy(); };
    bench::SettledGap([&] { window.Action("actLoadDB")->trigger(); },
                      [&] { return idle() && MainDataBase() && MainDataBase()->RecordCount() == targetRecords; });
    if (!MainDataBase() || MainDataBase()->RecordCount() != targetRecords) Fail("the window did not open the catalogue");

    // The import as its window runs it into the open catalogue.
    window.CatalogueClosed();
    auto run = std::make_shared<TImportRun>();
    run->Target = ReplaceOpenCatalogue(nullptr);
    TImportRequest request;
    request.Source = TImportSource::Catalogue;
    request.SourceFile = source;
    request.Options.Images = true;
    request.Options.Descriptions = true;
    request.Options.Image = Settings->Image;
    request.Options.Today = request.Options.Rows.Today = "16.12.2026";
    QEventLoop loop;
    std::unique_ptr<TJob> job = MakeImportJob(std::move(request), run);
    std::string failure;
    QObject::connect(job.get(), &TJob::Finished, [&](const std::string& text) {
      failure = text;
      loop.quit();
    });
    job->Start();
    loop.exec();
    if (!failure.empty()) Fail(failure);
    InstallImportTarget(*run, failure, DataBaseModified(), codepage::FromUtf8("Импорт"));
    window.PrepareTable(false);
    window.RefreshGrid();
    window.UpdateControls();
    window.RebuildCategoryTree();
    window.SetSaveButtonEnabled(DataBaseModified());
    if (!MainDataBase() || MainDataBase()->RecordCount() != targetRecords + records) Fail("the import added too few records");
    const TPendingFileChanges& pending = OpenCatalogue().Pending;
    pendingBefore = static_cast<int>(pending.NewImages.size() + pending.Descriptions.size() +
                                     pending.ImageDeletions.size() + pending.DescriptionDeletions.size());
    std::printf("imported; %d files pending\n", pendingBefore);
    std::fflush(stdout);

    saveGap = bench::SettledGap([&] { window.Action("actSaveDB")->trigger(); },
                                [&] { return idle() && !DataBaseModified(); }, 300,
                                std::getenv("KADROLIX_BENCH_TRACE") != nullptr);
    if (DataBaseModified()) Fail("the window did not save the catalogue");
    const TPendingFileChanges& after = OpenCatalogue().Pending;
    if (!after.NewImages.empty() || !after.Descriptions.empty()) Fail("the save left files pending");
    window.close();
  }
  std::printf("worst UI gap (save after import): %.1f ms with %d pending files (limit %.0f ms)%s\n", saveGap,
              pendingBefore, kLimitMs, saveGap <= kLimitMs ? "" : " OVER THE LIMIT");
  std::error_code ec;
  fs::remove_all(folder, ec);
  return 0;
}
