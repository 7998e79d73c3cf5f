/*
 * Stands in for the desktop module's capture and windows until one is really used. The factories
 * at the end check only the session type and return a wrapper; its first capture or window call
 * goes through Tembel, which loads the module and builds the real facility, and later calls are
 * forwarded to that same object. The wrappers' descriptive methods only look at what has been made
 * so far, so asking for a hint never loads the toolkits.
 */
#include "app/platform/linux/tembel_modul.h"

#include <mutex>
#include <optional>
#include <string>

#include "app/ortak/gunluk.h"
#include "app/platform/linux/masaustu_modulu.h"

namespace ostrevo::platform {

namespace {

namespace fs = std::filesystem;

constexpr const char* EKRAN_GEREKENLERI =
    "masaüstü modülü (ostrevo-masaustu paketi) ve bir X11 oturumu ya da ekran görüntüsü sunan bir Wayland "
    "masaüstü portalı";
constexpr const char* EKRANA_ULASILAMADI = "X ekranına ulaşılamadı.";

// The module's facility, made on first use. The module is tried once (a failure is logged then);
// a display that cannot be reached yet is asked again at the next call.
template <class T>
class Tembel {
 public:
  using Yapici = std::shared_ptr<T> (*)(const MasaustuModulu&, const OrtamOku&);
  // Only stores its arguments. The environment reader is kept because the session is read again
  // each time the facility has to be made.
  Tembel(OrtamOku ortam, std::vector<fs::path> yerler, Yapici yapici)
      : ortam_(std::move(ortam)), yerler_(std::move(yerler)), yapici_(yapici) {}

  // The facility, or null with the reason in `neden`.
  std::shared_ptr<T> al(std::string& neden) {
    // Held through loading and construction, so simultaneous first calls wait for one attempt and
    // share its result.
    std::lock_guard k(kilit_);
    if (!denendi_) {
      denendi_ = true;
      // Capture and windows each have their own Tembel, but the loaded module is process-wide:
      // once one has loaded it, the other's attempt succeeds at once.
      yuklenemedi_ = masaustu_modulunu_yukle(yerler_);
      if (yuklenemedi_) log("platform").warn("Ekran ve pencere araçları kullanılamıyor: {}", *yuklenemedi_);
      else log("platform").info("Masaüstü modülü ilk ekran ya da pencere isteğinde yüklendi");
    }
    if (yuklenemedi_) {
      neden = *yuklenemedi_;
      return nullptr;
    }
    // The module pointer cannot be null here, since the load reported no failure. A null facility
    // is not remembered as final: if the display is unreachable on the first call and up by the
    // second, the second one builds it.
    if (!gercek_) gercek_ = yapici_(*masaustu_modulu(), ortam_);
    if (!gercek_) neden = EKRANA_ULASILAMADI;
    // The caller gets its own reference and uses it after the lock is released, so a slow capture
    // does not block other callers here.
    return gercek_;
  }
  // What was made so far, and why the module did not load if it was tried; loads nothing.
  std::shared_ptr<T> varsa(std::optional<std::string>& yuklenemedi) {
    std::lock_guard k(kilit_);
    yuklenemedi = yuklenemedi_;
    return gercek_;
  }

 private:
  std::mutex kilit_;
  OrtamOku ortam_;
  std::vector<fs::path> yerler_;
  Yapici yapici_;
  bool denendi_ = false;
  std::optional<std::string> yuklenemedi_;
  std::shared_ptr<T> gercek_;
};

class TembelEkran final : public EkranYakalayici {
 public:
  TembelEkran(OrtamOku ortam, std::vector<fs::path> yerler)
      : tembel_(std::move(ortam), std::move(yerler),
                [](const MasaustuModulu& m, const OrtamOku& o) -> std::shared_ptr<EkranYakalayici> {
                  // X11 comes first and the portal second, the same order ekran_sec uses when the
                  // module is already loaded.
                  if (const auto ekran = x11_oturumu(o)) return m.ekran(*ekran);
                  return wayland_oturumu(o) ? m.portal_ekrani() : nullptr;
                }) {}

  std::optional<Resim> yakala() override {
    std::string neden;
    auto gercek = tembel_.al(neden);
    // The reason is dropped because this interface reports an unreachable display as nullopt; a
    // load failure can still be read through gerekenler.
    if (!gercek) return std::nullopt;
    return gercek->yakala();
  }
  std::string gerekenler() const override {
    std::optional<std::string> yuklenemedi;
    auto gercek = tembel_.varsa(yuklenemedi);
    if (gercek) return gercek->gerekenler();
    // The load error is more exact than the general text, which remains for the time before the
    // first attempt and for a module that loaded but could not reach the display.
    return yuklenemedi ? *yuklenemedi : EKRAN_GEREKENLERI;
  }
  std::string bos_goruntu_ipucu() const override {
    std::optional<std::string> yuklenemedi;
    auto gercek = tembel_.varsa(yuklenemedi);
    return gercek ? gercek->bos_goruntu_ipucu() : std::string();
  }

 private:
  // Mutable because the const methods above also lock the mutex inside it.
  mutable Tembel<EkranYakalayici> tembel_;
};

class TembelPencereler final : public Pencereler {
 public:
  TembelPencereler(OrtamOku ortam, std::vector<fs::path> yerler)
      : tembel_(std::move(ortam), std::move(yerler),
                [](const MasaustuModulu& m, const OrtamOku& o) -> std::shared_ptr<Pencereler> {
                  const auto ekran = x11_oturumu(o);
                  return ekran ? m.pencereler(*ekran) : nullptr;
                }) {}

  Liste listele() override {
    std::string neden;
    if (auto gercek = tembel_.al(neden)) return gercek->listele();
    // A failed result with its reason, so that the empty list is not taken for a desktop without
    // windows.
    return {{false, neden}, {}};
  }
  BetikSonucu kapat(const Pencere& pencere) override {
    std::string neden;
    if (auto gercek = tembel_.al(neden)) return gercek->kapat(pencere);
    return {false, neden};
  }

 private:
  Tembel<Pencereler> tembel_;
};

// Beside the program or where the package puts it, as desktop mode looks.
std::vector<fs::path> programin_yerleri() {
  std::error_code hk;
  // The kernel's link names the running binary even when it was started by bare name through PATH.
  return masaustu_modulu_yerleri(fs::read_symlink("/proc/self/exe", hk));
}

}  // namespace

std::shared_ptr<EkranYakalayici> tembel_ekran(const OrtamOku& ortam, std::vector<fs::path> yerler) {
  // Decided from the environment alone, so a machine without a graphical session gets null without
  // the module being looked for.
  if (!x11_oturumu(ortam) && !wayland_oturumu(ortam)) return nullptr;
  return std::make_shared<TembelEkran>(ortam, yerler.empty() ? programin_yerleri() : std::move(yerler));
}

std::shared_ptr<Pencereler> tembel_pencereler(const OrtamOku& ortam, std::vector<fs::path> yerler) {
  if (!x11_oturumu(ortam)) return nullptr;
  return std::make_shared<TembelPencereler>(ortam, yerler.empty() ? programin_yerleri() : std::move(yerler));
}

}  // namespace ostrevo::platform
