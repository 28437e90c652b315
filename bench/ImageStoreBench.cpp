// Storing one downloaded 12-megapixel JPEG (4000 x 3000) as a record image with its thumbnail, measured
// against a floor in the same run:
//   BM_ImageStore       the image downloader's road, AddRecordImageFileOf without resize: the JPEG's bytes
//                       copied under the record's next image name and flushed, the thumbnail made by the
//                       decoder's reduced decode and written.
//   BM_ImageStoreFloor  BM_ThumbnailFloor's work (the bare reduced decode, ShrinkBitmap, the same write)
//                       plus one plain copy of the JPEG file.
//   BM_ImageStoreWhole  for comparison, the road before the copy: the whole picture decoded, written anew
//                       as JPEG and shrunk to the thumbnail (AddRecordImageOf).
// The source is in the page cache (just written), as a picture just downloaded is. Repetitions run
// interleaved at random; the figures are ratios of medians.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QGuiApplication>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchMedians.h"
#include "RecordFolderU.h"
#include "ThumbnailFloor.h"

namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 4000, kHeight = 3000;

fs::path& Folder() {
  static fs::path folder = [] {
    std::string pattern = (fs::temp_directory_path() / "kadrolix-store-bench-XXXXXX").string();
    return fs::path(mkdtemp(pattern.data()));
  }();
  return folder;
}

const fs::path& Source() {
  static const fs::path file = [] {
    const fs::path f = Folder() / "download.jpg";
    bench::WritePhotoLikeJpeg(f, kWidth, kHeight);
    return f;
  }();
  return file;
}

// Removes the stored image and its thumbnail, off the clock, so that every iteration stores image 000.
void Forget(benchmark::State& state, const fs::path& image) {
  state.PauseTiming();
  std::error_code ec;
  fs::remove(GetThumbnailFileName(image), ec);
  fs::remove(image, ec);
  state.ResumeTiming();
}

void BM_ImageStore(benchmark::State& state) {
  const TImageSettValues options;  // no resize, 256 x 256 thumbnails: the defaults
  for (auto _ : state) {
    const fs::path added = AddRecordImageFileOf(Folder(), 1, Source(), false, options);
    if (added.empty()) state.SkipWithError("not stored");
    Forget(state, added);
  }
}

void BM_ImageStoreFloor(benchmark::State& state) {
  const fs::path copy = Folder() / "copy.jpg", thumb = Folder() / "floor-thumb.jpg";
  for (auto _ : state) {
    bench::MakeFloorThumbnail(Source(), kWidth, kHeight, TImageSettValues().ThumbnailWidth, thumb);
    fs::copy_file(Source(), copy, fs::copy_options::overwrite_existing);
    Forget(state, copy);
  }
}

void BM_ImageStoreWhole(benchmark::State& state) {
  const TImageSettValues options;
  for (auto _ : state) {
    QImage picture;
    if (!LoadImageFile(Source(), picture)) state.SkipWithError("not loaded");
    const fs::path added = AddRecordImageOf(Folder(), 2, picture, false, options);
    Forget(state, added);
  }
}

}  // namespace

BENCHMARK(BM_ImageStore)->Unit(benchmark::kMillisecond)->Iterations(4)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_ImageStoreFloor)->Unit(benchmark::kMillisecond)->Iterations(4)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_ImageStoreWhole)->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(5)->ReportAggregatesOnly(true);

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication app(argc, argv);
  std::vector<char*> args(argv, argv + argc);
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  bool given = false;
  for (int i = 1; i < argc; ++i) given = given || std::string(argv[i]).rfind("--benchmark_enable_random", 0) == 0;
  if (!given) args.push_back(interleave.data());
  int count = int(args.size());
  args.push_back(nullptr);
  Source();
  const int result = bench::RunAndPrintRatios(count, args.data(), {{"BM_ImageStore", "BM_ImageStoreFloor"},
                                                                   {"BM_ImageStoreWhole", "BM_ImageStoreFloor"}});
  std::error_code ec;
  fs::remove_all(Folder(), ec);
  return result;
}
