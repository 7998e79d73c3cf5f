#include "app/masaustu_modulu/tus_simgesi.h"

#include <utility>

// Last: Xlib's macros.
#include <X11/X.h>
#include <X11/keysym.h>

namespace ostrevo::masaustu {

namespace {

KeySym adli_tus_simgesi(const std::string& ad) {
  static const std::pair<const char*, KeySym> TABLO[] = {
      {"space", XK_space},     {"enter", XK_Return}, {"tab", XK_Tab},   {"esc", XK_Escape},
      {"backspace", XK_BackSpace}, {"delete", XK_Delete}, {"insert", XK_Insert}, {"home", XK_Home},
      {"end", XK_End},         {"page_up", XK_Prior}, {"page_down", XK_Next}, {"up", XK_Up},
      {"down", XK_Down},       {"left", XK_Left},     {"right", XK_Right}};
  for (auto [a, ks] : TABLO) {
    if (ad == a) return ks;
  }
  if (ad.size() >= 2 && ad[0] == 'f') return XK_F1 + std::stoi(ad.substr(1)) - 1;
  return NoSymbol;
}

KeySym karakter_simgesi(char32_t c) {
  // Latin-1 keysyms are the code points; the Turkish letters outside it have legacy keysyms that
  // keyboard maps use instead of the Unicode ones.
  if ((c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFF)) return c;
  switch (c) {
    case U'ı': return XK_idotless;
    case U'ş': return XK_scedilla;
    case U'ğ': return XK_gbreve;
    default: return 0x01000000 | c;
  }
}

}  // namespace

unsigned long tus_simgesi(const Kisayol& kisayol) {
  return kisayol.adli_tus.empty() ? karakter_simgesi(kisayol.karakter) : adli_tus_simgesi(kisayol.adli_tus);
}

}  // namespace ostrevo::masaustu
