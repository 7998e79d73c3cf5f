// The Mac's permission checks: the TCC database plus the two permissions the system answers
// directly, the system's prompts, settings panes opened with `open`. Built only on Apple.
#include <ApplicationServices/ApplicationServices.h>
#include <CoreGraphics/CoreGraphics.h>
#include <mach-o/dyld.h>

#include <climits>
#include <vector>

#include "app/masaustu/izin_denetimi.h"
#include "app/masaustu/masaustu.h"
#include "app/ortak/surec.h"
#include "app/platform/komut.h"

namespace ostrevo::masaustu {

namespace fs = std::filesystem;

fs::path calistirilabilir_yol() {
  uint32_t boy = 0;
  _NSGetExecutablePath(nullptr, &boy);
  std::vector<char> tampon(boy + 1);
  if (_NSGetExecutablePath(tampon.data(), &boy) != 0) return {};
  std::error_code hata;
  fs::path yol = fs::canonical(tampon.data(), hata);
  return hata ? fs::path() : yol;
}

namespace {

std::string erisilebilirlik_durumu() { return AXIsProcessTrusted() ? VERILDI : SORULMADI; }

std::string ekran_kaydi_durumu() {
  if (@available(macOS 10.15, *)) return CGPreflightScreenCaptureAccess() ? VERILDI : SORULMADI;
  return BILINMIYOR;
}

bool erisilebilirlik_iste() {
  const void* anahtarlar[] = {kAXTrustedCheckOptionPrompt};
  const void* degerler[] = {kCFBooleanTrue};
  CFDictionaryRef secenek = CFDictionaryCreate(nullptr, anahtarlar, degerler, 1, &kCFTypeDictionaryKeyCallBacks,
                                               &kCFTypeDictionaryValueCallBacks);
  const bool guvenilir = AXIsProcessTrustedWithOptions(secenek);
  CFRelease(secenek);
  return guvenilir;
}

bool ekran_kaydi_iste() {
  if (@available(macOS 10.15, *)) return CGRequestScreenCaptureAccess();
  return false;
}

void ac(const std::string& adres) {
  SurecIstek istek;
  istek.argumanlar = {"open", adres};
  istek.sure = std::chrono::seconds(10);
  istek.ciktiyi_at = true;
  surec_calistir(istek);
}

}  // namespace

std::shared_ptr<Izinler> izinler_sec(const Ayarlar& ayarlar) {
  MacSistemi s;
  s.tcc_db = platform::ev_klasoru(sistem_ortami()) / "Library/Application Support/com.apple.TCC/TCC.db";
  s.kimlikler = kimlikler();
  s.erisilebilirlik_durumu = erisilebilirlik_durumu;
  s.ekran_kaydi_durumu = ekran_kaydi_durumu;
  s.erisilebilirlik_iste = erisilebilirlik_iste;
  s.ekran_kaydi_iste = ekran_kaydi_iste;
  s.konusma_yetki_iste = [ayarlar](std::chrono::duration<double> t) { return konusma_yetki_iste(ayarlar, t); };
  s.ac = ac;
  s.uygulama_kurulu = [] {
    std::error_code yok_say;
    return fs::exists(UYGULAMA_PAKETI, yok_say);
  };
  s.betik = platform::osascript_calistirici();
  return mac_izin_denetimi(std::move(s));
}

}  // namespace ostrevo::masaustu
