#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QByteArray>
#include <algorithm>
#include <chrono>
#include <functional>
#include <set>
#include <thread>

#include "QtBytes.h"
#include "CodePageQtU.h"
#include "CodePageU.h"
#include "ErrorsU.h"
#include "Failures.h"
#include "ImageProcU.h"
#include "PictureFixtures.h"
#include "CommonU.h"
#include "CoverCacheU.h"
#include "RecordFolderU.h"
#include "SDataBaseU.h"
#include "SafeFileU.h"
#include "SettingsU.h"
#include "PendingJournalU.h"
#include "TempFolder.h"
#include "TestFiles.h"

namespace fs = std::filesystem;

using codepage::PathText;

namespace {

// Four solid colours that lie far apart in at least one channel, so after a JPEG round trip
// CloseTo with its default tolerance of 12 can still tell any two of them apart.
const QColor kRed(220, 0, 0), kGreen(0, 200, 0), kBlue(0, 0, 220), kYellow(230, 230, 0);

class RecordFolder : public ::testing::Test {
 protected:
  // The pending lists outlive a test, so they are emptied on both sides; otherwise one test's
  // queued deletions or new images would change covers, counts and renumbering in the next.
  void SetUp() override { ClearPendingLists(); }
  void TearDown() override { ClearPendingLists(); }

  fs::path Dir() const { return temp.path(); }
  // Most tests use record 1, hence the default key; these helpers only build paths, and Place
  // makes the folder itself when a file must exist.
  fs::path Folder(int key = 1) const { return RecordFolderPath(Dir(), key); }
  fs::path Image(const char* name, int key = 1) const { return Folder(key) / name; }

  // Adds a solid picture the way the record window does and lists it as new.
  fs::path Add(QColor colour, int key = 1, QSize size = {60, 40}) {
    // The false argument means no resize on adding, so the stored image keeps the requested size,
    // 60 x 40 unless a test passes another.
    QImage picture = SolidPicture(size.width(), size.height(), colour);
    const fs::path added = AddRecordImageOf(Dir(), key, picture, false, options);
    // An empty path means nothing was written; only a real file goes onto the new-image list, so
    // RollbackNewImages later removes exactly what Add made.
    if (!added.empty()) PendingNewImages().push_back(added);
    return added;
  }

  // A picture file placed in the folder directly (an image saved before).
  void Place(const char* name, QColor colour, int key = 1) {
    // The folder is made first because SaveBitmapAsJpeg writes into it; the file is not listed as
    // new, which is what makes it behave like an image from an earlier save.
    fs::create_directories(Folder(key));
    SaveBitmapAsJpeg(SolidPicture(60, 40, colour), Folder(key) / name);
  }

  static bool HasColour(const fs::path& file, QColor colour) {
    // A file that cannot be loaded gives false, so checking the colour of a missing or broken file
    // fails instead of passing on an empty picture.
    QImage picture;
    return LoadImageFile(file, picture) && CloseTo(PixelAt(picture, picture.width() / 2, picture.height() / 2), colour);
  }

  std::vector<std::string> Names(int key = 1) const {
    // ListJpegFiles fixes the order, so Names reports the order in which the record's images are
    // listed, not the order in which they were created.
    TPathList images;
    ListJpegFiles(images, Folder(key));
    std::vector<std::string> names;
    for (const auto& image : images) names.push_back(image.filename().string());
    return names;
  }

  TTempFolder temp;
  // Default image settings; tests change ThumbnailWidth, IsResizeByWidth or NewWidth on this copy
  // for their own cases, and the copy does not outlive the test.
  TImageSettValues options;
};

}  // namespace

TEST_F(RecordFolder, FoldersAreMadeOnFirstUseAndNamesFollowTheLayout) {
  // Asking for the folder makes it on first use; the expected path ends in an empty component, so
  // the returned folder carries a trailing separator.
  const fs::path folder = GetRecordFolderOf(Dir(), 7);
  EXPECT_EQ(folder, Dir() / "Data" / "7" / "");
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(GetThumbnailFolderOf(Dir(), 7), Dir() / "Data" / "7" / "Thumbnails" / "");
  EXPECT_TRUE(fs::is_directory(Dir() / "Data" / "7" / "Thumbnails"));

  const struct {
    const char* image;
    const char* thumb;
  } names[] = {{"/c/Data/7/000.jpg", "/c/Data/7/Thumbnails/000.jpg"}, {"000.jpg", "Thumbnails/000.jpg"}};
  for (const auto& n : names) {
    EXPECT_EQ(GetThumbnailFileName(n.image), fs::path(n.thumb));
    EXPECT_EQ(GetImageFileOfThumbnail(n.thumb), fs::path(n.image));
  }
  const struct {
    const char* thumb;
    const char* image;
  } others[] = {
      // Only the record's own thumbnail folder goes; one higher up is part of the catalogue's path.
      {"/a/Thumbnails/b/Thumbnails/x.jpg", "/a/Thumbnails/b/x.jpg"},
      {"/home/u/Thumbnails/films/Data/3/Thumbnails/000.jpg", "/home/u/Thumbnails/films/Data/3/000.jpg"},
      {"/a/thumbnails/x.jpg", "/a/thumbnails/x.jpg"},          // letter case counts
      {"/a/Thumbnails/b/x.jpg", "/a/Thumbnails/b/x.jpg"},      // not the file's own folder
      {"/a/MyThumbnails/x.jpg", "/a/MyThumbnails/x.jpg"},
      {"/a/Thumbnails.old/x.jpg", "/a/Thumbnails.old/x.jpg"},
  };
  // Only a folder named exactly Thumbnails that directly holds the file is taken out; every other
  // near miss in the table comes back unchanged.
  for (const auto& o : others) EXPECT_EQ(GetImageFileOfThumbnail(o.thumb), fs::path(o.image)) << o.thumb;

  const struct {
    int number;
    const char* text;
  } numbers[] = {{0, "000"}, {7, "007"}, {42, "042"}, {999, "999"}, {1000, "1000"}};
  for (const auto& n : numbers) EXPECT_EQ(ImageNumberText(n.number), n.text);

  EXPECT_THROW(GetRecordFolderOf(fs::path(), 1), Exception) << "no catalogue folder, no files in the working folder";
}

// What only reads a record (its images, its description) makes no folder: a catalogue that another copy of
// the program holds is looked at here without a file written beside it. A link in the folder's place is
// refused as for a write.
TEST_F(RecordFolder, ReadingARecordWithoutAFolderCreatesNone) {
  // The list starts with a stale entry to show that the call clears it before listing, leaving it
  // empty for a record that has no folder.
  TPathList images = {Dir() / "stale.jpg"};
  GetRecordImagesOf(Dir(), images, 4);
  EXPECT_TRUE(images.empty());
  EXPECT_EQ(GetDescriptionOf(Dir(), 4), "");
  // RecordFolderToRead gives an empty path for a missing folder instead of making one; the next
  // check confirms that none of these reads created Data.
  EXPECT_EQ(RecordFolderToRead(Dir(), 4), fs::path());
  EXPECT_FALSE(fs::exists(Dir() / "Data"));

  Place("000.jpg", kRed, 4);
  // SetDescriptionOf stages the text and lists the staged file; GetDescriptionOf then reads it
  // back with CR LF added at the end.
  SetDescriptionOf(Dir(), "text", 4, PendingDescriptions());
  // Once Place has made the folder, it is returned with a trailing separator, just as
  // GetRecordFolderOf returns it.
  EXPECT_EQ(RecordFolderToRead(Dir(), 4), Folder(4) / "");
  GetRecordImagesOf(Dir(), images, 4);
  EXPECT_EQ(images, TPathList{Folder(4) / "000.jpg"});
  EXPECT_EQ(GetDescriptionOf(Dir(), 4), "text\r\n");

  fs::create_directories(Dir() / "outside");
  // Record 5's folder is a link to a real directory elsewhere, so the reads below must throw
  // rather than list or read through it.
  fs::create_directory_symlink(Dir() / "outside", Folder(5));
  EXPECT_THROW(GetRecordImagesOf(Dir(), images, 5), Exception);
  EXPECT_THROW(GetDescriptionOf(Dir(), 5), Exception);
  EXPECT_THROW(RecordFolderToRead(fs::path(), 1), Exception) << "no catalogue folder, nothing read in the working folder";
}

TEST_F(RecordFolder, DeleteRecordFolderLeavesAnEmptyFolder) {
  Add(kRed);
  SetDescriptionOf(Dir(), "text", 1, PendingDescriptions());
  // The image, its thumbnail and the staged description all go, but the folder itself stays,
  // empty.
  DeleteRecordFolder(Dir(), 1);
  EXPECT_TRUE(fs::is_directory(Folder()));
  EXPECT_TRUE(fs::is_empty(Folder()));
  DeleteRecordFolder(Dir(), 2);  // a key without a folder gets an empty one
  EXPECT_TRUE(fs::is_empty(Folder(2)));
}

TEST_F(RecordFolder, SymbolicLinksAreNeverFollowedOutOfTheRecordFolder) {
  const fs::path outside = Dir() / "outside";
  fs::create_directories(outside / "deep");
  WriteBytes(outside / "keep.jpg", "precious");
  WriteBytes(outside / "deep" / "keep.txt", "precious");
  fs::create_directories(Dir() / "Data");

  // A record folder that is a link is refused, and deleting it removes only the link.
  fs::create_directory_symlink(outside, Folder(3));
  EXPECT_THROW(GetRecordFolderOf(Dir(), 3), Exception);
  // Deleting the record folder removes only the link and leaves a real, empty directory in its
  // place; the outside files are checked at the end of the test.
  DeleteRecordFolder(Dir(), 3);
  EXPECT_FALSE(fs::is_symlink(Folder(3)));
  EXPECT_TRUE(fs::is_directory(Folder(3)));

  // Links inside a record folder: not listed as images, removed as links with the folder.
  Place("000.jpg", kRed);
  // Three links inside the record folder: one to a file under an image name, one to a directory,
  // and one where the thumbnail folder belongs.
  fs::create_symlink(outside / "keep.jpg", Folder() / "001.jpg");
  fs::create_directory_symlink(outside, Folder() / "linked");
  fs::create_directory_symlink(outside, Folder() / kThumbnailFolderName);
  // The file link 001.jpg is not listed even though its name looks like an image.
  EXPECT_EQ(Names(), std::vector<std::string>{"000.jpg"});
  EXPECT_EQ(GetFreeImageFileName(Dir(), 1), Folder() / "002.jpg") << "a link still holds its number";
  // A thumbnail folder that is a link is refused as well, and ClearThumbnailFolder then removes
  // the link without touching its target.
  EXPECT_THROW(GetThumbnailFolderOf(Dir(), 1), Exception);
  ClearThumbnailFolder(Dir(), 1);
  EXPECT_FALSE(fs::is_symlink(Folder() / kThumbnailFolderName));
  DeleteRecordFolder(Dir(), 1);

  // Both outside files, including one in a subfolder the directory links pointed into, keep their
  // contents after every removal above.
  EXPECT_EQ(ReadBytes(outside / "keep.jpg"), "precious");
  EXPECT_EQ(ReadBytes(outside / "deep" / "keep.txt"), "precious");
  EXPECT_TRUE(fs::is_empty(Folder()));
}

TEST_F(RecordFolder, ImagesAreListedByNameAndTakeTheLowestFreeNumber) {
  Place("000.jpg", kRed);
  Place("001.jpg", kGreen);
  Place("003.jpg", kBlue);
  // Upper-case .JPG counts as an image; c.png does not, and neither does dir.jpg below, which is a
  // directory.
  Place("b.JPG", kYellow);
  Place("A.jpg", kYellow);
  Place("c.png", kYellow);
  fs::create_directory(Folder() / "dir.jpg");
  // The three numbered names come first, then A.jpg and b.JPG, and nothing else from the folder.
  EXPECT_EQ(Names(), (std::vector<std::string>{"000.jpg", "001.jpg", "003.jpg", "A.jpg", "b.JPG"}));

  // The lowest free number fills the gap: with 000, 001 and 003 taken, the next name is 002.
  EXPECT_EQ(GetFreeImageFileName(Dir(), 1), Folder() / "002.jpg");
  EXPECT_EQ(Add(kRed), Folder() / "002.jpg");
  // After 002 is taken, 003 is still held by the blue image, so the following Add skips to 004.
  EXPECT_EQ(Add(kRed), Folder() / "004.jpg");

  // AppendRecordImagesOf keeps what the list already holds: one entry, then 000 through 004, A.jpg
  // and b.JPG, eight in all.
  TPathList list{"first.jpg"};
  AppendRecordImagesOf(Dir(), 1, list);
  ASSERT_EQ(list.size(), 8u);
  EXPECT_EQ(list.front(), fs::path("first.jpg"));
  EXPECT_EQ(list[1], Folder() / "000.jpg");

  TPathList none{"stale"};
  // A folder that does not exist clears the list without throwing.
  ListJpegFiles(none, Dir() / "missing");
  EXPECT_TRUE(none.empty());
}

TEST_F(RecordFolder, AddingStoresTheImageAndItsThumbnail) {
  // A 600 x 300 picture fitted into 256 x 256 scales by 256/600, giving 256 x 128.
  options.ThumbnailWidth = options.ThumbnailHeight = 256;
  QImage picture = SolidPicture(600, 300, kBlue);
  const fs::path added = AddRecordImageOf(Dir(), 1, picture, false, options);
  ASSERT_EQ(added, Folder() / "000.jpg");
  // AddRecordImageOf takes the picture by reference and leaves it at the thumbnail's size, while
  // the stored file keeps the full 600 x 300 because resizing was off.
  EXPECT_EQ(picture.size(), QSize(256, 128)) << "the caller's picture is left at thumbnail size";
  QImage stored, thumb;
  ASSERT_TRUE(LoadImageFile(added, stored));
  EXPECT_EQ(stored.size(), QSize(600, 300));
  ASSERT_TRUE(LoadImageFile(GetThumbnailFileName(added), thumb));
  EXPECT_EQ(thumb.size(), QSize(256, 128));
  EXPECT_TRUE(HasColour(GetThumbnailFileName(added), kBlue));

  // Resizing on adding follows the options; a picture is never enlarged.
  const struct {
    QSize picture;
    bool byWidth;
    QSize stored;
  } cases[] = {{{1000, 500}, true, {240, 120}}, {{1000, 640}, false, {500, 320}}, {{100, 50}, true, {100, 50}}};
  for (const auto& c : cases) {
    options.IsResizeByWidth = c.byWidth;
    QImage p = SolidPicture(c.picture.width(), c.picture.height(), kGreen);
    // All three cases go into record 2 with resizing on, so they take 000, 001 and 002 in turn,
    // and each file is checked just after it is written.
    const fs::path file = AddRecordImageOf(Dir(), 2, p, true, options);
    ASSERT_FALSE(file.empty());
    ASSERT_TRUE(LoadImageFile(file, stored));
    EXPECT_EQ(stored.size(), c.stored) << c.picture.width() << "x" << c.picture.height();
  }
}

TEST_F(RecordFolder, AddingAPictureFileChecksKindAndSize) {
  SavePicture(SolidPicture(30, 20, kGreen), Dir() / "poster.png", "PNG");
  WriteBytes(Dir() / "notes.txt", "text");
  WriteBytes(Dir() / "broken.jpg", "no picture");
  // A real 16 x 16 JPEG whose frame header claims 15000 x 15000, so it can only be refused by the
  // size cap read from the header, not by a decode.
  const QByteArray huge = JpegClaimingSize(15000, 15000);
  WriteBytes(Dir() / "huge.jpg", BytesOf(huge));
  WriteBytes(Dir() / "x東y.jpg", "no picture");
  WriteBytes(Dir() / "Ελληνικά.txt", "text");

  std::string error;
  // A PNG source is accepted and stored as a JPEG under the first free number.
  EXPECT_EQ(AddRecordImageFileOf(Dir(), 1, Dir() / "poster.png", false, options, &error), Folder() / "000.jpg");
  EXPECT_TRUE(HasColour(Folder() / "000.jpg", kGreen));
  const struct {
    const char* file;
    std::string message;
  } refused[] = {
      {"notes.txt", std::string("Файл не является изображением: "_w) + PathText(Dir() / "notes.txt")},
      {"broken.jpg", std::string("Не удалось загрузить изображение "_w) + PathText(Dir() / "broken.jpg")},
      {"missing.jpg", std::string("Не удалось загрузить изображение "_w) + PathText(Dir() / "missing.jpg")},
      {"huge.jpg", TooLargeImageMessage(Dir() / "huge.jpg", 15000, 15000)},
      // Names the code page cannot hold are shown as they are spelt.
      {"x東y.jpg", std::string("Не удалось загрузить изображение "_w) + codepage::MessagePathText(Dir() / "x東y.jpg")},
      {"Ελληνικά.txt", std::string("Файл не является изображением: "_w) + codepage::MessagePathText(Dir() / "Ελληνικά.txt")},
  };
  for (const auto& r : refused) {
    error.clear();
    EXPECT_TRUE(AddRecordImageFileOf(Dir(), 1, Dir() / r.file, false, options, &error).empty()) << r.file;
    EXPECT_EQ(error, r.message) << r.file;
    // Each message, turned back into a QString, still holds the source path exactly as given,
    // including the names written in scripts the code page cannot hold.
    EXPECT_TRUE(codepage::MessageToQString(error).contains(codepage::PathToQString(Dir() / r.file))) << r.file;
  }
  // None of the refused files left anything in the record folder.
  EXPECT_EQ(Names(), std::vector<std::string>{"000.jpg"});
}

TEST_F(RecordFolder, AddingALargeJpegResizedMatchesTheFullDecode) {
  // Resized on adding, a large JPEG comes from the decoder at 1/2 (800 x 600 >= twice 240 x 180); the
  // stored image must match the one made from the full decode, within the tolerance of the thumbnail
  // tests (hard edges: 32 levels; on average below one).
  SaveBitmapAsJpeg(PhotoLikePicture(1600, 1200), Dir() / "photo.jpg");
  options.IsResizeByWidth = true;
  options.NewWidth = 240;
  const fs::path reduced = AddRecordImageFileOf(Dir(), 1, Dir() / "photo.jpg", true, options);
  QImage whole;
  ASSERT_TRUE(LoadImageFile(Dir() / "photo.jpg", whole));
  // The reference: the same file decoded at full size, then resized by AddRecordImageOf into
  // record 2 with the same options.
  const fs::path fromWhole = AddRecordImageOf(Dir(), 2, whole, true, options);
  QImage a, b;
  ASSERT_TRUE(LoadImageFile(reduced, a));
  ASSERT_TRUE(LoadImageFile(fromWhole, b));
  EXPECT_EQ(a.size(), QSize(240, 180));
  const TPictureDifference d = Difference(a, b);
  EXPECT_LE(d.largest, 32);
  EXPECT_LT(d.mean, 1.0);
  // The thumbnail has the stored image's 240 x 180, so the thumbnail box never enlarges it.
  ASSERT_TRUE(LoadImageFile(GetThumbnailFileName(reduced), a));
  EXPECT_EQ(a.size(), QSize(240, 180)) << "a thumbnail is never larger than its image";
}

// A JPEG stored at its own size goes in byte for byte, with the thumbnail the whole picture would give;
// anything else is decoded and written anew.
TEST_F(RecordFolder, AJpegAtItsOwnSizeIsStoredAsItStands) {
  SaveBitmapAsJpeg(PhotoLikePicture(1600, 1200), Dir() / "photo.jpg");
  // PNG content under a .jpg name, so the file name alone cannot show that the bytes are not a
  // JPEG.
  SavePicture(SolidPicture(30, 20, kGreen), Dir() / "png-inside.jpg", "PNG");
  const std::string photo = ReadWholeFile(Dir() / "photo.jpg");
  const struct {
    const char* file;
    bool resize;
    int newWidth;
    bool asItStands;
  } cases[] = {
      {"photo.jpg", false, 240, true},
      {"photo.jpg", true, 2000, true},    // the resize would not shrink it
      {"photo.jpg", true, 240, false},
      {"png-inside.jpg", false, 240, false},
  };
  // Each case uses its own record, so every added file is expected as that record's 000.jpg.
  int key = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + (c.resize ? " resized to " + std::to_string(c.newWidth) : ""));
    // Resizing by width is set every time, so only c.resize and c.newWidth tell the cases apart.
    options.IsResizeByWidth = true;
    options.NewWidth = c.newWidth;
    const fs::path added = AddRecordImageFileOf(Dir(), key, Dir() / c.file, c.resize, options);
    ASSERT_EQ(added, Folder(key) / "000.jpg");
    EXPECT_EQ(ReadWholeFile(added) == ReadWholeFile(Dir() / c.file), c.asItStands);
    // Even the PNG source ends up with a JPEG header in the record folder.
    EXPECT_EQ(ReadPictureHeader(added).Format, "jpeg");
    QImage thumb;
    ASSERT_TRUE(LoadImageFile(GetThumbnailFileName(added), thumb));
    QImage expected;
    ASSERT_TRUE(LoadImageFile(added, expected));
    // The expected thumbnail is made from the stored file with ShrinkToThumbnail, so a copied JPEG
    // must still get a thumbnail that matches the whole picture.
    ShrinkToThumbnail(expected, options.ThumbnailWidth, options.ThumbnailHeight);
    EXPECT_EQ(thumb.size(), expected.size());
    EXPECT_LT(Difference(thumb, expected).mean, 2.0) << "the thumbnail shows the picture";
    ++key;
  }
  EXPECT_EQ(ReadWholeFile(Dir() / "photo.jpg"), photo) << "the source stays as it was";
}

TEST_F(RecordFolder, AnImageThatWasNotWrittenGivesNoNameAndLeavesNoFile) {
  QImage empty;
  std::string error;
  // An empty picture writes nothing, returns an empty path and leaves an error text.
  EXPECT_TRUE(AddRecordImageOf(Dir(), 1, empty, false, options, &error).empty());
  EXPECT_FALSE(error.empty());
  // JPEG cannot hold a side above 65500 pixels: the encoder fails after the name was claimed.
  QImage tooWide = SolidPicture(70000, 1, kRed);
  error.clear();
  EXPECT_TRUE(AddRecordImageOf(Dir(), 1, tooWide, false, options, &error).empty());
  EXPECT_FALSE(error.empty());
  // The name the failed encode had claimed is removed again, so the folder shows no images.
  EXPECT_TRUE(Names().empty()) << "the claimed name is given back";
  // Because the claim was given back, the next image still gets 000.jpg.
  EXPECT_EQ(Add(kRed), Folder() / "000.jpg");
}

TEST_F(RecordFolder, TwoWritersNeverTakeTheSameNumber) {
  // Claiming creates the file at once, which is why a second claim moves on to 001 even though
  // nothing has been written into 000 yet.
  EXPECT_EQ(ClaimFreeImageFileName(Dir(), 1), Folder() / "000.jpg");
  EXPECT_EQ(ClaimFreeImageFileName(Dir(), 1), Folder() / "001.jpg") << "a claimed name is taken at once";
  // Both claimed files are removed so the threads start from an empty folder and the numbers must
  // run from 000.
  fs::remove(Folder() / "000.jpg");
  fs::remove(Folder() / "001.jpg");

  constexpr int kEach = 12;
  std::vector<fs::path> red, blue;
  const auto writer = [&](QColor colour, std::vector<fs::path>& out) {
    for (int i = 0; i < kEach; ++i) {
      QImage picture = SolidPicture(40, 30, colour);
      out.push_back(AddRecordImageOf(Dir(), 1, picture, false, options));
    }
  };
  // Two threads add twelve pictures each into the same record at the same time, each in its own
  // colour.
  std::thread a(writer, kRed, std::ref(red)), b(writer, kBlue, std::ref(blue));
  a.join();
  b.join();
  std::set<fs::path> all;
  for (const auto& f : red) {
    EXPECT_TRUE(HasColour(f, kRed)) << f;
    all.insert(f);
  }
  for (const auto& f : blue) {
    EXPECT_TRUE(HasColour(f, kBlue)) << f;
    all.insert(f);
  }
  // 24 distinct paths, each holding its writer's colour, show that no number was handed out twice
  // and no file overwritten; the last name, 023.jpg, shows the numbers run without gaps.
  EXPECT_EQ(all.size(), size_t(2 * kEach));
  EXPECT_EQ(Names().size(), size_t(2 * kEach));
  EXPECT_EQ(Names().back(), "023.jpg");
}

TEST_F(RecordFolder, RenumberingMovesListedImagesOntoTheLowestFreeNumbers) {
  Place("000.jpg", kRed);
  Place("001.jpg", kGreen);
  Place("003.jpg", kBlue);
  // Listed files get the lowest free numbers in list order; 001 is not listed, so it keeps its
  // number.
  TPathList files{Image("003.jpg"), Image("000.jpg")};
  const TRenameMap map = RenumberRecordImages(Dir(), 1, files, OpenCatalogue().Pending);
  // 003 moves to 000; 000 cannot stay because it was given away and 001 is held by the unlisted
  // green image, so it takes 002.
  EXPECT_EQ(files, (TPathList{Image("000.jpg"), Image("002.jpg")}));
  EXPECT_TRUE(HasColour(Image("000.jpg"), kBlue));
  EXPECT_TRUE(HasColour(Image("001.jpg"), kGreen));
  EXPECT_TRUE(HasColour(Image("002.jpg"), kRed));
  EXPECT_EQ(Names(), (std::vector<std::string>{"000.jpg", "001.jpg", "002.jpg"}));
  // The returned map goes from each old name to its new name, for the files that moved.
  EXPECT_EQ(map, (TRenameMap{{Image("003.jpg"), Image("000.jpg")}, {Image("000.jpg"), Image("002.jpg")}}));
}

// Old images held for the downloads of a write stay the record's until one of that write's images is
// stored: not listed for deletion, counted, kept by a commit. A later write takes a file over from an
// earlier one; a hold that ends without a stored image leaves every listed deletion as it was; a renumbering
// carries the holds along.
TEST_F(RecordFolder, HeldImagesStayTheRecordsUntilTheirOwnWriteStoresAReplacement) {
  Place("000.jpg", kRed);
  Place("001.jpg", kGreen);
  Place("002.jpg", kBlue);
  TPendingFileChanges& pending = OpenCatalogue().Pending;
  // Each call gives a new, non-zero id; the hold made under an id is ended later under the same
  // id.
  const std::uint64_t earlier = NewReplacementId(), later = NewReplacementId();
  EXPECT_NE(earlier, 0u);
  EXPECT_NE(earlier, later);

  HoldForReplacement(pending, earlier, 1, {Image("000.jpg"), Image("001.jpg")});
  // Held images are not listed for deletion, still count among the record's three images, and 000
  // stays the cover.
  EXPECT_TRUE(pending.ImageDeletions.empty());
  EXPECT_EQ(RecordImageCountOf(Dir(), 1, pending), 3);
  EXPECT_EQ(CoverFileOf(Dir(), 1, pending.ImageDeletions), Image("000.jpg"));
  // The save runs on a copy, so the holds kept in pending remain for the steps that follow.
  TPendingFileChanges saved = pending;
  EXPECT_EQ(FinishFileChanges(saved, true), "");
  EXPECT_EQ(Names(), (std::vector<std::string>{"000.jpg", "001.jpg", "002.jpg"})) << "a save keeps held images";

  // The later write holds the cover too: its own downloads decide about it now.
  HoldForReplacement(pending, later, 1, {Image("000.jpg")});
  // A later hold on 000 takes it away from the earlier hold, which keeps only 001; HeldImagesOf
  // lists both holds' files, the earlier hold's first.
  EXPECT_EQ(pending.AwaitingReplacement.at(earlier).Files, TPathList{Image("001.jpg")});
  EXPECT_EQ(HeldImagesOf(pending, 1), (TPathList{Image("001.jpg"), Image("000.jpg")}));
  EXPECT_TRUE(HeldImagesOf(pending, 2).empty());

  // An image the user lets go meanwhile stays listed whatever the holds' ends.
  pending.ImageDeletions = {Image("002.jpg")};
  // Ending with false means no image of that write was stored, so the file it held, 000, is not
  // queued; the call returns true because the hold existed.
  EXPECT_TRUE(EndReplacement(pending, later, false));
  EXPECT_EQ(pending.ImageDeletions, TPathList{Image("002.jpg")});
  // Ending with true queues the earlier hold's 001 after the entry already listed.
  EXPECT_TRUE(EndReplacement(pending, earlier, true));
  EXPECT_EQ(pending.ImageDeletions, (TPathList{Image("002.jpg"), Image("001.jpg")}));
  EXPECT_FALSE(EndReplacement(pending, earlier, true)) << "ended once";
  EXPECT_TRUE(pending.AwaitingReplacement.empty());
  // Three images minus 002 and 001 queued for deletion leaves one.
  EXPECT_EQ(RecordImageCountOf(Dir(), 1, pending), 1);

  // A held image renumbered is held under its new name.
  pending.ImageDeletions.clear();
  Place("005.jpg", kYellow);
  const std::uint64_t third = NewReplacementId();
  HoldForReplacement(pending, third, 1, {Image("005.jpg")});
  TPathList files{Image("005.jpg")};
  // With 000, 001 and 002 taken, 005 moves to 003, and the hold now names 003.
  RenumberRecordImages(Dir(), 1, files, pending);
  EXPECT_EQ(files, TPathList{Image("003.jpg")});
  EXPECT_EQ(HeldImagesOf(pending, 1), TPathList{Image("003.jpg")});
  // The copy made for a commit carries no holds, which is why holds survive a save.
  EXPECT_EQ(ChangesToCommit(pending).AwaitingReplacement.size(), 0u);
}

// A save takes the changes it carried out off the pending lists: each list loses what its namesake lists,
// entries added meanwhile and the holds stay. After a large import the lists hold a hundred thousand entries,
// which a search per entry took minutes over; a set takes well under a second, also under the sanitizers.
TEST(PendingFileLists, RemoveHandledTakesOffWhatTheSaveCarriedOut) {
  TPendingFileChanges pending;
  pending.ImageDeletions = {"/c/Data/1/000.jpg", "/c/Data/2/000.jpg"};
  pending.NewImages = {"/c/Data/1/001.jpg"};
  pending.Descriptions = {"/c/Data/3/Description.tmp"};
  pending.DescriptionDeletions = {"/c/Data/4/Description.txt"};
  const std::uint64_t hold = NewReplacementId();
  HoldForReplacement(pending, hold, 5, {"/c/Data/5/000.jpg"});
  TPendingFileChanges handled = ChangesToCommit(pending);
  // The handled deletions name one real deletion and one path that is only on the new-image list;
  // removal goes list by list, so that path does not touch NewImages.
  handled.ImageDeletions = {"/c/Data/2/000.jpg", "/c/Data/1/001.jpg"};  // the new image is not a deletion
  pending.Descriptions.push_back("/c/Data/6/Description.tmp");           // added while the save ran
  // 1/000 stays because the save did not carry it out, and 6's description stays because it was
  // added while the save ran.
  RemoveHandledChanges(pending, handled);
  EXPECT_EQ(pending.ImageDeletions, TPathList{"/c/Data/1/000.jpg"});
  EXPECT_TRUE(pending.NewImages.empty());
  EXPECT_EQ(pending.Descriptions, TPathList{"/c/Data/6/Description.tmp"});
  EXPECT_TRUE(pending.DescriptionDeletions.empty());
  // The hold was not on the handled copy and is still there after the removal.
  EXPECT_TRUE(AwaitsReplacement(pending, hold));

  constexpr int kEntries = 100000;
  TPendingFileChanges large;
  // 100000 keys give 100000 entries in each of two lists, all handled, plus one new image added
  // after the copy.
  for (int key = 0; key < kEntries; ++key) {
    const std::filesystem::path folder = "/c/Data/" + std::to_string(key);
    large.NewImages.push_back(folder / "000.jpg");
    large.Descriptions.push_back(folder / "Description.tmp");
  }
  TPendingFileChanges done = large;
  large.NewImages.push_back("/c/Data/later/000.jpg");
  const auto start = std::chrono::steady_clock::now();
  RemoveHandledChanges(large, done);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(large.NewImages, TPathList{"/c/Data/later/000.jpg"});
  EXPECT_TRUE(large.Descriptions.empty());
  // The 30 second limit is far above what a set lookup needs but well below the minutes a search
  // per entry would take at this size.
  EXPECT_LT(seconds, 30.0) << "the search per entry comes back";
}

// A save takes the pending lists as texts when it begins and tells by them whether the lists changed while
// it ran: the lists made again from the texts are the same, and any change to any list or hold shows.
TEST(PendingFileLists, TextsTakenAtTheSaveGiveTheListsBackAndShowEveryChange) {
  TPendingFileChanges pending;
  pending.ImageDeletions = {"/c/Data/1/000.jpg", "/c/Data/2/000.jpg"};
  pending.NewImages = {"/c/Data/1/001.jpg"};
  // One path holds Cyrillic letters, so the texts must carry non-ASCII names through and back.
  pending.Descriptions = {"/c/Data/3/Description.tmp", "/c/Данные/7/Description.tmp"};
  pending.DescriptionDeletions = {"/c/Data/4/Description.txt"};
  HoldForReplacement(pending, NewReplacementId(), 5, {"/c/Data/5/000.jpg"});
  const TPendingTexts taken = PendingTextsOf(pending);
  // The lists rebuilt from the texts equal the originals, and an empty set of changes also
  // rebuilds as empty.
  EXPECT_EQ(PendingFromTexts(taken), pending);
  EXPECT_TRUE(SamePending(pending, taken));
  EXPECT_EQ(PendingFromTexts(PendingTextsOf(TPendingFileChanges{})), TPendingFileChanges{});

  const struct {
    const char* change;
    std::function<void(TPendingFileChanges&)> make;
  } cases[] = {
      {"an image deletion added", [](auto& p) { p.ImageDeletions.push_back("/c/Data/9/000.jpg"); }},
      {"a new image gone", [](auto& p) { p.NewImages.clear(); }},
      {"a description replaced", [](auto& p) { p.Descriptions[1] = "/c/Data/8/Description.tmp"; }},
      {"descriptions in another order", [](auto& p) { std::swap(p.Descriptions[0], p.Descriptions[1]); }},
      {"the same letters parted elsewhere",
       [](auto& p) { p.Descriptions = {"/c/Data/3/Description.tm", "p/c/Данные/7/Description.tmp"}; }},
      {"a description deletion added", [](auto& p) { p.DescriptionDeletions.push_back("/c/Data/9/Description.txt"); }},
      {"a hold ended", [](auto& p) { p.AwaitingReplacement.clear(); }},
      {"a hold's files changed", [](auto& p) { p.AwaitingReplacement.begin()->second.Files.push_back("/c/x.jpg"); }},
  };
  // Each case starts from a fresh copy of the unchanged lists and alters one thing, so a failure
  // names exactly one change that went unseen.
  for (const auto& c : cases) {
    TPendingFileChanges changed = pending;
    c.make(changed);
    EXPECT_FALSE(SamePending(changed, taken)) << c.change;
  }
}

TEST_F(RecordFolder, RenumberingCarriesThePendingListsAlong) {
  Place("000.jpg", kRed);
  Place("001.jpg", kGreen);
  Place("003.jpg", kBlue);
  PendingImageDeletions() = {Image("000.jpg")};  // the red one is to go at save
  PendingNewImages() = {Image("003.jpg")};       // the blue one was added since the last save
  TPathList mine{Image("000.jpg"), Image("001.jpg"), Image("003.jpg")};
  // 005 does not exist; it keeps its place and its name, and the other two entries are still
  // renumbered.
  TPathList files{Image("003.jpg"), Image("005.jpg"), Image("000.jpg")};  // 005 is missing: skipped

  const TRenameMap map = RenumberRecordImages(Dir(), 1, files, OpenCatalogue().Pending);
  // 003 takes 000; 000 would take 001, but the unlisted green image holds it, so it takes 002.
  EXPECT_EQ(files, (TPathList{Image("000.jpg"), Image("005.jpg"), Image("002.jpg")}));
  // Both pending lists follow their files: the red deletion now names 002, and the blue new image
  // now names 000.
  EXPECT_EQ(PendingImageDeletions(), TPathList{Image("002.jpg")});
  EXPECT_EQ(PendingNewImages(), TPathList{Image("000.jpg")});
  // ApplyRenames changes another list by the same map: 000 becomes 002, 003 becomes 000, and 001
  // is not in the map so it stays.
  ApplyRenames(map, mine);
  EXPECT_EQ(mine, (TPathList{Image("002.jpg"), Image("001.jpg"), Image("000.jpg")}));

  // Save: the red image goes, not the blue one that now holds its old number.
  TPathList keepNew = PendingNewImages();
  CommitImageDeletions(PendingImageDeletions());
  EXPECT_FALSE(fs::exists(Image("002.jpg")));
  EXPECT_TRUE(HasColour(Image("000.jpg"), kBlue));
  // Dropping the changes instead takes back the blue image under its new name.
  PendingNewImages() = keepNew;
  RollbackNewImages(PendingNewImages());
  // The rollback removed the blue image under its new name 000 and the commit had already removed
  // red, so only green's 001 remains.
  EXPECT_EQ(Names(), std::vector<std::string>{"001.jpg"});
  EXPECT_TRUE(HasColour(Image("001.jpg"), kGreen));
}

TEST_F(RecordFolder, RenamingNeverOverwritesAFile) {
  Place("000.jpg", kRed);
  // ren0.jpg is the name renumbering would use for its first temporary file; a file already there
  // must not be overwritten.
  Place("ren0.jpg", kYellow);  // left over from an interrupted renumbering
  TPathList files{Image("000.jpg")};
  RenumberRecordImages(Dir(), 1, files, OpenCatalogue().Pending);
  // A one-item list already at 000 stays at 000, and the yellow leftover keeps its contents.
  EXPECT_EQ(files, TPathList{Image("000.jpg")});
  EXPECT_TRUE(HasColour(Image("000.jpg"), kRed));
  EXPECT_TRUE(HasColour(Image("ren0.jpg"), kYellow));

  // Temporary names already taken are stepped over.
  Place("001.jpg", kGreen);
  PendingNewImages() = {Image("001.jpg")};
  // Directories hold both ren1.jpg and ren1-1.jpg, so the temporary name has to step past both
  // before the swap can go ahead.
  fs::create_directory(Folder() / "ren1.jpg");
  fs::create_directory(Folder() / "ren1-1.jpg");
  TPathList two{Image("001.jpg"), Image("000.jpg")};
  RenumberRecordImages(Dir(), 1, two, OpenCatalogue().Pending);
  // The two images swap numbers, and the new-image entry follows green from 001 to 000.
  EXPECT_EQ(two, (TPathList{Image("000.jpg"), Image("001.jpg")}));
  EXPECT_TRUE(HasColour(Image("000.jpg"), kGreen));
  EXPECT_TRUE(HasColour(Image("001.jpg"), kRed));
  EXPECT_EQ(PendingNewImages(), TPathList{Image("000.jpg")});
}

TEST_F(RecordFolder, AFailedRenameRaisesAfterTheDoneRenamesAreApplied) {
  // A file on another file system cannot be renamed into the record folder.
  std::string pattern = "/dev/shm/kadrolix-test-XXXXXX";
  // A file under /dev/shm lies on another file system only when that folder exists and is a
  // separate mount, so the test skips otherwise.
  if (!fs::is_directory("/dev/shm") || !mkdtemp(pattern.data())) GTEST_SKIP() << "no second file system";
  const fs::path other = pattern;
  struct TRemove {
    fs::path p;
    ~TRemove() { fs::remove_all(p); }
  } cleanup{other};
  fs::create_directories(Folder());
  struct stat a {}, b {};
  // Equal device numbers mean one file system; the rename would then succeed and the test could
  // not show a failure.
  if (stat(other.c_str(), &a) != 0 || stat(Folder().c_str(), &b) != 0 || a.st_dev == b.st_dev)
    GTEST_SKIP() << "same file system";
  Place("000.jpg", kRed);
  SaveBitmapAsJpeg(SolidPicture(60, 40, kBlue), other / "005.jpg");
  PendingNewImages() = {Image("000.jpg")};
  TPathList files{Image("000.jpg"), other / "005.jpg"};
  try {
    // 000 is first moved to its temporary name ren0; the outside 005 then fails to move into ren1.
    RenumberRecordImages(Dir(), 1, files, OpenCatalogue().Pending);
    FAIL() << "expected a failure";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), std::string("Не удалось переименовать файл\r\n"_w) + PathText(other / "005.jpg") +
                               std::string("\r\nв\r\n"_w) + PathText(Image("ren1.jpg")));
  }
  // The rename that succeeded stays applied: the list and the pending new-image entry now name
  // ren0.jpg, and the red picture is there.
  EXPECT_EQ(files[0], Image("ren0.jpg"));
  EXPECT_EQ(PendingNewImages(), TPathList{Image("ren0.jpg")}) << "the list follows the file it names";
  EXPECT_TRUE(HasColour(Image("ren0.jpg"), kRed));
  EXPECT_TRUE(HasColour(other / "005.jpg", kBlue));
}

TEST_F(RecordFolder, RecordWindowScenarioAddCoverDeleteSaveAndDrop) {
  const fs::path red = Add(kRed), green = Add(kGreen), blue = Add(kBlue);
  ASSERT_EQ(Names(), (std::vector<std::string>{"000.jpg", "001.jpg", "002.jpg"}));
  // Clearing the new-image list stands for a save, so the rollback later removes only the yellow
  // image added after it.
  PendingNewImages().clear();  // saved

  // Move the blue image to the cover: the window renumbers its list in the new order.
  TPathList strip{blue, red, green};
  // Listing blue first makes it 000, red 001 and green 002; the thumbnails are then rebuilt so
  // they follow the new numbers.
  RenumberRecordImages(Dir(), 1, strip, OpenCatalogue().Pending);
  RebuildThumbnails(Dir(), 1, strip, 256, 256);
  EXPECT_TRUE(HasColour(Image("000.jpg"), kBlue));
  EXPECT_TRUE(HasColour(GetThumbnailFileName(Image("000.jpg")), kBlue));
  EXPECT_TRUE(HasColour(GetThumbnailFileName(Image("002.jpg")), kGreen));
  EXPECT_EQ(CoverFileOf(Dir(), 1, PendingImageDeletions()), Image("000.jpg"));

  // Delete the cover: it is only queued, and the cover falls to the next image.
  PendingImageDeletions().push_back(strip[0]);
  EXPECT_TRUE(fs::exists(strip[0]));
  EXPECT_EQ(CoverFileOf(Dir(), 1, PendingImageDeletions()), Image("001.jpg"));
  // Add one more, then drop the changes: the new one goes, the queued one stays.
  const fs::path yellow = Add(kYellow);
  EXPECT_EQ(yellow, Image("003.jpg"));
  // The rollback removes yellow and its thumbnail; clearing the queued deletion leaves the three
  // saved images untouched.
  RollbackNewImages(PendingNewImages());
  PendingImageDeletions().clear();
  EXPECT_EQ(Names(), (std::vector<std::string>{"000.jpg", "001.jpg", "002.jpg"}));
  EXPECT_FALSE(fs::exists(GetThumbnailFileName(yellow)));

  // Delete again and save: the image and its thumbnail go.
  PendingImageDeletions().push_back(Image("000.jpg"));
  // The commit removes the file and its thumbnail and empties the list; with 000 gone, the cover
  // is 001.
  CommitImageDeletions(PendingImageDeletions());
  EXPECT_TRUE(PendingImageDeletions().empty());
  EXPECT_EQ(Names(), (std::vector<std::string>{"001.jpg", "002.jpg"}));
  EXPECT_FALSE(fs::exists(GetThumbnailFileName(Image("000.jpg"))));
  EXPECT_EQ(CoverFileOf(Dir(), 1, PendingImageDeletions()), Image("001.jpg"));
}

TEST_F(RecordFolder, CommitStopsAtTheFirstFailureAndKeepsTheRestListed) {
  Place("000.jpg", kRed);
  Place("002.jpg", kBlue);
  // A non-empty directory under an image name, so deleting it as a file fails.
  fs::create_directories(Folder() / "001.jpg" / "inside");  // cannot be deleted as a file
  PendingImageDeletions() = {Image("000.jpg"), Image("missing.jpg"), Image("001.jpg"), Image("002.jpg")};
  try {
    // Deletion runs in list order: 000 goes, the missing file is passed over without a failure,
    // 001 fails and ends the run, and 002 is never tried.
    CommitImageDeletions(PendingImageDeletions());
    FAIL() << "expected a failure";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), std::string("Не удалось удалить файл изображения "_w) + PathText(Image("001.jpg")));
  }
  EXPECT_FALSE(fs::exists(Image("000.jpg")));
  EXPECT_TRUE(fs::exists(Image("002.jpg")));
  // What the run did not finish stays listed, starting from the entry that failed.
  EXPECT_EQ(PendingImageDeletions(), (TPathList{Image("001.jpg"), Image("002.jpg")}));
}

TEST_F(RecordFolder, CoverIsTheFirstImageThatIsNotQueuedForDeletion) {
  // No folder means no cover, given as an empty path.
  EXPECT_TRUE(CoverFileOf(Dir(), 1, {}).empty());
  Place("001.jpg", kGreen);
  Place("002.jpg", kBlue);
  EXPECT_EQ(CoverFileOf(Dir(), 1, {}), Image("001.jpg"));
  Place("000.jpg", kRed);
  EXPECT_EQ(CoverFileOf(Dir(), 1, {}), Image("000.jpg"));
  // Queued images are skipped in number order, so with 000 and 001 queued the cover is 002; with
  // all three queued there is none.
  EXPECT_EQ(CoverFileOf(Dir(), 1, {Image("000.jpg"), Image("001.jpg")}), Image("002.jpg"));
  EXPECT_TRUE(CoverFileOf(Dir(), 1, {Image("000.jpg"), Image("001.jpg"), Image("002.jpg")}).empty());
}

TEST_F(RecordFolder, CoverPictureIsTheThumbnailFittedIn128) {
  fs::create_directories(Folder());
  // 300 x 600 fitted into 256 x 256 gives a 128 x 256 thumbnail; fitted again into 128 x 128 that
  // becomes 64 x 128, centred with 32 white columns on each side.
  SaveBitmapAsJpeg(SolidPicture(300, 600, kBlue), Image("000.jpg"));
  const QImage cover = MakeCoverPicture(Dir(), 1, Image("000.jpg"), 256, 256);
  ASSERT_EQ(cover.size(), QSize(128, 128));
  QImage thumb;
  ASSERT_TRUE(LoadImageFile(GetThumbnailFileName(Image("000.jpg")), thumb)) << "the missing thumbnail is made";
  EXPECT_EQ(thumb.size(), QSize(128, 256));
  EXPECT_TRUE(CloseTo(PixelAt(cover, 64, 64), kBlue));
  // Column 31 is the last white one and column 32 the first blue one; the edge columns get a wider
  // tolerance of 40 because JPEG blurs the border.
  EXPECT_EQ(PixelAt(cover, 31, 64), QColor(Qt::white));
  EXPECT_TRUE(CloseTo(PixelAt(cover, 32, 64), kBlue, 40));
  EXPECT_TRUE(CloseTo(PixelAt(cover, 95, 64), kBlue, 40));
  EXPECT_EQ(PixelAt(cover, 96, 64), QColor(Qt::white));

  // Failures raise with the file they could not handle: a broken or missing cover, a broken thumbnail,
  // a thumbnail folder that cannot be made.
  WriteBytes(Image("001.jpg"), "broken");
  fs::create_directories(Folder(2));
  SaveBitmapAsJpeg(SolidPicture(30, 60, kBlue), Image("000.jpg", 2));
  WriteBytes(GetThumbnailFileName(Image("000.jpg", 2)), "broken");
  fs::create_directories(Folder(3));
  SaveBitmapAsJpeg(SolidPicture(30, 60, kBlue), Image("000.jpg", 3));
  WriteBytes(Folder(3) / kThumbnailFolderName, "a file in the folder's place");
  const std::string load = std::string("Не удалось загрузить изображение "_w);
  const struct {
    int key;
    fs::path cover;
    std::string message;
  } failures[] = {
      {1, Image("001.jpg"), load + PathText(Image("001.jpg"))},
      {1, Image("404.jpg"), load + PathText(Image("404.jpg"))},
      {2, Image("000.jpg", 2), load + PathText(GetThumbnailFileName(Image("000.jpg", 2)))},
      {3, Image("000.jpg", 3), std::string("Не удалось создать директорию "_w)},
  };
  for (const auto& failure : failures) {
    QImage made;
    // FailureText returns the message of what the call threw; only the start is compared, since
    // the folder message goes on with a path the table does not spell.
    const std::string message = FailureText([&] { made = MakeCoverPicture(Dir(), failure.key, failure.cover, 256, 256); });
    EXPECT_EQ(message.substr(0, failure.message.size()), failure.message) << PathText(failure.cover);
    // On failure the picture stays null, so no half-made cover is handed on.
    EXPECT_TRUE(made.isNull());
  }
}

TEST_F(RecordFolder, ThumbnailFilesAndFolders) {
  fs::create_directories(Folder());
  SaveBitmapAsJpeg(SolidPicture(1000, 500, kGreen), Image("000.jpg"));
  const fs::path exported = Dir() / "export" / "K" / "Thumbnails" / "000.jpg";
  // The export path's folders did not exist, so making the thumbnail also made them; 1000 x 500 in
  // 256 x 256 gives 256 x 128.
  ASSERT_TRUE(MakeThumbnailFile(Image("000.jpg"), exported, 256, 256));
  QImage thumb;
  ASSERT_TRUE(LoadImageFile(exported, thumb));
  EXPECT_EQ(thumb.size(), QSize(256, 128));
  // A missing source gives false instead of throwing.
  EXPECT_FALSE(MakeThumbnailFile(Image("404.jpg"), Dir() / "x.jpg", 256, 256));
  {
    TScopedSettings settings(Dir() / "program");
    settings->Image.ThumbnailWidth = 64;  // a wide picture goes by width
    // Without a size given, the thumbnail follows the scoped settings: 1000 x 500 at 64 wide is 64
    // x 32.
    ASSERT_TRUE(MakeThumbnailFile(Image("000.jpg"), Dir() / "by-settings.jpg"));
    ASSERT_TRUE(LoadImageFile(Dir() / "by-settings.jpg", thumb));
    EXPECT_EQ(thumb.size(), QSize(64, 32));
  }

  fs::path made;
  MakeThumbnailFromFile(Dir(), 1, Image("404.jpg"), made, 256, 256);
  EXPECT_TRUE(made.empty());
  QImage empty;
  // A null picture gives no thumbnail and an empty path even though a real image file is named.
  MakeThumbnail(Dir(), 1, empty, made, 256, 256, Image("000.jpg"));
  EXPECT_TRUE(made.empty()) << "an empty picture makes no thumbnail";

  WriteBytes(GetThumbnailFolderOf(Dir(), 1) / "stale.jpg", "x");
  // The rebuild clears the thumbnail folder first, so stale.jpg goes; 1000 x 500 in 100 x 100
  // gives 100 x 50.
  RebuildThumbnails(Dir(), 1, {Image("000.jpg")}, 100, 100);
  std::vector<std::string> thumbs;
  for (const auto& e : fs::directory_iterator(Folder() / kThumbnailFolderName)) thumbs.push_back(e.path().filename());
  EXPECT_EQ(thumbs, std::vector<std::string>{"000.jpg"});
  ASSERT_TRUE(LoadImageFile(GetThumbnailFileName(Image("000.jpg")), thumb));
  EXPECT_EQ(thumb.size(), QSize(100, 50));
}

TEST(DescriptionText, LinesAreReadWithAnyLineEndAndWrittenWithCrLf) {
  TTempFolder temp;
  const struct {
    std::string stored, read;
  } cases[] = {
      {"", ""},
      {"one", "one\r\n"},
      {"one\r\ntwo", "one\r\ntwo\r\n"},
      {"one\ntwo\n", "one\r\ntwo\r\n"},
      {"one\rtwo\r\n\r\n", "one\r\ntwo\r\n\r\n"},
      {"\xD2\xE5\xEA\xF1\xF2", "\xD2\xE5\xEA\xF1\xF2\r\n"},  // Windows-1251 bytes kept as they are
      // CR LF throughout already, and the ways a text can nearly be so.
      {"one\r\ntwo\r\n", "one\r\ntwo\r\n"},
      {"\r\n", "\r\n"},
      {"one\r", "one\r\n"},
      {"one\r\r\n", "one\r\n\r\n"},
      {"one\n\r", "one\r\n\r\n"},
      {"\n\r\n", "\r\n\r\n"},
      {"one\r\ntwo", "one\r\ntwo\r\n"},
  };
  // A new file name for each case, so SaveTextToNewFile never meets one written by an earlier
  // case.
  int n = 0;
  for (const auto& c : cases) {
    WriteBytes(temp / "d.txt", c.stored);
    EXPECT_EQ(LoadTextFromFile(temp / "d.txt"), c.read) << c.stored;
    SaveTextToFile(c.stored, temp / "w.txt");
    EXPECT_EQ(ReadBytes(temp / "w.txt"), c.read) << c.stored;
    const fs::path fresh = temp / ("new" + std::to_string(n++) + ".txt");
    SaveTextToNewFile(c.stored, fresh);
    EXPECT_EQ(ReadBytes(fresh), c.read) << c.stored;
  }
  // A missing file reads as an empty text, unlike the folder below, which throws.
  EXPECT_EQ(LoadTextFromFile(temp / "missing.txt"), "");
  // Present but not readable as a file: a failure, not an empty text.
  fs::create_directories(temp / "folder.txt");
  EXPECT_THROW(LoadTextFromFile(temp / "folder.txt"), EInOutError);
  // Saving into a folder that does not exist throws instead of making the folder.
  EXPECT_THROW(SaveTextToFile("x", temp / "no-folder" / "d.txt"), EInOutError);
}

TEST_F(RecordFolder, StagedDescriptionShowsAtOnceAndIsCommittedOrDropped) {
  fs::create_directories(Folder());
  SaveTextToFile("old", Folder() / kDescriptionFile);
  EXPECT_EQ(GetDescriptionOf(Dir(), 1), "old\r\n");

  SetDescriptionOf(Dir(), "new", 1, PendingDescriptions());
  // Setting twice rewrites the same staged file, which is listed only once, and reads show the
  // newest text.
  SetDescriptionOf(Dir(), "newer", 1, PendingDescriptions());
  EXPECT_EQ(PendingDescriptions(), TPathList{Folder() / kStagedDescriptionFile});
  EXPECT_EQ(GetDescriptionOf(Dir(), 1), "newer\r\n");
  // Dropping the changes deletes the staged file and empties the list, so the saved text shows
  // again.
  RollbackDescriptions(PendingDescriptions());
  EXPECT_TRUE(PendingDescriptions().empty());
  EXPECT_EQ(GetDescriptionOf(Dir(), 1), "old\r\n");
  EXPECT_FALSE(fs::exists(Folder() / kStagedDescriptionFile));

  SetDescriptionOf(Dir(), "saved", 1, PendingDescriptions());
  // Committing puts the staged text into the description file and removes the staged one.
  CommitDescriptions(PendingDescriptions());
  EXPECT_TRUE(PendingDescriptions().empty());
  EXPECT_FALSE(fs::exists(Folder() / kStagedDescriptionFile));
  EXPECT_EQ(LoadTextFromFile(Folder() / kDescriptionFile), "saved\r\n");

  // A text of only spaces and line ends, once committed, leaves neither file, and the record reads
  // as having no description.
  SetDescriptionOf(Dir(), " \r\n\t", 1, PendingDescriptions());  // blank: no description file remains
  CommitDescriptions(PendingDescriptions());
  EXPECT_FALSE(fs::exists(Folder() / kDescriptionFile));
  EXPECT_FALSE(fs::exists(Folder() / kStagedDescriptionFile));
  EXPECT_EQ(GetDescriptionOf(Dir(), 1), "");
}

// A run that stages many descriptions lists each once, also one that another road listed with another
// spelling of its path.
TEST_F(RecordFolder, AStagedListListsEachDescriptionOnceHoweverItsPathIsSpelt) {
  // The same staged file spelt with a "." component, already on the list as if another code path
  // had put it there.
  const fs::path spelt = Dir() / "." / "Data" / "1" / kStagedDescriptionFile;
  PendingDescriptions().push_back(spelt);
  // TStagedList recognises that spelling as record 1's staged file, so no second entry is made;
  // record 2 is listed once although set twice.
  TStagedList staged(PendingDescriptions());
  SetDescriptionOf(Dir(), "one", 1, staged);
  SetDescriptionOf(Dir(), "two", 2, staged);
  SetDescriptionOf(Dir(), "two again", 2, staged);
  // The first entry keeps the spelling it already had.
  EXPECT_EQ(PendingDescriptions(), (TPathList{spelt, RecordFolderPath(Dir(), 2) / kStagedDescriptionFile}));
  EXPECT_EQ(GetDescriptionOf(Dir(), 1), "one\r\n");
  EXPECT_EQ(GetDescriptionOf(Dir(), 2), "two again\r\n");
}

TEST_F(RecordFolder, DeletingADescriptionThenSettingANewOneKeepsTheNewText) {
  fs::create_directories(Folder());
  SaveTextToFile("old", Folder() / kDescriptionFile);

  DeleteDescriptionOf(Dir(), 1, PendingDescriptions());
  EXPECT_EQ(GetDescriptionOf(Dir(), 1), "") << "the record shows no description at once";
  SetDescriptionOf(Dir(), "brand new", 1, PendingDescriptions());
  // The test commits deletions first, then staged texts; the text set after the deletion is what
  // stands at the end.
  CommitDescriptionDeletions(PendingDescriptionDeletions());
  CommitDescriptions(PendingDescriptions());
  EXPECT_EQ(LoadTextFromFile(Folder() / kDescriptionFile), "brand new\r\n");

  DeleteDescriptionOf(Dir(), 1, PendingDescriptions());
  // A deletion that is dropped leaves the saved text in place.
  RollbackDescriptions(PendingDescriptions());
  EXPECT_EQ(GetDescriptionOf(Dir(), 1), "brand new\r\n") << "dropping the changes keeps the saved text";

  DeleteDescriptionOf(Dir(), 1, PendingDescriptions());
  CommitDescriptionDeletions(PendingDescriptionDeletions());
  CommitDescriptions(PendingDescriptions());
  EXPECT_FALSE(fs::exists(Folder() / kDescriptionFile));
  EXPECT_FALSE(fs::exists(Folder() / kStagedDescriptionFile));
}

TEST_F(RecordFolder, DescriptionDeletionsAndTheirFailures) {
  fs::create_directories(Folder());
  WriteBytes(Folder() / "a.txt", "a");
  fs::create_directories(Folder() / "b.txt" / "inside");
  PendingDescriptionDeletions() = {Folder() / "a.txt", Folder() / "b.txt"};
  try {
    // a.txt is removed; b.txt is a non-empty directory, so its deletion fails and the run stops
    // with the file named in the message.
    CommitDescriptionDeletions(PendingDescriptionDeletions());
    FAIL() << "expected a failure";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), std::string("Не удалось удалить файл описания "_w) + PathText(Folder() / "b.txt"));
  }
  EXPECT_FALSE(fs::exists(Folder() / "a.txt"));
  // Only the entry that was not carried out stays listed.
  EXPECT_EQ(PendingDescriptionDeletions(), TPathList{Folder() / "b.txt"});
}

namespace {

class RecordFolderOfCatalogue : public RecordFolder {
 protected:
  void SetUp() override {
    RecordFolder::SetUp();
    // The catalogue file sits in the fixture's folder, so GetRecordFolderOf(db, key) resolves to
    // the same Data/<key> as the path overloads; three records give keys 0 to 2.
    db.FileName = Dir() / "films.kxb";
    db.AddField("Name", "Name", 1, "string[255]");
    for (int i = 0; i < 3; ++i) db.AppendRecord();
  }
  TSDataBase db;
};

}  // namespace

TEST_F(RecordFolderOfCatalogue, FormsOnACatalogueUseItsFolderAndTheSettings) {
  EXPECT_EQ(GetRecordFolderOf(db, 2), Dir() / "Data" / "2" / "");
  TScopedSettings settings(Dir() / "program");
  settings->Image.ThumbnailHeight = 50;
  settings->Image.IsResizeByWidth = true;
  settings->Image.NewWidth = 100;
  QImage picture = SolidPicture(400, 800, kRed);
  // CurrentImageSettings reads the scoped settings: 400 x 800 resized to 100 wide is 100 x 200,
  // and the thumbnail at 50 high is 25 x 50.
  const fs::path added = AddRecordImageOf(db, 1, picture, true, CurrentImageSettings());
  ASSERT_EQ(added, Image("000.jpg"));
  QImage stored, thumb;
  ASSERT_TRUE(LoadImageFile(added, stored));
  EXPECT_EQ(stored.size(), QSize(100, 200));
  ASSERT_TRUE(LoadImageFile(GetThumbnailFileName(added), thumb));
  EXPECT_EQ(thumb.size(), QSize(25, 50));

  SetDescriptionOf(db, "text", 1, PendingDescriptions());
  EXPECT_EQ(GetDescriptionOf(db, 1), "text\r\n");
  TPathList images;
  GetRecordImagesOf(db, images, 1);
  EXPECT_EQ(images, TPathList{added});
}

TEST_F(RecordFolderOfCatalogue, GridCoverFollowsTheCoverImage) {
  TCoverCache covers;
  Place("000.jpg", kRed, 0);
  Place("002.jpg", kBlue, 0);
  // The cover comes from 000 and its missing thumbnail is made on the way.
  UpdateCoverThumbnail(db, covers, 0);
  ASSERT_EQ(covers.Get(0).size(), QSize(kCoverSide, kCoverSide));
  EXPECT_TRUE(CloseTo(PixelAt(covers.Get(0), 64, 64), kRed));
  EXPECT_TRUE(fs::exists(GetThumbnailFileName(Image("000.jpg", 0)))) << "the missing thumbnail is made";

  PendingImageDeletions() = {Image("000.jpg", 0)};
  // With 000 queued for deletion, the cover is made again from 002, the next image in number
  // order.
  UpdateCoverThumbnail(db, covers, 0);
  EXPECT_TRUE(CloseTo(PixelAt(covers.Get(0), 64, 64), kBlue)) << "an image queued for deletion is skipped";

  const QImage noCover = ToRgb888(LoadJpegResourceToBitmap("NOCOVER"));
  ASSERT_FALSE(noCover.isNull());
  UpdateCoverThumbnail(db, covers, 1);  // no images at all
  // A record without images, and a deleted record even if it still has an image, both get the
  // picture loaded from the NOCOVER resource.
  EXPECT_EQ(covers.Get(1), noCover);
  Place("000.jpg", kGreen, 2);
  db.DeleteRecord(2);
  UpdateCoverThumbnail(db, covers, 2);
  EXPECT_EQ(covers.Get(2), noCover);
  // Equal pixel pointers show both slots share one picture instead of holding two copies.
  EXPECT_EQ(covers.Get(1).constBits(), covers.Get(2).constBits()) << "records without a cover share one picture";

  // A cover that cannot be read leaves the previous one and says why in the log; keys outside the slots
  // change nothing.
  const QImage before = covers.Get(0);
  WriteBytes(Image("002.jpg", 0), "broken");
  fs::remove(GetThumbnailFileName(Image("002.jpg", 0)));
  // qInstallMessageHandler needs a plain function pointer, so the lambda captures nothing and
  // collects warnings into a static list instead.
  static std::vector<std::string> warnings;
  warnings.clear();
  const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtWarningMsg) warnings.push_back(text.toStdString());
  });
  UpdateCoverThumbnail(db, covers, 0);
  // The old handler is restored before any assertion, so a failing check cannot leave this one
  // installed for other tests.
  qInstallMessageHandler(previous);
  EXPECT_EQ(covers.Get(0), before);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0], codepage::ToUtf8(std::string("Не удалось загрузить изображение "_w) + PathText(Image("002.jpg", 0))));
  const std::size_t kept = covers.Count();
  UpdateCoverThumbnail(db, covers, -1);
  UpdateCoverThumbnail(db, covers, 99);
  // Keys -1 and 99 are outside the three records, so the cache keeps its count.
  EXPECT_EQ(covers.Count(), kept);
}

TEST_F(RecordFolderOfCatalogue, AWorkerMakesTheGridCoverFromACopyOfWhatItNeeds) {
  Place("000.jpg", kRed, 0);
  Place("001.jpg", kBlue, 0);
  Place("000.jpg", kGreen, 1);
  // Deletions are queued in records 0 and 1; the input for record 0 must copy only record 0's.
  PendingImageDeletions() = {Image("000.jpg", 0), Image("000.jpg", 1)};
  const TGridCoverInput input = GridCoverInput(db, 0);
  EXPECT_EQ(input.CatalogueDir, db.GetFileDir());
  EXPECT_EQ(input.Key, 0);
  EXPECT_FALSE(input.Deleted);
  EXPECT_EQ(input.Deletions, TPathList{Image("000.jpg", 0)}) << "only the record's own deletions are copied";
  EXPECT_EQ(input.ThumbWidth, CurrentImageSettings().ThumbnailWidth);
  EXPECT_EQ(input.ThumbHeight, CurrentImageSettings().ThumbnailHeight);
  // Clearing the shared list after the copy shows the worker uses the copy: red 000 is still
  // skipped, so the cover is blue.
  PendingImageDeletions().clear();  // the copy holds what was pending when it was made

  QImage made;
  std::thread worker([&] { made = MakeGridCover(input); });
  worker.join();
  EXPECT_TRUE(CloseTo(PixelAt(made, 64, 64), kBlue));

  db.DeleteRecord(1);
  EXPECT_TRUE(GridCoverInput(db, 1).Deleted);
  // A deleted record's input is marked Deleted, and the worker then makes the NOCOVER picture.
  EXPECT_EQ(MakeGridCover(GridCoverInput(db, 1)), ToRgb888(LoadJpegResourceToBitmap("NOCOVER")));
}

TEST_F(RecordFolderOfCatalogue, GridAsksForCoversOnDemandWithinTheCap) {
  // The cache holds two covers; after three requests the first, key 0, has been dropped, and 2
  // comes before 1 as the most recently used.
  TCoverCache covers(2);
  for (int key = 0; key < 3; ++key) Place("000.jpg", key == 0 ? kRed : key == 1 ? kGreen : kBlue, key);
  EXPECT_TRUE(CloseTo(PixelAt(CoverOf(db, covers, 0), 64, 64), kRed));
  EXPECT_TRUE(CloseTo(PixelAt(CoverOf(db, covers, 1), 64, 64), kGreen));
  EXPECT_TRUE(CloseTo(PixelAt(CoverOf(db, covers, 2), 64, 64), kBlue));
  EXPECT_EQ(covers.KeysByRecentUse(), (std::vector<int>{2, 1}));

  // A kept cover is what the grid gets, until the record's cover is made again.
  SaveBitmapAsJpeg(SolidPicture(60, 40, kYellow), Image("000.jpg", 2));
  fs::remove(GetThumbnailFileName(Image("000.jpg", 2)));
  // The cache still answers with the kept blue cover although the file is now yellow; only
  // UpdateCoverThumbnail makes it again.
  EXPECT_TRUE(CloseTo(PixelAt(CoverOf(db, covers, 2), 64, 64), kBlue));
  UpdateCoverThumbnail(db, covers, 2);
  EXPECT_TRUE(CloseTo(PixelAt(CoverOf(db, covers, 2), 64, 64), kYellow));
  // A key outside the records gives a null picture and is not put into the cache.
  EXPECT_TRUE(CoverOf(db, covers, 99).isNull());
  EXPECT_FALSE(covers.Contains(99));
}

// A record folder that is a symbolic link to a folder elsewhere: the record's files are neither read nor
// changed through it, and the message names the record and the reason, whether the record window reads or
// stores them or a save carries out changes listed before the folder became a link. Those changes stay
// pending; another record's are carried out.
TEST_F(RecordFolder, NothingIsReadOrWrittenThroughARecordFolderThatIsALink) {
  TTempFolder elsewhere;
  const fs::path outside = elsewhere / "5";
  WriteBytes(outside / "Description.txt", "Outside\r\n");
  SaveBitmapAsJpeg(SolidPicture(60, 40, kRed), outside / "000.jpg");
  WriteBytes(outside / "Thumbnails" / "000.jpg", "outside thumbnail");
  fs::create_directories(Dir() / "Data");
  fs::create_directory_symlink(outside, Folder(5));
  const fs::path picture = Dir() / "new.jpg";
  SaveBitmapAsJpeg(SolidPicture(60, 40, kGreen), picture);
  const auto before = FolderSnapshot(elsewhere.path());
  // The one message every refusal below must give, naming record 5 and its folder being a symbolic
  // link.
  const std::string refused = std::string("Файлы записи 5 оставлены как есть: её папка в Data — символическая ссылка."_w);

  TPathList staged, images;
  TPendingFileChanges listed;
  EXPECT_EQ(FailureText([&] { SetDescriptionOf(Dir(), "Edited", 5, staged); }), refused);
  EXPECT_EQ(FailureText([&] { GetDescriptionOf(Dir(), 5); }), refused);
  EXPECT_EQ(FailureText([&] { GetRecordImagesOf(Dir(), images, 5); }), refused);
  EXPECT_EQ(FailureText([&] { RenumberRecordImages(Dir(), 5, images, listed); }), refused);
  // Adding is refused both with and without resizing, as an error text and an empty path rather
  // than a throw.
  for (const bool resize : {false, true}) {
    std::string error;
    EXPECT_TRUE(AddRecordImageFileOf(Dir(), 5, picture, resize, options, &error).empty());
    EXPECT_EQ(error, refused);
  }
  EXPECT_TRUE(staged.empty());
  // Nothing was staged for record 5, and the snapshot shows nothing changed in the linked folder.
  EXPECT_EQ(FolderSnapshot(elsewhere.path()), before);

  // Changes listed while record 6's folder was its own, then the folder moved away and linked back.
  TPendingFileChanges pending;
  SetDescriptionOf(Dir(), "Six edited", 6, pending.Descriptions);
  SetDescriptionOf(Dir(), "Seven edited", 7, pending.Descriptions);
  Place("000.jpg", kBlue, 6);
  Place("001.jpg", kBlue, 6);
  pending.ImageDeletions.push_back(Image("001.jpg", 6));
  // Record 6's changes were listed while its folder was real; the folder is then moved away and a
  // link put in its place.
  fs::rename(Folder(6), elsewhere / "6");
  fs::create_directory_symlink(elsewhere / "6", Folder(6));
  const auto beforeSave = FolderSnapshot(elsewhere.path());
  TPendingFileChanges notDone;
  // The save refuses record 6 with its message and hands back its description and its image
  // deletion as not done, while record 7's description is saved.
  EXPECT_EQ(CarryOutSave(pending, {}, &notDone),
            std::string("Файлы записи 6 оставлены как есть: её папка в Data — символическая ссылка."_w));
  EXPECT_EQ(FolderSnapshot(elsewhere.path()), beforeSave);
  EXPECT_EQ(notDone.Descriptions, TPathList{Folder(6) / kStagedDescriptionFile});
  EXPECT_EQ(notDone.ImageDeletions, TPathList{Image("001.jpg", 6)});
  EXPECT_EQ(ReadBytes(Folder(7) / kDescriptionFile), "Seven edited\r\n");
}
