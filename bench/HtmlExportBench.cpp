// Exporting a catalogue as an HTML list with a film card per record and the list's thumbnails, against
// its floor in the same run:
//   BM_HtmlListWithCards  ExportHtmlList of every record: the page, one card per record with its image
//                         and thumbnail copied beside it, the list's thumbnail (the card's).
//   BM_CopyFloor          the least such an export needs: the same image and thumbnail files copied and
//                         the same number of bytes of text written in as many files (the page and one
//                         card per record), with plain writes: no temporary file, no sync.
//   BM_SyncedCopy         the same copies and text with every file written whole and synced on its own
//                         through WriteFileAtomically (two syncs a file), for scale: what the export would
//                         cost without deferring its syncs.
//   BM_CatalogueFileExport  ExportCatalogueFile of every record: the new catalogue with each record's image,
//                         thumbnail and description copied into its record folder.
//   BM_CatalogueCopyFloor the same three files per record copied into as many folders and the same number of
//                         bytes written as the new catalogue file, with plain writes.
// Each record has one 160 x 120 JPEG and its thumbnail, a description and eight values; the output folder is
// emptied before each iteration (not timed). KADROLIX_BENCH_RECORDS=N changes the count (10,000).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QGuiApplication>
#include <QImage>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "BenchMedians.h"
#include "CatalogueExportU.h"
#include "DefaultSchemaU.h"
#include "HtmlListExportU.h"
#include "ImageProcU.h"
#include "RecordFolderU.h"
#include "SafeFileU.h"
#include "ThumbnailFloor.h"

namespace fs = std::filesystem;

namespace {

struct TBenchCatalogue {
  fs::path folder;
  TSDataBase db;
  std::unique_ptr<TExportSource> source;
  std::size_t textBytes = 0;  // what the export writes as text: the page and the cards
  std::size_t catalogueBytes = 0;  // the size of the exported catalogue file

  TBenchCatalogue() {
    std::string pattern = (fs::temp_directory_path() / "kadrolix-html-bench-XXXXXX").string();
    folder = mkdtemp(pattern.data());
    AddDefaultFields(db, folder / "cat" / "Films.kxb");
    const int count = bench::EnvNumber("KADROLIX_BENCH_RECORDS", 10'000);
    const fs::path photo = folder / "photo.jpg";
    bench::WritePhotoLikeJpeg(photo, 160, 120);
    const std::string bytes = ReadWholeFile(photo);
    std::vector<int> keys;
    TDeferredSync sync(folder);
    for (int i = 0; i < count; ++i) {
      const int key = db.AppendRecord();
      db.SetValue(key, "Name", Variant(std::string("Film ") + std::to_string(i)));
      db.SetValue(key, "OrigName", Variant(std::string("Original title ") + std::to_string(i)));
      db.SetValue(key, "Year", Variant(1950 + i % 70));
      db.SetValue(key, "Rating", Variant(i % 11));
      db.SetValue(key, "Time", Variant(80 + i % 60));
      db.SetValue(key, "Size", Variant(700 + i % 3000));
      db.SetValue(key, "Genre", Variant(std::string("Drama, Comedy")));
      db.SetValue(key, "Actors", Variant(std::string("First Actor, Second Actor, Third Actor")));
      const fs::path record = GetRecordFolderOf(db, key);
      WriteFileAtomically(record / "000.jpg", bytes);
      WriteFileAtomically(GetThumbnailFolderOf(db, key) / "000.jpg", bytes);
      SaveTextToFile("A description of the film with <b>markup</b>, long enough to be a paragraph of text "
                     "that a card shows under its values.",
                     record / kDescriptionFile);
      keys.push_back(key);
    }
    sync.Finish();
    source = std::make_unique<TExportSource>(MakeExportSource(db, keys, {}, nullptr));
    source->Today = "05.03.2010";
    source->Export.IsExportListWithFilmcards = true;
    for (const char* field : {"ImageCount", "Name", "OrigName", "Year", "Rating", "Time", "Size", "IsDescr"}) {
      const int i = source->Export.Fields.AddField(field);
      source->Export.Fields.SetFieldText(i, field);
    }
    // One export ahead of the measures: the text bytes the floors write (the page and every card), and
    // the same warm page cache for every benchmark.
    ExportHtmlList(*source, Output() / "list.html", {});
    for (const auto& entry : fs::recursive_directory_iterator(Output()))
      if (entry.path().extension() == ".html") textBytes += entry.file_size();
    ClearOutput();
    ExportCatalogueFile(*source, Output() / "export.kxb", {});
    catalogueBytes = fs::file_size(Output() / "export.kxb");
    ClearOutput();
  }
  ~TBenchCatalogue() { fs::remove_all(folder); }

  fs::path Output() const { return folder / "out"; }
  void ClearOutput() const { fs::remove_all(Output()); }
};

TBenchCatalogue& Catalogue() {
  static TBenchCatalogue catalogue;
  return catalogue;
}

void BM_HtmlListWithCards(benchmark::State& state) {
  TBenchCatalogue& c = Catalogue();
  for (auto _ : state) {
    state.PauseTiming();
    c.ClearOutput();
    state.ResumeTiming();
    const TExportResult result = ExportHtmlList(*c.source, c.Output() / "list.html", {});
    if (!result.Error.empty()) state.SkipWithError(result.Error.c_str());
  }
  state.counters["text_bytes"] = static_cast<double>(c.textBytes);
}

template <class Write>
void CopyAndWrite(benchmark::State& state, Write write) {
  TBenchCatalogue& c = Catalogue();
  const std::size_t files = c.source->Keys.size() + 1;
  const std::string text(c.textBytes / files, 'x');
  for (auto _ : state) {
    state.PauseTiming();
    c.ClearOutput();
    state.ResumeTiming();
    for (int key : c.source->Keys) {
      const fs::path from = RecordFolderPath(c.db.GetFileDir(), key);
      const fs::path to = c.Output() / "filmcards" / std::to_string(key);
      fs::create_directories(to / "Thumbnails");
      write(to / "000.jpg", ReadWholeFile(from / "000.jpg"));
      write(to / "Thumbnails" / "000.jpg", ReadWholeFile(from / "Thumbnails" / "000.jpg"));
      write(to / "index.html", text);
    }
    write(c.Output() / "list.html", text);
  }
}

void BM_CopyFloor(benchmark::State& state) {
  CopyAndWrite(state, [](const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  });
}

void BM_SyncedCopy(benchmark::State& state) {
  CopyAndWrite(state, [](const fs::path& file, const std::string& bytes) { WriteFileAtomically(file, bytes); });
}

void BM_CatalogueFileExport(benchmark::State& state) {
  TBenchCatalogue& c = Catalogue();
  for (auto _ : state) {
    state.PauseTiming();
    c.ClearOutput();
    state.ResumeTiming();
    const TExportResult result = ExportCatalogueFile(*c.source, c.Output() / "export.kxb", {});
    if (!result.Error.empty()) state.SkipWithError(result.Error.c_str());
  }
}

void BM_CatalogueCopyFloor(benchmark::State& state) {
  TBenchCatalogue& c = Catalogue();
  const std::string catalogue(c.catalogueBytes, 'x');
  const auto write = [](const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  };
  for (auto _ : state) {
    state.PauseTiming();
    c.ClearOutput();
    state.ResumeTiming();
    fs::create_directories(c.Output());
    write(c.Output() / "export.kxb", catalogue);
    int newKey = 0;
    for (int key : c.source->Keys) {
      const fs::path from = RecordFolderPath(c.db.GetFileDir(), key);
      const fs::path to = c.Output() / "Data" / std::to_string(newKey++);
      fs::create_directories(to / "Thumbnails");
      write(to / "000.jpg", ReadWholeFile(from / "000.jpg"));
      write(to / "Thumbnails" / "000.jpg", ReadWholeFile(from / "Thumbnails" / "000.jpg"));
      write(to / kDescriptionFile, ReadWholeFile(from / kDescriptionFile));
    }
  }
}

}  // namespace

BENCHMARK(BM_CatalogueFileExport)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_CatalogueCopyFloor)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_HtmlListWithCards)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_CopyFloor)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_SyncedCopy)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication app(argc, argv);
  return bench::RunAndPrintRatios(argc, argv,
                                  {{"BM_HtmlListWithCards", "BM_CopyFloor"},
                                   {"BM_HtmlListWithCards", "BM_SyncedCopy"},
                                   {"BM_CatalogueFileExport", "BM_CatalogueCopyFloor"}});
}
