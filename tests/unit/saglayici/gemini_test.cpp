/*
 * Tests the Gemini Live provider at two levels. Without a network, it feeds recorded and
 * handwritten server messages to the converter and compares the setup message with expected JSON.
 * With a network, a scripted WebSocket server and the provider run as coroutines on one
 * io_context: the provider connects, sends its setup, waits for the confirmation, and then
 * exchanges audio, events and tool answers until it leaves or the connection ends. The scripts
 * record what they receive in variables of the test, which are examined after the coroutines
 * finish.
 */
#include "app/saglayici/gemini.h"

#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/io_context.hpp>

#include "tests/fakes/sahte_gemini.h"
#include "tests/fakes/sahte_ws.h"
#include "tests/unit/saglayici/yardimci.h"

namespace ostrevo::saglayici {
namespace {

using namespace std::chrono_literals;
using sahte::SahteWsSunucu;
using sahte::WsUc;
using test::bekle_ki;
using test::calistir;
using test::ozet;
using test::ozetler;
namespace sg = sahte::gemini;

// Shared by the check of the public endpoint and the check of the path requested from the fake
// server, so both must agree on it.
constexpr const char* LIVE_YOLU = "/ws/google.ai.generativelanguage.v1beta.GenerativeService.BidiGenerateContent";

// Starts from the provider's own connection options and changes just the opening limit, so the
// other settings are tested as they are. Tests that need a shorter limit or a smaller message size
// adjust the copy they get.
ws::Secenekler hizli() {
  auto s = gemini_baglanti_secenekleri();
  s.acilis_suresi = 2s;
  return s;
}

// The baseline session. Its prompt, voice and tool appear literally in the expected setup message
// below, so a change here must be made there as well. It names no model, which leaves the
// provider's choice of model visible to the tests.
OturumAyari ornek_ayar() {
  OturumAyari a;
  a.sistem_talimati = "Sen Zevrin'sin.";
  a.ses = "Charon";
  a.araclar = Json::parse(
      R"([{"name": "saat", "description": "Saati söyler", "parameters": {"type": "OBJECT", "properties": {}}}])");
  return a;
}

// Converts a recording message by message and joins the events into one list of short texts. The
// list therefore checks order and count across the whole recording, but not which message an event
// came from. The conversion is static, so no provider or connection is needed.
std::vector<std::string> kayit_ozeti(const std::string& dosya) {
  std::vector<std::string> s;
  for (const auto& m : sahte::jsonl_oku(test::kayit(dosya))) {
    for (const auto& o : GeminiSaglayici::cevir(m)) s.push_back(ozet(o));
  }
  return s;
}

// An event is written as its kind followed by its content: "ses:9600" is 9600 bytes of decoded
// audio, and "arac" is followed by the call id, the tool name and the arguments. An empty list
// says that the recording must yield no event.
TEST(GeminiCevir, KayitliSunucuMesajlari) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> tablo = {
      {"gemini-live-audio-reply.jsonl", {"ses:9600", "ses:11520"}},
      {"gemini-live-audio-reply-with-output-transcription.jsonl", {"ses:192", "asistan:We ", "ses:192"}},
      {"gemini-live-output-transcription-only.jsonl",
       {"asistan:We",
        "asistan: could talk about anything you like. Perhaps you have a hobby or an interest you",
        "asistan:'d like to discuss, or maybe there's a topic you've been curious about lately."}},
      // The executableCode part before the call yields nothing.
      {"gemini-live-tool-call.jsonl",
       {R"(arac:function-call-5831923424298605773:get_current_weather:{"location":"Redmond, WA"})"}},
      // Text replies, generationComplete and turnComplete with usage carry no event.
      {"gemini-live-realtime-text-input.jsonl", {}},
      {"gemini-live-manual-activity-text-reply.jsonl", {}},
      {"gemini-live-system-instruction-text-reply.jsonl", {}},
      {"gemini-live-realtime-audio-input-snake-case.jsonl", {}},
      {"gemini-live-turn-complete-usage-metadata.jsonl", {}},
      {"vertex-live-audio-reply.jsonl", {"ses:192", "ses:192"}},
      {"vertex-live-output-transcription.jsonl",
       {"asistan:We", "asistan: can talk about anything you like. What's on your mind today?"}},
      {"vertex-live-tool-call-uuid-id.jsonl",
       {R"(arac:8acdafcd-9c55-44be-84da-da3d2612f9d1:get_current_weather:{"location":"Redmond, WA"})"}},
      {"vertex-live-media-chunks-text-reply.jsonl", {}},
  };
  for (const auto& [dosya, beklenen] : tablo) EXPECT_EQ(kayit_ozeti(dosya), beklenen) << dosya;
}

// In the first row the tool calls stand first in the JSON but come out last, after the
// interruption, both transcripts and the audio. "AQI=" decodes to two bytes, hence "ses:2". The
// later rows hold missing, empty or wrongly typed members: these are skipped without an exception,
// yet a tool call without an id or with unusable arguments is still reported, with an empty id and
// {}.
TEST(GeminiCevir, ElYapimiMesajlar) {
  const std::vector<std::pair<const char*, std::vector<std::string>>> tablo = {
      // Every part of one message, in a fixed order whatever the key order.
      {R"({"toolCall": {"functionCalls": [{"id": "c1", "name": "a", "args": {"x": 1}}, {"id": "c2", "name": "b"}]},
           "serverContent": {"modelTurn": {"parts": [{"inlineData": {"data": "AQI="}}, {"text": "yok"},
                                                     {"inlineData": {"data": "AwQFBg=="}}]},
                             "outputTranscription": {"text": "Saat"},
                             "inputTranscription": {"text": "saat kaç"}, "interrupted": true}})",
       {"kesildi", "kullanici:saat kaç", "asistan:Saat", "ses:2", "ses:4", R"(arac:c1:a:{"x":1})", "arac:c2:b:{}"}},
      {R"({"serverContent": {"inputTranscription": {"text": "merhaba", "speakerLabel": "A"}}})",
       {"kullanici:merhaba|A"}},
      {R"({"server_content": {"input_transcription": {"text": "merhaba", "speaker_label": "B"}}})",
       {"kullanici:merhaba|B"}},
      {R"({"serverContent": {"inputTranscription": {"text": ""}, "outputTranscription": {}, "interrupted": false}})", {}},
      {R"({"serverContent": {"modelTurn": {"parts": [{"inlineData": {"data": ""}}, {"inlineData": {"data": "@@@"}},
                                                     {"executableCode": {"code": "x"}}]}}})",
       {}},
      {R"({"serverContent": {"modelTurn": {}}})", {}},
      {R"({"toolCall": {"functionCalls": [{"name": "kimliksiz", "args": "metin"}]}})", {"arac::kimliksiz:{}"}},
      {R"({"toolCall": {"functionCalls": {"id": "x"}}})", {}},
      {R"({"serverContent": "bozuk", "toolCall": [], "interrupted": true})", {}},
      {R"({"goAway": {"timeLeft": "50s"}})", {}},
  };
  for (const auto& [metin, beklenen] : tablo) {
    EXPECT_EQ(ozetler(GeminiSaglayici::cevir(Json::parse(metin))), beklenen) << metin;
  }
}

// The rows build on one another because one provider goes through them all. A handle replaces the
// stored one when it is non-empty and marked resumable in the same message; otherwise the last
// usable handle stays, as "h1" does through the three rows after it arrives.
TEST(GeminiSaglayici, DevamAnahtariYalnizcaDevamEdilebilirYeniAnahtarlaDegisir) {
  GeminiSaglayici g("k");
  const std::vector<std::pair<const char*, const char*>> adimlar = {
      {R"({"sessionResumptionUpdate": {"newHandle": "h1", "resumable": true}})", "h1"},
      {R"({"sessionResumptionUpdate": {"newHandle": "", "resumable": false}})", "h1"},
      {R"({"sessionResumptionUpdate": {"newHandle": "h2"}})", "h1"},  // a missing boolean is false
      {R"({"sessionResumptionUpdate": {"newHandle": "", "resumable": true}})", "h1"},
      {R"({"session_resumption_update": {"new_handle": "h3", "resumable": true}})", "h3"},
      {R"({"serverContent": {}})", "h3"},
  };
  EXPECT_EQ(g.devam_anahtari(), "");
  for (const auto& [mesaj, anahtar] : adimlar) {
    g.devam_anahtarini_yakala(Json::parse(mesaj));
    EXPECT_EQ(g.devam_anahtari(), anahtar) << mesaj;
  }
}

// Compares the complete message, so an extra or missing member fails the test as well as a wrong
// value. A deliberate change to the defaults has to be repeated in this JSON.
TEST(GeminiSaglayici, VarsayilanKurulumIletisi) {
  const Json beklenen = Json::parse(R"({"setup": {
    "model": "models/gemini-3.1-flash-live-preview",
    "generationConfig": {"responseModalities": ["AUDIO"],
                         "speechConfig": {"voiceConfig": {"prebuiltVoiceConfig": {"voiceName": "Charon"}}},
                         "thinkingConfig": {"thinkingBudget": 0}},
    "systemInstruction": {"parts": [{"text": "Sen Zevrin'sin."}]},
    "tools": [{"functionDeclarations": [{"name": "saat", "description": "Saati söyler",
                                         "parameters": {"type": "OBJECT", "properties": {}}}]}],
    "realtimeInputConfig": {"automaticActivityDetection": {"startOfSpeechSensitivity": "START_SENSITIVITY_LOW",
                                                           "prefixPaddingMs": 300, "silenceDurationMs": 450},
                            "activityHandling": "NO_INTERRUPTION"},
    "inputAudioTranscription": {},
    "outputAudioTranscription": {},
    "contextWindowCompression": {"slidingWindow": {}},
    "sessionResumption": {}}})");
  EXPECT_EQ(GeminiSaglayici("k").yapilandirma(ornek_ayar()), beklenen);
}

// Each row changes one setting of the baseline and looks at one place in the message, given as a
// JSON pointer.
TEST(GeminiSaglayici, KurulumAnahtarlari) {
  struct Durum {
    const char* ad;
    std::function<void(OturumAyari&)> degistir;
    const char* yol;
    std::optional<Json> deger;  // nullopt: the member is absent
  };
  const std::vector<Durum> tablo = {
      {"düşünmeli yanıt", [](OturumAyari& a) { a.hizli_yanit = false; }, "/setup/generationConfig/thinkingConfig",
       std::nullopt},
      {"söz kesilir", [](OturumAyari& a) { a.sozunu_kes = true; }, "/setup/realtimeInputConfig/activityHandling",
       "START_OF_ACTIVITY_INTERRUPTS"},
      {"sessizlik", [](OturumAyari& a) { a.sessizlik_ms = 800; },
       "/setup/realtimeInputConfig/automaticActivityDetection/silenceDurationMs", 800},
      {"konuşmacı ayrımı", [](OturumAyari& a) { a.konusmaci_ayrimi = true; },
       "/setup/inputAudioTranscription/diarization", true},
      {"model", [](OturumAyari& a) { a.model = "ozel-model"; }, "/setup/model", "models/ozel-model"},
      {"önekli model", [](OturumAyari& a) { a.model = "models/ozel"; }, "/setup/model", "models/ozel"},
      {"ses", [](OturumAyari& a) { a.ses = "Aoede"; },
       "/setup/generationConfig/speechConfig/voiceConfig/prebuiltVoiceConfig/voiceName", "Aoede"},
  };
  for (const auto& d : tablo) {
    auto a = ornek_ayar();
    d.degistir(a);
    const Json j = GeminiSaglayici("k").yapilandirma(a);
    const Json::json_pointer yol(d.yol);
    if (d.deger) {
      // A missing path yields a null value here, so the row fails with its name instead of ending
      // the test with an exception.
      EXPECT_EQ(j.value(yol, Json()), *d.deger) << d.ad;
    } else {
      EXPECT_FALSE(j.contains(yol)) << d.ad;
    }
  }
  // With no model in the session settings, the one given to the constructor is used, and it gets
  // the "models/" prefix too.
  EXPECT_EQ(GeminiSaglayici("k", "kurucu-model").yapilandirma(ornek_ayar())["setup"]["model"],
            "models/kurucu-model");
}

// Takes the declarations out of a recorded client setup and passes them through the provider. The
// resulting tools array must equal the recorded one, so the declarations may be neither rewritten
// nor regrouped.
TEST(GeminiSaglayici, AracBildirimleriSdkninGonderdigiBicimde) {
  const auto istemci = sahte::jsonl_oku(test::kayit("gemini-live-tool-call.client.jsonl"));
  const Json& sdk = istemci.at(0)["setup"];
  auto a = ornek_ayar();
  a.araclar = sdk["tools"][0]["functionDeclarations"];
  EXPECT_EQ(GeminiSaglayici("k").yapilandirma(a)["setup"]["tools"], sdk["tools"]);
}

// An empty key is refused in the constructor, before a connection is attempted. A provider that
// has a key but no connection accepts the session calls without throwing: sending does nothing
// visible, and asking for the next event returns empty instead of waiting.
TEST(GeminiSaglayici, BaglantiYokkenSessizKalir) {
  try {
    GeminiSaglayici("");
    ADD_FAILURE() << "boş anahtar kabul edildi";
  } catch (const SaglayiciHatasi& e) {
    EXPECT_STREQ(e.what(), "Gemini API anahtarı yok.");
  }
  GeminiSaglayici g("k");
  EXPECT_EQ(g.ad(), "gemini");
  EXPECT_EQ(g.giris_hz(), 16000);
  EXPECT_EQ(g.cikis_hz(), 24000);
  EXPECT_EQ(g.uc_nokta(), "wss://generativelanguage.googleapis.com" + std::string(LIVE_YOLU));
  asio::io_context io;
  calistir(io, [&]() -> asio::awaitable<void> {
    co_await g.ses_gonder({1, 2});
    co_await g.arac_yaniti("c", "a", Json::object());
    EXPECT_FALSE(co_await g.sonraki_olay());
    co_await g.ayril();
  });
}

// setupComplete comes late: nothing is sent before it. Then a recorded tool call replayed the way
// the service frames it, a broken frame, a text frame, audio up and the tool answer back.
TEST(GeminiSaglayici, KurulumBeklenirSonraAkisIkiYondeCalisir) {
  asio::io_context io;
  // Set by the server just before it confirms the setup. Finding it true after baglan returns
  // proves that the client waited for the confirmation.
  bool tamam_gonderildi = false;
  bool betik_bitti = false;
  Json kurulum;
  std::vector<Json> gelenler;
  SahteWsSunucu sunucu(io.get_executor(), [&](WsUc uc) -> asio::awaitable<void> {
    kurulum = *co_await sg::al(uc);
    // The pause gives a client that does not wait the time to go on too early; it is far below the
    // opening limit of 2 s.
    co_await sahte::uyu(100ms);
    tamam_gonderildi = true;
    co_await sg::gonder(uc, Json{{"setupComplete", Json::object()}});
    for (const auto& m : sahte::jsonl_oku(test::kayit("gemini-live-tool-call.jsonl"))) {
      // The recording has its own setupComplete, and the script has already sent one.
      if (!m.contains("setupComplete")) co_await sg::gonder(uc, m);
    }
    // Unparsable JSON must be passed over without ending the stream. The client's second event has
    // to be the transcript sent right after it.
    co_await uc.gonder("{bozuk", false);
    co_await uc.gonder(R"({"serverContent": {"outputTranscription": {"text": "metin çerçevesi"}}})");
    while (auto m = co_await sg::al(uc)) gelenler.push_back(*m);
    betik_bitti = true;
  });
  calistir(io, [&]() -> asio::awaitable<void> {
    // The empty model makes the provider fall back to its default, which is checked in the
    // received setup further down.
    GeminiSaglayici g("gizli-anahtar", "", sunucu.url(""), hizli());
    co_await g.baglan(ornek_ayar());
    EXPECT_TRUE(tamam_gonderildi);
    co_await g.ses_gonder({1, 2, 3, 4});
    auto o1 = co_await g.sonraki_olay();
    auto o2 = co_await g.sonraki_olay();
    CO_ASSERT_TRUE(o1 && o2);
    EXPECT_EQ(ozet(*o1),
              R"(arac:function-call-5831923424298605773:get_current_weather:{"location":"Redmond, WA"})");
    EXPECT_EQ(ozet(*o2), "asistan:metin çerçevesi");
    co_await g.arac_yaniti("function-call-5831923424298605773", "get_current_weather",
                           Json{{"durum", "ok"}, {"hava", "12°C, güneşli"}});
    co_await g.ayril();
    // After the client has left on purpose, the stream ends with an empty result, not with an
    // error.
    EXPECT_FALSE(co_await g.sonraki_olay());
    // The server's list of received messages is complete once its read loop has ended, so the test
    // waits for that before examining it.
    co_await bekle_ki([&] { return betik_bitti; });
  });
  const auto istekler = sunucu.istekler();
  ASSERT_EQ(istekler.size(), 1u);
  EXPECT_EQ(istekler[0].hedef, LIVE_YOLU);  // the key is never in the address
  EXPECT_EQ(istekler[0].basliklar.at("x-goog-api-key"), "gizli-anahtar");
  EXPECT_EQ(kurulum["setup"]["model"], "models/gemini-3.1-flash-live-preview");
  // Exactly the audio and the tool answer: the client must send nothing else after the setup.
  ASSERT_EQ(gelenler.size(), 2u);
  // The bytes 1, 2, 3, 4 are "AQIDBA==" in base64, and the rate matches the input rate the
  // provider reports.
  EXPECT_EQ(gelenler[0], Json::parse(R"({"realtimeInput": {"audio": {"data": "AQIDBA==", "mimeType": "audio/pcm;rate=16000"}}})"));
  EXPECT_EQ(gelenler[1], Json::parse(R"({"toolResponse": {"functionResponses": [
      {"id": "function-call-5831923424298605773", "name": "get_current_weather",
       "response": {"durum": "ok", "hava": "12°C, güneşli"}}]}})"));
}

// The script runs once per connection and tells the two apart by the number of setups seen. The
// first connection hands out "h1" and is then ended by the server; the second is there to show
// what the client sends when it returns.
TEST(GeminiSaglayici, DevamAnahtariAyniNesneninIkinciBaglantisindaGonderilir) {
  asio::io_context io;
  std::vector<Json> kurulumlar;
  SahteWsSunucu sunucu(io.get_executor(), [&](WsUc uc) -> asio::awaitable<void> {
    kurulumlar.push_back(co_await sg::kurulumu_tamamla(uc));
    if (kurulumlar.size() == 1) {
      co_await sg::gonder(uc, sg::devam_guncellemesi("h1", true));
      // An update that cannot be resumed follows the good one, so the test also shows that it does
      // not erase the handle.
      co_await sg::gonder(uc, sg::devam_guncellemesi("", false));
      co_await sg::gonder(uc, sg::goaway("5s"));
      co_await uc.kapat(1000, "");
    }
    while (co_await uc.al()) {
    }
  });
  calistir(io, [&]() -> asio::awaitable<void> {
    GeminiSaglayici g("k", "", sunucu.url(""), hizli());
    co_await g.baglan(ornek_ayar());
    // The loop has no other way to pass than by the exception: a close with code 1000 after GoAway
    // must not look like an ordinary end of events.
    EXPECT_THROW(
        while (co_await g.sonraki_olay()) {}, ws::BaglantiHatasi);
    co_await g.ayril();
    // The handle has to survive both the lost connection and ayril, since the next baglan on this
    // object reads it.
    EXPECT_EQ(g.devam_anahtari(), "h1");
    co_await g.baglan(ornek_ayar());
    co_await g.ayril();
    co_await bekle_ki([&] { return kurulumlar.size() == 2; });
  });
  ASSERT_EQ(kurulumlar.size(), 2u);
  // The first setup asks for resumption with an empty object, as there is no handle yet.
  EXPECT_EQ(kurulumlar[0]["sessionResumption"], Json::object());
  EXPECT_EQ(kurulumlar[1]["sessionResumption"], Json({{"handle", "h1"}}));
}

// How the end of a connection reaches the session: always an error (never Kapandi) whose text
// tells a planned end (GoAway, 1008) from a failure; events that came before it are delivered.
TEST(GeminiSaglayici, KapanisSiniflandirmasi) {
  using Son = std::function<asio::awaitable<void>(WsUc)>;
  // A row gives the way the server ends the connection, the pieces the error text must and must
  // not contain, and the expected code. The code is 0 where the connection drops without a close
  // frame.
  struct Durum {
    const char* ad;
    Son son;
    std::vector<std::string> icerir;
    std::vector<std::string> icermez;
    int kod;
  };
  const std::vector<Durum> tablo = {
      {"GoAway, sonra 1008",
       [](WsUc uc) -> asio::awaitable<void> {
         co_await sg::gonder(uc, sg::goaway());
         co_await uc.kapat(1008, "failed to close the connection after receiving a GoAway");
       },
       {"GoAway", "1008", "failed to close"}, {}, 1008},
      {"süre doldu, 1011",
       [](WsUc uc) -> asio::awaitable<void> {
         co_await uc.kapat(1011, "Deadline expired before operation could complete.");
       },
       {"1011", "Deadline expired"}, {"GoAway"}, 1011},
      {"kopma", [](WsUc uc) -> asio::awaitable<void> { uc.kopar(); co_return; }, {"koptu"}, {"GoAway", "1008"}, 0},
      {"GoAway, sonra kopma",
       [](WsUc uc) -> asio::awaitable<void> {
         co_await sg::gonder(uc, sg::goaway("1s"));
         uc.kopar();
       },
       {"GoAway"}, {}, 0},
      {"sınırı aşan ileti",
       [](WsUc uc) -> asio::awaitable<void> { co_await uc.gonder(std::string(5000, ' ') + "{}", false); },
       {"sınırını aştı"}, {"GoAway"}, 1009},
  };
  for (const auto& d : tablo) {
    asio::io_context io;
    SahteWsSunucu sunucu(io.get_executor(), [&](WsUc uc) -> asio::awaitable<void> {
      co_await sg::kurulumu_tamamla(uc);
      // Sent ahead of the ending in each row, so that a client which discards waiting events when
      // the connection fails is noticed.
      const std::vector<std::uint8_t> pcm(480, 7);
      co_await sg::gonder(uc, sg::ses(pcm));
      co_await d.son(uc);
      while (co_await uc.al()) {
      }
    });
    calistir(io, [&]() -> asio::awaitable<void> {
      auto s = hizli();
      // The limit lies between two messages of this test: 480 audio bytes take 640 characters in
      // base64 and fit, while the last row's 5002 bytes do not. In that row the client itself
      // detects the problem and reports 1009.
      s.en_buyuk_mesaj = 4096;
      GeminiSaglayici g("k", "", sunucu.url(""), s);
      co_await g.baglan(ornek_ayar());
      std::vector<std::string> olaylar;
      try {
        while (auto o = co_await g.sonraki_olay()) olaylar.push_back(ozet(*o));
        // Reaching this line means the events ended with an empty result, which a session would
        // take for a normal finish.
        ADD_FAILURE() << d.ad << ": sıra hatasız bitti";
      } catch (const ws::BaglantiHatasi& e) {
        const std::string metin = e.what();
        for (const auto& p : d.icerir) EXPECT_NE(metin.find(p), std::string::npos) << d.ad << ": " << metin;
        for (const auto& p : d.icermez) EXPECT_EQ(metin.find(p), std::string::npos) << d.ad << ": " << metin;
        EXPECT_EQ(e.kod, d.kod) << d.ad;
      }
      EXPECT_EQ(olaylar, std::vector<std::string>{"ses:480"}) << d.ad;
      co_await g.ayril();
    });
  }
}

TEST(GeminiSaglayici, KurulumBasarisizsaBaglanHataVerirVeBaglantiKalmaz) {
  // The required piece identifies the cause, and the forbidden one belongs to the other kind of
  // failure, so a refusal by the server and a timeout cannot be mistaken for each other.
  struct Durum {
    const char* ad;
    std::function<asio::awaitable<void>(WsUc)> betik;
    std::string parca;
    std::string olmamali;
  };
  const std::vector<Durum> tablo = {
      {"anahtar reddedildi",
       [](WsUc uc) -> asio::awaitable<void> {
         co_await uc.al();
         co_await uc.kapat(1007, "API key not valid. Please pass a valid API key.");
       },
       "1007 API key not valid", "zaman aşımı"},
      {"setupComplete gelmedi",
       [](WsUc uc) -> asio::awaitable<void> {
         co_await uc.al();
         co_await sahte::uyu(3s);
       },
       "kurulumu 300 ms içinde tamamlanmadı (zaman aşımı)", "kapandı"},
      // Messages keep coming, but never setupComplete: the limit covers the whole wait.
      {"setupComplete yerine başka iletiler",
       [](WsUc uc) -> asio::awaitable<void> {
         co_await uc.al();
         // Thirty messages 100 ms apart last about 3 s, against a limit of 300 ms. A timer
         // restarted by each message would not expire during that time.
         for (int i = 0; i < 30; ++i) {
           co_await sg::gonder(uc, sg::devam_guncellemesi("", false));
           co_await sahte::uyu(100ms);
         }
       },
       "kurulumu 300 ms içinde tamamlanmadı (zaman aşımı)", "kapandı"},
  };
  for (const auto& d : tablo) {
    asio::io_context io;
    SahteWsSunucu sunucu(io.get_executor(), d.betik);
    calistir(io, [&]() -> asio::awaitable<void> {
      auto s = hizli();
      s.acilis_suresi = 300ms;
      GeminiSaglayici g("k", "", sunucu.url(""), s);
      const auto bas = std::chrono::steady_clock::now();
      try {
        co_await g.baglan(ornek_ayar());
        ADD_FAILURE() << d.ad;
      } catch (const ws::BaglantiHatasi& e) {
        EXPECT_NE(std::string(e.what()).find(d.parca), std::string::npos) << d.ad << ": " << e.what();
        EXPECT_EQ(std::string(e.what()).find(d.olmamali), std::string::npos) << d.ad << ": " << e.what();
      }
      // The silent and the chatty scripts run for about 3 s, so staying below 1 s shows that the
      // client's own limit ended the wait and not the end of the script.
      EXPECT_LT(std::chrono::steady_clock::now() - bas, 1s) << d.ad;
      // After a failed baglan the provider must act as if it had never been connected: sending
      // does not throw and there is no event to wait for.
      co_await g.ses_gonder({1, 2});
      EXPECT_FALSE(co_await g.sonraki_olay());
    });
  }
}

// Cancels a session while it waits for an event and examines the ending from both sides: the
// client must report the cancellation, and the server must still receive a proper close.
TEST(GeminiSaglayici, IptalEdilenOturumBaglantiyiTemizceKapatir) {
  asio::io_context io;
  std::optional<std::pair<int, std::string>> istemci_kapanisi;
  bool betik_bitti = false;
  SahteWsSunucu sunucu(io.get_executor(), [&](WsUc uc) -> asio::awaitable<void> {
    co_await sg::kurulumu_tamamla(uc);
    while (co_await uc.al()) {
    }
    // Read after the loop has ended, because the client's close code is not known before that.
    istemci_kapanisi = uc.istemci_kapanisi();
    betik_bitti = true;
  });
  calistir(io, [&]() -> asio::awaitable<void> {
    GeminiSaglayici g("k", "", sunucu.url(""), hizli());
    asio::cancellation_signal sinyal;
    bool govde_bitti = false;
    std::exception_ptr hata;
    auto govde = [&]() -> asio::awaitable<void> {
      while (co_await g.sonraki_olay()) {
      }
    };
    // The session runs as a separate coroutine, with the signal's slot bound to its completion
    // handler. The cancellation therefore reaches the session but not this coroutine, which has to
    // stay alive to watch the result. The handler receives the exception as a value instead of
    // having it thrown here.
    asio::co_spawn(io, baglantida(g, ornek_ayar(), govde),
                   asio::bind_cancellation_slot(sinyal.slot(), [&](std::exception_ptr e) {
                     hata = e;
                     govde_bitti = true;
                   }));
    // Leaves time for the connection and setup to finish, so that the cancellation meets a session
    // already waiting for events.
    co_await sahte::uyu(100ms);
    sinyal.emit(asio::cancellation_type::terminal);
    // The session uses g, govde and the signal, which are locals of this coroutine, so it must
    // have finished before they go out of scope. Waiting for the server script as well makes sure
    // the close code has been recorded.
    co_await bekle_ki([&] { return govde_bitti && betik_bitti; });
    EXPECT_TRUE(hata);  // the cancellation is passed on
  });
  ASSERT_TRUE(istemci_kapanisi);
  // Code 1000 is a normal closure. A socket that was simply dropped on cancellation would not
  // deliver it.
  EXPECT_EQ(istemci_kapanisi->first, 1000);
}

}  // namespace
}  // namespace ostrevo::saglayici
