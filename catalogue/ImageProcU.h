#pragma once
// Pictures of the catalogue: loading by file kind, JPEG writing, the program's own area-average resampler
// with its sharpening pass, fitting into a box, image-strip tiles and thumbnail sizing.
// A picture in memory is a QImage in QImage::Format_RGB888. Everything here works on the caller's own
// objects and files and reports failures by its answer or an exception, never by showing anything, so it
// may run on a worker thread; only the size caption (ShowSize) reads the GUI application's font and
// palette, and belongs on the user-interface thread.

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// Pictures larger than this (decoded size, read from the file header) are refused.
inline constexpr std::int64_t kMaxImagePixels = 100'000'000;
inline constexpr int kJpegQuality = 90;
inline constexpr int kDefaultThumbnailSide = 256;
inline constexpr int kCoverSide = 128;
// Height of the caption band under a picture when its size is shown.
inline constexpr int kSizeCaptionHeight = 16;

// Kind of a picture file by its extension (letter case ignored). PNG is loadable too, as in IsImageFile.
enum TImageKind : int { ikGif = 0, ikBmp = 1, ikJpeg = 2, ikNotLoadable = 3, ikPng = 4 };
TImageKind ImageKindOfFile(const std::filesystem::path& FileName);

// The Windows-1251 message for a picture above kMaxImagePixels.
std::string TooLargeImageMessage(const std::filesystem::path& FileName, int Width, int Height);

// What a picture file's header tells, read by content: the decoder's format name ("jpeg", "gif", "bmp",
// ...; empty when the header does not read as a picture) and the size (invalid when the header gives none).
struct TPictureHeader {
  QByteArray Format;
  QSize Size;
  // A picture whose size is known and within kMaxImagePixels.
  bool Fits() const;
};
TPictureHeader ReadPictureHeader(const std::filesystem::path& FileName);

// Kind loaders: false for a missing, unreadable or too large file; *Error (when given) then gets the reason.
// GIF gives its first frame. The decoder goes by the file's content, so a mislabelled file still loads.
bool LoadJpegFile(const std::filesystem::path& FileName, QImage& Bitmap, std::string* Error = nullptr);
bool LoadGifFile(const std::filesystem::path& FileName, QImage& Bitmap, std::string* Error = nullptr);

// False for a missing or empty file, a kind that is not loadable, or a file the kind's loader cannot read.
// A picture above the size cap raises Exception with TooLargeImageMessage; any other unexpected failure
// raises "Не удалось загрузить изображение " + FileName.
bool LoadImageFile(const std::filesystem::path& FileName, QImage& Bitmap);

// Answers, for a picture's full size, the size it is going to be shrunk to.
using TShrinkTarget = std::function<QSize(QSize FullSize)>;

// LoadImageFile for a picture that the caller shrinks next (same checks, failures and exceptions; the size
// cap applies to the full size). Target gets the full size from the file header. A JPEG at least four
// times the target in both directions is decoded at the decoder's own reduced scale (1/2, 1/4 or 1/8),
// never below twice the target, which spares most of the decoding; any other picture is decoded whole.
// FullSize, when given, gets the full size.
bool LoadImageFileToShrink(const std::filesystem::path& FileName, QImage& Bitmap, const TShrinkTarget& Target,
                           QSize* FullSize = nullptr);

// The picture as RGB888; transparent parts become white.
QImage ToRgb888(QImage Picture);

// JPEG at quality 90, baseline. The file is written beside its final name and renamed over it, so an
// existing file is either replaced whole or left as it was. Failures raise EInOutError.
QByteArray EncodeJpeg(const QImage& Bitmap);
void SaveBitmapAsJpeg(const QImage& Bitmap, const std::filesystem::path& FileName);
inline void SaveGraphicAsJpeg(const QImage& Picture, const std::filesystem::path& FileName) {
  SaveBitmapAsJpeg(Picture, FileName);
}
// When SrcFile exists: load it (LoadImageFile) and write DstFile as JPEG.
void ConvertImageToJpeg(const std::filesystem::path& SrcFile, const std::filesystem::path& DstFile);

// Area-average resampling of Src into Dst's size, then sharpening. A Dst at least as large as Src in both
// directions becomes a copy of Src. Pictures are never enlarged: a side of Dst larger than Src's is taken
// as Src's, and every side is at least 1.
void ShrinkBitmap(const QImage& Src, QImage& Dst);
// ShrinkBitmap of the full picture of size FullSize, made from Picture, the decoder's 1/d of it (d = 2, 4
// or 8, as LoadImageFileToShrink gives it): the blocks are the full picture's, each decoded pixel weighted
// by how many of its d x d full pixels lie in the block. A Picture of FullSize, or of no such size, goes to
// ShrinkBitmap as it is.
void ShrinkDecodedBitmap(const QImage& Picture, QSize FullSize, QImage& Dst);

// Round to nearest, halves to even.
int RoundHalfEven(double Value);

// The size ResizeBitmap gives a picture of size Picture (Picture itself when it would not shrink).
QSize ResizedSize(QSize Picture, bool ByWidth, int Width, int Height);
// The size ShrinkToThumbnail gives a picture of size Picture.
QSize ThumbnailSize(QSize Picture, int ThumbWidth, int ThumbHeight);

// Shrinks keeping the aspect ratio: Width wide when ByWidth, else Height high. Never enlarges.
void ResizeBitmap(QImage& Bitmap, bool ByWidth, int Width, int Height);
inline void ResizeImage(QImage& Bitmap, bool ByWidth, int Width, int Height) {
  ResizeBitmap(Bitmap, ByWidth, Width, Height);
}

// Shrinks a picture to thumbnail size: by width when it is wider than high, else by height.
void ShrinkToThumbnail(QImage& Bitmap, int ThumbWidth, int ThumbHeight);
// LoadImageFile followed by ShrinkToThumbnail, with the thumbnail's size reckoned from the full picture; a
// large JPEG is decoded at a reduced scale first (LoadImageFileToShrink).
bool LoadThumbnailFile(const std::filesystem::path& FileName, QImage& Bitmap, int ThumbWidth, int ThumbHeight);

// Replaces Bitmap by a Width x Height picture, white, with the picture shrunk into it and centred; with
// ShowSize the lowest 16 pixels hold the picture's size as a caption. An empty picture gives a blank box.
void FitBitmapInBox(QImage& Bitmap, int Width, int Height, bool ShowSize);

// Tiles of an image strip.
struct TImageList {
  int Width = 0;
  int Height = 0;
  std::vector<QImage> Images;
  void Clear() { Images.clear(); }
  int Count() const { return static_cast<int>(Images.size()); }
};

// Loads a Windows bitmap and cuts it into tiles of the list's width (the bitmap's height when the list has
// no width), with magenta ($FF00FF) transparent. False when the file cannot be loaded; the list is then empty.
bool LoadImageListFromFile(TImageList& ImageList, const std::filesystem::path& FileName);
// The category icons by image index: the 16-pixel tiles of Labels.bmp in the program folder; none when it
// cannot be loaded.
std::vector<QImage> LoadCategoryIconImages();
// A Width x Height tile, black, with the picture of FileName stretched into it keeping its aspect ratio (with
// ShowSize the lowest 16 pixels of the tile hold the picture's size). Nothing is added when the file is
// missing; a picture that cannot be loaded gives a black tile, so tiles stay in step with the files.
void AddImageFileToImageList(const std::filesystem::path& FileName, TImageList& ImageList, int Width,
                             bool ShowSize, int Height);
// Clears the list, sets its tile size (Height + 16 with ShowSize) and adds each file in order.
void FillImageList(const std::vector<std::filesystem::path>& Files, TImageList& ImageList, int Width,
                   bool ShowSize, int Height);

