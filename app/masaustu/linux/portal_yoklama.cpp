/*
 * Runs one introspection command against the session bus and reads what the portal offers from its
 * text output. The result starts as yoklanamadi, and tur moves on as each stage is passed: a
 * program is found, a bus is there, the command succeeds. The two feature flags can be set only
 * after the last stage.
 */
#include "app/masaustu/linux/portal_yoklama.h"

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "app/ortak/gunluk.h"
#include "app/ortak/metin.h"
#include "app/ortak/surec.h"
#include "app/platform/komut.h"

namespace ostrevo::masaustu {

namespace {

constexpr const char* PORTAL = "org.freedesktop.portal.Desktop";
constexpr const char* NESNE = "/org/freedesktop/portal/desktop";

// Without a known bus address, gdbus would try to start a bus of its own for an X display.
bool veri_yolu_var(const OrtamOku& ortam) {
  if (platform::ortamda_var(ortam, "DBUS_SESSION_BUS_ADDRESS")) return true;
  auto calisma = ortam("XDG_RUNTIME_DIR");
  std::error_code hata;
  // The error_code overload makes a missing or unreadable path count as no bus instead of
  // throwing.
  return calisma && !calisma->empty() && std::filesystem::is_socket(std::filesystem::path(*calisma) / "bus", hata);
}

}  // namespace

PortalDurumu portal_yokla(const OrtamOku& ortam, std::chrono::milliseconds sure) {
  PortalDurumu d;
  SurecIstek istek;
  if (auto gdbus = platform::komut_bul("gdbus", ortam)) {
    istek.argumanlar = {gdbus->string(), "introspect", "--session", "--dest", PORTAL, "--object-path", NESNE};
  } else if (auto busctl = platform::komut_bul("busctl", ortam)) {
    istek.argumanlar = {busctl->string(), "--user", "introspect", PORTAL, NESNE};
  } else {
    return d;
  }
  // Checked after the program search, so a system with neither program stays yoklanamadi even when
  // it has no bus.
  if (!veri_yolu_var(ortam)) {
    d.tur = PortalDurumu::Tur::veri_yolu_yok;
    return d;
  }
  istek.sure = sure;
  istek.azami_cikti = 256 * 1024;
  const SurecSonucu s = surec_calistir(istek);
  d.tur = PortalDurumu::Tur::yanitsiz;
  if (!s.basarili()) {
    log("izinler").debug("Masaüstü portalı yanıt vermedi: {}",
                         metin::gunluk_icin(s.hata.empty() ? s.hata_ciktisi : s.hata, 300));
    return d;
  }
  d.tur = PortalDurumu::Tur::var;
  // Both programs write each interface's name as a word of its own.
  std::istringstream sozcukler(s.cikti);
  // Whole words are compared, so a longer name that merely begins with one of these does not set a
  // flag.
  for (std::string w; sozcukler >> w;) {
    if (w == "org.freedesktop.portal.Screenshot") d.ekran_goruntusu = true;
    if (w == "org.freedesktop.portal.GlobalShortcuts") d.kisayol = true;
  }
  return d;
}

}  // namespace ostrevo::masaustu
