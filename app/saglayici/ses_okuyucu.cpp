#include "app/saglayici/ses_okuyucu.h"

#include <simdjson.h>

#include <new>
#include <string_view>

#include "app/ortak/kodlama.h"
#include "app/saglayici/ws_baglanti.h"

namespace ostrevo::saglayici {

namespace dom = simdjson::dom;

namespace {

// One parser per thread, kept with its buffers: no allocation per frame once warmed up, and the
// buffers every session's frames pass through stay in the cache. A frame is read to the end before
// the reader returns, so nothing else uses the parser meanwhile.
dom::parser& ayristirici() {
  // An audio frame nests six deep; anything much deeper is left to the JSON mapping and its limits.
  constexpr std::size_t EN_DERIN = 64;
  thread_local dom::parser p = [] {
    dom::parser yeni;
    if (yeni.allocate(64 * 1024, EN_DERIN)) throw std::bad_alloc();
    return yeni;
  }();
  return p;
}

// The frame as a document, valid until the next one is read on this thread. The parser reads up to
// SIMDJSON_PADDING bytes past the end: the WebSocket layer leaves that much spare capacity, and a
// frame without it is copied once.
std::optional<dom::element> belge(const std::string& veri) {
  dom::element kok;
  static_assert(ws::MESAJ_PAYI >= simdjson::SIMDJSON_PADDING);
  const bool payli = veri.capacity() - veri.size() >= simdjson::SIMDJSON_PADDING;
  if (ayristirici().parse(veri.data(), veri.size(), !payli).get(kok)) return std::nullopt;
  return kok;
}

bool iki_bicimden(std::string_view anahtar, std::string_view deve, std::string_view yilan) {
  return anahtar == deve || anahtar == yilan;
}

// The one member named so (in either spelling) as a string: nullopt when it is missing, false in
// the pair when it is not a string or appears twice (the JSON mapping keeps the last of twins).
struct TekMetin {
  bool gecerli = true;
  std::optional<std::string_view> deger;
};

TekMetin tek_metin(dom::object nesne, std::string_view ad) {
  TekMetin t;
  for (auto [anahtar, deger] : nesne) {
    if (anahtar != ad) continue;
    std::string_view m;
    if (t.deger || deger.get_string().get(m)) return {false, std::nullopt};
    t.deger = m;
  }
  return t;
}

// The parts of a modelTurn; false for a shape the JSON mapping should judge.
bool parcalari_oku(dom::element tur, std::vector<SesParcasi>& cikti) {
  dom::object nesne;
  if (tur.get_object().get(nesne)) return false;
  int parca_alani = 0;
  for (auto [anahtar, deger] : nesne) {
    if (anahtar != "parts") continue;
    dom::array parcalar;
    if (++parca_alani > 1 || deger.get_array().get(parcalar)) return false;
    for (dom::element parca : parcalar) {
      dom::object p;
      if (parca.get_object().get(p)) return false;
      int veri_alani = 0;
      for (auto [ad, ic] : p) {
        if (!iki_bicimden(ad, "inlineData", "inline_data")) continue;  // text, thoughts: no audio
        dom::object satir_ici;
        if (++veri_alani > 1 || ic.get_object().get(satir_ici)) return false;
        const auto data = tek_metin(satir_ici, "data");
        if (!data.gecerli) return false;
        if (!data.deger || data.deger->empty()) continue;
        SesParcasi s;
        if (!kodlama::base64_coz(*data.deger, s.pcm)) return false;  // the JSON mapping reports it
        cikti.push_back(std::move(s));
      }
    }
  }
  return true;
}

}  // namespace

namespace ses_okuyucu {

std::optional<std::vector<SesParcasi>> gemini(const std::string& veri) {
  const auto kok = belge(veri);
  if (!kok) return std::nullopt;
  dom::object ust;
  if (kok->get_object().get(ust) || ust.size() != 1) return std::nullopt;
  const auto [anahtar, icerik] = *ust.begin();
  if (!iki_bicimden(anahtar, "serverContent", "server_content")) return std::nullopt;
  dom::object alanlar;
  if (icerik.get_object().get(alanlar)) return std::nullopt;
  std::vector<SesParcasi> cikti;
  int tur_alani = 0;
  for (auto [ad, deger] : alanlar) {
    if (iki_bicimden(ad, "modelTurn", "model_turn")) {
      if (++tur_alani > 1 || !parcalari_oku(deger, cikti)) return std::nullopt;
    } else if (ad == "interrupted" || iki_bicimden(ad, "inputTranscription", "input_transcription") ||
               iki_bicimden(ad, "outputTranscription", "output_transcription")) {
      return std::nullopt;  // events the mapping orders around the audio
    }
    // turnComplete, generationComplete and the like carry nothing the session uses
  }
  return cikti;
}

std::optional<std::optional<SesParcasi>> openai(const std::string& veri) {
  const auto kok = belge(veri);
  dom::object olay;
  if (!kok || kok->get_object().get(olay)) return std::nullopt;
  const auto tur = tek_metin(olay, "type");
  if (!tur.gecerli || !tur.deger) return std::nullopt;
  if (*tur.deger != "response.output_audio.delta" && *tur.deger != "response.audio.delta") return std::nullopt;
  const auto delta = tek_metin(olay, "delta");
  if (!delta.gecerli) return std::nullopt;
  if (!delta.deger || delta.deger->empty()) return std::optional<SesParcasi>{};
  SesParcasi s;
  if (!kodlama::base64_coz(*delta.deger, s.pcm)) return std::nullopt;
  return std::optional<SesParcasi>{std::move(s)};
}

}  // namespace ses_okuyucu

}  // namespace ostrevo::saglayici
