/*
 * Registers the assistant's memory tools: remembering a fact, forgetting one, listing what is
 * known and searching past conversations. The handlers share one Hafiza through a shared_ptr
 * copied into their lambdas, so the store lives as long as the tools do. Forgetting looks up its
 * matches for the early check and again for the approval text, and the deletion itself gets only
 * the search phrase. Conversation search asks the server first and turns to the local archive when
 * no usable answer comes back; both searches run through havuzda, off the loop thread.
 */
#include "app/tools/bellek.h"

#include <fmt/format.h>

#include <exception>

#include "app/hafiza/yardimci.h"
#include "app/ortak/gunluk.h"
#include "app/ortak/havuz.h"
#include "app/ortak/metin.h"

namespace ostrevo::bellek {
namespace {

using hafiza::Hafiza;

constexpr std::size_t LISTE_SINIRI = 25;
constexpr std::size_t ARSIV_ADEDI = 5;
constexpr long long SUNUCU_ADEDI = 6;
constexpr std::size_t PARCA_METNI = 400;
const char* const BULUNAMADI = "Geçmiş konuşmalarda bununla ilgili bir şey bulamadım.";

// A tool counts as reading unless it passes another yetki; the two that change the memory pass YAZ
// together with a summary.
AracTanimi tanim(std::string ad, std::string aciklama, Json parametreler, AracFonk fonk,
                 std::string_view yetki = OKU, Ozetleyici ozetleyici = {}) {
  AracTanimi t;
  t.ad = std::move(ad);
  t.aciklama = std::move(aciklama);
  t.parametreler = std::move(parametreler);
  t.fonk = std::move(fonk);
  t.yetki = std::string(yetki);
  t.ozetleyici = std::move(ozetleyici);
  return t;
}

Json sonuca(const hafiza::BellekSonucu& s) { return s.tamam ? sonuc_ok(s.mesaj) : sonuc_hata(s.mesaj); }

Json neler_biliyorsun(const Hafiza& h) {
  const Json liste = h.bellek_oku();
  if (liste.empty()) return sonuc("ok", {{"adet", 0}, {"mesaj", "Henüz kalıcı bir bilgi yok."}});
  Json bilgiler = Json::array();
  // Only the tail of a long list is shown: with 40 facts bas is 15 and entries 15 to 39 are
  // listed. The comparison comes first because the unsigned subtraction would wrap for a shorter
  // list.
  const std::size_t bas = liste.size() > LISTE_SINIRI ? liste.size() - LISTE_SINIRI : 0;
  for (std::size_t i = bas; i < liste.size(); ++i) {
    bilgiler.push_back("[" + hafiza::kayit_kategorisi(liste[i]) + "] " + hafiza::kayit_bilgisi(liste[i]));
  }
  // adet is the full count, so it can exceed the number of facts listed.
  return sonuc("ok", {{"adet", liste.size()}, {"bilgiler", std::move(bilgiler)}});
}

// Finding nothing is a successful answer with zero hits, not an error.
Json bulunamadi() { return sonuc("ok", {{"bulunan", 0}, {"mesaj", BULUNAMADI}}); }

// The server's hits as the tool's result; throws for a hit it cannot use.
Json sunucu_sonucu(const Json& hits) {
  Json parcalar = Json::array();
  for (const auto& h : hits) {
    // One unusable hit rejects the server's whole answer; sunucuda_ara catches the exception and
    // the archive is searched instead.
    if (!h.is_object() || !h.contains("metin") || !h["metin"].is_string()) {
      throw std::runtime_error("sunucu sonucunda metin yok");
    }
    parcalar.push_back({{"metin", metin::bas(h["metin"].get<std::string>(), PARCA_METNI)},
                        {"yol", h.contains("yol") ? h["yol"] : Json(nullptr)}});
  }
  // A braced list is evaluated left to right, so the size is read before parcalar is moved away.
  return sonuc("ok", {{"bulunan", parcalar.size()}, {"parcalar", std::move(parcalar)}});
}

// Server search when one is usable; nothing when it cannot answer, so the archive takes over.
asio::awaitable<std::optional<Json>> sunucuda_ara(std::shared_ptr<Hafiza> h, std::string sorgu) {
  auto sunucu = h->sunucu();
  if (!sunucu) co_return std::nullopt;
  std::optional<Json> sonuc;
  try {
    auto vektorler = co_await h->gomme_uret({sorgu});
    // When no embedding comes back the server is still asked, with the text and no vector.
    std::optional<hafiza::Vektor> vektor = vektorler.empty() ? std::nullopt : vektorler.front();
    // Captured by value, so the pool's work does not refer to this coroutine's locals.
    auto ara = [sunucu, sorgu, vektor] { return sunucu->ara(sorgu, vektor, SUNUCU_ADEDI); };
    auto hits = co_await havuzda(std::move(ara));
    // No value in hits means no answer and leaves sonuc empty, which sends the caller to the
    // archive. An empty list is an answer: nothing was found, and the archive is not consulted.
    if (hits) sonuc = hits->empty() ? bulunamadi() : sunucu_sonucu(*hits);
  } catch (const std::exception& e) {
    // The failure stops here: sonuc is still empty, so the caller carries on with the archive.
    log("hafiza").warn("Sunucuda arama yapılamadı, yerel arşive bakılıyor: {}", metin::gunluk_icin(e.what()));
  }
  co_return sonuc;
}

asio::awaitable<Json> gecmis_konusmalarda_ara(std::shared_ptr<Hafiza> h, std::string sorgu) {
  auto sunucudan = co_await sunucuda_ara(h, sorgu);
  if (sunucudan) co_return std::move(*sunucudan);
  // A year of day files is read here: off the loop thread.
  auto ara = [h, sorgu] { return h->konusmalari_ara(sorgu, ARSIV_ADEDI); };
  Json hits = co_await havuzda(std::move(ara));
  if (hits.empty()) co_return bulunamadi();
  const std::size_t n = hits.size();
  co_return sonuc("ok", {{"bulunan", n}, {"konusmalar", std::move(hits)}});
}

}  // namespace

// The user hears which facts go: three quoted, then how many more.
static std::string unut_ozeti(const Hafiza& h, const std::string& arama) {
  const auto eslesen = h.silinecekler(arama);
  std::string ozet = "'" + arama + "' ile eşleşen bilgileri unutacağım";
  // Without matches the sentence ends before the colon, as there is nothing to quote.
  if (eslesen.empty()) return ozet;
  constexpr std::size_t GOSTERILEN = 3;
  ozet += ":";
  for (std::size_t i = 0; i < eslesen.size() && i < GOSTERILEN; ++i) {
    ozet += (i ? ", \"" : " \"") + metin::bas(eslesen[i], 120) + "\"";
  }
  // Five matches give three quotes and " ve 2 bilgi daha"; exactly three give no such ending.
  if (eslesen.size() > GOSTERILEN) ozet += fmt::format(" ve {} bilgi daha", eslesen.size() - GOSTERILEN);
  return ozet;
}

void yukle(AracDefteri& defter, std::shared_ptr<Hafiza> h) {
  defter.kaydet(tanim(
      "hatirla",
      "Kullanıcı hakkında KALICI bir bilgiyi belleğe yazar. 'Şunu unutma', 'bundan sonra böyle yap', 'benim ...' "
      "gibi süregelen bilgilerde kullan. Tek seferlik istekler için kullanma.",
      nesne_semasi({{"bilgi", parametre("STRING", "Hatırlanacak bilgi, tek cümle (ör. 'Kızının adı Elif')")},
                    {"kategori", parametre("STRING", "kisisel | tercih | is | kisiler | surekli_gorev | diger")}},
                   {"bilgi"}),
      SenkronArac([h](const AracIstegi& istek) {
        // The schema requires only bilgi, so a missing category becomes "diger".
        return sonuca(h->bellege_ekle(istek.metin("bilgi"), istek.metin("kategori", "diger")));
      }),
      YAZ, [](const Json& a) { return "şunu hatırlayacağım: " + ozet_degeri(a, "bilgi"); }));

  // Held in a variable because on_denetim has to be set before the definition is moved into the
  // registry.
  AracTanimi unut = tanim(
      "unut", "Bellekteki bir bilgiyi siler. Kullanıcı 'şunu unut' dediğinde kullan.",
      nesne_semasi({{"arama", parametre("STRING", "Silinecek bilgiyi içeren ifade")}}, {"arama"}),
      SenkronArac([h](const AracIstegi& istek) { return sonuca(h->bellekten_sil(istek.metin("arama"))); }), YAZ,
      [h](const Json& a) { return unut_ozeti(*h, ozet_degeri(a, "arama")); });
  // Too short, too wide or matching nothing: said at once, before anyone is asked to approve.
  unut.on_denetim = [h](const Json& a) -> std::optional<Json> {
    // A missing or non-text argument becomes an empty phrase and goes through the same checks.
    const auto it = a.find("arama");
    const std::string arama = it != a.end() && it->is_string() ? it->get<std::string>() : "";
    const auto eslesen = h->silinecekler(arama);
    // The refusal sees both the phrase and the number of matches, and it comes before the no-match
    // answer. Returning nullopt lets the call go on.
    if (auto red = hafiza::Bellek::silme_reddi(arama, eslesen.size())) return sonuc_hata(*red);
    if (eslesen.empty()) return sonuc_hata("Eşleşen bilgi bulunamadı.");
    return std::nullopt;
  };
  defter.kaydet(std::move(unut));

  defter.kaydet(tanim("neler_biliyorsun", "Kullanıcı hakkında bellekte tutulan bilgileri listeler.", nesne_semasi(),
                      SenkronArac([h](const AracIstegi&) { return neler_biliyorsun(*h); })));

  // The coroutine takes h and the query by value, so its frame owns them and does not need istek
  // after the handler returns.
  defter.kaydet(tanim(
      "gecmis_konusmalarda_ara",
      "Daha önceki konuşmalarda arama yapar. 'Geçen ne konuşmuştuk', 'şunu sana söylemiştim' gibi durumlarda kullan.",
      nesne_semasi({{"sorgu", parametre("STRING", "Aranacak kelime ya da ifade")}}, {"sorgu"}),
      AsenkronArac([h](const AracIstegi& istek) { return gecmis_konusmalarda_ara(h, istek.metin("sorgu")); })));
}

// Uses the default store; the overload above accepts a caller's own.
void yukle(AracDefteri& defter) { yukle(defter, hafiza::varsayilan_hafiza()); }

}  // namespace ostrevo::bellek
