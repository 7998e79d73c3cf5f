// The spoken-approval gate: a held call runs only when the user's own transcribed answer to it
// reads as a clear yes to it (onay_yaniti). The model's word is never enough.
#include <fmt/format.h>

#include <algorithm>

#include "app/core/onay_yaniti.h"
#include "app/core/registry.h"
#include "app/ortak/gunluk.h"
#include "app/ortak/kodlama.h"
#include "app/ortak/metin.h"

namespace ostrevo {

namespace {

spdlog::logger& gunluk() { return log("core.registry"); }

// The answer as quoted back to the model: trimmed pieces, a space between them.
std::string alinti(const std::vector<std::string>& parcalar) {
  std::string s;
  for (const auto& p : parcalar) {
    std::string temiz = metin::kirp(p);
    if (temiz.empty()) continue;
    if (!s.empty()) s += ' ';
    s += temiz;
  }
  return s;
}

// What the model is told when the answer is not an approval, so it answers the user instead of
// asking the same question again. Only a refusal drops the operation: after a question, a pause or
// a condition met the user may still approve it.
struct Geri {
  std::string sebep;
  bool birak = false;
};

Geri geri_bildirim(const onay_yaniti::Okuma& okuma, const std::string& soz) {
  using onay_yaniti::Anlam;
  switch (okuma.anlam) {
    case Anlam::ret:
      return {"Kullanıcı reddetti; işlemi yapma.", true};
    case Anlam::duzeltme:
      return {fmt::format("Kullanıcı reddetti, başka bir şey istiyor ('{}'). Bu işlemi yapma; ne istediğini sor.", soz),
              true};
    case Anlam::erteleme:
      return {fmt::format("Kullanıcı şimdi değil dedi ('{}'). İşlemi yapma; ne zaman istediğini sor ya da o zaman "
                          "yeniden iste.",
                          soz)};
    case Anlam::kosul:
      return {fmt::format("Kullanıcı bir koşul söyledi ('{}'). İşlemi yapma; koşulu konuşup onayını yeniden al.", soz)};
    case Anlam::soru:
      return {fmt::format("Kullanıcı bir soru sordu ('{}'). İşlemi yapma; önce sorusunu yanıtla, sonra onayını yeniden "
                          "iste.",
                          soz)};
    case Anlam::baskasina:
      return {fmt::format("Kullanıcının son sözü ('{}') net bir onay değil; başka biriyle konuşuyor olabilir. Açık bir "
                          "'evet' al.",
                          soz)};
    case Anlam::kararsiz:
    case Anlam::belirsiz:
    case Anlam::onay:
      break;
  }
  return {fmt::format("Kullanıcının son sözü ('{}') net bir onay değil. Açık bir 'evet' al.", soz)};
}

constexpr std::string_view YOK = "Onay bekleyen bir işlem yok.";

// The code as text, the way the model may send it.
std::string kod_metni(const Json& deger) {
  if (deger.is_null()) return "";
  return deger.is_string() ? deger.get<std::string>() : deger.dump();
}

Json iptal_et(const AracIstegi& istek) {
  const auto& oturum = istek.oturum_al();
  std::optional<BekleyenIslem> b = oturum ? oturum->bekleyeni_al(IslemSonu::reddedildi) : std::nullopt;
  if (!b) return sonuc_ok("Zaten bekleyen işlem yok.");
  return sonuc_ok(fmt::format("İptal edildi: {}", b->ozet));
}

}  // namespace

OnayDenetimi AracDefteri::onay_dogrula(std::string_view kod, const std::shared_ptr<Oturum>& oturum) const {
  std::optional<BekleyenIslem> b = oturum ? oturum->bekleyen() : std::nullopt;
  if (!b) return {false, std::string(YOK)};
  if (!kodlama::sabit_zamanda_esit(kod, b->kod)) return {false, "Onay kodu eşleşmedi."};
  if (saat_() - b->ani > ONAY_OMRU) {
    oturum->bekleyeni_birak(b->kod, IslemSonu::suresi_doldu);
    return {false, "Onay süresi doldu; işlemi baştan iste."};
  }
  // Only an answer counts: the user's words after the assistant began speaking about the
  // operation. A request transcribed after the call was held is not one.
  if (b->yanit.empty()) {
    return {false,
            "Kullanıcıdan sesli onay alınmadı. Önce ne yapacağını söyleyip onay iste, kullanıcı yanıtladıktan "
            "sonra tekrar dene."};
  }
  // The whole answer is read, for this operation: anything that is not a clear yes, now, keeps it
  // from running.
  const onay_yaniti::Okuma okuma = onay_yaniti::oku(b->yanit, b->arac);
  gunluk().debug("Onay yanıtı: {} ({})", onay_yaniti::ad(okuma.anlam), b->arac);
  if (okuma.anlam != onay_yaniti::Anlam::onay) {
    Geri g = geri_bildirim(okuma, alinti(b->yanit));
    if (g.birak) oturum->bekleyeni_birak(b->kod, IslemSonu::reddedildi);
    return {false, std::move(g.sebep)};
  }
  return {true, ""};
}

double AracDefteri::kalan_sure(const BekleyenIslem& islem) const {
  return std::max(0.0, ONAY_OMRU - (saat_() - islem.ani));
}

asio::awaitable<Json> AracDefteri::bekleyeni_yurut(std::shared_ptr<Oturum> oturum) {
  // Taken out first, so it runs at most once.
  std::optional<BekleyenIslem> b = oturum ? oturum->bekleyeni_al(IslemSonu::onaylandi) : std::nullopt;
  if (!b) co_return sonuc_hata(YOK);
  auto t = tanim(b->arac);
  if (!t) co_return sonuc_hata("İşlem artık geçerli değil.");
  gunluk().info("Onaylandı, çalıştırılıyor: {}", b->arac);
  gunluk().debug("Onaylanan işlem: {}", b->ozet);
  Json sonuc = co_await _yurut(std::move(t), std::move(b->argumanlar), std::move(oturum));
  co_return sonuc;
}

asio::awaitable<Json> AracDefteri::_onayla(std::shared_ptr<Oturum> oturum, std::string kod) {
  OnayDenetimi d = onay_dogrula(kod, oturum);
  if (!d.gecerli) co_return sonuc_hata(d.sebep);
  Json sonuc = co_await bekleyeni_yurut(std::move(oturum));
  co_return sonuc;
}

void AracDefteri::_onay_araclarini_kaydet() {
  AracTanimi onayla;
  onayla.ad = "onayla";
  onayla.aciklama =
      "Onay bekleyen bir işlemi yürütür. YALNIZCA kullanıcıya ne yapacağını söyleyip sesli onayını aldıktan SONRA "
      "çağır. Kullanıcı onaylamadıysa çağırma.";
  onayla.parametreler =
      nesne_semasi(Json{{"onay_kodu", parametre("STRING", "Bekleyen işlemin onay kodu")}}, {"onay_kodu"});
  // Not a coroutine itself: the member coroutine gets everything by value.
  onayla.fonk = AsenkronArac([this](const AracIstegi& istek) {
    return _onayla(istek.oturum_al(), kod_metni(istek.argumanlar().value("onay_kodu", Json())));
  });
  kaydet(std::move(onayla));

  AracTanimi iptal;
  iptal.ad = "iptal_et";
  iptal.aciklama = "Onay bekleyen işlemi iptal eder. Kullanıcı vazgeçtiğinde çağır.";
  iptal.parametreler = nesne_semasi();
  iptal.fonk = SenkronArac(iptal_et);
  kaydet(std::move(iptal));
}

}  // namespace ostrevo
