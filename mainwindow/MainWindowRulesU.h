#pragma once
// The rules of the main window (TfmMain), free of widgets so that tests drive them without a screen: the
// caption, which actions a catalogue state enables, the information line, window placement and panel
// sizing, the Esc key, the automatic update check and the status-bar texts. Texts are Windows-1251; the
// caption is the window title, which shows the path with every letter it holds.

#include <QString>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

struct TMainSettValues;
class TUpdateSett;

inline constexpr std::string_view kMainCaption = "Kadrolix 2.5.722";
// The build part of the version; a test build carries "beta" or "alpha" in it.
inline constexpr std::string_view kBuildText = "722";

// "Kadrolix 2.5.722", followed by "   [" + file + "]" when a catalogue file is named: the window's title.
QString MainCaption(const std::filesystem::path& catalogueFile);

// ---- Enabling -----------------------------------------------------------------------------------------

// What the enabling of the main window's actions depends on. Open: a catalogue with a file name is in
// memory.
struct TCatalogueState {
  bool open = false;
  bool readOnly = false;
};

enum class TActionRule {
  Free,              // not governed by the catalogue state
  OpenAndEditable,   // a catalogue is open and editing is not locked
  Open,              // a catalogue is open
  Editable,          // editing is not locked
};
// The rule that governs the named action (or the control btnConfigSearch, miLoadRecentDB).
TActionRule ActionRule(std::string_view name);
bool IsEnabledBy(TActionRule rule, const TCatalogueState& state);

// ---- Information line ---------------------------------------------------------------------------------

// The notice of the information panel, or none when the panel is hidden. catalogueFolder is the open
// catalogue's folder with its trailing separator (empty without a catalogue); the demo notice is shown
// when it is programFolder + "DemoDatabase/" exactly; a test build's notice wins over it.
std::optional<std::string> InformationText(const std::filesystem::path& catalogueFolder,
                                           const std::filesystem::path& programFolder,
                                           std::string_view buildText = kBuildText);

// ---- Placement and panels -----------------------------------------------------------------------------

struct TScreenSize {
  int width = 0, height = 0;
};

struct TWindowPlacement {
  bool maximized = false;
  bool centred = false;  // centred on the desktop; left and top unused
  int width = 0, height = 0;
  int left = 0, top = 0;
};
// Where the window opens. With IsSaveWindowPosition a Left (Top) that is negative or beyond the screen
// width (height) becomes 0, in the settings too.
TWindowPlacement PlaceMainWindow(TMainSettValues& main, TScreenSize screen);
// A coordinate kept at exit: 0 when negative or beyond the screen's extent.
int KeptCoordinate(int value, int extent);
// What the window stores at exit: maximized, or its size and (with IsSaveWindowPosition) its position.
void StoreWindowPlacement(TMainSettValues& main, bool maximized, int left, int top, int width, int height,
                          TScreenSize screen);

// The folded width of a side panel: its separator strip + 1.
inline int FoldedPanelWidth(int separatorWidth) { return separatorWidth + 1; }
// A side panel counts as shown when wider than its separator strip + 10.
inline bool IsPanelShown(int panelWidth, int separatorWidth) { return panelWidth > separatorWidth + 10; }
// The panel's width for a form width: its share when shown, folded otherwise.
int PanelWidth(int formWidth, double ratio, bool shown, int separatorWidth);
// Opening a panel: its share of the form, at least 100 pixels; a smaller share becomes the share of
// 100 pixels (ratio is updated then).
int OpenedPanelWidth(int formWidth, double& ratio);
// Width over form width, 0 for a form without width.
double WidthRatio(int width, int formWidth);
// The share a panel of PanelWidth keeps when it folds. A panel that stands at its MinimumWidth only because
// what it shows needs that room (its bars whole) keeps the share it was given: the minimum is the layout's,
// not the user's, and would else grow the stored share at every fold.
double FoldedPanelRatio(int panelWidth, int minimumWidth, int formWidth, double ratio);

// ---- Esc ----------------------------------------------------------------------------------------------

enum class TEscAction { None, HideHint, CloseSearch, CloseWindow, Minimize };
TEscAction EscAction(bool hintVisible, bool closeSearchOnEsc, bool searchShown, int eventIndexOnEsc);

// ---- Update check -------------------------------------------------------------------------------------

// The automatic check is due: switched on, not yet run today and today is a check day.
bool IsAutoUpdateCheckDue(const TUpdateSett& update, std::string_view todayText);

// ---- Status bar ---------------------------------------------------------------------------------------

// "rows / live " or "live " when the view shows every live record.
std::string RecordCountText(int viewRows, int liveRecords);
// "view / all " when the view is narrowed (a filter condition or an active category), else "all ".
// An empty size reads "0 МБ".
std::string SizeStatusText(bool narrowed, std::int64_t viewMegabytes, std::int64_t allMegabytes);
std::string TimeStatusText(std::int64_t viewMinutes);
