// The session's instructions and connection request, and its end-of-session records.
#include <boost/asio/this_coro.hpp>

#include "app/config/ayarlar.h"
#include "app/core/oturum.h"
#include "app/core/registry.h"
#include "app/core/oturum_kayitlari.h"
#include "app/hafiza/gunce.h"
#include "app/hafiza/gunce_yazici.h"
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
  // %u gives 1 to 7, so Sunday's 7 maps to index 6, the last name.
  int u = std::stoi(zaman::yerel_bicim(an, "%u"));  // 1 = Monday
  return adlar[(u - 1) % 7];
}

}  // namespace

// Falls back to the built-in instruction when the file yields no content, so a session can still
// open without its prompt file.
std::string prompt_yukle(const std::filesystem::path& yol) {
  auto icerik = dosya_oku(yol);
  if (!icerik) return YEDEK_TALIMAT;
  return std::move(*icerik);
}

// Joins the parts in a fixed order: clock, place, situation rules, prompt file, persona, memory.
// The text is built once per session and _baglantilar copies it for each renewed connection, so
// the time it states stays that of the session's opening.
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
  // Applies to local sessions only; a remote one gets the rules above instead, even with
  // continuous listening switched on.
  if (a.surekli_dinle && !baglam_->uzaktan()) {
    t += "ÖNEMLİ — mikrofon sürekli açık. Duyduğun her şey sana söylenmiş değildir; odadaki başka konuşmaları da "
         "duyuyorsun.\n";
    t += "Yalnızca sana '" + a.uyandirma_sozcugu +
         "' diye seslenildiğinde ya da açıkça senden bir şey istendiğinde konuş. Diğer her durumda SESSİZ KAL.\n";
  }
  if (!a.mac_kipinde()) {
    t += SUNUCUDA_YOK;
  }
  // No separator is added between these last three parts; a line break between them has to come
  // from the texts themselves.
  t += prompt_yukle(bag_.prompt_yolu);
  t += bag_.temsilciler->prompt_eki(temsilci_);
  t += hafiza_eki;
  return t;
}

boost::asio::awaitable<saglayici::OturumAyari> CanliOturum::_oturum_ayari() const {
  const Ayarlar& a = *bag_.ayarlar;
  // Fetched before the instructions are built because _sistem_talimati is not a coroutine and
  // cannot wait for it.
  std::string hafiza_eki = co_await bag_.hafiza->talimat_eki();
  saglayici::OturumAyari ayar;
  ayar.sistem_talimati = _sistem_talimati(hafiza_eki);
  // The persona's own voice wins; the configured one serves personas that name none.
  ayar.ses = temsilci_.ses.empty() ? a.ses : temsilci_.ses;
  ayar.araclar = bag_.defter->bildirimler(a.mac_kipinde());
  // With no provider set, the general model setting is used.
  ayar.model = saglayici_ && saglayici_->ad() == "openai" ? a.openai_model : a.model;
  // The setting forbids interruption while the request field allows it, hence the negation;
  // _olayi_isle reads the same setting before it clears playback.
  ayar.sozunu_kes = !a.sozunu_kesme;
  ayar.sessizlik_ms = a.sessizlik_ms;
  ayar.hizli_yanit = a.hizli_yanit;
  // Speaker labels are requested only when _konusmaci_sahip_mi will compare them; without a label
  // it accepts the words as the owner's.
  ayar.konusmaci_ayrimi = a.sadece_sahibini_dinle;
  co_return ayar;
}

namespace {

// A closing step is done: the journal says so, on the disk, before the next step starts.
boost::asio::awaitable<void> adimi_isaretle(std::shared_ptr<hafiza::GunceYazici> gunce, std::string adim, double an) {
  if (!gunce) co_return;
  gunce->ekle(hafiza::gunce::adim(adim, an));
  // The flush runs on the pool to keep disk work off the session's loop, and the captured pointer
  // keeps the journal alive until it is done.
  co_await havuzda([gunce] { gunce->bosalt(); });
}

}  // namespace

boost::asio::awaitable<void> CanliOturum::_hafizaya_yaz() {
  // Taking the journal out of the member leaves gunce_ empty, so the code that tests it writes
  // nothing more, and this coroutine decides when the journal closes.
  auto gunce = std::move(gunce_);
  if (gunce) gunce->ekle(hafiza::gunce::bitti(bag_.saat()));
  OturumKaydi kayit{.oturum_id = baglam_->oturum_id(),
                    .kaynak = baglam_->kaynak(),
                    .dokum = dokum_.satirlar(),
                    .basladi = basladi_,
                    .bitti = bag_.saat};
  bool tamam = false;
  {
    // The enclosing block ends this callback's life, and with it its copy of the journal pointer,
    // before the close below; otherwise the reset on the pool would not drop the last reference
    // held here.
    const AdimIsareti isaretle = [gunce, saat = bag_.saat](std::string adim) {
      return adimi_isaretle(gunce, std::move(adim), saat());
    };
    // The empty set means no step is done yet, so a live session runs all three.
    tamam = co_await kayitlari_yaz(bag_.hafiza, std::move(kayit), {}, isaretle);
  }
  if (!gunce) co_return;
  // Every record is written: the journal has done its job. Otherwise it stays for the next start.
  // Either way its thread ends off the loop.
  try {
    co_await havuzda([g = std::move(gunce), tamam]() mutable {
      if (tamam) g->kapat_ve_sil();
      g.reset();
    });
  } catch (const std::exception& e) {
    // Failing to close the journal is only logged, since the records have already been attempted
    // by then.
    log("core.oturum").warn("Konuşma günlüğü kapatılamadı: {}", metin::gunluk_icin(e.what()));
  }
}

}  // namespace ostrevo
