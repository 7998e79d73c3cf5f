// The desktop parts on Linux: a local recognizer program for the wake word, the desktop portal or
// an X11 grab for the hotkey, a report of what this system needs, and an XDG autostart entry.
#include "app/masaustu/masaustu.h"

#include "app/masaustu/kisayol.h"
#include "app/masaustu/linux/tanima.h"
#include "app/ortak/gunluk.h"
#include "app/platform/komut.h"
#include "app/platform/linux/masaustu_modulu.h"
#include "app/platform/linux/wayland.h"

namespace ostrevo::masaustu {

DinleyiciYap uyandirma_yapici(const Ayarlar& ayarlar) {
  std::shared_ptr<Tanici> tanici = komut_tanici(tanima_komutu(ayarlar), sistem_ortami());
  return [sozcuk = ayarlar.uyandirma_sozcugu, tanici](std::function<void()> geri_cagri) -> std::unique_ptr<Dinleyici> {
    return std::make_unique<UyandirmaDinleyici>(sozcuk, std::move(geri_cagri), tanici);
  };
}

int konusma_yetki_durumu(const Ayarlar& ayarlar) {
  return komut_tanici(tanima_komutu(ayarlar), sistem_ortami())->yetki_durumu();
}

// There is nobody to ask: the program is there or it is not.
bool konusma_yetki_iste(const Ayarlar& ayarlar, std::chrono::duration<double>) {
  return konusma_yetki_durumu(ayarlar) == YETKI_VERILDI;
}

// A Wayland session binds the shortcut through the desktop portal where the desktop offers it; else,
// as in an X11 session, an X11 grab on the X display. Under XWayland that grab works only while an
// X11 window has the focus, the best an X client can do there. No X display (a console) or no
// desktop module: no hook.
std::unique_ptr<Dinleyici> kisayol_dinleyici(const std::string& kisayol, std::function<void()> geri_cagri) {
  KisayolDinleyici::Sistem sistem;
  sistem.kanca_yap = []() -> std::shared_ptr<Kanca> {
    const OrtamOku ortam = sistem_ortami();
    const platform::MasaustuModulu* modul = platform::masaustu_modulu();
    if (!modul) return nullptr;
    if (platform::wayland_oturumu(ortam)) {
      if (auto kanca = modul->portal_kancasi()) return kanca;
      log("kisayol").warn("{}", platform::kisayol_portali_yok(ortam));
    }
    if (!platform::ortamda_var(ortam, "DISPLAY")) return nullptr;
    return modul->kanca(*ortam("DISPLAY"));
  };
  return std::make_unique<KisayolDinleyici>(kisayol, std::move(geri_cagri), std::move(sistem));
}

}  // namespace ostrevo::masaustu
