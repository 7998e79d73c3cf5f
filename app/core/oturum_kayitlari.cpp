#include "app/core/oturum_kayitlari.h"

#include "app/hafiza/hafiza.h"
#include "app/ortak/gunluk.h"
#include "app/ortak/havuz.h"
#include "app/ortak/metin.h"
#include "app/ortak/test_duragi.h"

namespace ostrevo {

boost::asio::awaitable<bool> kayitlari_yaz(std::shared_ptr<hafiza::Hafiza> h, OturumKaydi k,
                                           std::set<std::string> yapilan, AdimIsareti isaretle) {
  auto& g = log("core.oturum");
  bool tamam = true;
  const auto yapildi = [&](const char* adim) { return yapilan.count(adim) > 0; };
  // The archive record comes first and is short work; the two slow steps run on the slow pool and,
  // once the program is shutting down, are dropped when its grace period ends (IsBirakildi, logged
  // like any other failure of the step).
  if (!yapildi(ADIM_ARSIV)) {
    std::exception_ptr hata;
    try {
      const double bitti = k.bitti();
      const bool arsivde = co_await havuzda([h, k, bitti] {
        if (k.gunceden && h->arsivde_var(k.oturum_id, k.basladi)) return true;
        h->konusma_yaz(k.oturum_id, k.kaynak, k.dokum, k.basladi, bitti, k.yarida_kesildi);
        return false;
      });
      if (arsivde) g.info("Konuşma arşivde zaten var; yeniden yazılmadı.");
      test_duragi(k.gunceden ? "kurtarma_arsivlendi" : "kayit_arsivlendi");
    } catch (const std::exception& e) {
      g.warn("Konuşma kaydedilemedi: {}", metin::gunluk_icin(e.what()));
      tamam = false;
    }
    if (tamam) co_await isaretle(ADIM_ARSIV);
  }
  if (!yapildi(ADIM_SUNUCU)) {
    bool bitti = true;
    try {
      co_await h->sunucuya_oturum_yaz(k.kaynak, k.dokum, k.basladi, k.bitti());
    } catch (const std::exception& e) {
      g.warn("Oturum sunucuya yazılamadı: {}", metin::gunluk_icin(e.what()));
      bitti = !birakildi_mi(std::current_exception());
    }
    if (bitti) co_await isaretle(ADIM_SUNUCU);
    tamam = tamam && bitti;
  }
  if (!yapildi(ADIM_DAMITMA)) {
    bool bitti = true;
    try {
      co_await h->dokumden_ogren(k.dokum);
    } catch (const std::exception& e) {
      g.warn("Konuşmadan öğrenilemedi: {}", metin::gunluk_icin(e.what()));
      bitti = !birakildi_mi(std::current_exception());
    }
    if (bitti) co_await isaretle(ADIM_DAMITMA);
    tamam = tamam && bitti;
  }
  co_return tamam;
}

}  // namespace ostrevo
