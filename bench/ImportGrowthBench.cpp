// Whether an import with images keeps its pace as the catalogue grows: 20,000 records, each with one small
// image and a short description, imported from a catalogue file into an open catalogue of 20,000 records
// that have an image each, by the import's own job. The job's progress is sampled on the UI thread; the
// rates of the first 2,000 records from the first report and of the last 2,000 are printed with their ratio,
// which stays near 1 when the cost of a record does not grow with the records already there. Then the
// import's end on the UI thread is timed: the catalogue taken back with the imported records joined to a
// new category, against the floor of linking them there alone.
//   KADROLIX_BENCH_RECORDS=N  changes the number of records of each catalogue (20,000); KADROLIX_BENCH_STRETCH=N
//                             the number of records whose rate is taken at each end (2,000).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <algorithm>
#include <cmath>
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
#include "CategoryTreeU.h"
#include "CodePageQtU.h"
#include "DefaultSchemaU.h"
#include "IntegerListU.h"
#include "ImportRulesU.h"
#include "JobU.h"
#include "RecordFolderU.h"
#include "SDataBaseU.h"
#include "SDataSetU.h"
#include "dmMainU.h"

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

// The pieces a stretch is cut into: its rate is the median of theirs, so one slow moment (a flush, another
// process) does not decide it.
constexpr int kPieces = 5;

// Records done per second over the records From..To: the median of the rates of kPieces equal pieces, each
// timed between the moments the samples put at its ends.
double StretchRate(const std::vector<std::pair<double, int>>& samples, int from, int to) {
  std::vector<double> rates;
  for (int i = 0; i < kPieces; ++i) {
    const int a = from + (to - from) * i / kPieces, b = from + (to - from) * (i + 1) / kPieces;
    const double seconds = TimeOf(samples, b) - TimeOf(samples, a);
    if (seconds <= 0) Fail("progress reports out of order");
    rates.push_back((b - a) / seconds);
  }
  return bench::Median(std::move(rates));
}

// Fails unless the reports inside From..To are enough to time each piece of the stretch.
void RequireReports(const std::vector<std::pair<double, int>>& samples, int from, int to, const char* which) {
  const auto inside = std::count_if(samples.begin(), samples.end(),
                                    [&](const auto& sample) { return sample.second > from && sample.second <= to; });
  if (inside < kPieces)
    Fail("too few progress reports inside the " + std::string(which) + " stretch (records " + std::to_string(from) +
         ".." + std::to_string(to) + "): " + std::to_string(inside) + ", at least " + std::to_string(kPieces) +
         " needed; raise KADROLIX_BENCH_STRETCH or KADROLIX_BENCH_RECORDS");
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
  run->Target->CatTree = std::make_unique<TCatTree>(run->Target->DataBase.get());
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
  if (!failure.empty()) Fail(failure);
  if (static_cast<int>(run->Keys.size()) != records) Fail("records missing");
  // The job delivers its last report before it ends; both stretches lie between reports and are timed alike.
  if (samples.size() < 2 || samples.back().second != records) Fail("too few progress reports");

  // The first stretch starts at the first report, when the appending has begun.
  const int firstFrom = samples.front().second, firstTo = firstFrom + stretch;
  const int lastFrom = records - stretch, lastTo = records;
  if (firstTo > lastFrom)
    Fail("the first report came after " + std::to_string(firstFrom) + " records: too late for two stretches of " +
         std::to_string(stretch) + " in " + std::to_string(records) + " records");
  RequireReports(samples, firstFrom, firstTo, "first");
  RequireReports(samples, lastFrom, lastTo, "last");
  const double first = StretchRate(samples, firstFrom, firstTo);
  const double last = StretchRate(samples, lastFrom, lastTo);
  std::printf("import of %d records: %.1f s from the first report (at %d); records %d..%d: %.0f records/s, "
              "%d..%d: %.0f records/s (medians of %d pieces)\n",
              records, TimeOf(samples, records) - samples.front().first, firstFrom, firstFrom, firstTo, first,
              lastFrom, lastTo, last, kPieces);
  // The ratio is judged as printed, so a figure shown as the limit never reads as below it.
  const double ratio = std::round(last / first * 1000) / 1000;
  std::printf("import rate last/first: %.3f (limit >= 0.800)%s\n", ratio, ratio >= 0.8 ? "" : " BELOW THE LIMIT");

  // The import's end, on the UI thread: the catalogue is taken back and the records join a new category.
  // The floor: the same links made in a tree of their own.
  const std::vector<int> keys = run->Keys;
  QElapsedTimer end;
  end.start();
  InstallImportTarget(*run, {}, false, codepage::FromUtf8("Импорт"));
  const double endMs = end.nsecsElapsed() / 1e6;
  if (!CatTree() || CatTree()->Root().CountChildren(TCatElem::kRecord, true) != records) Fail("the records were not linked");
  TCatTree floorTree(nullptr);
  TIntegerList floorKeys;
  for (int key : keys) floorKeys.Add(key);
  end.restart();
  floorTree.AddCategory("Floor", &floorTree.Root(), false, &floorKeys, 0);
  const double floorMs = end.nsecsElapsed() / 1e6;
  std::printf("the import's end on the UI thread: %.0f ms (floor, the links alone: %.1f ms)\n", endMs, floorMs);
  ReplaceOpenCatalogue(nullptr);
  run.reset();
  std::error_code ec;
  fs::remove_all(folder, ec);
  return 0;
}
