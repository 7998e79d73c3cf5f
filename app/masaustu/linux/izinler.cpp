// What the assistant needs on Linux, reported in the Mac's form: each desktop facility the tools
// use, whether this session has it, and what to install or do where it does not. Start at login
// through an XDG autostart entry.
#include <fcntl.h>
#include <portaudio.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <utility>

#include "app/audio/portaudio_kullanimi.h"
#include "app/masaustu/izin_denetimi.h"
#include "app/masaustu/linux/portal_yoklama.h"
#include "app/masaustu/linux/tanima.h"
#include "app/masaustu/masaustu.h"
#include "app/ortak/dosya.h"
#include "app/ortak/gunluk.h"
#include "app/ortak/surec.h"
#include "app/platform/denetim.h"
#include "app/platform/komut.h"
#include "app/platform/linux/masaustu_modulu.h"
#include "app/platform/linux/x_ekrani.h"
#include "app/platform/pano.h"

namespace ostrevo::masaustu {

namespace fs = std::filesystem;

fs::path calistirilabilir_yol() {
  std::error_code hata;
  fs::path yol = fs::canonical("/proc/self/exe", hata);
  return hata ? fs::path() : yol;
}

namespace {

// Standard error goes to /dev/null while this lives: the audio libraries write their complaints
// straight to the descriptor (ALSA's missing cards, JACK's absent server), below any logger.
class HataCiktisiKapali {
 public:
  HataCiktisiKapali() {
    std::fflush(stderr);
    eski_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    const int bos = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (eski_ >= 0 && bos >= 0) ::dup2(bos, STDERR_FILENO);
    if (bos >= 0) ::close(bos);
  }
  ~HataCiktisiKapali() {
    std::fflush(stderr);
    if (eski_ < 0) return;
    ::dup2(eski_, STDERR_FILENO);
    ::close(eski_);
  }
  HataCiktisiKapali(const HataCiktisiKapali&) = delete;
  HataCiktisiKapali& operator=(const HataCiktisiKapali&) = delete;

 private:
  int eski_ = -1;
};

}  // namespace

std::string mikrofon_durumu() {
  // First, so that it is restored after PortAudio has been shut down too.
  HataCiktisiKapali sessiz;
  std::optional<ses::PortAudioKullanimi> portaudio;
  try {
    portaudio.emplace();
  } catch (const std::exception&) {
    return BILINMIYOR;
  }
  std::lock_guard kilit(ses::portaudio_kilidi());
  const PaDeviceIndex aygit = Pa_GetDefaultInputDevice();
  if (aygit == paNoDevice) return REDDEDILDI;
  // A listed device may still be unusable (unplugged, held by another program): it counts only
  // when it opens.
  PaStreamParameters ayar{};
  ayar.device = aygit;
  ayar.channelCount = 1;
  ayar.sampleFormat = paInt16;
  const PaDeviceInfo* bilgi = Pa_GetDeviceInfo(aygit);
  ayar.suggestedLatency = bilgi ? bilgi->defaultLowInputLatency : 0.05;
  PaStream* akis = nullptr;
  if (Pa_OpenStream(&akis, &ayar, nullptr, ORNEKLEME_HZ, BLOK_KARE, paClipOff, nullptr, nullptr) != paNoError) {
    return REDDEDILDI;
  }
  Pa_CloseStream(akis);
  return VERILDI;
}

fs::path otomatik_baslatma_dosyasi(const OrtamOku& ortam) {
  auto yapilandirma = ortam("XDG_CONFIG_HOME");
  const fs::path klasor = yapilandirma && yapilandirma->starts_with("/") ? fs::path(*yapilandirma)
                                                                         : platform::ev_klasoru(ortam) / ".config";
  return klasor / "autostart" / "ostrevo.desktop";
}

namespace {

// One argument of an Exec line: always quoted, with the characters that are special inside quotes
// escaped, and each backslash doubled once more for the value's own escaping; '%' starts a field
// code there, so it is doubled. A path can then hold spaces, quotes or '$' without changing what runs.
std::string exec_argumani(const std::string& arg) {
  std::string s = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$') {
      s += "\\\\";
      s += c;
    } else if (c == '\\') {
      s += "\\\\\\\\";
    } else if (c == '%') {
      s += "%%";
    } else {
      s += c;
    }
  }
  return s + "\"";
}

// A desktop entry value ends at the line's end.
bool tek_satir(const std::string& s) {
  for (char c : s) {
    if (c == '\n' || c == '\r' || c == '\0') return false;
  }
  return true;
}

}  // namespace

std::string otomatik_baslatma_girdisi(const fs::path& program, const std::string& uygulama) {
  if (!tek_satir(program.string()) || !tek_satir(uygulama)) throw std::invalid_argument("satır sonu içeren ad ya da yol");
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=" + uygulama + "\n"
         "Comment=Türkçe kişisel sesli asistan\n"
         "Exec=" + exec_argumani(program.string()) + "\n"
         "Icon=ostrevo\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

namespace {

constexpr const char* PROGRAM_IPUCU = "kur ve PATH üzerinde olduğundan emin ol.";
constexpr const char* OTURUMDA_CALISTIR = "Bir masaüstü oturumunda (X11 ya da Wayland) çalıştır.";
constexpr const char* MODULU_KUR =
    "ostrevo-masaustu paketini kur (kaynaktan kurulumda cmake --install ile masaustu bileşenini).";
constexpr const char* PORTALI_KUR =
    "xdg-desktop-portal'ı ve masaüstünün portal arka ucunu (ör. xdg-desktop-portal-gnome, -kde ya da -wlr) kur.";

// The kind of graphical session, as the tools see it, and whether the desktop module that reaches
// its screen, keys and windows is installed.
struct Oturum {
  bool wayland = false;
  bool x_ekrani = false;  // DISPLAY is set and its server takes connections (XWayland too)
  bool modul = false;
  bool x11() const { return !wayland && x_ekrani; }
  bool masaustu() const { return wayland || x_ekrani; }
};

class LinuxIzinleri : public Izinler {
 public:
  explicit LinuxIzinleri(LinuxSistemi s) : s_(std::move(s)) {}

  std::vector<IzinDurumu> durum() override {
    const OrtamOku& o = s_.ortam;
    const platform::Denetimler denetim = platform::linux_denetimleri(o, nullptr);
    Oturum ot;
    ot.wayland = platform::wayland_oturumu(o);
    ot.x_ekrani = platform::ortamda_var(o, "DISPLAY") && platform::x_ekrani_erisilebilir(*o("DISPLAY"));
    const PortalDurumu portal = portal_yokla(o, s_.portal_suresi);
    const auto var = [](bool b) { return std::string(b ? VERILDI : REDDEDILDI); };
    for (const auto& yer : s_.modul_yerleri) {
      std::error_code yok_say;
      ot.modul = ot.modul || fs::exists(yer, yok_say);
    }
    return {
        {{"mikrofon", "Mikrofon", "bilgisayarda konuşmak için (masaüstü ve --konsol); telefon kendi mikrofonunu kullanır",
          "Bir mikrofon bağla ya da ses ayarlarından bir giriş aygıtı seç (PipeWire ya da PulseAudio çalışıyor olmalı).",
          true},
         s_.mikrofon_durumu()},
        {{"modul", "Masaüstü modülü", "tepsi, ekran görüntüsü, pencereler ve kısayol (libostrevo-masaustu.so)",
          MODULU_KUR},
         var(ot.modul)},
        ekran(ot, portal),
        kisayol(ot, portal),
        tanima(),
        pano(ot),
        ses_duzeyi(denetim.ses != nullptr),
        {{"muzik", "Müzik", "müzik kontrolü", std::string("playerctl ") + PROGRAM_IPUCU}, var(denetim.muzik != nullptr)},
        {{"kilit", "Ekran kilidi", "ekranı kilitlemek",
          std::string("loginctl (systemd) ya da xdg-screensaver (xdg-utils) ") + PROGRAM_IPUCU},
         var(denetim.kilit != nullptr)},
        {{"cop", "Çöp Kutusu", "dosyayı Çöp Kutusu'na taşımak", std::string("gio (libglib2.0-bin) ") + PROGRAM_IPUCU},
         var(denetim.cop != nullptr)},
        {{"uygulama", "Uygulama açma", "uygulamaları menüdeki adlarıyla açmak",
          ot.masaustu() ? std::string("gio (libglib2.0-bin) ya da gtk-launch (libgtk-3-bin) ") + PROGRAM_IPUCU
                        : OTURUMDA_CALISTIR},
         var(denetim.uygulamalar != nullptr)},
        pencereler(ot),
        portal_satiri(ot, portal),
    };
  }

  // Nothing here is granted by a prompt.
  std::map<std::string, bool> eksikleri_iste() override { return {}; }

  // There is no settings pane: what to do is said in the log.
  void bolmeyi_ac(const Izin& izin) override { log("izinler").info("{}: {}", izin.ad, izin.ayar_bolmesi); }

  bool rapor_yazdir(std::ostream& cikti) override {
    const auto d = durum();
    RaporBicimi b;
    b.gorunen = [](const std::string& s) -> std::string {
      if (s == VERILDI) return "hazır";
      if (s == REDDEDILDI) return "yok";
      if (s == SORULMADI) return "ayarlanmadı";
      if (s == GEREKMIYOR) return GEREKMIYOR;
      return BILINMIYOR;
    };
    b.aciklama = "  ✓ hazır   ✗ yok   • ayarlanmadı   – gerekmiyor   ? denetlenemedi";
    const auto eksik = eksikler(d);
    if (eksik.empty()) {
      b.notlar = {"  Her şey hazır."};
    } else {
      b.notlar = {"  Yapılacaklar:"};
      for (const auto& [izin, _] : eksik) b.notlar.push_back("    - " + izin.ad + ": " + izin.ayar_bolmesi);
    }
    return rapor_yaz(cikti, d, b);
  }

  bool giris_ogesi_var_mi(const std::string&) override {
    std::error_code yok_say;
    return fs::exists(dosya(), yok_say);
  }

  // `paket_yolu` is the program's own path here: the entry starts it.
  std::pair<bool, std::string> giris_ogesi_ekle(const std::string& paket_yolu, const std::string& uygulama) override {
    std::string icerik;
    try {
      icerik = otomatik_baslatma_girdisi(paket_yolu, uygulama);
    } catch (const std::exception& e) {
      return {false, e.what()};
    }
    const fs::path yol = dosya();
    if (auto eski = dosya_oku(yol); eski && *eski == icerik) return {true, "zaten ekli"};
    if (auto s = dosya_yaz_atomik(yol, icerik, 0644); !s) return {false, s.error()};
    return {true, "eklendi"};
  }

  std::pair<bool, std::string> giris_ogesi_kaldir(const std::string&) override {
    std::error_code hata;
    const bool silindi = fs::remove(dosya(), hata);
    if (hata) return {false, hata.message()};
    return {true, silindi ? "kaldırıldı" : "zaten yoktu"};
  }

 private:
  fs::path dosya() const { return otomatik_baslatma_dosyasi(s_.ortam); }

  // The session is there, the module that reaches it is not.
  static Izin modulsuz(Izin i) {
    i.ayar_bolmesi = std::string("Bunun için masaüstü modülü gerekli: ") + MODULU_KUR;
    return i;
  }

  static IzinDurumu ekran(const Oturum& ot, const PortalDurumu& portal) {
    Izin i{"ekran", "Ekran", "«ekrana bak» ve ekran görüntüsü araçları", OTURUMDA_CALISTIR};
    if (!ot.masaustu()) return {i, REDDEDILDI};
    if (!ot.modul) return {modulsuz(i), REDDEDILDI};
    if (ot.x11()) return {i, VERILDI};
    i.ayar_bolmesi = std::string("Wayland'de ekran görüntüsü masaüstü portalıyla alınır: ") + PORTALI_KUR;
    if (!portal.ekran_goruntusu) return {i, REDDEDILDI};
    i.nicin += " (Wayland: ekran görüntüsü masaüstü portalıyla)";
    return {i, VERILDI};
  }

  static IzinDurumu kisayol(const Oturum& ot, const PortalDurumu& portal) {
    Izin i{"kisayol", "Kısayol", "kısayol tuşunu sistem genelinde yakalamak", OTURUMDA_CALISTIR};
    if (!ot.masaustu()) return {i, REDDEDILDI};
    if (!ot.modul) return {modulsuz(i), REDDEDILDI};
    if (ot.x11()) return {i, VERILDI};
    if (portal.kisayol) {
      i.nicin += " (Wayland: masaüstü portalıyla)";
      return {i, VERILDI};
    }
    i.ayar_bolmesi = "Wayland'de sistem geneli kısayol masaüstü portalının GlobalShortcuts arayüzüyle çalışır: "
                     "xdg-desktop-portal'ı ve bunu destekleyen bir arka uç (ör. xdg-desktop-portal-kde) kur.";
    if (!ot.x_ekrani) return {i, REDDEDILDI};
    // An X grab under XWayland sees the keys only while an X11 window has the focus.
    i.nicin += " (XWayland: yalnızca bir X11 penceresi öndeyken)";
    return {i, VERILDI};
  }

  // Not set up reads as such: no command, or a command whose program is not installed.
  IzinDurumu tanima() const {
    Izin i{"tanima", "Konuşma Tanıma", "kapalıyken adını duyup kendiliğinden açılmak (yerel, ses dışarı çıkmaz)",
           "ayarlar.json içinde uyandirma_tanima_komutu'na yerel bir konuşma tanıma programı yaz (dosya yerine {wav})."};
    const int d = komut_tanici(s_.tanima_komutu, s_.ortam)->yetki_durumu();
    if (d == YETKI_VERILDI) return {i, VERILDI};
    if (d != 0) {
      i.ayar_bolmesi = "uyandirma_tanima_komutu'ndaki program (" + s_.tanima_komutu.front() +
                       ") kurulu değil: kur ya da ayardaki yolu düzelt.";
    }
    return {i, SORULMADI};
  }

  // Without a display no clipboard program can work, whatever is installed: that is the cause.
  IzinDurumu pano(const Oturum& ot) const {
    Izin i{"pano", "Pano", "panoya kopyalama ve panodan okuma", OTURUMDA_CALISTIR};
    if (!ot.masaustu()) return {i, REDDEDILDI};
    i.ayar_bolmesi = std::string(ot.wayland ? "wl-clipboard " : "xclip ") + PROGRAM_IPUCU;
    return {i, platform::pano_sec(s_.ortam) != nullptr ? VERILDI : REDDEDILDI};
  }

  // An installed control program is not enough: it must reach the sound server of this session.
  IzinDurumu ses_duzeyi(bool program_var) const {
    Izin i{"ses", "Ses düzeyi", "ses düzeyi kontrolü", std::string("wpctl (PipeWire) ya da pactl (PulseAudio) ") + PROGRAM_IPUCU};
    if (!program_var) return {i, REDDEDILDI};
    const auto wpctl = platform::komut_bul("wpctl", s_.ortam);
    const auto program = wpctl ? wpctl : platform::komut_bul("pactl", s_.ortam);
    if (!program) return {i, REDDEDILDI};
    SurecIstek istek;
    istek.argumanlar = {program->string(), wpctl ? "status" : "info"};
    istek.sure = s_.portal_suresi;
    if (surec_calistir(istek).basarili()) return {i, VERILDI};
    i.ayar_bolmesi = std::string(wpctl ? "wpctl" : "pactl") +
                     " ses sunucusuna bağlanamıyor: bu oturumda PipeWire (ya da PulseAudio) çalışıyor mu denetle.";
    return {i, REDDEDILDI};
  }

  static IzinDurumu pencereler(const Oturum& ot) {
    Izin i{"pencereler", "Pencereler", "açık uygulamaları listelemek ve kapatmak",
           "Bir X11 masaüstü oturumunda çalıştır."};
    if (ot.wayland) {
      i.ayar_bolmesi = "Wayland'de başka programların pencerelerini listeleyip kapatmanın ortak bir yolu yok; "
                       "bu araçlar yalnızca X11 oturumunda çalışır.";
      return {i, REDDEDILDI};
    }
    if (!ot.x_ekrani) return {i, REDDEDILDI};
    if (!ot.modul) return {modulsuz(i), REDDEDILDI};
    return {i, VERILDI};
  }

  // The portal is what Wayland offers instead of the X server; an X11 session does without it.
  static IzinDurumu portal_satiri(const Oturum& ot, const PortalDurumu& portal) {
    using T = PortalDurumu::Tur;
    Izin i{"portal", "Masaüstü portalı", "Wayland'de ekran görüntüsü ve kısayol için", PORTALI_KUR};
    switch (portal.tur) {
      case T::yoklanamadi:
        i.ayar_bolmesi = std::string("Denetlemek için gdbus (libglib2.0-bin) ya da busctl (systemd) ") + PROGRAM_IPUCU;
        return {i, BILINMIYOR};
      case T::var: {
        const auto sunar = [](bool b) { return b ? "var" : "yok"; };
        i.nicin += std::string(" (ekran görüntüsü: ") + sunar(portal.ekran_goruntusu) + ", kısayol: " +
                   sunar(portal.kisayol) + ")";
        return {i, VERILDI};
      }
      case T::veri_yolu_yok:
        i.ayar_bolmesi = "Oturumun D-Bus'ı bulunamadı (DBUS_SESSION_BUS_ADDRESS); masaüstü oturumunun içinden çalıştır.";
        break;
      case T::yanitsiz:
        break;
    }
    return {i, ot.wayland ? REDDEDILDI : GEREKMIYOR};
  }

  LinuxSistemi s_;
};

}  // namespace

std::shared_ptr<Izinler> linux_izin_denetimi(LinuxSistemi sistem) {
  return std::make_shared<LinuxIzinleri>(std::move(sistem));
}

std::shared_ptr<Izinler> izinler_sec(const Ayarlar& ayarlar) {
  return linux_izin_denetimi({sistem_ortami(), tanima_komutu(ayarlar), mikrofon_durumu,
                              platform::masaustu_modulu_yerleri(calistirilabilir_yol())});
}

}  // namespace ostrevo::masaustu
