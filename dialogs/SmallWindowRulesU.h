#pragma once
// The rules of the progress window (TfmLoading), the tray notice (TfmTrayPopup) and the range dialog
// (TfmRangeSelect), free of widgets so that tests drive them without a screen. Texts are Windows-1251.

#include <QPoint>
#include <QRect>
#include <QSize>
#include <cstdint>
#include <string>
#include <string_view>

struct TJobProgress;

// ---- TfmLoading ------------------------------------------------------------------------------------

inline constexpr std::string_view kProgramVersionText = "v.2.5.722";
// The progress line for a WM_DBLOADPROGRESS, WM_DBSAVEPROGRESS or WM_DBUPDATEPROGRESS report; '' for any
// other message.
std::string LoadingProgressText(int message, int wParam, int lParam);
// The line for a job's report: its text when it has one, else the message's line ('' for neither).
std::string LoadingProgressText(const TJobProgress& progress);

// ---- TfmTrayPopup ----------------------------------------------------------------------------------

inline constexpr int kTrayPopupWidth = 392, kTrayPopupHeight = 43;
inline constexpr int kTrayPopupCaptionHeight = 18;
inline constexpr int kTrayPopupSlideStep = 2;        // pixels per step
inline constexpr int kTrayPopupSlideIntervalMs = 10;  // between steps
inline constexpr int kTrayPopupPauseMs = 200;         // after the slide, before the hide timer starts
inline constexpr int kTrayPopupShowMs = 2500;

// Border and caption colour of a notice kind ($00BBGGRR): 0 grey, 1 light red (failures), 2 light
// blue, anything else black.
std::uint32_t TrayPopupBorderColor(int kind);

// Where a notice starts and ends. Position 0 slides up from the bottom edge of the available area (the
// top of the task bar) to 20 pixels above it, 15 pixels from the right edge; 1 is the centre of the
// available area; anything else keeps the current place.
struct TTrayPlacement {
  QPoint start;       // top left at the start
  int targetTop = 0;  // the top the slide ends at
  bool slide = false;
};
TTrayPlacement TrayPopupPlacement(const QRect& available, const QSize& size, int position, const QPoint& current);

// The area a notice at the lower right may take: Available, ending above KeepClear (a part of a window the
// user is watching, such as a status bar along the screen's bottom) when the notice would slide over it
// and there is room above; Available itself otherwise.
QRect TrayPopupArea(const QRect& available, const QSize& size, const QRect& keepClear);

// The window rectangle while the notice's top is at Top: the part of the notice above the bottom edge of
// the available area (never less than one row), so the window stays inside that area and its lower part
// appears as it slides up.
QRect TrayPopupSlideRect(const QRect& available, const QSize& size, int left, int top);

// ---- TfmRangeSelect --------------------------------------------------------------------------------

inline constexpr int kRangeMin = 0, kRangeMax = 2000;
struct TRange {
  int start = 0, finish = 0;
  bool operator==(const TRange&) const = default;
};
// The range after the start moved: the start within the limits, the finish pulled up to it when below.
TRange RangeAfterStartChange(TRange range, int start);
// The smallest finish the end control allows.
inline int RangeFinishMinimum(const TRange& range) { return range.start; }
