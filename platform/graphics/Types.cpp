/*
 * Turns colour values into plain RGB and matches them with their names. ColorToRGB sends system
 * roles through GetSysColor to the one installed resolver, which starts as a built-in table and
 * can be swapped at run time. The name lookups scan a shared list in both directions and compare
 * values as they stand, without resolving roles.
 */
#include "Types.h"

namespace {

// The classic desktop scheme, for programs that run without a GUI layer.
TColor ClassicSysColor(int index) {
  // Values hold blue in the high colour byte: 0xFF9933 is red 0x33, green 0x99, blue 0xFF.
  switch (index) {
    case COLOR_SCROLLBAR: return 0xC8C8C8;
    case COLOR_BACKGROUND: return 0x808000;
    case COLOR_ACTIVECAPTION: return 0xD1B499;
    case COLOR_INACTIVECAPTION: return 0xDBCDBF;
    case COLOR_MENU: return 0xF0F0F0;
    case COLOR_WINDOW: return 0xFFFFFF;
    case COLOR_WINDOWFRAME: return 0x646464;
    case COLOR_MENUTEXT: return 0x000000;
    case COLOR_WINDOWTEXT: return 0x000000;
    case COLOR_CAPTIONTEXT: return 0x000000;
    case COLOR_ACTIVEBORDER: return 0xB4B4B4;
    case COLOR_INACTIVEBORDER: return 0xFCF7F4;
    case COLOR_APPWORKSPACE: return 0xABABAB;
    case COLOR_HIGHLIGHT: return 0xFF9933;
    case COLOR_HIGHLIGHTTEXT: return 0xFFFFFF;
    case COLOR_BTNFACE: return 0xF0F0F0;
    case COLOR_BTNSHADOW: return 0xA0A0A0;
    case COLOR_GRAYTEXT: return 0x6D6D6D;
    case COLOR_BTNTEXT: return 0x000000;
    case COLOR_INACTIVECAPTIONTEXT: return 0x000000;
    case COLOR_BTNHIGHLIGHT: return 0xFFFFFF;
    case COLOR_3DDKSHADOW: return 0x696969;
    case COLOR_3DLIGHT: return 0xE3E3E3;
    case COLOR_INFOTEXT: return 0x000000;
    case COLOR_INFOBK: return 0xE1FFFF;
    case COLOR_HOTLIGHT: return 0xCC6600;
    case COLOR_GRADIENTACTIVECAPTION: return 0xEAD1B9;
    case COLOR_GRADIENTINACTIVECAPTION: return 0xF2E4D7;
    case COLOR_MENUHILIGHT: return 0xFF9933;
    case COLOR_MENUBAR: return 0xF0F0F0;
    // Indexes without a case, such as 25, come out black instead of failing.
    default: return 0x000000;
  }
}

// Never null, because SetSysColorResolver swaps null for the built-in table; GetSysColor therefore
// calls it unchecked.
TSysColorResolver gSysColorResolver = ClassicSysColor;

}  // namespace

void SetSysColorResolver(TSysColorResolver resolver) {
  gSysColorResolver = resolver ? resolver : ClassicSysColor;
}

// The mask clears the high byte, so a resolver's answer cannot be taken for another system role.
TColor GetSysColor(int index) { return gSysColorResolver(index) & 0xFFFFFFu; }

TColor ColorToRGB(TColor color) {
  // The high byte must be exactly 0x80. clBtnFace, 0x8000000F, gives index 15 and, with the
  // built-in table, 0xF0F0F0. Bits 8 to 23 are ignored.
  if ((color & 0xFF000000u) == kSystemColorFlag) return GetSysColor(static_cast<int>(color & 0xFFu));
  // clNone and clDefault are not roles, so they lose their high byte here: 0x1FFFFFFF becomes
  // white and 0x20000000 black. Callers that treat them specially must test before converting.
  return color & 0xFFFFFFu;
}

// Built on the first call and kept until the program ends, so the returned reference can be held.
const std::vector<TColorName>& ColorNames() {
  static const std::vector<TColorName> names = {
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
      {clScrollBar, "clScrollBar"},
      {cl3DDkShadow, "cl3DDkShadow"},
      {cl3DLight, "cl3DLight"},
      {clWindow, "clWindow"},
      {clWindowFrame, "clWindowFrame"},
      {clWindowText, "clWindowText"},
      {clNone, "clNone"},
      {clDefault, "clDefault"},
  };
  return names;
}

// The match is exact, including case. On failure `color` keeps its earlier value.
bool IdentToColor(const std::string& ident, TColor& color) {
  for (const TColorName& n : ColorNames())
    if (ident == n.Name) {
      color = n.Value;
      return true;
    }
  return false;
}

// A role and an RGB value that looks the same have different names: 0x80000005 gives clWindow,
// 0xFFFFFF gives clWhite. Unnamed colours return false and leave `ident` alone.
bool ColorToIdent(TColor color, std::string& ident) {
  for (const TColorName& n : ColorNames())
    if (color == n.Value) {
      ident = n.Name;
      return true;
    }
  return false;
}
