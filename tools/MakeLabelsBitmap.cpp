// Draws Labels.bmp, the category icons of the program folder: one strip of 16 x 16 tiles on magenta
// ($FF00FF, the transparent colour). Tile 0 is the plain category, tile 1 the record link; the others are
// labels the user can pick for a category.
//
//   make_labels_bitmap <output file>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Edge of one square tile in pixels; tile i covers columns i*16 to i*16+15 of the strip, so 32
// tiles make it 512 pixels wide.
constexpr int kTile = 16;

// Body and the lighter tab above it share the darker outline; all coordinates stay within 0 to 15,
// so nothing reaches the next tile.
void Folder(QPainter& p, QColor colour) {
  p.setPen(colour.darker(160));
  p.setBrush(colour);
  p.drawRect(1, 4, 13, 9);
  p.setBrush(colour.lighter(130));
  p.drawRect(1, 2, 5, 2);
}

void Film(QPainter& p) {
  p.setPen(QColor(40, 40, 40));
  p.setBrush(QColor(70, 70, 80));
  p.drawRect(2, 1, 11, 13);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  // Holes at y 2, 5, 8 and 11 give four single pixels down each side of the frame.
  for (int y = 2; y < 14; y += 3) {
    p.drawRect(3, y, 1, 1);
    p.drawRect(11, y, 1, 1);
  }
  p.setBrush(QColor(150, 200, 240));
  p.drawRect(5, 3, 5, 9);
}

void Tag(QPainter& p, QColor colour) {
  QPolygonF shape{{1, 5}, {6, 1}, {14, 1}, {14, 10}, {6, 14}, {1, 10}};
  p.setPen(colour.darker(170));
  p.setBrush(colour);
  p.drawPolygon(shape);
  p.setBrush(Qt::white);
  p.drawEllipse(QPointF(4.5, 7.5), 1.3, 1.3);
}

void Star(QPainter& p, QColor colour) {
  QPolygonF star;
  // Ten vertices 36 degrees apart, starting straight up, alternate between radius 7 and radius 3
  // around (7.5, 8).
  for (int i = 0; i < 10; ++i) {
    const double a = -M_PI / 2 + i * M_PI / 5;
    const double r = i % 2 ? 3.0 : 7.0;
    star << QPointF(7.5 + r * std::cos(a), 8 + r * std::sin(a));
  }
  p.setPen(colour.darker(170));
  p.setBrush(colour);
  p.drawPolygon(star);
}

void Heart(QPainter& p, QColor colour) {
  QPainterPath path;
  path.moveTo(7.5, 13.5);
  path.cubicTo(-1, 7, 3, 0, 7.5, 4.5);
  path.cubicTo(12, 0, 16, 7, 7.5, 13.5);
  p.setPen(colour.darker(170));
  p.setBrush(colour);
  p.drawPath(path);
}

void Circle(QPainter& p, QColor colour) {
  p.setPen(colour.darker(170));
  p.setBrush(colour);
  p.drawEllipse(QRectF(2, 2, 11, 11));
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_labels_bitmap <output file>\n");
    return 2;
  }
  // Each shape loop below walks these six colours in the same order, so colour j of shape k lands
  // in tile 2 + 6k + j: folders 2 to 7, tags 8 to 13, stars 14 to 19, hearts 20 to 25, circles 26
  // to 31.
  const QColor colours[] = {QColor(220, 50, 50), QColor(240, 150, 30), QColor(230, 210, 40), QColor(60, 170, 60),
                            QColor(50, 120, 220), QColor(140, 70, 200)};
  std::vector<std::function<void(QPainter&)>> tiles;
  tiles.push_back([](QPainter& p) { Folder(p, QColor(240, 200, 90)); });
  tiles.push_back([](QPainter& p) { Film(p); });
  for (const QColor& c : colours) tiles.push_back([c](QPainter& p) { Folder(p, c); });
  for (const QColor& c : colours) tiles.push_back([c](QPainter& p) { Tag(p, c); });
  for (const QColor& c : colours) tiles.push_back([c](QPainter& p) { Star(p, c); });
  for (const QColor& c : colours) tiles.push_back([c](QPainter& p) { Heart(p, c); });
  for (const QColor& c : colours) tiles.push_back([c](QPainter& p) { Circle(p, c); });

  // RGB32 has no alpha, so every pixel left uncovered keeps the magenta fill.
  QImage strip(kTile * static_cast<int>(tiles.size()), kTile, QImage::Format_RGB32);
  strip.fill(QColor(255, 0, 255));
  for (std::size_t i = 0; i < tiles.size(); ++i) {
    // Drawn without smoothing: a blended edge would tint the transparent colour.
    QPainter p(&strip);
    // A fresh painter per tile starts with no transform, so the shift by i*16 puts the tile's 0 to
    // 15 coordinates in its own column; each painter ends with its iteration, before the strip is
    // saved.
    p.translate(static_cast<double>(i) * kTile, 0);
    tiles[i](p);
  }
  // A failed write exits with status 1, a wrong argument count with 2.
  if (!strip.save(QString::fromLocal8Bit(argv[1]), "BMP")) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
