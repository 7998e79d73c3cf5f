/*
 * Turns model listing, text generation and batch embedding into HTTP calls and plain C++ results.
 * Each public method builds a path and, where needed, a JSON body, sends them through cagir, and
 * passes the response to yaniti_coz, which returns a JSON object or throws GeminiHatasi. The base
 * address, key and time limit are set at construction and only read afterwards, so the calls need
 * no particular order.
 */
#include "app/saglayici/gemini_api.h"

#include <boost/url/encode.hpp>
#include <boost/url/rfc/pchars.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>

#include "app/ortak/kodlama.h"

namespace ostrevo {
namespace {

// The model as a path segment: the "models/" prefix is ours to add, and anything odd in a
// hand-written setting is percent-encoded rather than allowed to change the path.
std::string model_yolu(const std::string& model) {
  // rfind with position 0 tests only the start, so "models/x" and "x" both end up as
  // "/v1beta/models/x".
  std::string ad = model.rfind("models/", 0) == 0 ? model.substr(7) : model;
  // A slash is outside the unreserved set, so "a/b" becomes "a%2Fb" and stays one segment. Callers
  // append ":generateContent" and the like afterwards, which keeps that colon unencoded.
  return "/v1beta/models/" + boost::urls::encode(ad, boost::urls::unreserved_chars);
}

// Picks the most specific text available: a timeout first, then a transport error, then the
// service's error.message, and a generic phrase when the body is not JSON or has no message. The
// lambda gives the three returns one exit, where the status is attached before throwing.
[[noreturn]] void hata_at(const HttpYanit& y) {
  GeminiHatasi h = [&] {
    if (y.zaman_asimi) return GeminiHatasi("Gemini API zaman aşımına uğradı");
    if (!y.hata.empty()) return GeminiHatasi("Gemini API'ye ulaşılamadı: " + y.hata);
    std::string mesaj;
    if (auto j = json::coz(y.govde)) {
      if (const Json* e = json::nesne_al(*j, "error")) mesaj = json::metin_al(*e, "message", "");
    }
    if (mesaj.empty()) mesaj = "beklenmedik yanıt";
    return GeminiHatasi("Gemini API hatası (" + std::to_string(y.durum) + "): " + mesaj);
  }();
  h.durum = y.durum;
  throw h;
}

// Failure is checked before parsing, so an error body is reported with its status and not as an
// unreadable answer. Callers can rely on getting an object.
Json yaniti_coz(const HttpYanit& y) {
  if (!y.basarili()) hata_at(y);
  auto j = json::coz(y.govde);
  if (!j || !j->is_object()) throw GeminiHatasi("Gemini API'den anlaşılamayan yanıt geldi");
  return std::move(*j);
}

}  // namespace

// Trailing slashes are stripped because the paths passed to cagir begin with one.
GeminiApi::GeminiApi(std::string taban_url, std::string anahtar, std::chrono::milliseconds sure)
    : taban_(std::move(taban_url)), anahtar_(std::move(anahtar)), sure_(sure),
      http_(std::make_shared<HttpIstemci>()) {
  while (!taban_.empty() && taban_.back() == '/') taban_.pop_back();
}

// A missing key fails here, before any network traffic. yol must already be encoded, since it is
// joined to the base as is; an empty govde means the request gets no JSON body.
HttpYanit GeminiApi::cagir(const std::string& yontem, const std::string& yol, std::string govde) {
  if (anahtar_.empty()) throw GeminiHatasi("Gemini API anahtarı yok");
  HttpIstek istek;
  istek.yontem = yontem;
  istek.url = taban_ + yol;
  istek.sure = sure_;
  istek.basliklar.emplace_back("x-goog-api-key", anahtar_);
  if (!govde.empty()) json_govde(istek, std::move(govde));
  return http_->gonder(istek);
}

std::vector<GeminiModel> GeminiApi::modeller() {
  std::vector<GeminiModel> sonuc;
  std::string sayfa;
  // Follow every page; a service that keeps repeating a token must not loop us forever.
  for (int tur = 0; tur < 1000; ++tur) {
    std::string yol = "/v1beta/models?pageSize=1000";
    // The token is opaque and may hold characters such as "&" or "+" that would change the query's
    // meaning.
    if (!sayfa.empty()) yol += "&pageToken=" + boost::urls::encode(sayfa, boost::urls::unreserved_chars);
    Json j = yaniti_coz(cagir("GET", yol, {}));
    if (const Json* liste = json::dizi_al(j, "models")) {
      for (const auto& m : *liste) {
        if (!m.is_object()) continue;
        GeminiModel model;
        model.ad = json::metin_al(m, "name", "");
        if (model.ad.rfind("models/", 0) == 0) model.ad = model.ad.substr(7);
        if (const Json* y = json::dizi_al(m, "supportedGenerationMethods")) {
          for (const auto& x : *y)
            if (x.is_string()) model.yontemler.push_back(x.get<std::string>());
        }
        sonuc.push_back(std::move(model));
      }
    }
    auto sonraki = json::metin_al(j, "nextPageToken", "");
    // An empty token marks the last page, and an unchanged one means no progress. Tokens that
    // alternate are stopped only by the 1000-round limit, which returns what was gathered so far.
    if (sonraki.empty() || sonraki == sayfa) break;
    sayfa = sonraki;
  }
  return sonuc;
}

std::string GeminiApi::icerik_uret(const std::string& model, const std::vector<GeminiParca>& parcalar,
                                   bool json_yanit) {
  Json parts = Json::array();
  for (const auto& p : parcalar) {
    // The image wins: a part with both fields filled sends only its JPEG.
    if (!p.jpeg.empty()) {
      parts.push_back({{"inlineData", {{"mimeType", "image/jpeg"}, {"data", kodlama::base64(p.jpeg)}}}});
    } else {
      parts.push_back({{"text", p.metin}});
    }
  }
  Json govde = {{"contents", Json::array({{{"role", "user"}, {"parts", parts}}})}};
  if (json_yanit) govde["generationConfig"] = {{"responseMimeType", "application/json"}};

  // The replace handler swaps invalid UTF-8 in a prompt for a replacement character; the default
  // handler would throw from dump.
  Json j = yaniti_coz(cagir("POST", model_yolu(model) + ":generateContent", govde.dump(-1, ' ', false, Json::error_handler_t::replace)));
  const Json* adaylar = json::dizi_al(j, "candidates");
  if (!adaylar || adaylar->empty() || !(*adaylar)[0].is_object()) {
    throw GeminiHatasi("Gemini API yanıtında içerik yok");
  }
  std::string metin;
  // A candidate without content or parts is not an error here: the result is then an empty string,
  // while a missing candidate throws above.
  const Json* icerik = json::nesne_al((*adaylar)[0], "content");
  const Json* yanit_parcalari = icerik ? json::dizi_al(*icerik, "parts") : nullptr;
  if (yanit_parcalari) {
    for (const auto& p : *yanit_parcalari) {
      if (!p.is_object() || json::mantik_al(p, "thought").value_or(false)) continue;
      metin += json::metin_al(p, "text", "");
    }
  }
  return metin;
}

std::vector<std::vector<double>> GeminiApi::toplu_gomme(const std::string& model,
                                                        const std::vector<std::string>& metinler) {
  // The body needs the plain name with its prefix, repeated in each request, while the path uses
  // the encoded form from model_yolu.
  std::string ad = model.rfind("models/", 0) == 0 ? model.substr(7) : model;
  Json istekler = Json::array();
  for (const auto& m : metinler) {
    istekler.push_back({{"model", "models/" + ad}, {"content", {{"parts", Json::array({{{"text", m}}})}}}});
  }
  Json govde = {{"requests", istekler}};
  Json j = yaniti_coz(cagir("POST", model_yolu(model) + ":batchEmbedContents", govde.dump(-1, ' ', false, Json::error_handler_t::replace)));
  // A vector that is missing or holds anything but numbers would be stored next to its chunk
  // and spoil every later search, so the whole answer is refused instead.
  std::vector<std::vector<double>> sonuc;
  if (const Json* gommeler = json::dizi_al(j, "embeddings")) {
    for (const auto& g : *gommeler) {
      const Json* d = g.is_object() ? json::dizi_al(g, "values") : nullptr;
      if (!d || d->empty()) throw GeminiHatasi("Gemini API gömme yanıtında sayı listesi olmayan bir öğe döndürdü");
      std::vector<double> v;
      v.reserve(d->size());
      for (const auto& x : *d) {
        if (!x.is_number()) throw GeminiHatasi("Gemini API gömme yanıtında sayı olmayan bir değer döndürdü");
        v.push_back(x.get<double>());
      }
      sonuc.push_back(std::move(v));
    }
  }
  // Vectors are returned in answer order without any identifier, so a differing count would break
  // the pairing with metinler. A missing "embeddings" list is caught here too, as zero vectors
  // against the texts sent.
  if (sonuc.size() != metinler.size()) throw GeminiHatasi("Gemini API beklenen sayıda gömme döndürmedi");
  return sonuc;
}

}  // namespace ostrevo
