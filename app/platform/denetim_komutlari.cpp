// The Linux desktop's control facilities, each through the command its desktop already has.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "app/ortak/metin.h"
#include "app/platform/denetim.h"
#include "app/platform/komut.h"
#include "app/platform/masaustu_girisleri.h"

namespace ostrevo::platform {

namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds KOMUT_SINIRI = 15s;

BetikSonucu calistir(std::vector<std::string> argumanlar) { return komut_sonucu(std::move(argumanlar), KOMUT_SINIRI); }

// The number in front of the first '%' ("… /  45% / …"), or the first decimal number times 100.
std::optional<int> yuzde_bul(const std::string& cikti, bool kesir) {
  try {
    if (kesir) {
      auto bas = cikti.find_first_of("0123456789");
      if (bas == std::string::npos) return std::nullopt;
      return static_cast<int>(std::lround(std::stod(cikti.substr(bas)) * 100.0));
    }
    auto yuzde = cikti.find('%');
    if (yuzde == std::string::npos) return std::nullopt;
    auto bas = cikti.find_last_not_of("0123456789", yuzde - 1);
    bas = bas == std::string::npos ? 0 : bas + 1;
    if (bas == yuzde) return std::nullopt;
    return std::stoi(cikti.substr(bas, yuzde - bas));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// PipeWire's wpctl prints "Volume: 0.45" (a fraction), PulseAudio's pactl a percentage per channel.
class KomutlaSes : public SesDenetimi {
 public:
  explicit KomutlaSes(bool pipewire) : pipewire_(pipewire) {}
  BetikSonucu oku() override {
    BetikSonucu s = pipewire_ ? calistir({"wpctl", "get-volume", "@DEFAULT_AUDIO_SINK@"})
                              : calistir({"pactl", "get-sink-volume", "@DEFAULT_SINK@"});
    if (!s.basarili) return s;
    auto seviye = yuzde_bul(s.metin, pipewire_);
    if (!seviye) return {false, "Ses seviyesi okunamadı: " + metin::gunluk_icin(s.metin, 200)};
    // Both servers allow boosting past full volume (1.50, 150%); the tool speaks of 0-100.
    return {true, std::to_string(std::clamp(*seviye, 0, 100))};
  }
  BetikSonucu ayarla(int seviye) override {
    const std::string deger = std::to_string(seviye) + "%";
    return pipewire_ ? calistir({"wpctl", "set-volume", "@DEFAULT_AUDIO_SINK@", deger})
                     : calistir({"pactl", "set-sink-volume", "@DEFAULT_SINK@", deger});
  }

 private:
  bool pipewire_;
};

// The non-blank lines of a program's output.
std::vector<std::string> satirlar(const std::string& metin_) {
  std::vector<std::string> l;
  std::size_t bas = 0;
  while (bas <= metin_.size()) {
    auto son = metin_.find('\n', bas);
    std::string satir = metin_.substr(bas, son == std::string::npos ? std::string::npos : son - bas);
    if (!metin::kirp(satir).empty()) l.push_back(std::move(satir));
    if (son == std::string::npos) break;
    bas = son + 1;
  }
  return l;
}

// Any MPRIS player through playerctl; a Spotify player is preferred to the others.
class KomutlaMuzik : public MuzikCalar {
 public:
  std::optional<std::string> acik_calar() override {
    BetikSonucu s = calistir({"playerctl", "--list-all"});
    if (!s.basarili) return std::nullopt;
    std::optional<std::string> ilk;
    for (const auto& satir : satirlar(s.metin)) {
      std::string ad = metin::kirp(satir);
      if (metin::kucult(ad).starts_with("spotify")) return ad;
      if (!ilk) ilk = ad;
    }
    return ilk;
  }
  BetikSonucu calan(const std::string& calar) override {
    return calistir({"playerctl", "--player=" + calar, "metadata", "--format", "{{title}} — {{artist}}"});
  }
  BetikSonucu uygula(const std::string& calar, MuzikIslemi islem) override {
    const char* komut = "play";
    switch (islem) {
      case MuzikIslemi::cal: komut = "play"; break;
      case MuzikIslemi::duraklat: komut = "pause"; break;
      case MuzikIslemi::sonraki: komut = "next"; break;
      case MuzikIslemi::onceki: komut = "previous"; break;
    }
    return calistir({"playerctl", "--player=" + calar, komut});
  }
};

// The login manager locks the session; without it (or when it refuses), the screensaver does.
class KomutlaKilit : public EkranKilidi {
 public:
  KomutlaKilit(bool loginctl, bool xdg) : loginctl_(loginctl), xdg_(xdg) {}
  BetikSonucu kilitle() override {
    BetikSonucu s{false, ""};
    if (loginctl_) {
      s = calistir({"loginctl", "lock-session"});
      if (s.basarili || !xdg_) return s;
    }
    return calistir({"xdg-screensaver", "lock"});
  }

 private:
  bool loginctl_, xdg_;
};

// The freedesktop.org Trash, so the item can be restored from the file manager.
class KomutlaCop : public CopKutusu {
 public:
  BetikSonucu tasi(const std::filesystem::path& yol) override {
    // An absolute path never starts with '-'; gio keeps a "--" as a file name of its own.
    std::error_code hata;
    const auto mutlak = std::filesystem::absolute(yol, hata);
    return calistir({"gio", "trash", (hata ? yol : mutlak).string()});
  }
};

// This program and the processes it runs under (the terminal it was started from, whose window
// would end it): their windows are never closed on the model's word.
std::vector<unsigned long> korunan_surecler() {
  std::vector<unsigned long> l;
#if !defined(__linux__)
  // No /proc to walk: this program and the one that started it.
  l.push_back(static_cast<unsigned long>(::getpid()));
  l.push_back(static_cast<unsigned long>(::getppid()));
#else
  for (unsigned long pid = static_cast<unsigned long>(::getpid()); pid > 1 && l.size() < 64;) {
    l.push_back(pid);
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string satir;
    if (!std::getline(f, satir)) break;
    // "pid (name) state ppid …": the name may hold spaces and parentheses, so read after the last ')'.
    std::istringstream geri(satir.substr(satir.rfind(')') + 1));
    char durum = 0;
    unsigned long ust = 0;
    if (!(geri >> durum >> ust)) break;
    pid = ust;
  }
#endif
  return l;
}

constexpr const char* PENCERE_YOK =
    "Bu oturumda pencereler listelenip kapatılamıyor: masaüstü kipinde bir X11 oturumu gerekir (Wayland'de bunun "
    "ortak bir yolu yok).";

// Opens entries the way the desktop's own launcher does; lists and closes the windows through the
// display server, so closing is the same request the window's close button makes.
class KomutlaUygulamalar : public Uygulamalar {
 public:
  KomutlaUygulamalar(std::vector<std::filesystem::path> klasorler, bool gio, std::shared_ptr<Pencereler> pencereler)
      : klasorler_(std::move(klasorler)), gio_(gio), pencereler_(std::move(pencereler)) {}

  BetikSonucu ac(const std::string& ad) override {
    auto giris = giris_bul(klasorler_, ad);
    if (!giris) return {false, "Bu adla bir uygulama bulunamadı."};
    if (gio_) return calistir({"gio", "launch", giris->dosya.string()});
    return calistir({"gtk-launch", giris->dosya.filename().string()});
  }

  // The name finds the entry as opening does, and the entry its windows; a name no entry has is
  // taken for the windows' own class. Every window found is asked to close, as a user closing them
  // one by one would.
  BetikSonucu kapat(const std::string& ad) override {
    if (!pencereler_) return {false, PENCERE_YOK};
    auto liste = pencereler_->listele();
    if (!liste.sonuc.basarili) return liste.sonuc;
    std::vector<Pencere> secilen;
    if (auto giris = giris_bul(klasorler_, ad)) secilen = giris_pencereleri(*giris, liste.pencereler);
    if (secilen.empty()) {
      const std::string aranan = ad_katla(ad);
      for (const auto& p : liste.pencereler) {
        if (!aranan.empty() && (ad_katla(p.sinif) == aranan || ad_katla(p.ornek) == aranan)) secilen.push_back(p);
      }
    }
    if (secilen.empty()) return {false, "Bu adla açık bir pencere bulunamadı."};
    const auto korunan = korunan_surecler();
    std::erase_if(secilen, [&](const Pencere& p) {
      return p.pid != 0 && std::find(korunan.begin(), korunan.end(), p.pid) != korunan.end();
    });
    if (secilen.empty()) {
      return {false, "Bu adla açık pencereler benim ya da içinde çalıştığım terminalin; onları kapatmıyorum."};
    }
    for (const auto& p : secilen) {
      BetikSonucu s = pencereler_->kapat(p);
      if (!s.basarili) return s;
    }
    return {true, ""};
  }

  Liste acik() override {
    if (!pencereler_) return {{false, PENCERE_YOK}, {}};
    auto liste = pencereler_->listele();
    Liste l{liste.sonuc, {}};
    for (const auto& p : liste.pencereler) {
      if (std::find(l.adlar.begin(), l.adlar.end(), p.sinif) == l.adlar.end()) l.adlar.push_back(p.sinif);
    }
    return l;
  }

  bool pencereleri_gorur() const override { return pencereler_ != nullptr; }

 private:
  std::vector<std::filesystem::path> klasorler_;
  bool gio_;
  std::shared_ptr<Pencereler> pencereler_;
};

}  // namespace

Denetimler linux_denetimleri(const OrtamOku& ortam, std::shared_ptr<Pencereler> pencereler) {
  Denetimler d;
  // Launching an entry needs a graphical session (X11 or Wayland) and gio or gtk-launch; the windows
  // come from the display server, where there is a way to reach them.
  const bool gio = komut_bul("gio", ortam).has_value();
  const bool oturum = ortamda_var(ortam, "DISPLAY") || ortamda_var(ortam, "WAYLAND_DISPLAY");
  if (oturum && (gio || komut_bul("gtk-launch", ortam))) {
    d.uygulamalar = std::make_shared<KomutlaUygulamalar>(uygulama_klasorleri(ortam), gio, std::move(pencereler));
  }
  const bool wpctl = komut_bul("wpctl", ortam).has_value();
  if (wpctl || komut_bul("pactl", ortam)) d.ses = std::make_shared<KomutlaSes>(wpctl);
  if (komut_bul("playerctl", ortam)) d.muzik = std::make_shared<KomutlaMuzik>();
  const bool loginctl = komut_bul("loginctl", ortam).has_value();
  const bool xdg = komut_bul("xdg-screensaver", ortam).has_value();
  if (loginctl || xdg) d.kilit = std::make_shared<KomutlaKilit>(loginctl, xdg);
  if (gio) d.cop = std::make_shared<KomutlaCop>();
  return d;
}

}  // namespace ostrevo::platform
