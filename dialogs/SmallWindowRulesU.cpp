/*
 * Provides value-only helpers for the small windows: progress lines built from a job report or a
 * progress message, the tray notice's colour, its placement, and its visible rectangle while
 * sliding, and the range dialog's start change. None of them keeps state; each returns a value
 * computed from its arguments.
 */
#include "SmallWindowRulesU.h"

#include <algorithm>

#include "CodePageU.h"
#include "JobU.h"
#include "SDataBaseU.h"

std::string LoadingProgressText(int message, int wParam, int lParam) {
  // Load and save count the record in hand from 0; the upgrade counts records already done.
  const auto line = [&](std::string_view label, long long done) {
    return std::string(label) + std::to_string(done) + "/" + std::to_string(lParam);
  };
  switch (message) {
    case WM_DBLOADPROGRESS:
      // wParam 4 with lParam 10 gives "5/10" after the label.
      return line("Загрузка базы: "_w, static_cast<long long>(wParam) + 1);
    case WM_DBSAVEPROGRESS:
      return line("Сохранение базы: "_w, static_cast<long long>(wParam) + 1);
    case WM_DBUPDATEPROGRESS:
      return line("Обновление записей: "_w, wParam);
    default:
      return {};
  }
}

std::string LoadingProgressText(const TJobProgress& progress) {
  // A job's own text takes precedence over its message numbers.
  if (!progress.text.empty()) return progress.text;
  return LoadingProgressText(progress.message, progress.wParam, progress.lParam);
}

std::uint32_t TrayPopupBorderColor(int kind) {
  switch (kind) {
    case 0:
      return 0xDDDDDD;
    case 1:
      return 0x9FA5FF;
    case 2:
      return 0xF0BFB0;
    default:
      return 0x000000;
  }
}

TTrayPlacement TrayPopupPlacement(const QRect& available, const QSize& size, int position, const QPoint& current) {
  TTrayPlacement p;
  const int bottomEdge = available.y() + available.height();  // the top of the task bar
  const int rightEdge = available.x() + available.width();
  if (position == 0) {
    // Left is 15 pixels in from the right edge, and the target top is 20 pixels above the bottom
    // edge; each is clamped to the area. An area of 0,0,1920x1040 with a notice of 392x43 gives
    // left 1513, target top 977 and start top 1040.
    const int left = std::max(available.x(), rightEdge - size.width() - 15);
    p.targetTop = std::max(available.y(), bottomEdge - size.height() - 20);
    p.start = QPoint(left, bottomEdge);
    p.slide = true;
  } else if (position == 1) {
    // Centred in the area. There is no slide, so the start top is also the end top.
    p.start = QPoint(available.x() + (available.width() - size.width()) / 2,
                     available.y() + (available.height() - size.height()) / 2);
    p.targetTop = p.start.y();
  } else {
    p.start = current;
    p.targetTop = current.y();
  }
  return p;
}

QRect TrayPopupArea(const QRect& available, const QSize& size, const QRect& keepClear) {
  // An invalid keep-clear rectangle means there is nothing to avoid.
  if (!keepClear.isValid()) return available;
  const TTrayPlacement place = TrayPopupPlacement(available, size, 0, {});
  const int bottomEdge = available.y() + available.height();
  // The strip the notice covers during its whole slide, from the target top down to the bottom
  // edge.
  const QRect path(place.start.x(), place.targetTop, size.width(), bottomEdge - place.targetTop);
  if (!path.intersects(keepClear)) return available;
  const int bottom = keepClear.top();
  // Without room above it the notice keeps its usual place.
  if (bottom - available.y() < size.height() + 20) return available;
  return QRect(available.x(), available.y(), available.width(), bottom - available.y());
}

QRect TrayPopupSlideRect(const QRect& available, const QSize& size, int left, int top) {
  const int bottomEdge = available.y() + available.height();
  // Top stays at least one row above the bottom edge, and the height stays between one row and the
  // full notice. Top 1020 with a bottom edge of 1040 and a notice height of 43 gives 20 rows.
  top = std::min(top, bottomEdge - 1);
  const int height = std::clamp(bottomEdge - top, 1, size.height());
  return QRect(left, top, size.width(), height);
}

TRange RangeAfterStartChange(TRange range, int start) {
  // The start is clamped first, then the finish is raised to it if lower. Range {100,150} with
  // start 300 gives {300,300}.
  range.start = std::clamp(start, kRangeMin, kRangeMax);
  range.finish = std::clamp(std::max(range.finish, range.start), kRangeMin, kRangeMax);
  return range;
}
