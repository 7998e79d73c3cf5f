// Desktop mode on Linux: the session it needs, and the toolkit from the desktop module.
#include "app/masaustu/izin_denetimi.h"
#include "app/ortak/gunluk.h"
#include "app/platform/komut.h"
#include "app/platform/linux/masaustu_modulu.h"
#include "app/uygulama/arayuz.h"
#include "app/uygulama/masaustu_kipi.h"

namespace ostrevo::uygulama {

namespace {

// Ends each failure text built below, so a user without desktop mode still learns which flags
// work.
constexpr const char* BASKA_KIPLER =
    "Yalnızca telefon sunucusu için --sunucu, terminalde konuşmak için --konsol ile çalıştır.";

}  // namespace

std::optional<std::string> masaustu_kipini_hazirla() {
  const OrtamOku ortam = sistem_ortami();
  // Either variable is enough: with only WAYLAND_DISPLAY set, this test is false and loading goes
  // on. With neither, the function returns before the module is tried.
  if (!platform::ortamda_var(ortam, "DISPLAY") && !platform::ortamda_var(ortam, "WAYLAND_DISPLAY")) {
    return std::string("Masaüstü kipi bir masaüstü oturumu ister (DISPLAY ya da WAYLAND_DISPLAY yok). ") + BASKA_KIPLER;
  }
  // A value here is the reason loading failed; an empty optional means success.
  if (auto neden = platform::masaustu_modulunu_yukle(platform::masaustu_modulu_yerleri(masaustu::calistirilabilir_yol()))) {
    return *neden + "\n" + BASKA_KIPLER;
  }
  return std::nullopt;
}

// On a null result the caller, masaustu_kipini_calistir, passes `neden` to acilis_hatasi, so every
// null return must leave its explanation there.
std::unique_ptr<Arayuz> arayuz_sec(const std::string& uygulama_adi, const std::filesystem::path& simge,
                                   std::string& neden) {
  const platform::MasaustuModulu* modul = platform::masaustu_modulu();
  if (!modul) {
    neden = std::string("Masaüstü modülü yüklenmedi. ") + BASKA_KIPLER;
    return nullptr;
  }
  auto arayuz = modul->arayuz(uygulama_adi, simge, log("menubar"), neden);
  // Appended, not assigned, to keep any reason the module's call put in `neden`; text the caller
  // left there could stay in front too.
  if (!arayuz) neden += std::string(" ") + BASKA_KIPLER;
  return arayuz;
}

}  // namespace ostrevo::uygulama
