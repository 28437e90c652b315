// What the options window's drawn lists put on screen: the field marks, the skin notes, the plug-in trust
// text and the chosen page's larger caption.
#include <gtest/gtest.h>

#include <QListWidget>
#include <QPainter>
#include <QStandardItemModel>
#include <functional>

#include "CommonU.h"
#include "OptionsListsU.h"

namespace {

// One item drawn by delegate into an image of size, chosen or not.
QImage Draw(QStyledItemDelegate& delegate, QStandardItem* item, QSize size, bool chosen) {
  QStandardItemModel model;
  model.appendRow(item);
  QListWidget host;  // the widget whose style and palette the items are drawn with
  QStyleOptionViewItem option;
  option.initFrom(&host);
  option.widget = &host;
  option.rect = QRect(QPoint(0, 0), size);
  option.state = QStyle::State_Enabled | (chosen ? QStyle::State_Selected : QStyle::State_None);
  QImage image(size, QImage::Format_RGB32);
  image.fill(Qt::magenta);
  QPainter painter(&image);
  delegate.paint(&painter, option, model.index(0, 0));
  return image;
}

// Pixels in columns [from, to) that match.
int Count(const QImage& image, int from, int to, const std::function<bool(QColor)>& match) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = std::max(0, from); x < std::min(to, image.width()); ++x) n += match(image.pixelColor(x, y)) ? 1 : 0;
  return n;
}

// The first and last column holding a matching pixel; -1, -1 when none does.
std::pair<int, int> Span(const QImage& image, const std::function<bool(QColor)>& match) {
  int from = -1, to = -1;
  for (int x = 0; x < image.width(); ++x)
    if (Count(image, x, x + 1, match) > 0) {
      if (from < 0) from = x;
      to = x;
    }
  return {from, to};
}

bool Green(QColor c) { return c.green() > 90 && c.red() < 60 && c.blue() < 60; }
bool Blue(QColor c) { return c.blue() > 150 && c.red() < 60 && c.green() < 60; }
bool Red(QColor c) { return c.red() > 150 && c.green() < 60 && c.blue() < 60; }
bool Dark(QColor c) { return c.red() < 70 && c.green() < 70 && c.blue() < 70; }
bool Grey(QColor c) { return std::abs(c.red() - 0x80) < 24 && c.red() == c.green() && c.green() == c.blue(); }

}  // namespace

TEST(OptionsLists, FieldItemsShowTheirMarksAndCaption) {
  const struct {
    bool renamable, separator, chosen;
  } cases[] = {{true, true, false}, {true, false, true}, {false, true, false}};
  for (const auto& c : cases) {
    TFieldListDelegate delegate(true, nullptr);
    auto* item = new QStandardItem(QStringLiteral("Genre"));
    item->setData(c.renamable, kRenamableRole);
    item->setData(c.separator, kSeparatorRole);
    const QImage image = Draw(delegate, item, QSize(200, 20), c.chosen);
    const auto [greenFrom, greenTo] = Span(image, Green);
    const auto [blueFrom, blueTo] = Span(image, Blue);
    const auto [captionFrom, captionTo] = Span(image, Dark);
    EXPECT_EQ(greenTo >= 0, c.renamable) << c.renamable << c.separator;
    EXPECT_EQ(blueTo >= 0, c.separator) << c.renamable << c.separator;
    // [R] from 4 pixels, then [S] from 20 at the least, then the caption from 40 at the least, never overlapping.
    if (c.renamable) {
      EXPECT_GE(greenFrom, 4);
      EXPECT_LT(greenTo, c.separator ? blueFrom : captionFrom);
    }
    if (c.separator) {
      EXPECT_GE(blueFrom, 20);
      EXPECT_LT(blueTo, captionFrom);
    }
    EXPECT_GE(captionFrom, 40);
    if (c.chosen) {
      EXPECT_EQ(image.pixelColor(199, 0), QColor(0xC0, 0xC0, 0xC0));
    }
  }
  // A list without marks starts its captions at the left.
  TFieldListDelegate plain(false, nullptr);
  auto* item = new QStandardItem(QStringLiteral("Genre"));
  item->setData(true, kRenamableRole);
  const QImage image = Draw(plain, item, QSize(160, 20), false);
  EXPECT_GT(Count(image, 0, 20, Dark), 0);
  EXPECT_EQ(Count(image, 0, 160, Green), 0);
}

TEST(OptionsLists, SkinNoteIsGreyAtTheRightEdge) {
  TSkinListDelegate delegate;
  auto* item = new QStandardItem(QStringLiteral("Blue"));
  item->setData(QStringLiteral(" (Classic)"), kNoteRole);
  const QImage image = Draw(delegate, item, QSize(300, 20), false);
  const QImage bare = Draw(delegate, new QStandardItem(QStringLiteral("Blue")), QSize(300, 20), false);
  EXPECT_GT(Count(image, 0, 60, Dark), 0);
  // The note changes only pixels near the right edge, in grey, and leaves the last 4 columns white.
  int left = image.width(), right = -1;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixelColor(x, y) != bare.pixelColor(x, y)) {
        left = std::min(left, x);
        right = std::max(right, x);
      }
  EXPECT_GT(left, 200);
  EXPECT_LT(right, 296);
  EXPECT_GT(Count(image, 200, 296, Grey), 0);
  EXPECT_EQ(image.pixelColor(150, 10), QColor(Qt::white));
}

TEST(OptionsLists, PluginItemsWarnOnlyWithoutACertificate) {
  for (const bool unreliable : {true, false}) {
    TPluginListDelegate delegate;
    auto* item = new QStandardItem(QStringLiteral("Kino v.1.5"));
    item->setCheckable(true);
    item->setData(QStringList{"Kino v.1.5", "(Author: Ann)", "Kino", "(kino.example)", "RU", "Films",
                              unreliable ? "Unreliable" : "Unchecked"},
                  kPluginLinesRole);
    item->setData(unreliable, kUnreliableRole);
    const QImage image = Draw(delegate, item, QSize(400, 64), true);
    EXPECT_EQ(Count(image, 300, 400, Red) > 0, unreliable);
    EXPECT_EQ(Count(image, 0, 300, Red), 0);
    // The chosen item: the mirrored gradient from white at the edges to grey in the middle.
    QImage gradient(400, 64, QImage::Format_RGB32);
    FillMirroredGradient(gradient, gradient.rect(), 0xFFFFFF, 0xC0C0C0);
    for (const int y : {0, 16, 32, 48}) EXPECT_EQ(image.pixelColor(399, y), gradient.pixelColor(399, y)) << y;
    EXPECT_EQ(image.pixelColor(399, 0), QColor(Qt::white));
    EXPECT_LT(image.pixelColor(399, 32).red(), 0xE0);
  }
}

TEST(OptionsLists, ChosenPageIsDrawnLarger) {
  TPageListDelegate delegate;
  const auto width = [&](bool chosen) {
    const QImage image = Draw(delegate, new QStandardItem(QStringLiteral("Interface")), QSize(199, 24), chosen);
    int right = 0;
    for (int x = 0; x < image.width(); ++x)
      if (Count(image, x, x + 1, Dark) > 0) right = x;
    return right;
  };
  EXPECT_GT(width(true), width(false));
  EXPECT_GT(width(false), 30);  // the caption starts right of the icon place
}
