// Whether an import with images keeps its pace as the catalogue grows: 20,000 records, each with one small
// image and a short description, imported from a catalogue file into an open catalogue of 20,000 records
// that have an image each, by the import's own job. The job's progress is sampled on the UI thread; the
// rates of the first and of the last 2,000 records are printed with their ratio, which stays near 1 when
// the cost of a record does not grow with the records already there.
//   KADROLIX_BENCH_RECORDS=N  changes the number of records of each catalogue (20,000); KADROLIX_BENCH_STRETCH=N
//                             the number of records whose rate is taken at each end (2,000).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "BenchCatalogue.h"
#include "BenchMedians.h"
#include "CatalogueImportU.h"
#include "CodePageQtU.h"
#include "DefaultSchemaU.h"
#include "ImportRulesU.h"
#include "JobU.h"
#include "RecordFolderU.h"
#include "SDataBaseU.h"
#include "SDataSetU.h"

namespace fs = std::filesystem;

namespace {

void Fail(const std::string& error) {
  std::fprintf(stderr, "%s\n", error.c_str());
  std::exit(1);
}

// A catalogue file of Records bench records whose record folders hold a copy of Image each, and, with
// Described, a description.
void MakeCatalogue(const fs::path& file, int records, const fs::path& image, bool described) {
  TSDataBase db;
  bench::AddBenchFields(db);
  bench::FillBenchCatalogue(db, records);
  db.Signature = kCatalogueSignature;
  db.SetVersion(kCurrentCatalogueVersion);
  for (int key = 0; key < records; ++key) {
    const fs::path folder = RecordFolderPath(file.parent_path(), key);
    fs::create_directories(folder);
    fs::copy_file(image, folder / "000.jpg");
    if (described) std::ofstream(folder / kDescriptionFile, std::ios::binary) << "About film " << key << "\r\n";
  }
  std::string error;
  if (!db.SaveToFile(file, &error)) Fail(error);
}

// The time at which Done records were done, between the two samples around it.
double TimeOf(const std::vector<std::pair<double, int>>& samples, int done) {
  for (std::size_t i = 1; i < samples.size(); ++i)
    if (samples[i].second >= done) {
      const auto [t0, d0] = samples[i - 1];
      const auto [t1, d1] = samples[i];
      return d1 == d0 ? t1 : t0 + (t1 - t0) * (done - d0) / (d1 - d0);
    }
  return samples.back().first;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int records = bench::EnvNumber("KADROLIX_BENCH_RECORDS", 20000);
  const int stretch = std::min(records / 2, bench::EnvNumber("KADROLIX_BENCH_STRETCH", 2000));
  const fs::path folder = fs::temp_directory_path() / ("kadrolix-import-growth-bench-" + std::to_string(::getpid()));
  const fs::path source = folder / "source" / "Source.kxb", target = folder / "target" / "Target.kxb";
  fs::create_directories(source.parent_path());
  fs::create_directories(target.parent_path());
  const fs::path image = folder / "small.jpg";
  {
    QImage picture(160, 120, QImage::Format_RGB32);
    picture.fill(QColor(90, 120, 200));
    if (!picture.save(codepage::PathToQString(image), "JPG")) Fail("cannot write the image");
  }
  MakeCatalogue(source, records, image, true);
  MakeCatalogue(target, records, image, false);

  auto run = std::make_shared<TImportRun>();
  run->Target = std::make_unique<TOpenCatalogue>();
  run->Target->DataBase = std::make_unique<TSDataBase>();
  std::string error;
  if (!run->Target->DataBase->LoadFromFile(target, &error)) Fail(error);
  run->Target->DataSet = std::make_unique<TSDataSet>(run->Target->DataBase);
  TImportRequest request;
  request.Source = TImportSource::Catalogue;
  request.SourceFile = source;
  request.Options.Images = true;
  request.Options.Descriptions = true;
  request.Options.Today = request.Options.Rows.Today = "16.12.2026";
  std::printf("importing %d records with an image and a description each into a catalogue of %d\n", records,
              records);
  std::fflush(stdout);

  std::vector<std::pair<double, int>> samples;  // seconds since the start, records done
  QElapsedTimer clock;
  QEventLoop loop;
  std::unique_ptr<TJob> job = MakeImportJob(std::move(request), run);
  QObject::connect(job.get(), &TJob::ProgressChanged, [&](const TJobProgress& progress) {
    if (progress.message == WM_IMPORTPROGRESS && progress.lParam > 0)
      samples.emplace_back(clock.nsecsElapsed() / 1e9, progress.wParam);
  });
  std::string failure;
  QObject::connect(job.get(), &TJob::Finished, [&](const std::string& text) {
    failure = text;
    loop.quit();
  });
  clock.start();
  job->Start();
  loop.exec();
  const double end = clock.nsecsElapsed() / 1e9;
  if (!failure.empty()) Fail(failure);
  if (static_cast<int>(run->Keys.size()) != records) Fail("records missing");
  if (samples.empty() || samples.back().second != records) samples.emplace_back(end, records);
  if (samples.size() < 3) Fail("too few progress reports");

  // The first stretch is timed from the first report, the start of the appending.
  const double first = (stretch - samples.front().second) / (TimeOf(samples, stretch) - samples.front().first);
  const double last = stretch / (TimeOf(samples, records) - TimeOf(samples, records - stretch));
  std::printf("import of %d records: %.1f s from the first report; first %d: %.0f records/s, last %d: %.0f records/s\n",
              records, TimeOf(samples, records) - samples.front().first, stretch, first, stretch, last);
  std::printf("import rate last/first: %.2f (limit >= 0.80)%s\n", last / first, last / first >= 0.8 ? "" : " BELOW THE LIMIT");
  run.reset();
  std::error_code ec;
  fs::remove_all(folder, ec);
  return 0;
}
