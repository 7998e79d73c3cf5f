#include "app/uygulama/masaustu_kipi.h"

#include <atomic>
#include <csignal>
#include <iostream>

#include "app/audio/yerel.h"
#include "app/config/ayarlar.h"
#include "app/core/oturum.h"
#include "app/masaustu/izin_denetimi.h"
#include "app/masaustu/masaustu.h"
#include "app/ortak/gunluk.h"
#include "app/ortak/surec.h"
#include "app/platform/komut.h"
#include "app/platform/pano.h"
#include "app/uygulama/acilis_hatasi.h"
#include "app/uygulama/uygulama.h"
#include "app/web/telefon_adresi.h"

namespace ostrevo::uygulama {

namespace asio = boost::asio;

namespace {

// A live session on the computer's own microphone and speaker.
class CanliYerelOturum : public YerelOturum {
 public:
  CanliYerelOturum(std::shared_ptr<Tasima> kanal, SessizBayrak sessiz)
      : oturum_(std::move(kanal), std::move(sessiz), bagimliliklar()) {}

  asio::awaitable<void> calistir() override { return oturum_.calistir(); }
  std::string kapanma_sebebi() const override { return oturum_.kapanma_sebebi(); }
  std::vector<std::string> dokum_son(std::size_t n) const override { return oturum_.dokum_kaydi().son(n); }
  std::optional<std::string> yeni_temsilci() const override {
    auto ad = oturum_.baglam()->ekstra("temsilci_degisti");
    if (!ad || !ad->is_string() || ad->get<std::string>().empty()) return std::nullopt;
    return ad->get<std::string>();
  }
  void islem_bekleyince(std::function<void(const std::string&)> geri) override { islem_bekleyince_ = std::move(geri); }
  std::optional<OturumHatasi> hata() const override { return oturum_.hata(); }

 private:
  OturumBagimliliklari bagimliliklar() {
    auto b = OturumBagimliliklari::varsayilan();
    b.gozlemci = [this](const OturumBildirimi& bildirim) {
      const auto* islem = std::get_if<IslemDurumu>(&bildirim);
      if (islem && islem->durum == IslemDurumu::Durum::bekliyor && islem_bekleyince_) islem_bekleyince_(islem->ozet);
    };
    return b;
  }

  std::function<void(const std::string&)> islem_bekleyince_;  // before oturum_, which calls it
  CanliOturum oturum_;
};

asio::awaitable<std::shared_ptr<YerelOturum>> yerel_oturum_ac(SessizBayrak sessiz) {
  std::shared_ptr<Tasima> kanal = co_await ses::YerelSes::ac(settings().yanki_giderme);
  co_return std::make_shared<CanliYerelOturum>(std::move(kanal), std::move(sessiz));
}

asio::awaitable<void> sunucuyu_calistir(web::SunucuAyari ayar, web::OturumFabrikasi telefon) {
  web::TelefonSunucusu sunucu(std::move(ayar), std::move(telefon));
  co_await sunucu.calistir();
}

bool url_ac(const std::string& url) {
  SurecIstek istek;
#if defined(__APPLE__)
  istek.argumanlar = {"open", url};
#else
  // gio hands the URL to the desktop and returns; xdg-open, where it runs the opener itself, may
  // only return once that has closed.
  if (platform::komut_bul("gio", sistem_ortami())) istek.argumanlar = {"gio", "open", url};
  else istek.argumanlar = {"xdg-open", url};
#endif
  istek.sure = std::chrono::seconds(10);
  istek.ciktiyi_at = true;  // the opener may leave the file manager running
  const auto sonuc = surec_calistir(istek);
  // Still running at the limit means it is showing the folder: that is success, not a failure.
  return sonuc.basarili() || sonuc.tur == SurecSonucu::Tur::zaman_asimi;
}

// What start at login launches: the installed bundle on a Mac, this very program elsewhere.
std::string paket_yolu() {
#if defined(__APPLE__)
  return masaustu::UYGULAMA_PAKETI;
#else
  return masaustu::calistirilabilir_yol().string();
#endif
}

}  // namespace

int masaustu_kipini_calistir(web::SunucuAyari sunucu_ayari, web::OturumFabrikasi telefon) {
  std::string neden;
  std::shared_ptr<Arayuz> arayuz = arayuz_sec(UYGULAMA_ADI, yollar().base_dir / "app" / "web" / "ikon-192.png", neden);
  if (!arayuz) return acilis_hatasi(neden);
  const Ayarlar& a = settings();
  // The port really listened on (web_port 0 lets the system choose), for the copied link.
  auto port = std::make_shared<std::atomic<unsigned short>>(sunucu_ayari.port);
  sunucu_ayari.hazir = [port](unsigned short p) { port->store(p); };
  UygulamaBagimliliklari b;
  b.arayuz = arayuz;
  b.ayarlar = a;
  b.oturum_yap = yerel_oturum_ac;
  b.sunucu = [ayar = std::move(sunucu_ayari), telefon = std::move(telefon)] { return sunucuyu_calistir(ayar, telefon); };
  b.pano = platform::pano();
  b.token = [] { return token_uret_ve_kaydet(); };
  b.telefon_baglantisi = [port](const std::string& token) {
    return web::telefon_baglantisi(settings(), port->load(), token);
  };
  b.url_ac = url_ac;
  b.config_dir = yollar().config_dir();
  b.paket_yolu = paket_yolu();
  b.uyandirma_yap = masaustu::uyandirma_yapici(a);
  b.kisayol_yap = masaustu::kisayol_dinleyici;
  b.konusma_yetkisi = [&a] { return masaustu::konusma_yetki_durumu(a); };
  b.izinler = masaustu::izinler_sec(a);
  // The session manager, a terminal's Ctrl-C and a closed terminal end it as Çıkış does.
  b.cikis_sinyalleri = {SIGTERM, SIGINT, SIGHUP};
  {
    AsistanUygulamasi uygulama(std::move(b));
    arayuz->calistir();
  }
  return 0;
}

}  // namespace ostrevo::uygulama
