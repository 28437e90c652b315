// Thumbnail of a 4000 x 3000 JPEG: our loader, resampler and sharpening against Qt's own decoding and smooth
// scaling, both with the same JPEG write, so that the report is a ratio measured in one run.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QGuiApplication>
#include <QImage>
#include <filesystem>
#include <random>

#include "CodePageQtU.h"
#include "ImageProcU.h"

namespace fs = std::filesystem;

namespace {

struct TFixture {
  fs::path folder;
  fs::path source;
  QImage picture;       // as our loader gives it (RGB888)
  QImage nativePicture;  // as Qt decodes a JPEG (32-bit), Qt's fastest smooth-scaling input

  TFixture() {
    std::string pattern = (fs::temp_directory_path() / "kadrolix-bench-XXXXXX").string();
    folder = mkdtemp(pattern.data());
    source = folder / "source.jpg";
    // A photo-like picture: gradients with noise, so the decoder and the encoder do real work.
    QImage image(4000, 3000, QImage::Format_RGB888);
    std::mt19937 random(7);
    for (int y = 0; y < image.height(); ++y) {
      uchar* row = image.scanLine(y);
      for (int x = 0; x < image.width(); ++x) {
        const int noise = int(random() % 32);
        row[3 * x] = uchar((x * 255 / 4000 + noise) & 0xFF);
        row[3 * x + 1] = uchar((y * 255 / 3000 + noise) & 0xFF);
        row[3 * x + 2] = uchar(((x + y) / 28 + noise) & 0xFF);
      }
    }
    SaveBitmapAsJpeg(image, source);
    LoadImageFile(source, picture);
    nativePicture.load(codepage::PathToQString(source));
  }
  ~TFixture() {
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
};

TFixture& Fixture() {
  static TFixture fixture;
  return fixture;
}

// The whole road of a thumbnail: load, shrink with sharpening, write.
void BM_ThumbnailOurs(benchmark::State& state) {
  auto& f = Fixture();
  for (auto _ : state) {
    QImage picture;
    LoadImageFile(f.source, picture);
    ShrinkToThumbnail(picture, kDefaultThumbnailSide, kDefaultThumbnailSide);
    SaveBitmapAsJpeg(picture, f.folder / "ours.jpg");
  }
}

void BM_ThumbnailQtSmooth(benchmark::State& state) {
  auto& f = Fixture();
  for (auto _ : state) {
    // Qt's own road: decode to its native 32-bit format and scale that.
    QImage picture(codepage::PathToQString(f.source));
    picture = picture.scaled(kDefaultThumbnailSide, kDefaultThumbnailSide, Qt::KeepAspectRatio,
                             Qt::SmoothTransformation);
    SaveBitmapAsJpeg(picture, f.folder / "qt.jpg");
  }
}

// The resampling alone, on the decoded picture.
void BM_ShrinkOurs(benchmark::State& state) {
  auto& f = Fixture();
  for (auto _ : state) {
    QImage picture = f.picture;
    ShrinkToThumbnail(picture, kDefaultThumbnailSide, kDefaultThumbnailSide);
    benchmark::DoNotOptimize(picture.constBits());
  }
}

void BM_ShrinkQtSmooth(benchmark::State& state) {
  auto& f = Fixture();
  for (auto _ : state) {
    QImage picture = f.nativePicture.scaled(kDefaultThumbnailSide, kDefaultThumbnailSide, Qt::KeepAspectRatio,
                                      Qt::SmoothTransformation);
    benchmark::DoNotOptimize(picture.constBits());
  }
}

}  // namespace

BENCHMARK(BM_ThumbnailOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThumbnailQtSmooth)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShrinkOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShrinkQtSmooth)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
