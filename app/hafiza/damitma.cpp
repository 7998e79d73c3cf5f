/*
 * Sends transcripts to a text model and turns its JSON answers into stored facts or a summary, and
 * turns texts into embedding vectors. Each public coroutine first cleans and checks its input,
 * then runs the blocking request on a pool and carries any exception out of the handler in an
 * exception_ptr. Dropped work is rethrown, while other request failures become a warning and an
 * empty result. Storing facts happens after that handling, so an exception from ekle reaches the
 * caller.
 */
#include "app/hafiza/damitma.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

#include "app/hafiza/yardimci.h"
#include "app/ortak/gunluk.h"
#include "app/ortak/havuz.h"
#include "app/ortak/metin.h"
#include "app/saglayici/gemini_api.h"

namespace ostrevo::hafiza {

// dokumden_ogren reads the keys named in this text, and the category names match KATEGORILER, so a
// change here must be made there too.
const char* const DAMITMA_TALIMATI = R"TALIMAT(Aşağıda bir sesli asistan ile kullanıcının konuşma dökümü var.
Bu konuşmadan, GELECEKTEKİ konuşmalarda işe yarayacak KALICI bilgileri çıkar.

Kalıcı olan: kullanıcının adı, yakınları, işi, alışkanlıkları, tercihleri
("sabah kahve içer", "toplantıları öğleden sonra sever"), süregelen projeleri,
tekrar eden görevleri, asistanın nasıl davranmasını istediği.

Kalıcı OLMAYAN: o ana özel istekler ("saat kaç", "ışığı kapat"), araç sonuçları,
tek seferlik sorular, asistanın kendi cümleleri.

Hiç kalıcı bilgi yoksa boş liste döndür. Uydurma, yalnızca dökümde geçenleri yaz.
Her madde tek cümle, en fazla 150 karakter, Türkçe olsun.

Yalnızca şu biçimde JSON döndür:
{"bilgiler": [{"kategori": "kisisel|tercih|is|kisiler|surekli_gorev|diger", "bilgi": "..."}]}
)TALIMAT";

// ozet_uret reads the two keys named here and enforces the limit of six labels itself through
// KONU_SINIRI, whatever the model returns.
const char* const OZET_TALIMATI = R"TALIMAT(Aşağıda bir sesli asistan ile kullanıcının konuşma dökümü var.

Bu konuşma için:
  ozet    — 2-3 cümle, ne konuşulduğunu ve varsa alınan kararı anlatsın.
            İleride "geçen ne konuşmuştuk" diye sorulduğunda bu okunacak.
  konular — en fazla 6 kısa etiket (ör. "ağ altyapısı", "fiyatlandırma").

Uydurma; yalnız dökümde geçenleri yaz. Türkçe.
Yalnızca şu biçimde JSON döndür: {"ozet": "...", "konular": ["...", "..."]}
)TALIMAT";

namespace {

// Asks the text model for a JSON answer to the prompt followed by the transcript's tail; an empty
// answer is an empty object. Throws on a failed request or an answer that is not JSON.
boost::asio::awaitable<Json> json_sor(const ModelAyari& model, const char* talimat, const std::string& metin) {
  // Keeps the end of a long transcript: of 15000 characters the first 3000 are not sent.
  std::string istem = std::string(talimat) + "\n---\n" + metin::son(metin, DOKUM_KUYRUGU);
  // The callable owns copies of the settings and the prompt, and the client is created inside it,
  // so the worker shares no state with the coroutine.
  auto cagri = [model, istem = std::move(istem)] {
    GeminiApi api(model.taban_url, model.anahtar);
    return api.icerik_uret(model.gorsel_model, {GeminiParca{istem, {}}}, true);
  };
  const std::string yanit = co_await yavas_havuzda(std::move(cagri));
  // Callers find none of their keys in the empty object, so a blank answer yields an empty result
  // without a warning.
  if (metin::kirp(yanit).empty()) co_return Json::object();
  auto j = json::coz(yanit);
  if (!j) throw std::runtime_error("yanıt JSON değil");
  co_return std::move(*j);
}

}  // namespace

std::string dokum_metni(const std::vector<std::string>& dokum) { return birlestir(dolu_satirlar(dokum), "\n"); }

// Parameters are taken by value so that they live in the coroutine's frame; references could
// dangle while it is suspended.
boost::asio::awaitable<int> dokumden_ogren(ModelAyari model, BilgiEkle ekle, std::vector<std::string> dokum) {
  const std::string metin = dokum_metni(dokum);
  if (metin::uzunluk(metin) < DAMITMA_EN_AZ) co_return 0;

  Json veri;
  std::exception_ptr hata;
  try {
    veri = co_await json_sor(model, DAMITMA_TALIMATI, metin);
    // Thrown inside the try, so valid JSON of the wrong shape is handled like a failed request.
    if (!veri.is_object()) throw std::runtime_error("yanıt bir JSON nesnesi değil");
  } catch (...) {
    hata = std::current_exception();
  }
  if (hata) {
    if (birakildi_mi(hata)) std::rethrow_exception(hata);  // the caller logs the drop once
    log("hafiza").warn("Konuşmadan öğrenilemedi: {}", hata_metni(hata));
    co_return 0;
  }

  int eklenen = 0;
  if (const Json* bilgiler = json::dizi_al(veri, "bilgiler")) {
    // The limit counts items looked at, not facts stored: if 2 of the first 15 are not objects, at
    // most 13 are stored and the 16th is never reached.
    const std::size_t n = std::min(bilgiler->size(), DAMITMA_MADDE_SINIRI);
    for (std::size_t i = 0; i < n; ++i) {
      const Json& madde = (*bilgiler)[i];
      if (!madde.is_object()) continue;
      const std::string bilgi = madde.contains("bilgi") ? metin_bicimi(madde["bilgi"]) : std::string();
      const std::string kategori = madde.contains("kategori") ? metin_bicimi(madde["kategori"]) : "diger";
      auto is = [ekle, bilgi, kategori] { return ekle(bilgi, kategori); };
      // Awaited one by one, so each addition has finished before the next begins. If one throws,
      // the loop ends and the count is lost, but the facts already added stay.
      const BellekSonucu sonuc = co_await yavas_havuzda(std::move(is));
      // A refused fact, such as a duplicate, is not counted and does not stop the loop.
      if (sonuc.tamam) ++eklenen;
    }
  }
  if (eklenen > 0) log("hafiza").info("Konuşmadan {} yeni bilgi öğrenildi.", eklenen);
  co_return eklenen;
}

boost::asio::awaitable<Ozet> ozet_uret(ModelAyari model, std::vector<std::string> dokum) {
  const std::string metin = dokum_metni(dokum);
  // A short transcript costs no request and gives no warning.
  if (metin::uzunluk(metin) < OZET_EN_AZ) co_return Ozet{};

  Ozet sonuc;
  std::exception_ptr hata;
  try {
    const Json veri = co_await json_sor(model, OZET_TALIMATI, metin);
    if (!veri.is_object()) throw std::runtime_error("yanıt bir JSON nesnesi değil");
    if (const Json* konular = json::dizi_al(veri, "konular")) {
      for (const auto& k : *konular) {
        if (sonuc.konular.size() == KONU_SINIRI) break;
        // Each label is cut to 60 characters rather than dropped when it is too long.
        sonuc.konular.push_back(metin::bas(metin_bicimi(k), KONU_UZUNLUGU));
      }
    }
    // The summary is optional: when it is missing or dogru_mu rejects it, the labels gathered
    // above are still returned.
    if (veri.contains("ozet") && dogru_mu(veri["ozet"])) {
      sonuc.ozet = metin::bas(metin_bicimi(veri["ozet"]), OZET_SINIRI);
    }
  } catch (...) {
    hata = std::current_exception();
  }
  if (hata) {
    if (birakildi_mi(hata)) std::rethrow_exception(hata);
    log("hafiza.istemci").warn("Oturum özeti üretilemedi: {}", hata_metni(hata));
    // Returns a fresh Ozet, so labels collected before a failure are not handed out without their
    // summary.
    co_return Ozet{};
  }
  co_return sonuc;
}

boost::asio::awaitable<std::vector<std::optional<Vektor>>> gomme_uret(ModelAyari model,
                                                                        std::vector<std::string> metinler,
                                                                        IsTuru tur) {
  std::vector<std::string> temiz;
  for (const auto& m : metinler) {
    std::string t = metin::kirp(m);
    if (!t.empty()) temiz.push_back(std::move(t));
  }
  // With no text left or no key there is nothing to ask for, so this returns without a request or
  // a warning.
  if (temiz.empty() || model.anahtar.empty()) co_return std::vector<std::optional<Vektor>>(metinler.size());

  std::vector<std::optional<Vektor>> sonuc;
  std::exception_ptr hata;
  try {
    // temiz is copied rather than moved, because its size is needed again for the check below and
    // for the failure result.
    auto cagri = [model, temiz] {
      GeminiApi api(model.taban_url, model.anahtar);
      return api.toplu_gomme(model.gomme_model, temiz);
    };
    // The caller's tur picks the pool here, unlike json_sor, which uses the slow one for every
    // request.
    auto vektorler = co_await havuzda(std::move(cagri), tur);
    // Vectors belong to texts by position alone, so with a differing count none of them can be
    // assigned and the whole batch counts as failed.
    if (vektorler.size() != temiz.size()) throw std::runtime_error("gömme sayısı metin sayısını tutmuyor");
    for (auto& v : vektorler) sonuc.emplace_back(std::move(v));
  } catch (...) {
    hata = std::current_exception();
  }
  if (hata) {
    if (birakildi_mi(hata)) std::rethrow_exception(hata);
    log("hafiza.istemci").warn("Gömme üretilemedi: {}", hata_metni(hata));
    co_return std::vector<std::optional<Vektor>>(temiz.size());
  }
  co_return sonuc;
}

}  // namespace ostrevo::hafiza
