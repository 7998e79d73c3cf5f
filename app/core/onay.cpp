// The spoken-approval gate: a held call runs only when the user's own transcribed answer to it
// says yes and nothing in it says no. The model's word is never enough.
#include <fmt/format.h>

#include <algorithm>

#include "app/core/registry.h"
#include "app/ortak/gunluk.h"
#include "app/ortak/kodlama.h"
#include "app/ortak/metin.h"

namespace ostrevo {

namespace {

spdlog::logger& gunluk() { return log("core.registry"); }

const metin::SozcukKumesi& olumlu() {
  static const metin::SozcukKumesi k({"evet", "tamam", "olur", "onaylıyorum", "onayla", "yap", "devam", "peki",
                                      "hı hı", "hıhı", "tabii", "tamamdır", "ok", "okey"},
                                     metin::Sinir::kelime);
  return k;
}

// Refusals are matched from the start of a word. Stems whose every ending still refuses match with
// any ending ("vazgeçtim", "istemiyoruz", "değilim", "iptal edelim"). Verbs whose stem also makes
// ordinary words ("yapmayı", "yapmak", "durum", "durdur", "yoksa" = otherwise) are listed as whole
// words, one per refusing form. A false refusal only costs asking again; a missed one runs the
// operation, so an unclear case is listed as a refusal.
const metin::SozcukKumesi& olumsuz_kokler() {
  static const metin::SozcukKumesi k({"vazgeç", "istemiyor", "değil", "iptal", "boşver", "boş ver"},
                                     metin::Sinir::kelime_basi);
  return k;
}

const metin::SozcukKumesi& olumsuz_sozcukler() {
  static const metin::SozcukKumesi k(
      {"hayır", "dur", "durun", "olmaz", "olmasın", "yok", "gerek yok", "sakın", "istemem", "istemeyiz", "istemez",
       "yapma", "yapmayın", "yapmayınız", "yapmayalım", "yapmasın", "yapmam", "yapmayacağım", "etme", "etmeyin",
       "etmeyiniz", "etmeyelim", "etmesin", "etmem"},
      metin::Sinir::kelime);
  return k;
}

bool reddediyor(std::string_view s) { return olumsuz_sozcukler().iceriyor(s) || olumsuz_kokler().iceriyor(s); }

// The user's answer in two readings. Running pieces carry their own spacing and may split a word
// ("Hay" + "ır, tamam"), whole utterances carry none ("Evet." + "Yok."): a word is heard if either
// reading has it.
struct Yanit {
  std::string bitisik;  // pieces as they came
  std::string ayrik;    // trimmed pieces, a space between them
};

Yanit yanit_okunuslari(const std::vector<std::string>& parcalar) {
  Yanit y;
  for (const auto& p : parcalar) {
    y.bitisik += p;
    std::string temiz = metin::kirp(p);
    if (temiz.empty()) continue;
    if (!y.ayrik.empty()) y.ayrik += ' ';
    y.ayrik += temiz;
  }
  return y;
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
  // The whole answer is judged, and a refusal anywhere in it wins over a yes.
  const Yanit y = yanit_okunuslari(b->yanit);
  if (reddediyor(y.bitisik) || reddediyor(y.ayrik)) {
    oturum->bekleyeni_birak(b->kod, IslemSonu::reddedildi);
    return {false, "Kullanıcı reddetti; işlemi yapma."};
  }
  if (!olumlu().iceriyor(y.bitisik) && !olumlu().iceriyor(y.ayrik)) {
    return {false, fmt::format("Kullanıcının son sözü ('{}') net bir onay değil. Açık bir 'evet' al.", y.ayrik)};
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
  gunluk().info("Onaylandı, çalıştırılıyor: {}", b->ozet);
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
