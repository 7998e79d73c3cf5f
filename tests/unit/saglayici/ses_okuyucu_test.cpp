/*
 * Checks the fast audio reader against the ordinary route of parsing the JSON and calling the
 * provider's cevir. The reader may decline a frame, but whatever it accepts must be valid JSON and
 * give the same events as the mapping. gemini_ayni and openai_ayni make that comparison and report
 * whether a frame was accepted; the tests feed them recorded traffic and then handmade frames
 * whose acceptance is fixed in a table.
 */
#include "app/saglayici/ses_okuyucu.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/saglayici/gemini.h"
#include "app/saglayici/openai.h"
#include "app/saglayici/ws_baglanti.h"
#include "tests/unit/saglayici/yardimci.h"

namespace ostrevo::saglayici {
namespace {

using test::ozetler;

// Empty lines are dropped because each remaining line is handed on as one frame. A file that
// cannot be opened gives an empty list, not an error.
std::vector<std::string> satirlar(const std::filesystem::path& yol) {
  std::ifstream f(yol);
  std::vector<std::string> s;
  for (std::string satir; std::getline(f, satir);) {
    if (!satir.empty()) s.push_back(satir);
  }
  return s;
}

// Collects the lines of the .jsonl recordings whose name begins with on_ek, leaving out names
// containing ".client.". The directory order is unspecified, so callers must not depend on the
// order of the lines.
std::vector<std::string> kayitlar(std::string_view on_ek) {
  std::vector<std::string> s;
  for (const auto& g : std::filesystem::directory_iterator(test::kayit(""))) {
    const auto ad = g.path().filename().string();
    if (ad.rfind(on_ek, 0) == 0 && ad.find(".client.") == std::string::npos && g.path().extension() == ".jsonl") {
      for (auto& m : satirlar(g.path())) s.push_back(std::move(m));
    }
  }
  return s;
}

// As frames arrive from the WebSocket layer (spare capacity) and as any other string.
std::vector<std::string> iki_bicim(const std::string& metin) {
  std::string payli;
  payli.reserve(metin.size() + ws::MESAJ_PAYI);
  payli = metin;
  return {payli, std::string(metin.data(), metin.size())};
}

// Moves the audio chunks into the event type the mapping uses, so both routes can be summarised by
// the same function.
std::vector<Olay> olaylar(std::vector<SesParcasi> v) { return {std::make_move_iterator(v.begin()), std::make_move_iterator(v.end())}; }

// A frame the fast path takes must give exactly what the JSON mapping gives; returns whether it
// was taken.
bool gemini_ayni(const std::string& metin) {
  bool alindi = false;
  for (const auto& cerceve : iki_bicim(metin)) {
    auto hizli = ses_okuyucu::gemini(cerceve);
    // Declining is a valid answer and is not checked here; callers that require acceptance look at
    // the returned value.
    if (!hizli) continue;
    alindi = true;
    const auto j = json::coz(metin);
    EXPECT_TRUE(j) << metin;
    if (j) EXPECT_EQ(ozetler(olaylar(std::move(*hizli))), ozetler(GeminiSaglayici::cevir(*j))) << metin;
  }
  return alindi;
}

// The reader's result is an optional inside an optional. An empty outer one means the frame was
// declined; a filled outer one with an empty inner one means it was accepted but holds no audio,
// as with an empty delta.
bool openai_ayni(const std::string& metin) {
  bool alindi = false;
  for (const auto& cerceve : iki_bicim(metin)) {
    auto hizli = ses_okuyucu::openai(cerceve);
    if (!hizli) continue;
    alindi = true;
    const auto j = json::coz(metin);
    EXPECT_TRUE(j) << metin;
    if (!j) continue;
    auto yavas = OpenAISaglayici::cevir(*j);
    // Lists let "no event" on both routes compare as equal, and show a difference when only one
    // route yields something.
    std::vector<Olay> h, y;
    if (*hizli) h.emplace_back(std::move(**hizli));
    if (yavas) y.push_back(std::move(*yavas));
    EXPECT_EQ(ozetler(h), ozetler(y)) << metin;
  }
  return alindi;
}

TEST(SesOkuyucu, KayitliTrafikteJsonEslemesiyleAyni) {
  int gemini_sesi = 0;
  // Each message adds 0 or 1 to the count. For the openai recordings the returned value is
  // dropped, so there only the equality of the two routes is tested.
  for (const auto& m : kayitlar("gemini-")) gemini_sesi += gemini_ayni(m);
  for (const auto& m : kayitlar("vertex-")) gemini_sesi += gemini_ayni(m);
  for (const auto& m : kayitlar("openai-")) openai_ayni(m);
  // The recorded speech replies go the fast way, not just the fallback.
  EXPECT_GE(gemini_sesi, 4);
}

TEST(SesOkuyucu, ElYapimiCerceveler) {
  struct Durum {
    const char* metin;
    bool alinir;
  };
  // alinir says whether the reader must accept the frame. The first row gives chunks of 2 and 4
  // bytes with the text part between them skipped; both spellings of the keys are accepted.
  const Durum gemini[] = {
      {R"({"serverContent":{"modelTurn":{"parts":[{"inlineData":{"mimeType":"audio/pcm;rate=24000","data":"AQI="}},{"text":"x"},{"inlineData":{"data":"AwQFBg=="}}]}}})", true},
      {R"({"server_content":{"model_turn":{"role":"model","parts":[{"inline_data":{"data":"AQI="}}]},"turn_complete":false}})", true},
      {R"({"serverContent":{"modelTurn":{"parts":[{"inlineData":{"data":""}},{"inlineData":{}}]},"generationComplete":true}})", true},
      {R"({"serverContent":{"turnComplete":true}})", true},
      // The mapping decides these: undecodable audio is logged there, other events are ordered there.
      {R"({"serverContent":{"modelTurn":{"parts":[{"inlineData":{"data":"@@@"}}]}}})", false},
      {R"({"serverContent":{"modelTurn":{"parts":[{"inlineData":{"data":"AQI="}}]},"interrupted":true}})", false},
      {R"({"serverContent":{"outputTranscription":{"text":"Saat"},"modelTurn":{"parts":[{"inlineData":{"data":"AQI="}}]}}})", false},
      {R"({"serverContent":{"modelTurn":{"parts":[{"inlineData":{"data":"AQI="}}]}},"usageMetadata":{}})", false},
      {R"({"serverContent":{"modelTurn":{"parts":[{"inlineData":{"data":5}}]}}})", false},
      {R"({"serverContent":{"modelTurn":{"parts":"x"}}})", false},
      {R"({"serverContent":"bozuk"})", false},
      {R"({"setupComplete":{}})", false},
      {R"({"serverContent":{"modelTurn":{"parts":[{"inlineData":{"data":"AQI="}}]}}} fazla)", false},
      {R"({"serverContent":{"modelTurn":{"parts":[{"inlineData":{"data":"AQI=")", false},
      {"", false},
      // Twins (the mapping keeps the last) and deep nesting are the mapping's to judge.
      {R"({"serverContent":{"modelTurn":{"parts":[{"inlineData":{"data":"AQI=","data":"AwQ="}}]}}})", false},
      {R"({"serverContent":{"modelTurn":{"parts":[]},"model_turn":{"parts":[]}}})", false},
  };
  for (const auto& d : gemini) EXPECT_EQ(gemini_ayni(d.metin), d.alinir) << d.metin;
  // The brackets are balanced, so this is complete JSON and not a cut frame; it is declined all
  // the same and left to the mapping.
  const std::string derin = R"({"serverContent":{"turnComplete":)" + std::string(100, '[') + std::string(100, ']') + "}}";
  EXPECT_FALSE(gemini_ayni(derin));

  // The order of the keys does not matter: the second row has its delta before the type and is
  // still accepted.
  const Durum openai[] = {
      {R"({"type":"response.output_audio.delta","event_id":"e","delta":"AQIDBA=="})", true},
      {R"({"delta":"AQI=","type":"response.audio.delta"})", true},
      {R"({"type":"response.output_audio.delta","delta":""})", true},
      {R"({"type":"response.audio.delta"})", true},
      {R"({"type":"response.output_audio.delta","delta":"!!"})", false},
      {R"({"type":"response.output_audio_transcript.delta","delta":"Mer"})", false},
      {R"({"type":5})", false},
      {R"([1,2])", false},
      {R"({"type":"response.audio.delta","delta":"AQI=","delta":"AwQ="})", false},
  };
  for (const auto& d : openai) EXPECT_EQ(openai_ayni(d.metin), d.alinir) << d.metin;
}

}  // namespace
}  // namespace ostrevo::saglayici
