#include "ColorTextU.h"

#include <QColor>
#include <QPalette>
#include <array>

#include "CodePageU.h"
#include "ErrorsU.h"
#include "IniFileU.h"

namespace {

struct TColorName {
  TColor colour;
  std::string_view name;
};

// The names of the standard colours, in the order the colour text knows them.
constexpr std::array<TColorName, 51> kColorNames{{
    {clBlack, "clBlack"},
    {clMaroon, "clMaroon"},
    {clGreen, "clGreen"},
    {clOlive, "clOlive"},
    {clNavy, "clNavy"},
    {clPurple, "clPurple"},
    {clTeal, "clTeal"},
    {clGray, "clGray"},
    {clSilver, "clSilver"},
    {clRed, "clRed"},
    {clLime, "clLime"},
    {clYellow, "clYellow"},
    {clBlue, "clBlue"},
    {clFuchsia, "clFuchsia"},
    {clAqua, "clAqua"},
    {clWhite, "clWhite"},
    {clMoneyGreen, "clMoneyGreen"},
    {clSkyBlue, "clSkyBlue"},
    {clCream, "clCream"},
    {clMedGray, "clMedGray"},
    {clActiveBorder, "clActiveBorder"},
    {clActiveCaption, "clActiveCaption"},
    {clAppWorkSpace, "clAppWorkSpace"},
    {clBackground, "clBackground"},
    {clBtnFace, "clBtnFace"},
    {clBtnHighlight, "clBtnHighlight"},
    {clBtnShadow, "clBtnShadow"},
    {clBtnText, "clBtnText"},
    {clCaptionText, "clCaptionText"},
    {clDefault, "clDefault"},
    {clGradientActiveCaption, "clGradientActiveCaption"},
    {clGradientInactiveCaption, "clGradientInactiveCaption"},
    {clGrayText, "clGrayText"},
    {clHighlight, "clHighlight"},
    {clHighlightText, "clHighlightText"},
    {clHotLight, "clHotLight"},
    {clInactiveBorder, "clInactiveBorder"},
    {clInactiveCaption, "clInactiveCaption"},
    {clInactiveCaptionText, "clInactiveCaptionText"},
    {clInfoBk, "clInfoBk"},
    {clInfoText, "clInfoText"},
    {clMenu, "clMenu"},
    {clMenuBar, "clMenuBar"},
    {clMenuHighlight, "clMenuHighlight"},
    {clMenuText, "clMenuText"},
    {clNone, "clNone"},
    {clScrollBar, "clScrollBar"},
    {cl3DDkShadow, "cl3DDkShadow"},
    {cl3DLight, "cl3DLight"},
    {clWindow, "clWindow"},
    {clWindowFrame, "clWindowFrame"},
}};

}  // namespace

std::string ColorToString(TColor colour) {
  for (const TColorName& entry : kColorNames)
    if (entry.colour == colour) return std::string(entry.name);
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text = "$00000000";
  for (int i = 0; i < 8; ++i) text[8 - i] = kDigits[(colour >> (4 * i)) & 0xF];
  return text;
}

bool TryStringToColor(std::string_view text, TColor& colour) {
  for (const TColorName& entry : kColorNames) {
    if (codepage::SameText(entry.name, text)) {
      colour = entry.colour;
      return true;
    }
  }
  int value = 0;
  if (!TIniFile::ParseInteger(text, value)) return false;
  colour = static_cast<TColor>(value);
  return true;
}

TColor StringToColor(std::string_view text) {
  TColor colour = 0;
  if (!TryStringToColor(text, colour))
    throw EConvertError("\"" + std::string(text) + std::string("\" не является значением цвета."_w));
  return colour;
}

QColor ColorToQColor(TColor colour) {
  if (colour == clNone || colour == clDefault) return QColor();
  if ((colour & 0xFF000000u) == clSystemColor) {
    const QPalette palette;
    switch (colour) {
      case clGrayText:
        // The grey of secondary text, not of disabled text: the palette's disabled grey is too light to
        // read on white (about 1.9:1), this one reads (about 5.2:1).
        return QColor(0x6D, 0x6D, 0x6D);
      case clWindow:
        return palette.color(QPalette::Base);
      case clWindowText:
        return palette.color(QPalette::Text);
      case clMenuText:
      case clInactiveCaptionText:
        return palette.color(QPalette::WindowText);
      case clHighlight:
      case clActiveCaption:
      case clGradientActiveCaption:
      case clMenuHighlight:
        return palette.color(QPalette::Highlight);
      case clHighlightText:
      case clCaptionText:
        return palette.color(QPalette::HighlightedText);
      case clBtnFace:
      case clScrollBar:
        return palette.color(QPalette::Button);
      case clBtnText:
        return palette.color(QPalette::ButtonText);
      case clBtnShadow:
        return palette.color(QPalette::Mid);
      case clBtnHighlight:
        return palette.color(QPalette::Light);
      case cl3DDkShadow:
      case clWindowFrame:
        return palette.color(QPalette::Shadow);
      case cl3DLight:
        return palette.color(QPalette::Midlight);
      case clAppWorkSpace:
        return palette.color(QPalette::Dark);
      case clInfoText:
        return palette.color(QPalette::ToolTipText);
      case clInfoBk:
        return palette.color(QPalette::ToolTipBase);
      case clHotLight:
        return palette.color(QPalette::Link);
      default:
        return palette.color(QPalette::Window);
    }
  }
  return QColor(static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
                static_cast<int>((colour >> 16) & 0xFF));
}

TColor QColorToColor(const QColor& colour) {
  if (!colour.isValid()) return clNone;
  return static_cast<TColor>(colour.red()) | (static_cast<TColor>(colour.green()) << 8) |
         (static_cast<TColor>(colour.blue()) << 16);
}
