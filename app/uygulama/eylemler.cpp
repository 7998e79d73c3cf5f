// The menu's utility items: none of them touches the listening state.
#include <boost/url/url.hpp>

#include <sstream>


#include "app/config/telefon_baglantisi.h"
#include "app/ortak/gunluk.h"
#include "app/ortak/karekod.h"
#include "app/ortak/metin.h"
#include "app/platform/pano.h"
#include "app/uygulama/uygulama.h"

namespace ostrevo::uygulama {

namespace {

spdlog::logger& gunluk() { return log("menubar"); }

std::string satirla(const std::vector<std::string>& satirlar) {
  std::string s;
  for (const auto& satir : satirlar) s += (s.empty() ? "" : "\n") + satir;
  return s;
}

}  // namespace

// The pairing window: the phone's camera reads the code; the link reaches the clipboard only when
// the user asks for it there (other programs read the clipboard).
void AsistanUygulamasi::telefon_baglantisi() {
  std::string sunucu_hatasi;
  {
    std::lock_guard k(kilit_);
    sunucu_hatasi = sunucu_hatasi_;
  }
  if (!sunucu_hatasi.empty()) {
    _bildir("Telefon sunucusu çalışmıyor", sunucu_hatasi);
    return;
  }
  std::string baglanti;
  try {
    const std::string token = bag_.token();
    baglanti = bag_.telefon_baglantisi ? bag_.telefon_baglantisi(token)
                                       : ostrevo::telefon_baglantisi(bag_.ayarlar, token);
  } catch (const std::exception& e) {
    gunluk().error("Telefon token'ı alınamadı: {}", metin::gunluk_icin(e.what()));
    _bildir("Bağlantı", e.what());
    return;
  }
  auto kod = karekod_yap(baglanti);
  if (!kod) {  // an address too long for a code: the text alone, as before
    _baglantiyi_kopyala(baglanti);
    return;
  }
  arayuz_->karekod_penceresi(std::string(UYGULAMA_ADI) + " — telefon bağlantısı", baglanti, *kod,
                             [this, baglanti] { _baglantiyi_kopyala(baglanti); });
}

void AsistanUygulamasi::_baglantiyi_kopyala(const std::string& baglanti) {
  bool kopyalandi = false;
  try {
    kopyalandi = bag_.pano && bag_.pano->yaz(baglanti, std::chrono::seconds(5));
  } catch (const std::exception& e) {
    gunluk().warn("Pano yazılamadı: {}", metin::gunluk_icin(e.what()));
  }
  // A local link opens only on this machine: a phone needs the public (HTTPS) address.
  const bool genel = !metin::kirp(bag_.ayarlar.telefon_adresi).empty();
  const std::string ipucu = genel ? "Telefonda bir kez aç."
                                  : "Bu yerel adres yalnızca bu bilgisayarda açılır; telefon için HTTPS bir genel "
                                    "adres gerekir (ayarlarda telefon_adresi; README, \"Telefondan bağlanmak\").";
  if (kopyalandi) _bildir("Bağlantı panoya kopyalandı", ipucu);
  else _bildir("Bağlantı", baglanti + "\n" + ipucu);
}

void AsistanUygulamasi::dokumu_goster() {
  std::shared_ptr<YerelOturum> oturum;
  {
    std::lock_guard k(kilit_);
    oturum = oturum_;
  }
  const auto satirlar = oturum ? oturum->dokum_son(DOKUM_SATIRI) : std::vector<std::string>{};
  if (satirlar.empty()) {
    _bildir("", "Henüz konuşma yok.");
    return;
  }
  arayuz_->metin_penceresi(std::string(UYGULAMA_ADI) + " — konuşma dökümü", "", satirla(satirlar), 480, 320,
                           "Kapat", nullptr);
}

void AsistanUygulamasi::_izin_sonucunu_gunlukle(const std::map<std::string, bool>& sonuc) {
  for (const auto& [ad, verildi] : sonuc) gunluk().info("İzin istendi: {} -> {}", ad, verildi ? "verildi" : "bekliyor");
}

void AsistanUygulamasi::izinleri_denetle() {
  if (!bag_.izinler) return;
#if !defined(__APPLE__)
  // Nothing here is granted by a prompt or a settings pane: the window is the command's report,
  // with its words and its to-do list.
  std::ostringstream rapor;
  const bool tamam = bag_.izinler->rapor_yazdir(rapor);
  arayuz_->metin_penceresi(std::string(UYGULAMA_ADI) + " — izinler",
                           tamam ? "Gerekenler hazır." : "Eksikler ve yapılacaklar aşağıda (ostrevo --izinler de gösterir).",
                           rapor.str(), 640, 420, "Kapat", nullptr);
#else
  const auto durum = bag_.izinler->durum();
  std::vector<std::string> satirlar;
  for (const auto& [izin, hal] : durum) satirlar.push_back(masaustu::simge(hal) + "  " + izin.ad + ": " + hal);
  auto eksik = masaustu::eksikler(durum);
  arayuz_->metin_penceresi(std::string(UYGULAMA_ADI) + " — izinler",
                           eksik.empty() ? "Tüm izinler tamam." : "Eksik izinlerin ayar bölmeleri kapatınca açılacak.",
                           satirla(satirlar), 360, 150, "Kapat",
                           [this, omur = omur_izi_, eksik = std::move(eksik)] {
                             if (omur.lock()) _izinleri_iste(eksik);
                           });
#endif
}

void AsistanUygulamasi::_izinleri_iste(const std::vector<masaustu::IzinDurumu>& eksik) {
  const auto sonuc = bag_.izinler->eksikleri_iste();
  _izin_sonucunu_gunlukle(sonuc);
  // A permission whose own prompt the system has just shown gets no pane on top of it.
  for (const auto& [izin, hal] : eksik) {
    if (!sonuc.count(izin.ad)) bag_.izinler->bolmeyi_ac(izin);
  }
}

void AsistanUygulamasi::acilista_baslat_degistir() {
  if (!bag_.izinler) return;
  if (bag_.izinler->giris_ogesi_var_mi(UYGULAMA_ADI)) {
    const auto [tamam, mesaj] = bag_.izinler->giris_ogesi_kaldir(UYGULAMA_ADI);
    arayuz_->oge_isareti(ACILISTA, false);
    _bildir("Açılışta başlatma", tamam ? "Kapatıldı." : "Kapatılamadı: " + mesaj);
  } else {
    const auto [tamam, mesaj] = bag_.izinler->giris_ogesi_ekle(bag_.paket_yolu, UYGULAMA_ADI);
    arayuz_->oge_isareti(ACILISTA, tamam);
    _bildir("Açılışta başlatma", tamam ? "Açıldı." : "Açılamadı: " + mesaj);
  }
}

void AsistanUygulamasi::ayarlari_ac() {
  // A real file URL: the folder's path may hold spaces ("Application Support") or other
  // characters that must be escaped in one.
  boost::urls::url adres("file://");
  adres.set_path(bag_.config_dir.string());
  const std::string url(adres.buffer());
  if (!bag_.url_ac || !bag_.url_ac(url)) {
    gunluk().warn("Ayarlar klasörü açılamadı: {}", bag_.config_dir.string());
    _bildir("Ayarlar", bag_.config_dir.string());
  }
}

}  // namespace ostrevo::uygulama
