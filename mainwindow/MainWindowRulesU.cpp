/*
 * Holds the widget-free rules of the main window: which actions a catalogue state enables, the
 * caption and information notice, where the window opens and what it stores at exit, side panel
 * widths and shares, the Esc key, whether an update check is due, and the status-bar texts. An
 * action name maps to a rule through three fixed lists, checked in order. IsEnabledBy then turns
 * that rule and the catalogue state into an enabled flag. Placement reads the stored settings and
 * also clamps them, so the settings can change as a side effect.
 */
#include "MainWindowRulesU.h"

#include <algorithm>
#include <cmath>

#include "CodePageQtU.h"
#include "CodePageU.h"
#include "SettingsU.h"
#include "TextFormsU.h"

namespace {

// Actions that need an open catalogue that is not read-only. ActionRule checks this list first, so
// a name here wins over any later list.
constexpr std::string_view kOpenAndEditable[] = {
    "actSaveDB",        "actRecEdit",          "actRecAdd",         "actRecDelete",
    "actAuto",                            "actWebSearch",        "actExport",         "actCatAdd",
    "actCatEdit",                         "actCatDelete",        "actFilterAdd",      "actFilterEdit",
    "actFilterDelete",                    "actSGDelFromAllCats", "actSetPasswordDB",  "actFilmCardSaveToFile",
    "actRecOpenDir",                      "actRecDublicate",     "actRecSetDebtor",   "actDelRecsFromCurrentCat",
    "actShowBackupWindow",                "actRecGroupEditField", "actRecsGroupToDisk",
    "actRecRemoveAllImages",
};
constexpr std::string_view kOpen[] = {
    "actTableSort", "actShowSearch",  "actCatCollapseAll",  "actCatExpandAll",
    "actFilmCardCopyToClipboard",     "actResetAllFilters", "actRecSearchGoogle", "actRecRandom",
    "actRecFindInCatTree",            "btnConfigSearch",    "actRecSaveCoverToFile", "actRecSaveDescrToFile",
    "actGetTotalTime",
};
// The read-only lock also takes these away, whether a catalogue is open or not.
constexpr std::string_view kEditable[] = {
    "actOptions", "actDBImport", "actLoadDB", "actCatClearFromRecords", "miLoadRecentDB",
};

template <class List>
bool Holds(const List& list, std::string_view name) {
  return std::find(std::begin(list), std::end(list), name) != std::end(list);
}

// Rounds half away from zero, so 150.5 becomes 151.
int Rounded(double value) { return static_cast<int>(std::lround(value)); }

}  // namespace

QString MainCaption(const std::filesystem::path& catalogueFile) {
  QString caption = codepage::ToQString(kMainCaption);
  // The path as it is, whatever letters it holds: the code page would show some as "?".
  if (!catalogueFile.empty()) caption += "   [" + codepage::PathToQString(catalogueFile) + "]";
  return caption;
}

TActionRule ActionRule(std::string_view name) {
  if (Holds(kOpenAndEditable, name)) return TActionRule::OpenAndEditable;
  if (Holds(kOpen, name)) return TActionRule::Open;
  if (Holds(kEditable, name)) return TActionRule::Editable;
  return TActionRule::Free;
}

bool IsEnabledBy(TActionRule rule, const TCatalogueState& state) {
  switch (rule) {
    case TActionRule::OpenAndEditable: return state.open && !state.readOnly;
    case TActionRule::Open: return state.open;
    case TActionRule::Editable: return !state.readOnly;
    case TActionRule::Free: break;
  }
  return true;
}

std::optional<std::string> InformationText(const std::filesystem::path& catalogueFolder,
                                           const std::filesystem::path& programFolder, std::string_view buildText) {
  // The text is lower-cased first, so "Beta" or "ALPHA" are found too.
  const std::string build = codepage::LowerCase(buildText);
  if (build.find("beta") != std::string::npos || build.find("alpha") != std::string::npos)
    return std::string(
        "Эта версия программы предназначена для тестирования. Рекомендуем Вам использовать стабильную версию."_w);
  // Native strings are compared exactly. The folder must equal programFolder/DemoDatabase/ with
  // its trailing separator; a folder without the separator, or in another letter case, shows no
  // notice.
  if (!catalogueFolder.empty() &&
      catalogueFolder.native() == (programFolder / "DemoDatabase" / "").native())
    return std::string(
        "Сейчас подгружена демонстрационная база. Она поможет вам ознакомиться с возможностями программы. "
        "Для ведения своей коллекции рекомендуется создать новую базу."_w);
  return std::nullopt;
}

TWindowPlacement PlaceMainWindow(TMainSettValues& main, TScreenSize screen) {
  TWindowPlacement placement;
  // A maximized window returns only the flag, and the stored size and position are left untouched.
  if (main.IsMaximized) {
    placement.maximized = true;
    return placement;
  }
  placement.width = main.Width;
  placement.height = main.Height;
  if (!main.IsSaveWindowPosition) {
    placement.centred = true;
    return placement;
  }
  // Clamping writes back into the settings. On a 1920-wide screen, a stored Left of 2000 or of -5
  // becomes 0 and is kept as 0.
  main.Left = KeptCoordinate(main.Left, screen.width);
  main.Top = KeptCoordinate(main.Top, screen.height);
  placement.left = main.Left;
  placement.top = main.Top;
  return placement;
}

// The extent itself is kept: 1920 on a 1920-wide screen stays 1920.
int KeptCoordinate(int value, int extent) { return value < 0 || value > extent ? 0 : value; }

void StoreWindowPlacement(TMainSettValues& main, bool maximized, int left, int top, int width, int height,
                          TScreenSize screen) {
  main.IsMaximized = maximized;
  // A maximized exit stores only the flag, so the last normal size and position remain for the
  // next normal start.
  if (maximized) return;
  main.Width = width;
  main.Height = height;
  if (!main.IsSaveWindowPosition) return;
  main.Left = KeptCoordinate(left, screen.width);
  main.Top = KeptCoordinate(top, screen.height);
}

int PanelWidth(int formWidth, double ratio, bool shown, int separatorWidth) {
  return shown ? Rounded(formWidth * ratio) : FoldedPanelWidth(separatorWidth);
}

int OpenedPanelWidth(int formWidth, double& ratio) {
  int width = Rounded(formWidth * ratio);
  // With a form of 800 and a ratio of 0.1, the width 80 is raised to 100 and the ratio becomes
  // 0.125.
  if (width < 100) {
    width = 100;
    ratio = WidthRatio(width, formWidth);
  }
  return width;
}

double WidthRatio(int width, int formWidth) {
  // A form of zero or negative width yields 0 instead of dividing by it.
  return formWidth > 0 ? static_cast<double>(width) / formWidth : 0.0;
}

double FoldedPanelRatio(int panelWidth, int minimumWidth, int formWidth, double ratio) {
  // Example: minimum 150, form 1000, ratio 0.12. A panel of 150 keeps 0.12, because 1000 × 0.12
  // rounds to 120, which is not above the minimum. A panel of 200 stores 0.2.
  if (panelWidth <= minimumWidth && Rounded(formWidth * ratio) <= minimumWidth) return ratio;
  return WidthRatio(panelWidth, formWidth);
}

TEscAction EscAction(bool hintVisible, bool closeSearchOnEsc, bool searchShown, int eventIndexOnEsc) {
  // Checked in order: a visible hint wins over an open search, which wins over the configured
  // action. Any index other than 1 or 2 does nothing.
  if (hintVisible) return TEscAction::HideHint;
  if (closeSearchOnEsc && searchShown) return TEscAction::CloseSearch;
  switch (eventIndexOnEsc) {
    case 1: return TEscAction::CloseWindow;
    case 2: return TEscAction::Minimize;
    default: return TEscAction::None;
  }
}

bool IsAutoUpdateCheckDue(const TUpdateSett& update, std::string_view todayText) {
  // The stored date text must differ from today's text exactly; any difference counts as not yet
  // run today.
  return update.IsAutoCheckUpdates && update.LastUpdateDate != todayText && update.IsUpdateCheckDay();
}

std::string RecordCountText(int viewRows, int liveRecords) {
  std::string text;
  // With 12 of 40 records shown the text is "12 / 40 "; with all 40 shown it is "40 ".
  if (viewRows != liveRecords) text = std::to_string(viewRows) + " / ";
  return text + std::to_string(liveRecords) + " ";
}

std::string SizeStatusText(bool narrowed, std::int64_t viewMegabytes, std::int64_t allMegabytes) {
  std::string text;
  if (narrowed) {
    const std::string view = SizeToText(viewMegabytes);
    // An empty text from SizeToText is replaced by a zero-megabyte text.
    text = (view.empty() ? std::string("0 МБ"_w) : view) + " / ";
  }
  const std::string all = SizeToText(allMegabytes);
  return text + (all.empty() ? std::string("0 МБ "_w) : all) + " ";
}

std::string TimeStatusText(std::int64_t viewMinutes) { return MinutesToDurationText(viewMinutes) + " "; }
