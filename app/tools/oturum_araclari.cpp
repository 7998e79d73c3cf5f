/*
 * Defines four conversation tools and registers them with their descriptions and parameter
 * schemas. The two that end the session share kapatmayi_dene, which turns an exception from the
 * stop request into text. They treat that text differently: a hand-over only logs it and still
 * succeeds, while dinlemeyi_birak reports an error. The persona tools share one Temsilciler object
 * through the pointer given to yukle.
 */
#include "app/tools/oturum_araclari.h"

#include "app/ortak/gunluk.h"

namespace ostrevo::oturum_araclari {

namespace {

spdlog::logger& gunluk() { return log("tools.oturum"); }

// Fills only the four fields these tools use; the other members of AracTanimi keep their defaults.
AracTanimi tanim(std::string ad, std::string aciklama, Json parametreler, SenkronArac fonk) {
  AracTanimi t;
  t.ad = std::move(ad);
  t.aciklama = std::move(aciklama);
  t.parametreler = std::move(parametreler);
  t.fonk = std::move(fonk);
  return t;
}

// Calls the session's stop request; the error text when it failed.
std::optional<std::string> kapatmayi_dene(Oturum& oturum) {
  // Both handlers are needed so that no exception of any type leaves the tool. An empty result
  // means the stop request was accepted without an exception.
  try {
    oturum.kapat();
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "bilinmeyen hata";
  }
  return std::nullopt;
}

// Touches no session: the result text itself tells the model to stay quiet.
Json sus(const AracIstegi&) { return sonuc_ok("Susuldu. Hiçbir şey söyleme."); }

Json temsilci_degistir(const temsilci::Temsilciler& temsilciler, const AracIstegi& istek) {
  temsilci::SecimSonucu s = temsilciler.sec(istek.metin("ad"));
  // s.temsilci is read only after this check. The refusal carries the known names, so the model
  // can offer a valid choice.
  if (!s.basarili) return sonuc_hata(s.mesaj, Json{{"secenekler", temsilciler.adlar()}});
  // The choice is stored before the session closes; the desktop shell reads the flag afterwards
  // and starts the next session with the new voice.
  if (const auto& oturum = istek.oturum_al()) {
    oturum->ekstra_yaz("temsilci_degisti", s.temsilci->ad);
    // A failed close is only logged, because the persona has already been selected. The result is
    // the same when there is no session at all.
    if (auto hata = kapatmayi_dene(*oturum)) gunluk().warn("Temsilci değişimi için oturum kapatılamadı: {}", *hata);
  }
  return sonuc_ok(s.mesaj, Json{{"yeni_temsilci", s.temsilci->ad}});
}

Json temsilcileri_listele(const temsilci::Temsilciler& temsilciler, const AracIstegi&) {
  Json liste = Json::array();
  for (const auto& t : temsilciler.liste()) liste.push_back(Json{{"ad", t.ad}, {"uslup", t.uslup}});
  return sonuc("ok", Json{{"aktif", temsilciler.aktif().ad}, {"temsilciler", std::move(liste)}});
}

Json dinlemeyi_birak(const AracIstegi& istek) {
  const auto& oturum = istek.oturum_al();
  // Unlike a persona change, stopping has no meaning without a session, so its absence is an
  // error.
  if (!oturum) return sonuc_hata("Aktif oturum yok.");
  if (auto hata = kapatmayi_dene(*oturum)) {
    // The exception's text goes to the log only; the model gets a fixed sentence.
    gunluk().warn("Oturum kapatılamadı: {}", *hata);
    return sonuc_hata("Dinleme kapatılamadı.");
  }
  gunluk().info("Kullanıcı isteğiyle dinleme bırakılıyor.");
  return sonuc_ok("Dinleme kapatıldı.");
}

}  // namespace

void yukle(AracDefteri& defter, std::shared_ptr<const temsilci::Temsilciler> temsilciler) {
  defter.kaydet(tanim("sus",
                      "Konuşmayı hemen keser. Kullanıcı 'sus', 'kes', 'yeter', 'bekle' dediğinde çağır. Sustuktan "
                      "sonra bir şey söyleme, kullanıcıyı bekle.",
                      nesne_semasi(), sus));
  // The lambda holds its own copy of the shared pointer, so the personas stay alive as long as the
  // registered tool, even after the caller drops its pointer.
  defter.kaydet(tanim(
      "temsilci_degistir",
      "Başka bir temsilciye geçer: ses ve üslup değişir, hafıza ve yetenekler aynı kalır. Kullanıcı 'bana X'i ver', "
      "'sesi değiştir', 'başka biriyle konuşayım' dediğinde çağır. Çağırmadan önce kısaca devrettiğini söyle.",
      nesne_semasi(Json{{"ad", parametre("STRING", "Geçilecek temsilcinin adı")}}, {"ad"}),
      [temsilciler](const AracIstegi& istek) { return temsilci_degistir(*temsilciler, istek); }));
  defter.kaydet(tanim("temsilcileri_listele", "Kullanılabilir temsilcileri ve hangisinin aktif olduğunu söyler.",
                      nesne_semasi(),
                      [temsilciler](const AracIstegi& istek) { return temsilcileri_listele(*temsilciler, istek); }));
  defter.kaydet(tanim("dinlemeyi_birak",
                      "Mikrofonu kapatır ve dinlemeyi bitirir. Kullanıcı 'kapat', 'dinlemeyi kapat', 'görüşürüz', "
                      "'seni kapatıyorum' dediğinde çağır. Kısa bir veda et, sonra çağır. Asistan tekrar menü "
                      "çubuğundan ya da kısayolla açılabilir.",
                      nesne_semasi(), dinlemeyi_birak));
}

void yukle(AracDefteri& defter) {
  // Not owned: the process-wide personas live until exit.
  yukle(defter, std::shared_ptr<const temsilci::Temsilciler>(&temsilci::surec_temsilcileri(),
                                                              [](const temsilci::Temsilciler*) {}));
}

}  // namespace ostrevo::oturum_araclari
