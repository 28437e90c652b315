// The thumbnail grid's covers made off the user-interface thread: a placeholder at once, then the row's
// dataChanged and the cover; failures shown and logged; results for rows gone or a closed catalogue
// dropped.
#include <gtest/gtest.h>

#include <QListView>
#include <QScrollBar>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "CodePageQtU.h"
#include "CodePageU.h"
#include "CommonU.h"
#include "CoverCacheU.h"
#include "EventLoop.h"
#include "FieldFixture.h"
#include "ImageProcU.h"
#include "LoggedWarnings.h"
#include "RecordFolderU.h"
#include "SDataSetU.h"
#include "TempFolder.h"
#include "ThumbGridU.h"

namespace fs = std::filesystem;

namespace {

QColor ColourOf(int key) { return QColor::fromHsv(key * 47 % 360, 200, 120 + key % 100); }

bool CloseTo(QColor a, QColor b) {
  return std::abs(a.red() - b.red()) <= 16 && std::abs(a.green() - b.green()) <= 16 &&
         std::abs(a.blue() - b.blue()) <= 16;
}

// A catalogue file's folder with Records records; each has a cover file of its own colour and no
// thumbnail, unless listed in Bare (no images at all) or Broken (a cover that is no picture).
class CoverLoaderTest : public ::testing::Test {
 protected:
  void Make(int records, QSize coverSize = {90, 120}, std::set<int> bare = {}, std::set<int> broken = {}) {
    db.FileName = temp / "films.kxb";
    AddFields(db, {{"NFilm", "N", "integer"}, {"Name", "Name", "string[255]"}});
    for (int i = 0; i < records; ++i) {
      const int key = db.AppendRecord();
      db.SetValue(key, "NFilm", Variant(i + 1));
      if (bare.count(key)) continue;
      const fs::path cover = GetRecordFolderOf(temp.path(), key) / "000.jpg";
      if (broken.count(key)) {
        std::ofstream(cover) << "no picture";
        continue;
      }
      QImage picture(coverSize, QImage::Format_RGB888);
      picture.fill(ColourOf(key));
      SaveBitmapAsJpeg(picture, cover);
    }
    view.Refresh();
  }
  fs::path Cover(int key) const { return RecordFolderPath(temp.path(), key) / "000.jpg"; }

  TTempFolder temp;
  TSDataBase db;
  TSDataBase* current = &db;
  TSDataSet view{current};
  TCoverCache covers;
};

TEST_F(CoverLoaderTest, ScrollingShowsAPlaceholderThenEachRowsCoverWithItsDataChanged) {
  Make(40, {90, 120}, {5}, {7});
  TWarnings warnings;
  TThumbListModel model(view, covers);
  std::map<int, int> told;  // row -> dataChanged of its cover
  QObject::connect(&model, &QAbstractItemModel::dataChanged,
                   [&](const QModelIndex& first, const QModelIndex& last, const QList<int>& roles) {
                     if (roles.contains(Qt::DecorationRole))
                       for (int row = first.row(); row <= last.row(); ++row) ++told[row];
                   });
  // Asked before the cover is made, data() answers at once with the placeholder.
  EXPECT_EQ(model.index(0).data(Qt::DecorationRole).value<QImage>(), TThumbListModel::PendingCoverPicture());
  EXPECT_FALSE(covers.Contains(view.KeyAt(0)));

  QListView list;
  list.setViewMode(QListView::IconMode);
  list.setUniformItemSizes(true);
  list.setGridSize(QSize(TThumbGridGeometry::kCellSide, TThumbGridGeometry::kCellSide));
  list.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  list.resize(600, 400);
  list.setModel(&model);
  list.show();
  QScrollBar* bar = list.verticalScrollBar();
  for (int top = 0;; top += TThumbGridGeometry::kCellSide / 2) {
    bar->setValue(top);
    list.grab();
    RunFor(5);
    if (bar->value() >= bar->maximum()) break;
  }
  ASSERT_TRUE(WaitFor([&] { return model.CoversIdle(); }));

  for (int row = 0; row < view.Count(); ++row) {
    const int key = view.KeyAt(row);
    EXPECT_EQ(told[row], 1) << "row " << row;
    const QImage cover = model.index(row).data(Qt::DecorationRole).value<QImage>();
    if (key != 5) {
      ASSERT_EQ(cover.size(), QSize(TThumbGridGeometry::kCoverSide, TThumbGridGeometry::kCoverSide)) << "row " << row;
    }
    if (key == 5) {
      EXPECT_EQ(cover, ToRgb888(LoadJpegResourceToBitmap("NOCOVER"))) << "a record without images";
    } else if (key == 7) {
      EXPECT_EQ(cover, TThumbListModel::FailedCoverPicture()) << "a cover that cannot be made";
    } else {
      EXPECT_TRUE(CloseTo(cover.pixelColor(64, 64), ColourOf(key))) << "row " << row;
      EXPECT_TRUE(fs::exists(GetThumbnailFileName(Cover(key)))) << "the missing thumbnail is made";
    }
  }
  ASSERT_EQ(warnings.List().size(), 1u) << "one line for the one failure";
  EXPECT_EQ(warnings.List()[0],
            codepage::ToUtf8(std::string("Не удалось загрузить изображение "_w) + codepage::PathText(Cover(7))));
}

TEST_F(CoverLoaderTest, ResultsForRowsGoneOrCoversDroppedMeanwhileAreNotKept) {
  Make(12);
  TThumbListModel model(view, covers);
  for (int row = 0; row < view.Count(); ++row) model.index(row).data(Qt::DecorationRole);
  // While they are made: the view keeps the first six rows, and record 0 loses its image.
  // The loader may be writing record 0's thumbnail into its folder at that moment: the folder goes once that
  // file is whole. No events are handled meanwhile, so no cover arrives before the changes below.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::error_code removal;
  while (fs::remove_all(RecordFolderPath(temp.path(), 0), removal), removal && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_FALSE(removal) << removal.message();
  model.RefreshCover(0);
  view.SetCount(6);
  model.Refresh();
  ASSERT_TRUE(WaitFor([&] { return model.CoversIdle(); }));
  for (int key = 6; key < 12; ++key) EXPECT_FALSE(covers.Contains(key)) << "key " << key << " is no longer shown";
  // A cover made before its record changed is not kept; painting the row again asks for it anew.
  model.index(0).data(Qt::DecorationRole);
  ASSERT_TRUE(WaitFor([&] { return model.CoversIdle() && covers.Contains(0); }));
  EXPECT_EQ(covers.Get(0), ToRgb888(LoadJpegResourceToBitmap("NOCOVER")));
}

TEST_F(CoverLoaderTest, ClosingTheCatalogueWhileCoversAreMadeLosesNothing) {
  Make(24, {1200, 1800});
  auto model = std::make_unique<TThumbListModel>(view, covers);
  for (int row = 0; row < view.Count(); ++row) model->index(row).data(Qt::DecorationRole);
  ASSERT_FALSE(model->CoversIdle());
  model.reset();  // as the grids drop their models when the catalogue closes
  const std::size_t kept = covers.Count();
  RunFor(100);
  EXPECT_EQ(covers.Count(), kept) << "nothing arrives after the model is gone";
  ASSERT_LT(kept, 24u) << "the close came while covers were still being made";

  // Every file is whole: each cover still loads, each thumbnail written loads too.
  for (int key = 0; key < 24; ++key) {
    QImage picture;
    EXPECT_TRUE(LoadImageFile(Cover(key), picture)) << "key " << key;
    if (fs::exists(GetThumbnailFileName(Cover(key)))) {
      EXPECT_TRUE(LoadImageFile(GetThumbnailFileName(Cover(key)), picture)) << "thumbnail of key " << key;
    }
  }
  // Opened again, the grid gets every cover.
  TThumbListModel again(view, covers);
  for (int row = 0; row < view.Count(); ++row) again.index(row).data(Qt::DecorationRole);
  ASSERT_TRUE(WaitFor([&] { return again.CoversIdle(); }));
  for (int key = 0; key < 24; ++key)
    EXPECT_TRUE(CloseTo(covers.Get(key).pixelColor(64, 64), ColourOf(key))) << "key " << key;
}

}  // namespace
