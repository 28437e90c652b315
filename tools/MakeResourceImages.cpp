// Draws the program's own pictures (dialog images, the missing-cover picture, rating stars, status-bar
// icons, the busy animation) and writes them into the resources folder given on the command line:
// JPEG files for the dialog pictures, GIF files (written by the small encoder below, as Qt reads GIF but
// does not write it) for the icons.
//
//   make_resource_images <resources folder>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRadialGradient>
#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

namespace {

// Output folder, set once by main to the argument plus "/images" before any picture is saved;
// SaveJpeg and SaveGif both build their paths from it.
QString gFolder;

// Pictures start as ARGB32 filled with one colour: the dialog pictures pass white, the icons pass
// transparent, so their background later becomes the GIF transparency index.
QImage Canvas(int w, int h, QColor background) {
  QImage image(w, h, QImage::Format_ARGB32);
  image.fill(background);
  return image;
}

// JPEG carries no alpha, so the image goes to RGB32 first and is saved at quality 92; a failed
// write ends the program with status 1.
void SaveJpeg(const QImage& image, const char* name) {
  const QString path = gFolder + "/" + name + ".jpg";
  if (!image.convertToFormat(QImage::Format_RGB32).save(path, "JPG", 92)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    std::exit(1);
  }
}

// ---- GIF writer --------------------------------------------------------------------------------------

// Palette of at most 255 opaque colours plus one transparent index; colour precision is lowered until
// the picture fits.
struct TIndexed {
  // Holds one palette index per pixel in row-major order; transparent stays -1 when no pixel is
  // transparent.
  std::vector<QRgb> palette;
  std::vector<unsigned char> pixels;
  int transparent = -1;
};

// Tries masks from full precision down to five dropped low bits per channel and returns the first
// level at which the distinct opaque colours fit; pixels with alpha below 128 count as
// transparent, and if even the coarsest level overflows the program exits with status 1.
TIndexed ToIndexed(const QImage& source) {
  const QImage image = source.convertToFormat(QImage::Format_ARGB32);
  for (int drop = 0; drop <= 5; ++drop) {
    // The mask keeps the high bits of each channel; with drop 3, 0xFF << 3 is 0x7F8, masked to
    // 0xF8, so a channel of 0x8F becomes 0x88.
    const QRgb mask = qRgb(0xFF << drop & 0xFF, 0xFF << drop & 0xFF, 0xFF << drop & 0xFF);
    TIndexed out;
    std::map<QRgb, int> index;
    bool hasTransparent = false;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (qAlpha(image.pixel(x, y)) < 128) hasTransparent = true;
    // When any pixel is transparent, one slot is held back for the transparent entry, so the
    // opaque colours may take 255 entries instead of 256.
    const int limit = hasTransparent ? 255 : 256;
    bool fits = true;
    for (int y = 0; y < image.height() && fits; ++y) {
      for (int x = 0; x < image.width(); ++x) {
        const QRgb p = image.pixel(x, y);
        if (qAlpha(p) < 128) {
          // A placeholder keeps pixels in step with the pixel position; the real index is only
          // known once the palette is complete.
          out.pixels.push_back(0);  // fixed up below
          continue;
        }
        const QRgb c = (p & mask) | 0xFF000000u;
        auto it = index.find(c);
        if (it == index.end()) {
          // A new colour with the palette full abandons this level: the partly filled out is
          // dropped and the loop moves on to the next, coarser mask.
          if (static_cast<int>(out.palette.size()) == limit) {
            fits = false;
            break;
          }
          it = index.emplace(c, static_cast<int>(out.palette.size())).first;
          out.palette.push_back(c);
        }
        out.pixels.push_back(static_cast<unsigned char>(it->second));
      }
    }
    if (!fits) continue;
    if (hasTransparent) {
      // The transparent entry goes straight after the opaque colours, so its index equals their
      // count; with 40 opaque colours it is index 40.
      out.transparent = static_cast<int>(out.palette.size());
      out.palette.push_back(qRgb(255, 255, 255));
      std::size_t i = 0;
      // This pass walks the same row-major order as the first, so i is the pixel's position in
      // pixels.
      for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x, ++i)
          if (qAlpha(image.pixel(x, y)) < 128) out.pixels[i] = static_cast<unsigned char>(out.transparent);
    }
    // Padding to 256 entries matches the 256-entry global colour table that SaveGif declares;
    // unused entries are black.
    out.palette.resize(256, qRgb(0, 0, 0));
    return out;
  }
  std::fprintf(stderr, "too many colours\n");
  std::exit(1);
}

// Packs codes least significant bit first into whole bytes, the bit order GIF image data uses;
// finished bytes collect in bytes.
class TBitWriter {
 public:
  void Put(unsigned code, int bits) {
    // Fewer than 8 bits wait in acc_ between calls; with 4 waiting, a 9-bit code raises fill_ to
    // 13, one byte is emitted and 5 bits stay.
    acc_ |= code << fill_;
    fill_ += bits;
    while (fill_ >= 8) {
      bytes.push_back(static_cast<unsigned char>(acc_ & 0xFF));
      acc_ >>= 8;
      fill_ -= 8;
    }
  }
  // Must follow the last Put or the final partial byte is lost; its unused high bits are zero.
  void Flush() {
    if (fill_ > 0) bytes.push_back(static_cast<unsigned char>(acc_ & 0xFF));
    acc_ = 0;
    fill_ = 0;
  }
  std::vector<unsigned char> bytes;

 private:
  unsigned acc_ = 0;
  int fill_ = 0;
};

// Builds the GIF89a file in memory in order: header and logical screen, the 256-entry palette, a
// graphic control extension only when there is a transparent index, one image descriptor, the
// coded pixels in sub-blocks, then the trailer; a failed write exits with status 1.
void SaveGif(const QImage& image, const char* name) {
  const TIndexed indexed = ToIndexed(image);
  std::vector<unsigned char> out;
  // GIF stores every size as a little-endian 16-bit value.
  const auto put16 = [&](int v) {
    out.push_back(static_cast<unsigned char>(v & 0xFF));
    out.push_back(static_cast<unsigned char>(v >> 8));
  };
  for (const char c : std::string("GIF89a")) out.push_back(static_cast<unsigned char>(c));
  put16(image.width());
  put16(image.height());
  out.push_back(0xF7);  // global colour table of 256 entries
  // The background index is the transparent entry when there is one, else 0; the byte after it
  // leaves the pixel aspect ratio unset.
  out.push_back(static_cast<unsigned char>(indexed.transparent < 0 ? 0 : indexed.transparent));
  out.push_back(0);
  for (const QRgb c : indexed.palette) {
    out.push_back(static_cast<unsigned char>(qRed(c)));
    out.push_back(static_cast<unsigned char>(qGreen(c)));
    out.push_back(static_cast<unsigned char>(qBlue(c)));
  }
  if (indexed.transparent >= 0) {
    // Graphic control extension: introducer 0x21, label 0xF9, a 4-byte block whose flags set only
    // the transparent-colour bit, zero delay, the transparent index and the block terminator.
    const unsigned char gce[] = {0x21, 0xF9, 0x04, 0x01, 0x00, 0x00,
                                 static_cast<unsigned char>(indexed.transparent), 0x00};
    out.insert(out.end(), std::begin(gce), std::end(gce));
  }
  // Image descriptor at 0,0 covering the whole picture; flags 0 mean no local colour table and no
  // interlacing, so the global palette applies.
  out.push_back(0x2C);
  put16(0);
  put16(0);
  put16(image.width());
  put16(image.height());
  out.push_back(0);
  // Every pixel is sent as a literal 9-bit code, with a clear code often enough that the decoder's table
  // never grows past 9 bits. Larger files than real LZW, but these pictures are tiny.
  out.push_back(8);
  TBitWriter bits;
  // With minimum code size 8, codes 0 to 255 are pixels, 256 is clear and 257 ends the data; codes
  // start at 9 bits.
  constexpr unsigned kClear = 256, kEnd = 257;
  for (std::size_t i = 0; i < indexed.pixels.size(); ++i) {
    // After a clear the decoder adds one table entry per code after the first, so 250 literals
    // move its next free code from 258 to 507, short of 512 where it would widen to 10 bits; the
    // clear at i 0 also opens the stream.
    if (i % 250 == 0) bits.Put(kClear, 9);
    bits.Put(indexed.pixels[i], 9);
  }
  bits.Put(kEnd, 9);
  bits.Flush();
  // Data goes out in sub-blocks of at most 255 bytes, each led by its length; a 16 x 16 icon sends
  // 256 pixels, 2 clears and the end code, 259 codes of 9 bits, 292 bytes, as blocks of 255 and
  // 37.
  for (std::size_t i = 0; i < bits.bytes.size(); i += 255) {
    const std::size_t n = std::min<std::size_t>(255, bits.bytes.size() - i);
    out.push_back(static_cast<unsigned char>(n));
    out.insert(out.end(), bits.bytes.begin() + static_cast<std::ptrdiff_t>(i),
               bits.bytes.begin() + static_cast<std::ptrdiff_t>(i + n));
  }
  // A zero-length block ends the image data and 0x3B ends the file.
  out.push_back(0);
  out.push_back(0x3B);
  QFile file(gFolder + "/" + name + ".gif");
  if (!file.open(QIODevice::WriteOnly) ||
      file.write(reinterpret_cast<const char*>(out.data()), static_cast<qint64>(out.size())) !=
          static_cast<qint64>(out.size())) {
    std::fprintf(stderr, "cannot write %s\n", name);
    std::exit(1);
  }
}

// ---- Shapes ------------------------------------------------------------------------------------------

QPolygonF Star(QPointF centre, double outer) {
  // Ten vertices 36 degrees apart, starting straight up, alternate between outer and 45% of it;
  // StarIcon's outer 7.6 gives an inner radius of 3.42.
  QPolygonF star;
  for (int i = 0; i < 10; ++i) {
    const double r = i % 2 == 0 ? outer : outer * 0.45;
    const double a = -M_PI / 2 + i * M_PI / 5;
    star << QPointF(centre.x() + r * std::cos(a), centre.y() + r * std::sin(a));
  }
  return star;
}

// RecCountIcon skips this, so its bars stay on whole pixels.
void Begin(QPainter& p) { p.setRenderHint(QPainter::Antialiasing); }

// A film frame: dark strip with sprocket holes above and below.
void FilmStrip(QPainter& p, QRectF r, int holes) {
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(40, 44, 52));
  p.drawRoundedRect(r, r.height() * 0.08, r.height() * 0.08);
  p.setBrush(QColor(235, 235, 235));
  // Holes and gaps share the width hw, with half a hole of margin at the left; 230 wide with 12
  // holes gives about 9.58, 16 wide with 4 gives 2. Top holes sit half a hole height below the top
  // and bottom ones 1.5 above the bottom, so both rows have the same margin.
  const double hw = r.width() / (holes * 2.0), hh = r.height() * 0.1;
  for (int i = 0; i < holes; ++i) {
    const double x = r.left() + hw * (2 * i + 0.5);
    p.drawRect(QRectF(x, r.top() + hh * 0.5, hw, hh));
    p.drawRect(QRectF(x, r.bottom() - hh * 1.5, hw, hh));
  }
}

// The letter K as a polygon, in a box.
QPolygonF LetterK(QRectF b) {
  // s is the stem width, 28% of the box; the arm tips reach 0.35 s past the right edge, so the
  // letter overhangs its box: in the logo's 36-wide box, s is about 10.1 and the tips reach about
  // x 63.5.
  const double w = b.width(), h = b.height(), s = w * 0.28;
  QPolygonF k;
  k << QPointF(b.left(), b.top()) << QPointF(b.left() + s, b.top()) << QPointF(b.left() + s, b.top() + h * 0.42)
    << QPointF(b.right() - s * 0.2, b.top()) << QPointF(b.right() + s * 0.35, b.top())
    << QPointF(b.left() + s * 1.35, b.top() + h * 0.5) << QPointF(b.right() + s * 0.35, b.bottom())
    << QPointF(b.right() - s * 0.2, b.bottom()) << QPointF(b.left() + s, b.top() + h * 0.58)
    << QPointF(b.left() + s, b.bottom()) << QPointF(b.left(), b.bottom());
  return k;
}

QImage NoCover() {
  QImage img = Canvas(200, 280, Qt::white);
  QPainter p(&img);
  Begin(p);
  QLinearGradient g(0, 0, 0, 280);
  g.setColorAt(0, QColor(236, 238, 242));
  g.setColorAt(1, QColor(200, 204, 212));
  p.fillRect(img.rect(), g);
  p.setPen(QPen(QColor(160, 165, 175), 4));
  p.setBrush(Qt::NoBrush);
  p.drawRect(QRectF(6, 6, 188, 268));
  // A clapperboard in soft grey.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(150, 155, 165));
  p.drawRoundedRect(QRectF(45, 120, 110, 75), 6, 6);
  // The save and restore limit the move and the -14 degree turn to the clapper arm, hinged at (45,
  // 118); its stripes are parallelograms repeated every 22 pixels.
  p.save();
  p.translate(45, 118);
  p.rotate(-14);
  p.drawRect(QRectF(0, -20, 110, 20));
  p.setBrush(QColor(225, 228, 234));
  for (int i = 0; i < 5; ++i) p.drawPolygon(QPolygonF({QPointF(8 + i * 22, -20), QPointF(20 + i * 22, -20),
                                                       QPointF(12 + i * 22, 0), QPointF(0 + i * 22, 0)}));
  p.restore();
  p.setBrush(QColor(225, 228, 234));
  p.drawRect(QRectF(55, 140, 90, 6));
  p.drawRect(QRectF(55, 156, 60, 6));
  p.drawRect(QRectF(55, 172, 75, 6));
  return img;
}

QImage Lock() {
  QImage img = Canvas(96, 96, Qt::white);
  QPainter p(&img);
  Begin(p);
  p.setPen(QPen(QColor(120, 125, 135), 9, Qt::SolidLine, Qt::RoundCap));
  p.setBrush(Qt::NoBrush);
  // Qt takes arc angles in sixteenths of a degree, so 0 to 180*16 is the upper half; the two lines
  // carry the arc's ends at y 32 down into the body, which starts at 44.
  p.drawArc(QRectF(28, 10, 40, 44), 0, 180 * 16);
  p.drawLine(QPointF(28, 32), QPointF(28, 46));
  p.drawLine(QPointF(68, 32), QPointF(68, 46));
  QLinearGradient g(0, 44, 0, 90);
  g.setColorAt(0, QColor(250, 205, 80));
  g.setColorAt(1, QColor(205, 145, 25));
  p.setPen(QPen(QColor(160, 110, 20), 2));
  p.setBrush(g);
  p.drawRoundedRect(QRectF(18, 44, 60, 46), 7, 7);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(70, 50, 20));
  p.drawEllipse(QPointF(48, 62), 6, 6);
  p.drawRect(QRectF(45.5, 62, 5, 16));
  return img;
}

QImage Logo() {
  QImage img = Canvas(250, 130, Qt::white);
  QPainter p(&img);
  Begin(p);
  FilmStrip(p, QRectF(10, 25, 230, 80), 12);
  const QColor frames[] = {QColor(70, 120, 200), QColor(90, 160, 210), QColor(120, 190, 220)};
  for (int i = 0; i < 3; ++i) {
    QLinearGradient g(0, 42, 0, 88);
    g.setColorAt(0, frames[i].lighter(130));
    g.setColorAt(1, frames[i]);
    p.setBrush(g);
    // Frames sit at x 82, 134 and 186, 46 wide, so the last ends at 232 inside the strip's right
    // edge at 240; vertically 42 to 88 keeps them between the hole rows at 29 to 37 and 93 to 101.
    p.drawRect(QRectF(82 + i * 52, 42, 46, 46));
  }
  p.setBrush(QColor(245, 180, 40));
  p.drawPolygon(LetterK(QRectF(24, 38, 36, 54)));
  return img;
}

QImage Debtors() {
  QImage img = Canvas(96, 96, Qt::white);
  QPainter p(&img);
  Begin(p);
  QRadialGradient disc(QPointF(38, 50), 34);
  disc.setColorAt(0, QColor(240, 240, 250));
  disc.setColorAt(0.6, QColor(190, 200, 225));
  disc.setColorAt(1, QColor(150, 160, 200));
  p.setPen(QPen(QColor(120, 130, 160), 1.5));
  p.setBrush(disc);
  p.drawEllipse(QPointF(38, 50), 32, 32);
  p.setBrush(Qt::white);
  p.drawEllipse(QPointF(38, 50), 7, 7);
  // A person who has the disc.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(60, 110, 180));
  p.drawEllipse(QPointF(74, 34), 10, 10);
  p.drawRoundedRect(QRectF(58, 48, 32, 40), 12, 12);
  p.setBrush(QColor(220, 60, 50));
  p.drawPolygon(QPolygonF({QPointF(30, 8), QPointF(58, 8), QPointF(58, 2), QPointF(70, 13), QPointF(58, 24),
                           QPointF(58, 18), QPointF(30, 18)}));
  return img;
}

QImage ScanSearch(int phase) {
  QImage img = Canvas(96, 96, Qt::white);
  QPainter p(&img);
  Begin(p);
  p.setPen(QPen(QColor(190, 140, 30), 1.5));
  p.setBrush(QColor(250, 215, 110));
  p.drawRoundedRect(QRectF(8, 20, 34, 14), 3, 3);
  p.setBrush(QColor(252, 200, 70));
  p.drawRoundedRect(QRectF(8, 28, 78, 56), 4, 4);
  // Phase 0, 1, 2 put the lens centre at (30, 52), (46, 44) and (62, 52); the handle is drawn
  // first so the lens covers its inner end.
  const QPointF lens(30 + phase * 16, 52 + (phase == 1 ? -8 : 0));
  p.setPen(QPen(QColor(70, 70, 80), 7, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(lens + QPointF(12, 12), lens + QPointF(26, 26));
  p.setPen(QPen(QColor(70, 70, 80), 4));
  // Alpha 220 lets the folder show faintly through the glass.
  p.setBrush(QColor(200, 230, 255, 220));
  p.drawEllipse(lens, 16, 16);
  return img;
}

QImage Ok() {
  QImage img = Canvas(96, 96, Qt::white);
  QPainter p(&img);
  Begin(p);
  QRadialGradient g(QPointF(40, 38), 50);
  g.setColorAt(0, QColor(120, 215, 110));
  g.setColorAt(1, QColor(40, 150, 50));
  p.setPen(Qt::NoPen);
  p.setBrush(g);
  p.drawEllipse(QPointF(48, 48), 40, 40);
  p.setPen(QPen(Qt::white, 10, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  p.drawPolyline(QPolygonF({QPointF(28, 50), QPointF(43, 64), QPointF(68, 34)}));
  return img;
}

// Records going into the catalogue: a stack of discs (a database drum) and a card on its way in, higher
// in the first phase, lower in the second.
QImage DbUpdate(int phase) {
  QImage img = Canvas(96, 96, Qt::white);
  QPainter p(&img);
  Begin(p);
  const QColor side(60, 110, 180), top(120, 170, 230), edge(40, 80, 140);
  p.setPen(QPen(edge, 1.5));
  // Discs go from the bottom (y 78) up to y 58, so each higher one covers the rim of the one
  // below; the top face at y 46 comes last.
  for (int i = 2; i >= 0; --i) {
    const double y = 58 + i * 10;
    p.setBrush(side);
    p.drawRect(QRectF(22, y, 52, 10));
    p.drawEllipse(QRectF(22, y + 4, 52, 12));
  }
  p.setBrush(side);
  p.drawRect(QRectF(22, 52, 52, 12));
  p.setBrush(top);
  p.drawEllipse(QRectF(22, 46, 52, 14));
  // The card with its lines, and the arrow that takes it down.
  const double y = phase == 0 ? 4 : 16;
  p.setPen(QPen(QColor(150, 120, 40), 1.5));
  p.setBrush(QColor(255, 240, 190));
  p.drawRect(QRectF(30, y, 36, 26));
  p.setPen(QPen(QColor(170, 140, 60), 2));
  for (int i = 0; i < 3; ++i) p.drawLine(QPointF(35, y + 7 + i * 6), QPointF(61, y + 7 + i * 6));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(40, 160, 60));
  p.drawPolygon(QPolygonF({QPointF(70, y + 6), QPointF(80, y + 6), QPointF(80, y + 20), QPointF(86, y + 20),
                           QPointF(75, y + 32), QPointF(64, y + 20), QPointF(70, y + 20)}));
  return img;
}

QImage Backup() {
  QImage img = Canvas(96, 96, Qt::white);
  QPainter p(&img);
  Begin(p);
  p.setPen(QPen(QColor(130, 90, 40), 2));
  p.setBrush(QColor(205, 160, 95));
  p.drawRect(QRectF(14, 40, 68, 48));
  p.setBrush(QColor(225, 185, 120));
  p.drawRect(QRectF(10, 30, 76, 12));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(120, 80, 35));
  // Seven tape dashes, at y 44 to 80 in steps of 6.
  for (int y = 44; y < 86; y += 6) p.drawRect(QRectF(45, y, 6, 3));
  p.setBrush(QColor(50, 120, 210));
  p.drawPolygon(QPolygonF({QPointF(40, 2), QPointF(56, 2), QPointF(56, 14), QPointF(66, 14), QPointF(48, 28),
                           QPointF(30, 14), QPointF(40, 14)}));
  return img;
}

// ---- Small icons (transparent background) ------------------------------------------------------------

QImage Icon(int size = 16) { return Canvas(size, size, Qt::transparent); }

// Kind 0 draws only a grey outline, kind 2 a gold star with a darker edge; kind 1 fills and edges
// the left half in gold and leaves the right half grey.
QImage StarIcon(int kind) {  // 0 empty, 1 half, 2 full
  QImage img = Icon();
  QPainter p(&img);
  Begin(p);
  const QPolygonF star = Star(QPointF(8, 8.6), 7.6);
  const QColor gold(245, 170, 20), edge(190, 120, 10), grey(175, 175, 175);
  if (kind > 0) {
    p.save();
    if (kind == 1) p.setClipRect(QRectF(0, 0, 8, 16));
    p.setPen(Qt::NoPen);
    p.setBrush(gold);
    p.drawPolygon(star);
    p.restore();
  }
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(kind == 2 ? edge : grey, 1));
  // The right-half clip is set without a save and lasts to the end, so the final outline only
  // draws the grey right half for kind 1.
  if (kind == 1) {
    p.save();
    p.setClipRect(QRectF(0, 0, 8, 16));
    p.setPen(QPen(edge, 1));
    p.drawPolygon(star);
    p.restore();
    p.setClipRect(QRectF(8, 0, 8, 16));
  }
  p.drawPolygon(star);
  return img;
}

QImage RecCountIcon() {
  QImage img = Icon();
  QPainter p(&img);
  p.setPen(Qt::NoPen);
  // Four rows at y 2, 6, 10 and 14, each a 3-pixel bullet and a 10-pixel bar two pixels tall.
  for (int i = 0; i < 4; ++i) {
    p.setBrush(QColor(60, 110, 180));
    p.drawRect(QRect(1, 2 + i * 4, 3, 2));
    p.setBrush(QColor(90, 90, 90));
    p.drawRect(QRect(5, 2 + i * 4, 10, 2));
  }
  return img;
}

QImage SizeIcon() {
  QImage img = Icon();
  QPainter p(&img);
  Begin(p);
  p.setPen(QPen(QColor(80, 85, 95), 1));
  p.setBrush(QColor(170, 178, 190));
  p.drawRoundedRect(QRectF(1.5, 4.5, 13, 8), 1.5, 1.5);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(60, 200, 60));
  p.drawRect(QRectF(11, 9, 2, 2));
  p.setBrush(QColor(110, 115, 125));
  p.drawRect(QRectF(3.5, 9, 6, 1.5));
  return img;
}

QImage TimeIcon() {
  QImage img = Icon();
  QPainter p(&img);
  Begin(p);
  p.setPen(QPen(QColor(60, 90, 150), 1.4));
  p.setBrush(Qt::white);
  p.drawEllipse(QPointF(8, 8), 6.5, 6.5);
  p.setPen(QPen(QColor(40, 40, 40), 1.4, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(8, 8), QPointF(8, 4));
  p.drawLine(QPointF(8, 8), QPointF(11, 9.5));
  return img;
}

QImage SelectedIcon() {
  QImage img = Icon();
  QPainter p(&img);
  Begin(p);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(200, 215, 240));
  p.drawRect(QRectF(1, 2, 14, 5));
  p.drawRect(QRectF(1, 9, 14, 5));
  p.setPen(QPen(QColor(30, 140, 40), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPolyline(QPolygonF({QPointF(3, 4.5), QPointF(5, 6), QPointF(8, 2.5)}));
  p.drawPolyline(QPolygonF({QPointF(3, 11.5), QPointF(5, 13), QPointF(8, 9.5)}));
  return img;
}

QImage SortIcon() {
  QImage img = Icon();
  QPainter p(&img);
  Begin(p);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(60, 110, 180));
  p.drawPolygon(QPolygonF({QPointF(4.5, 1), QPointF(8.5, 6), QPointF(6, 6), QPointF(6, 15), QPointF(3, 15),
                           QPointF(3, 6), QPointF(0.5, 6)}));
  p.setBrush(QColor(90, 90, 90));
  p.drawPolygon(QPolygonF({QPointF(11.5, 15), QPointF(15.5, 10), QPointF(13, 10), QPointF(13, 1), QPointF(10, 1),
                           QPointF(10, 10), QPointF(7.5, 10)}));
  return img;
}

// A small picture with a badge: 0 none (faded), 1 download arrow, 2 pause bars.
QImage DownloaderIcon(int badge) {
  QImage img = Icon();
  QPainter p(&img);
  Begin(p);
  // Badge 0 draws the picture with alpha 110 instead of 255; the badges themselves are always
  // opaque and overlap its lower right corner.
  const int alpha = badge == 0 ? 110 : 255;
  p.setPen(QPen(QColor(90, 95, 105, alpha), 1));
  p.setBrush(QColor(235, 240, 250, alpha));
  p.drawRect(QRectF(0.5, 1.5, 12, 10));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(80, 160, 80, alpha));
  p.drawPolygon(QPolygonF({QPointF(1, 11), QPointF(5, 6), QPointF(8, 9), QPointF(10, 7), QPointF(12.5, 11)}));
  p.setBrush(QColor(240, 190, 40, alpha));
  p.drawEllipse(QPointF(9.5, 4.5), 1.5, 1.5);
  if (badge == 1) {
    p.setBrush(QColor(40, 120, 220));
    p.drawPolygon(QPolygonF({QPointF(10, 7), QPointF(14, 7), QPointF(14, 11), QPointF(16, 11), QPointF(12, 15.5),
                             QPointF(8, 11), QPointF(10, 11)}));
  } else if (badge == 2) {
    p.setBrush(QColor(220, 120, 30));
    p.drawRect(QRectF(9, 8, 2.5, 8));
    p.drawRect(QRectF(13, 8, 2.5, 8));
  }
  return img;
}

QImage AppIcon() {
  QImage img = Icon();
  QPainter p(&img);
  Begin(p);
  FilmStrip(p, QRectF(0, 1, 16, 14), 4);
  p.setBrush(QColor(245, 180, 40));
  p.drawPolygon(LetterK(QRectF(5, 4.5, 5, 7)));
  return img;
}

// Eight dots on a ring; the bright one moves with the frame.
QImage LoadingFrame(int frame) {
  QImage img = Icon(32);
  QPainter p(&img);
  Begin(p);
  p.setPen(Qt::NoPen);
  for (int i = 0; i < 8; ++i) {
    const double a = i * M_PI / 4 - M_PI / 2;
    // Frames 0 to 4 map to steps 0, 1, 3, 4 and 6 of eight; the dot at the step gets shade 40, and
    // each dot further back 30 lighter up to 220. Frame 2 gives dot 3 shade 40, dot 2 shade 70,
    // dot 4 (age 7) 220.
    const int age = ((frame * 8 / 5) - i + 8) % 8;
    const int shade = std::min(220, 40 + age * 30);
    p.setBrush(QColor(shade, shade, std::min(255, shade + 35)));
    p.drawEllipse(QPointF(16 + 11 * std::cos(a), 16 + 11 * std::sin(a)), 3.2, 3.2);
  }
  return img;
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_resource_images <resources folder>\n");
    return 2;
  }
  // mkpath also creates any missing parent folders; its result is not checked, so a failure only
  // shows at the first save.
  gFolder = QString::fromLocal8Bit(argv[1]) + "/images";
  QDir().mkpath(gFolder);

  SaveJpeg(NoCover(), "NOCOVER");
  SaveJpeg(Lock(), "LOCK_01");
  SaveJpeg(Logo(), "LOGO_04");
  SaveJpeg(Debtors(), "DEBTORS_01");
  // The QString behind qPrintable lives until the end of the statement, so the name stays valid
  // during the save; i from 0 gives SCANSEARCH_01 to _03.
  for (int i = 0; i < 3; ++i) SaveJpeg(ScanSearch(i), qPrintable(QString("SCANSEARCH_0%1").arg(i + 1)));
  SaveJpeg(Ok(), "OK_01");
  for (int i = 0; i < 2; ++i) SaveJpeg(DbUpdate(i), qPrintable(QString("DBUPDATE_0%1").arg(i + 1)));
  SaveJpeg(Backup(), "BACKUP");

  SaveGif(StarIcon(2), "STAR_FULL");
  SaveGif(StarIcon(1), "STAR_HALF");
  SaveGif(StarIcon(0), "STAR_EMPTY");
  SaveGif(RecCountIcon(), "STATBAR_RECCOUNT");
  SaveGif(SizeIcon(), "STATBAR_SIZE");
  SaveGif(TimeIcon(), "STATBAR_TIME");
  SaveGif(SelectedIcon(), "STATBAR_SELECTEDRECSCOUNT");
  SaveGif(SortIcon(), "STATBAR_SORT");
  SaveGif(DownloaderIcon(0), "STATBAR_IMAGEDOWNLOADER_EMPTY");
  SaveGif(DownloaderIcon(1), "STATBAR_IMAGEDOWNLOADER");
  SaveGif(DownloaderIcon(2), "STATBAR_IMAGEDOWNLOADER_PAUSE");
  SaveGif(AppIcon(), "KADROLIX_ICON2_16");
  // Five animation frames, saved as LOADING2_01 to LOADING2_05.
  for (int i = 0; i < 5; ++i) SaveGif(LoadingFrame(i), qPrintable(QString("LOADING2_0%1").arg(i + 1)));
  return 0;
}
