// What the assistant needs on Linux, reported in the Mac's form; start at login through an XDG
// autostart entry.
#include <portaudio.h>
#include <unistd.h>

#include <optional>
#include <utility>

#include "app/audio/portaudio_kullanimi.h"
#include "app/masaustu/izin_denetimi.h"
#include "app/masaustu/linux/tanima.h"
#include "app/masaustu/masaustu.h"
#include "app/ortak/dosya.h"
#include "app/ortak/gunluk.h"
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

std::string mikrofon_durumu() {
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

class LinuxIzinleri : public Izinler {
 public:
  explicit LinuxIzinleri(LinuxSistemi s) : s_(std::move(s)) {}

  std::vector<IzinDurumu> durum() override {
    const OrtamOku& o = s_.ortam;
    const platform::Denetimler denetim = platform::linux_denetimleri(o, nullptr);
    const auto var = [](bool b) { return std::string(b ? VERILDI : REDDEDILDI); };
    const bool x_ekrani = platform::ortamda_var(o, "DISPLAY") && platform::x_ekrani_erisilebilir(*o("DISPLAY"));
    // Capture wants that display in an X11 session (see x11_oturumu).
    const bool yakalama = x_ekrani && platform::x11_oturumu(o);
    std::string tanima;
    switch (komut_tanici(s_.tanima_komutu, o)->yetki_durumu()) {
      case YETKI_VERILDI: tanima = VERILDI; break;
      case 0: tanima = SORULMADI; break;
      default: tanima = REDDEDILDI;
    }
    return {
        {{"mikrofon", "Mikrofon", "konuşabilmek için — bu olmadan asistan hiç çalışmaz",
          "Bir mikrofon bağla ya da ses ayarlarından bir giriş aygıtı seç.", true},
         s_.mikrofon_durumu()},
        {{"ekran", "Ekran", "«ekrana bak» ve ekran görüntüsü araçları",
          "Bir X11 oturumunda çalıştır; Wayland oturumunda ekran görüntüsü alınamaz."},
         var(yakalama)},
        {{"kisayol", "Kısayol", "kısayol tuşunu sistem genelinde yakalamak (X ekranı)",
          "Bir X ekranı (DISPLAY) gerekli; yalnızca Wayland olan oturumda kısayol çalışmaz."},
         var(x_ekrani)},
        {{"tanima", "Konuşma Tanıma", "kapalıyken adını duyup kendiliğinden açılmak (yerel, ses dışarı çıkmaz)",
          "ayarlar.json içinde uyandirma_tanima_komutu'na yerel bir konuşma tanıma programı yaz "
          "(dosya yerine {wav})."},
         tanima},
        {{"pano", "Pano", "panoya kopyalama ve panodan okuma",
          std::string("wl-clipboard (Wayland) ya da xclip (X11) ") + PROGRAM_IPUCU},
         var(platform::pano_sec(o) != nullptr)},
        {{"ses", "Ses düzeyi", "ses düzeyi kontrolü", std::string("wpctl (PipeWire) ya da pactl (PulseAudio) ") + PROGRAM_IPUCU},
         var(denetim.ses != nullptr)},
        {{"muzik", "Müzik", "müzik kontrolü", std::string("playerctl ") + PROGRAM_IPUCU}, var(denetim.muzik != nullptr)},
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
      return BILINMIYOR;
    };
    b.aciklama = "  ✓ hazır   ✗ yok   • ayarlanmadı   ? denetlenemedi";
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

  LinuxSistemi s_;
};

}  // namespace

std::shared_ptr<Izinler> linux_izin_denetimi(LinuxSistemi sistem) {
  return std::make_shared<LinuxIzinleri>(std::move(sistem));
}

std::shared_ptr<Izinler> izinler_sec(const Ayarlar& ayarlar) {
  return linux_izin_denetimi({sistem_ortami(), tanima_komutu(ayarlar), mikrofon_durumu});
}

}  // namespace ostrevo::masaustu
