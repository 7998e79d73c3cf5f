/*
 * Tells, for a Wayland session, whether windows, capture and the hotkey are available, each with a
 * text for the user. Windows are refused outright, while the other two depend on what the desktop
 * portal offers when asked through the loaded module.
 */
#include "app/platform/linux/wayland.h"

#include "app/platform/komut.h"
#include "app/platform/linux/masaustu_modulu.h"

namespace ostrevo::platform {

std::string kisayol_portali_yok(const OrtamOku& ortam) {
  return std::string("Masaüstü genel kısayol sunmuyor (org.freedesktop.portal.GlobalShortcuts yok); ") +
         (ortamda_var(ortam, "DISPLAY") ? "kısayol yalnızca bir X11 (XWayland) penceresi odaktayken çalışır."
                                        : "kısayol çalışmaz.");
}

std::optional<WaylandOlanaklari> wayland_olanaklari(const OrtamOku& ortam) {
  if (!wayland_oturumu(ortam)) return std::nullopt;
  WaylandOlanaklari o;
  o.pencereler = {false, WAYLAND_PENCERE_NEDENI};
  const MasaustuModulu* modul = masaustu_modulu();
  // The portal can only be asked through the module, so both answers become no with this reason;
  // nothing is loaded here.
  if (!modul) {
    const std::string neden = "Masaüstü modülü yüklü değil; masaüstü portalı sorulamadı.";
    o.ekran = {false, neden};
    o.kisayol = {false, neden};
    return o;
  }
  if (modul->portal_sunar("org.freedesktop.portal.Screenshot")) {
    o.ekran = {true, "Ekran görüntüsü masaüstü portalından alınır."};
  } else {
    o.ekran = {false,
               "Masaüstü ekran görüntüsü sunmuyor (org.freedesktop.portal.Screenshot yok); xdg-desktop-portal ile "
               "masaüstünün portal arka ucunu kur."};
  }
  // Asked separately from capture, since a desktop's portal can offer one interface without the
  // other.
  if (modul->portal_sunar("org.freedesktop.portal.GlobalShortcuts")) {
    o.kisayol = {true, "Kısayol masaüstü portalından bağlanır; masaüstü ilk seferde onay isteyebilir."};
  } else {
    o.kisayol = {false, kisayol_portali_yok(ortam)};
  }
  return o;
}

}  // namespace ostrevo::platform
