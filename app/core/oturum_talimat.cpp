// The session's instructions and connection request, and its end-of-session records.
#include <boost/asio/this_coro.hpp>

#include "app/config/ayarlar.h"
#include "app/core/oturum.h"
#include "app/core/registry.h"
#include "app/hafiza/hafiza.h"
#include "app/ortak/dosya.h"
#include "app/ortak/gunluk.h"
#include "app/ortak/havuz.h"
#include "app/ortak/metin.h"

namespace ostrevo {

namespace {

constexpr const char* YEDEK_TALIMAT = "Sen Zevrin'sun, kullanıcının kişisel asistanısın. Türkçe konuş.";

// Where a local session runs, and what a server instance lacks, in the words of this system.
#if defined(__APPLE__)
constexpr const char* YEREL_YER = "MacBook başından";
constexpr const char* SUNUCUDA_YOK = "Bu örnek sunucuda çalışıyor; Mac'e bağlı araçlar (uygulama açma, ekran, pano, "
                                     "takvim) burada YOK.\n";
#else
constexpr const char* YEREL_YER = "bilgisayarın başından";
constexpr const char* SUNUCUDA_YOK =
    "Bu örnek sunucuda çalışıyor; masaüstüne bağlı araçlar (uygulama açma, ekran, pano) burada YOK.\n";
#endif

// English weekday names whatever the process locale is.
std::string gun_adi(double an) {
  static const char* adlar[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
  int u = std::stoi(zaman::yerel_bicim(an, "%u"));  // 1 = Monday
  return adlar[(u - 1) % 7];
}

}  // namespace

std::string prompt_yukle(const std::filesystem::path& yol) {
  auto icerik = dosya_oku(yol);
  if (!icerik) return YEDEK_TALIMAT;
  return std::move(*icerik);
}

std::string CanliOturum::_sistem_talimati(const std::string& hafiza_eki) const {
  const Ayarlar& a = *bag_.ayarlar;
  double an = bag_.saat();
  std::string t = "Şu anki tarih ve saat: " + zaman::yerel_bicim(an, "%d.%m.%Y %H:%M") + " (" + gun_adi(an) + ").\n";
  t += std::string("Bu oturum ") + (baglam_->uzaktan() ? "TELEFONDAN (uzaktan)" : YEREL_YER) +
       " yürütülüyor.\n";
  if (baglam_->uzaktan()) {
    t += "Uzaktasın: kullanıcı ekranı görmüyor, bu yüzden sonuçları sesle özetle. Kalıcı etkisi olan işlemler "
         "onay ister; onay akışını atlamaya çalışma.\n";
  }
  if (a.surekli_dinle && !baglam_->uzaktan()) {
    t += "ÖNEMLİ — mikrofon sürekli açık. Duyduğun her şey sana söylenmiş değildir; odadaki başka konuşmaları da "
         "duyuyorsun.\n";
    t += "Yalnızca sana '" + a.uyandirma_sozcugu +
         "' diye seslenildiğinde ya da açıkça senden bir şey istendiğinde konuş. Diğer her durumda SESSİZ KAL.\n";
  }
  if (!a.mac_kipinde()) {
    t += SUNUCUDA_YOK;
  }
  t += prompt_yukle(bag_.prompt_yolu);
  t += bag_.temsilciler->prompt_eki(temsilci_);
  t += hafiza_eki;
  return t;
}

boost::asio::awaitable<saglayici::OturumAyari> CanliOturum::_oturum_ayari() const {
  const Ayarlar& a = *bag_.ayarlar;
  std::string hafiza_eki = co_await bag_.hafiza->talimat_eki();
  saglayici::OturumAyari ayar;
  ayar.sistem_talimati = _sistem_talimati(hafiza_eki);
  ayar.ses = temsilci_.ses.empty() ? a.ses : temsilci_.ses;
  ayar.araclar = bag_.defter->bildirimler(a.mac_kipinde());
  ayar.model = saglayici_ && saglayici_->ad() == "openai" ? a.openai_model : a.model;
  ayar.sozunu_kes = !a.sozunu_kesme;
  ayar.sessizlik_ms = a.sessizlik_ms;
  ayar.hizli_yanit = a.hizli_yanit;
  ayar.konusmaci_ayrimi = a.sadece_sahibini_dinle;
  co_return ayar;
}

boost::asio::awaitable<void> CanliOturum::_hafizaya_yaz() {
  auto& g = log("core.oturum");
  auto satirlar = dokum_.satirlar();
  auto kaynak = baglam_->kaynak();
  // Each step is guarded on its own so a failing one does not keep the next from running. The
  // archive record comes first and is short work; the two slow steps run on the slow pool and,
  // once the program is shutting down, are dropped when its grace period ends (IsBirakildi,
  // logged below like any other failure of the step).
  try {
    double bitti = bag_.saat();
    auto h = bag_.hafiza;
    auto id = baglam_->oturum_id();
    double basladi = basladi_;
    co_await havuzda([h, id, kaynak, satirlar, basladi, bitti] {
      h->konusma_yaz(id, kaynak, satirlar, basladi, bitti);
    });
  } catch (const std::exception& e) {
    g.warn("Konuşma kaydedilemedi: {}", metin::gunluk_icin(e.what()));
  }
  try {
    co_await bag_.hafiza->sunucuya_oturum_yaz(kaynak, satirlar, basladi_, bag_.saat());
  } catch (const std::exception& e) {
    g.warn("Oturum sunucuya yazılamadı: {}", metin::gunluk_icin(e.what()));
  }
  try {
    co_await bag_.hafiza->dokumden_ogren(satirlar);
  } catch (const std::exception& e) {
    g.warn("Konuşmadan öğrenilemedi: {}", metin::gunluk_icin(e.what()));
  }
}

}  // namespace ostrevo
