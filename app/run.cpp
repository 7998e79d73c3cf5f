// Entry point: parses the command line, sets up logging (which loads the settings), answers the
// one-shot options, checks the provider keys, makes sure a phone token exists, loads the tools and
// starts a run mode. The only place where concrete parts are wired together.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <unistd.h>
#include <exception>
#include <filesystem>
#include <iostream>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/config/ayarlar.h"
#include "app/config/gunlukleme.h"
#include "app/config/surec_korumasi.h"
#include "app/core/gunce_kurtarma.h"
#include "app/core/oturum.h"
#include "app/core/registry.h"
#include "app/hafiza/gunce.h"
#include "app/hafiza/hafiza.h"
#include "app/konsol.h"
#include "app/masaustu/izin_denetimi.h"
#include "app/masaustu/masaustu.h"
#include "app/masaustu/uyandirma.h"
#include "app/ortak/dosya.h"
#include "app/ortak/gunluk.h"
#include "app/ortak/havuz.h"
#include "app/ortak/karekod.h"
#include "app/ortak/metin.h"
#include "app/ortak/sinirlar.h"
#include "app/saglayici/anahtar_sayfalari.h"
#include "app/saglayici/gemini_api.h"
#include "app/saglayici/secim.h"
#include "app/tools/bellek.h"
#include "app/tools/denetim.h"
#include "app/tools/ekran.h"
#include "app/tools/gunluk.h"
#include "app/tools/iss_araclari.h"
#include "app/tools/oturum_araclari.h"
#include "app/uygulama/acilis_hatasi.h"
#include "app/uygulama/masaustu_kipi.h"
#include "app/web/sunucu.h"
#include "app/web/sunucu_kipi.h"
#include "app/web/telefon_adresi.h"

namespace ostrevo {
namespace {

namespace asio = boost::asio;

struct Secenekler {
  bool konsol = false;
  bool sunucu = false;
  bool token = false;
  bool modeller = false;
  bool izinler = false;
  bool acilista_baslat = false;
  bool acilista_baslatma = false;
  bool ayrintili = false;
};

#ifndef OSTREVO_SURUM
#define OSTREVO_SURUM "?"
#endif

constexpr const char* KULLANIM =
    "kullanım: ostrevo [-h] [--version] [--konsol] [--sunucu] [--token] [--modeller] [--izinler]\n"
    "                  [--acilista-baslat] [--acilista-baslatma] [-v]\n";

// What runs without an option, and where the files are: what a new user looks for first.
std::string yardim_sonu() {
  const Yollar& y = yollar();
  return "\nSeçeneksiz: masaüstü uygulaması (sistem tepsisinde; dinleme, telefon bağlantısı, ayarlar menüden).\n"
         "Ayarlarda \"kip\": \"sunucu\" ise seçeneksiz de yalnızca telefon sunucusu çalışır.\n\n"
         "Veri klasörü : " + y.veri_dizin.string() + "\n" +
         "Ayar dosyası : " + y.config_path().string() + "\n" +
         "Günlük       : " + (y.log_dir() / "ostrevo.log").string() + "\n";
}

int kullanim_hatasi(const std::string& neden) {
  std::cerr << KULLANIM << "ostrevo: hata: " << neden << "\n";
  return 2;
}

// Every option is a bare flag. The parser would read "--token=0" as "off" and "--konsol=abc" as
// its own English conversion error; a value given to a flag is refused here instead.
std::optional<std::string> degerli_bayrak(const CLI::App& app, int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--") break;
    auto esit = arg.find('=');
    if (arg.size() < 2 || arg[0] != '-' || esit == std::string_view::npos) continue;
    std::string ad(arg.substr(0, esit));
    if (app.get_option_no_throw(ad) != nullptr) return ad + " bir değer almaz: " + std::string(arg);
  }
  return std::nullopt;
}

// The parser's own error texts are English; each kind that can reach the user gets ours.
std::string ayristirma_nedeni(const CLI::App& app, const CLI::ParseError& e) {
  if (dynamic_cast<const CLI::ExtrasError*>(&e)) {
    std::string neden = "tanınmayan argüman(lar):";
    for (const auto& a : app.remaining()) neden += " " + a;
    return neden;
  }
  if (dynamic_cast<const CLI::ConversionError*>(&e) || dynamic_cast<const CLI::ArgumentMismatch*>(&e)) {
    return "seçenekler değer almaz";
  }
  return "komut satırı anlaşılamadı";
}

// Returns the exit status when the run should end at parsing (help, error), else -1.
int komut_satirini_coz(int argc, char** argv, Secenekler& s) {
  CLI::App app("Ostrevo kişisel asistan", "ostrevo");
  app.option_defaults()->group("Seçenekler");  // the heading of the help's option list
  app.set_help_flag("-h,--help", "bu yardımı göster ve çık");
  app.get_formatter()->label("Usage", "Kullanım");
  app.get_formatter()->label("OPTIONS", "SEÇENEKLER");
  app.set_version_flag("--version", std::string("ostrevo ") + OSTREVO_SURUM, "sürümü yazdır ve çık");
  app.footer(yardim_sonu());
  app.add_flag("--konsol", s.konsol, "terminalde konuş: bu bilgisayarın mikrofonu ve hoparlörü (telefon sunucusu da çalışır)");
  app.add_flag("--sunucu", s.sunucu, "yalnızca telefon sunucusu");
  app.add_flag("--token", s.token, "telefon token'ını yazdır");
  app.add_flag("--modeller", s.modeller, "anahtarının eriştiği modelleri listele");
#if defined(__APPLE__)
  app.add_flag("--izinler", s.izinler, "macOS izin durumunu göster, eksikler için ayarları aç");
#else
  app.add_flag("--izinler", s.izinler, "masaüstü olanaklarının durumunu ve eksikler için ne kurulacağını göster");
#endif
  app.add_flag("--acilista-baslat", s.acilista_baslat, "açılışta otomatik başlatmayı aç");
  app.add_flag("--acilista-baslatma", s.acilista_baslatma, "açılışta otomatik başlatmayı kapat");
  app.add_flag("-v,--ayrintili", s.ayrintili, "ayrıntılı günlük");
  if (auto neden = degerli_bayrak(app, argc, argv)) return kullanim_hatasi(*neden);
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::cout << app.help();
    return 0;
  } catch (const CLI::CallForVersion&) {
    std::cout << "ostrevo " << OSTREVO_SURUM << "\n";
    return 0;
  } catch (const CLI::ParseError& e) {
    return kullanim_hatasi(ayristirma_nedeni(app, e));
  }
  if (s.sunucu && s.konsol) return kullanim_hatasi("--sunucu ile --konsol birlikte kullanılmaz (--konsol telefon sunucusunu da çalıştırır)");
  return -1;
}

void token_yazdir(const std::string& token, const Ayarlar& a) {
  std::cout << "\n"
            << "  Cihaz token'ı : " << token << "\n";
  if (a.web_port == 0) {
    std::cout << "  Yerel adres   : (web_port 0: port, sunucu başlayınca seçilir; --sunucu yazar)\n";
  } else {
    for (const auto& b : web::yerel_baglantilar(a, static_cast<unsigned short>(a.web_port), token)) {
      std::cout << "  Yerel adres   : " << b << "\n";
    }
  }
  std::cout << "\n";
  if (auto genel = web::genel_adres(a)) {
    std::cout << "  Telefonda bir kez şunu aç:\n"
              << "  " << *genel << "/telefon?t=" << token << "\n";
  } else {
    std::cout << "  Telefon, mikrofon için HTTPS bir adres ister (tünel ya da sertifika). Adresini\n"
              << "  ayarlardaki telefon_adresi'ne yaz; nasıl alınacağı README'de, \"Telefondan bağlanmak\".\n";
  }
  std::cout << "\n";
  // The same address for the phone's camera; colours only on a terminal, so a file gets plain text.
  if (a.web_port != 0 || web::genel_adres(a)) {
    const auto port = static_cast<unsigned short>(a.web_port);
    if (auto kod = karekod_yap(web::telefon_baglantisi(a, port, token))) {
      std::cout << "  Telefonun kamerasıyla okut:\n\n" << karekod_metni(*kod, ::isatty(STDOUT_FILENO) == 1) << "\n";
    }
  }
}

// The page's addresses once the server listens, on the console only: they hold the token, which
// never goes into the log file.
web::SunucuAyari konsola_yazan_sunucu_ayari() {
  auto ayar = web::ayarlardan_sunucu_ayari();
  ayar.hazir = [](unsigned short port) {
    const Ayarlar& a = settings();
    const std::string token = a.telefon_token;
    std::cout << "\n";
    for (const auto& b : web::yerel_baglantilar(a, port, token)) std::cout << "  Telefon sayfası (yerel): " << b << "\n";
    if (auto genel = web::genel_adres(a)) {
      std::cout << "  Telefon sayfası        : " << *genel << "/telefon?t=" << token << "\n";
    } else {
      std::cout << "  Telefondan açmak için HTTPS bir adres gerekir: README, \"Telefondan bağlanmak\".\n";
    }
    std::cout << "\n" << std::flush;
  };
  return ayar;
}

void model_satirlari(const std::vector<std::string>& adlar, const std::string& secili) {
  for (const auto& ad : adlar) std::cout << "    " << (ad == secili ? "* " : "  ") << ad << "\n";
}

int modelleri_listele(const Ayarlar& a) {
  if (a.gemini_api_key.empty()) {
    std::cerr << "Önce " << yollar().config_path().string() << " içine gemini_api_key yaz.\n";
    return 1;
  }
  std::vector<GeminiModel> modeller;
  try {
    modeller = GeminiApi(a.gemini_taban_url, a.gemini_api_key).modeller();
  } catch (const GeminiHatasi& e) {
    std::cerr << "Model listesi alınamadı: " << e.what() << "\n";
    return 1;
  }
  auto var = [](const GeminiModel& m, const char* y) {
    return std::find(m.yontemler.begin(), m.yontemler.end(), y) != m.yontemler.end();
  };
  std::vector<std::string> canli, diger;
  for (const auto& m : modeller) {
    if (var(m, "bidiGenerateContent")) canli.push_back(m.ad);
    else if (var(m, "generateContent")) diger.push_back(m.ad);
  }
  if (diger.size() > 15) diger.resize(15);
  std::cout << "\n  CANLI SES modelleri  (ayarlarda \"model\"):\n";
  model_satirlari(canli, a.model);
  std::cout << "\n  Görsel/metin modelleri  (ayarlarda \"gorsel_model\"):\n";
  model_satirlari(diger, a.gorsel_model);
  std::cout << "\n  (* = şu an kullanılan)\n\n";
  return 0;
}

std::string birlestir(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& x : v) s += (s.empty() ? "" : ", ") + x;
  return s;
}

// Steps 7 and 8 of the start: a known provider, a key for some provider, and one for the selected
// provider. The reason, when one is missing.
std::optional<std::string> anahtar_sorunu(const Ayarlar& a) {
  const std::string dosya = yollar().config_path().string();
  const auto& bilinen = saglayici::SAGLAYICILAR;
  const std::string secili = metin::kucult(metin::kirp(a.saglayici));  // as the provider choice reads it
  if (std::find(bilinen.begin(), bilinen.end(), secili) == bilinen.end()) {
    return "HATA: Bilinmeyen sağlayıcı '" + a.saglayici + "' (" + dosya + " içindeki \"saglayici\"). Bilinenler: " +
           birlestir(bilinen) + ".";
  }
  auto hazir = saglayici::kullanilabilir(a);
  if (hazir.empty()) {
    return "HATA: Hiçbir sağlayıcının API anahtarı yok.\n" + dosya + " içine en az birini yaz:\n" +
           "  gemini_api_key  — " + GEMINI_ANAHTAR_SAYFASI + " (ücretsiz katman var)\n" +
           "  openai_api_key  — " + OPENAI_ANAHTAR_SAYFASI;
  }
  if (std::find(hazir.begin(), hazir.end(), secili) == hazir.end()) {
    return "HATA: Seçili sağlayıcı '" + a.saglayici + "' için anahtar yok (" + dosya +
           "). Anahtarı olanlar: " + birlestir(hazir);
  }
  return std::nullopt;
}

// Registers every tool group in the single registry, in a fixed order. Groups that only a Mac can
// serve are loaded in Mac mode only.
void araclari_yukle(const Ayarlar& a) {
  bellek::yukle(defter());
  gunluk_araclari::yukle(defter());
  oturum_araclari::yukle(defter());
  // Desktop-only groups (each loads nothing outside desktop mode).
  ekran_araclari::yukle(defter());
  denetim_araclari::yukle(defter());
  (void)a;
  // Last, after every other group: they register only when their settings are complete.
  iss::araclari_kaydet();
}

void araclari_gunlukle(const Ayarlar& a) {
  std::vector<std::string> adlar;
  for (const auto& b : defter().bildirimler(a.mac_kipinde())) adlar.push_back(b.value("name", ""));
  std::sort(adlar.begin(), adlar.end());
  log("run").info("Yüklenen araçlar ({}): {}", adlar.size(), birlestir(adlar));
}

// Every phone connection runs one live session on its channel.
asio::awaitable<void> telefon_oturumu(std::shared_ptr<Tasima> tasima) {
  CanliOturum oturum(std::move(tasima));
  co_await oturum.calistir();
}

// Start at login: on a Mac the installed bundle becomes a login item; elsewhere an autostart
// entry starts this very program.
int acilista_baslatma(const Ayarlar& a, bool kaldir) {
  auto izinler = masaustu::izinler_sec(a);
  if (kaldir) {
    auto [tamam, mesaj] = izinler->giris_ogesi_kaldir();
    std::cout << (tamam ? "  Açılışta başlatma kapatıldı (" + mesaj + ")." : "  Kaldırılamadı: " + mesaj) << "\n";
    return tamam ? 0 : 1;
  }
#if defined(__APPLE__)
  const std::string paket = masaustu::UYGULAMA_PAKETI;
  if (!std::filesystem::exists(paket)) {
    std::cerr << "  " << paket << " yok. Önce ./paket/kur_app çalıştır.\n";
    return 1;
  }
#else
  const std::string paket = masaustu::calistirilabilir_yol().string();
  if (paket.empty()) {
    std::cerr << "  Programın kendi yolu bulunamadı.\n";
    return 1;
  }
#endif
  auto [tamam, mesaj] = izinler->giris_ogesi_ekle(paket);
  std::cout << (tamam ? "  Açılışta otomatik başlatma açık (" + mesaj + ")." : "  Eklenemedi: " + mesaj) << "\n";
  return tamam ? 0 : 1;
}

// The permission report. A Mac asks for the wake word's speech permission first (inside the
// application bundle only) and opens the panes of what is missing; Linux has nothing to ask and
// its report says what to do. Either way the report is the answer: the status is 0.
int izinleri_goster(const Ayarlar& a) {
#if defined(__APPLE__)
  if (a.uyandirmayla_ac && masaustu::konusma_yetki_durumu(a) != masaustu::YETKI_VERILDI) {
    if (masaustu::konusma_izni_sorulabilir()) {
      std::cout << "  Konuşma Tanıma izni isteniyor (uyandırma sözcüğü için)...\n" << std::flush;
      masaustu::konusma_yetki_iste(a, std::chrono::seconds(30));
    } else {
      std::cout << "  Konuşma Tanıma izni yalnızca /Applications/Ostrevo.app içinden istenebilir; "
                   "durumu aşağıda.\n";
    }
  }
#endif
  auto izinler = masaustu::izinler_sec(a);
  izinler->rapor_yazdir(std::cout);
#if defined(__APPLE__)
  const auto eksik = masaustu::eksikler(izinler->durum());
  if (!eksik.empty()) {
    std::cout << "  Eksik izinlerin ayar bölmeleri açılıyor...\n";
    for (const auto& [izin, durum] : eksik) {
      izinler->bolmeyi_ac(izin);
      std::cout << "    - " << izin.ad << "\n";
    }
    std::cout << "\n";
  }
#endif
  return 0;
}

int calistir(int argc, char** argv) {
  acik_dosya_sinirini_yukselt();
  Secenekler s;
  if (int kod = komut_satirini_coz(argc, argv, s); kod >= 0) return kod;

  // Desktop mode unless an option asks for another run (the setting kip may still say otherwise):
  // its start-up failures must reach a user who has no terminal.
  bool masaustu = !(s.konsol || s.sunucu || s.token || s.modeller || s.izinler || s.acilista_baslat ||
                    s.acilista_baslatma);
  try {
    gunlukleme_kur(s.ayrintili);
    Ayarlar& a = settings();
    sureci_koru();
    kisisel_daralt(yollar().hafiza_dir());

    if (s.token) {
      const std::string token = token_uret_ve_kaydet();
      token_yazdir(token, a);
      if (auto uyari = kisa_token_uyarisi(token)) std::cout << "  Uyarı: " << *uyari << "\n\n";
      return 0;
    }
    if (s.acilista_baslat || s.acilista_baslatma) return acilista_baslatma(a, s.acilista_baslatma);
    if (s.izinler) return izinleri_goster(a);
    if (s.modeller) return modelleri_listele(a);
    masaustu = masaustu && a.mac_kipinde();
    if (auto neden = anahtar_sorunu(a)) {
      if (masaustu) return uygulama::acilis_hatasi(*neden);
      std::cerr << *neden << "\n";
      return 1;
    }
    if (auto uyari = kisa_token_uyarisi(token_uret_ve_kaydet())) log("run").warn("{}", *uyari);
    const bool sunucu_kipi = s.sunucu || !a.mac_kipinde();
#if defined(__linux__)
    // Only desktop mode loads the desktop toolkit, and before the tools: their facilities come from it.
    if (masaustu) {
      if (auto neden = uygulama::masaustu_kipini_hazirla()) return uygulama::acilis_hatasi(*neden);
    }
#endif
    defter().token_kaynagi_ayarla([] { return settings().telefon_token; });
    araclari_yukle(a);
    araclari_gunlukle(a);
    // Conversations cut short by a crash or a power cut get their records while this run serves.
    auto h = hafiza::varsayilan_hafiza();
    ArkaPlanKurtarma kurtarma(h, hafiza::gunce_dizini(h->ayarlar().dizin));

    if (sunucu_kipi) return web::sunucu_kipini_calistir(konsola_yazan_sunucu_ayari(), telefon_oturumu);
    if (s.konsol) return konsol_kipini_calistir(konsola_yazan_sunucu_ayari(), telefon_oturumu);
    return uygulama::masaustu_kipini_calistir(web::ayarlardan_sunucu_ayari(), telefon_oturumu);
  } catch (const AyarHatasi& e) {
    if (masaustu) return uygulama::acilis_hatasi(e.what());
    std::cerr << e.what() << "\n";
    return 1;
  } catch (const web::SunucuHatasi& e) {
    if (masaustu) return uygulama::acilis_hatasi(e.what());
    std::cerr << e.what() << "\n";
    return 1;
  }
}

// Last resort for whatever a start step or a run mode lets escape: a Turkish line and status 1
// instead of std::terminate's abort. Allocates nothing for bad_alloc.
void son_care(std::exception_ptr hata) noexcept {
  try {
    try {
      std::rethrow_exception(hata);
    } catch (const std::bad_alloc&) {
      std::fputs("Ostrevo durdu: bellek yetmedi.\n", stderr);
    } catch (const std::filesystem::filesystem_error& e) {
      std::string yol = e.path1().empty() ? "" : " (" + e.path1().string() + ")";
      std::cerr << "Ostrevo durdu: bir dosya işlemi başarısız oldu" << yol << ": " << e.code().message() << "\n";
    } catch (const std::exception& e) {
      std::cerr << "Ostrevo beklenmedik bir hatayla durdu: " << e.what() << "\n";
    } catch (...) {
      std::fputs("Ostrevo bilinmeyen bir hatayla durdu.\n", stderr);
    }
  } catch (...) {
    std::fputs("Ostrevo durdu.\n", stderr);
  }
}

}  // namespace
}  // namespace ostrevo

// Work still running on the pools after the run (a call to a service that hangs) must not hold the
// exit: see havuzlari_bitir.
int main(int argc, char** argv) {
  int kod = 1;
  try {
    kod = ostrevo::calistir(argc, argv);
  } catch (...) {
    ostrevo::son_care(std::current_exception());
  }
  return ostrevo::havuzlari_bitir(kod);
}
