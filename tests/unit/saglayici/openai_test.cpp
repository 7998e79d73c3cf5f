/*
 * Tests the OpenAI provider at three levels: the mapping of service events and tool schemas, the
 * session.update message built from an OturumAyari, and whole connections to a WebSocket server in
 * the same process. Events are compared as the short strings ozet makes, such as "ses:4" for four
 * audio bytes. In the connection tests client and server share one io_context: the server lambda
 * plays its script while calistir drives the client through baglan, sends or sonraki_olay, and
 * ayril. Where a server keeps requests or frames, they are examined once calistir has returned.
 */
#include "app/saglayici/openai.h"

#include <gtest/gtest.h>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>

#include "tests/fakes/sahte_openai.h"
#include "tests/fakes/sahte_ws.h"
#include "tests/unit/saglayici/yardimci.h"

namespace ostrevo::saglayici {
namespace {

using namespace std::chrono_literals;
using namespace boost::asio::experimental::awaitable_operators;
using sahte::SahteWsSunucu;
using sahte::WsUc;
using test::bekle_ki;
using test::calistir;
using test::ozet;
namespace so = sahte::openai;

// Starts from the provider's own connection options and shortens only the opening limit, so a
// handshake that hangs fails the test after 2 seconds while the rest behaves as in real use.
ws::Secenekler hizli() {
  auto s = openai_baglanti_secenekleri();
  s.acilis_suresi = 2s;
  return s;
}

// The two tools are chosen for their difference: "hava" has a full schema with upper-case type
// names, "saat" has nothing but a name. The model, silence length and interruption switch stay at
// their defaults, and the expected session message below relies on those defaults.
OturumAyari ornek_ayar() {
  OturumAyari a;
  a.sistem_talimati = "Sen Zevrin'sin; kısa konuş.";
  a.ses = "Charon";
  a.araclar = Json::parse(R"([
    {"name": "hava", "description": "Hava durumu",
     "parameters": {"type": "OBJECT", "properties": {"sehir": {"type": "STRING", "description": "Şehir"}},
                    "required": ["sehir"]}},
    {"name": "saat"}])");
  return a;
}

// Turns the optional result of cevir into a list of zero or one summaries, so a table row can
// write {} for an event that is deliberately passed over.
std::vector<std::string> ozet_listesi(const Json& olay) {
  auto o = OpenAISaglayici::cevir(olay);
  if (!o) return {};
  return {ozet(*o)};
}

// Replays each recorded file line by line and joins the summaries in order. An event that starts
// producing output by mistake shows up as an extra entry, even in the files expected to give
// nothing.
TEST(OpenAICevir, KayitliOlaylar) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> tablo = {
      // The running delta is not used: the completed utterance is.
      {"openai-realtime-input-transcription.jsonl", {"kullanici:Hey, can you hear me?"}},
      {"openai-realtime-response-done.jsonl", {}},
      {"openai-realtime-session-created.jsonl", {}},
      {"openai-realtime-text-turn.jsonl", {}},
  };
  for (const auto& [dosya, beklenen] : tablo) {
    std::vector<std::string> s;
    for (const auto& m : sahte::jsonl_oku(test::kayit(dosya))) {
      for (auto& o : ozet_listesi(m)) s.push_back(o);
    }
    EXPECT_EQ(s, beklenen) << dosya;
  }
}

// Pairs the two names a service event may carry and then the damaged variants. The number after
// "ses:" is the decoded length: eight base64 characters with two padding signs give 4 bytes. For
// tool calls an empty or absent call_id falls back to item_id, and arguments that are absent,
// broken or not an object become {}. Errors from the service yield no event.
TEST(OpenAICevir, GaVeBetaOlayAdlari) {
  const std::vector<std::pair<const char*, std::vector<std::string>>> tablo = {
      {R"({"type": "response.output_audio.delta", "delta": "AQIDBA=="})", {"ses:4"}},
      {R"({"type": "response.audio.delta", "delta": "AQI="})", {"ses:2"}},
      {R"({"type": "response.output_audio.delta", "delta": ""})", {}},
      {R"({"type": "response.audio.delta"})", {}},
      {R"({"type": "response.output_audio.delta", "delta": "!!"})", {}},
      {R"({"type": "response.output_audio_transcript.delta", "delta": "Mer", "obfuscation": "x1"})", {"asistan:Mer"}},
      {R"({"type": "response.audio_transcript.delta", "delta": "haba"})", {"asistan:haba"}},
      {R"({"type": "response.output_audio_transcript.delta", "delta": ""})", {}},
      {R"({"type": "conversation.item.input_audio_transcription.completed", "transcript": "saat kaç"})",
       {"kullanici:saat kaç"}},
      {R"({"type": "conversation.item.input_audio_transcription.completed", "transcript": ""})", {}},
      {R"({"type": "input_audio_buffer.speech_started", "audio_start_ms": 100})", {"kesildi"}},
      {R"({"type": "response.function_call_arguments.done", "call_id": "call_1", "item_id": "item_1",
           "name": "hava", "arguments": "{\"sehir\": \"İzmir\"}"})",
       {R"(arac:call_1:hava:{"sehir":"İzmir"})"}},
      {R"({"type": "response.function_call_arguments.done", "call_id": "", "item_id": "item_2", "name": "saat"})",
       {"arac:item_2:saat:{}"}},
      {R"({"type": "response.function_call_arguments.done", "item_id": "item_3", "arguments": "[1, 2]"})",
       {"arac:item_3::{}"}},
      {R"({"type": "response.function_call_arguments.done", "call_id": "c", "arguments": "{bozuk"})",
       {"arac:c::{}"}},
      {R"({"type": "error", "error": {"type": "invalid_request_error", "message": "Unknown voice"}})", {}},
      {R"({"type": "error", "error": {"code": "x"}})", {}},
      {R"({"type": "response.done"})", {}},
      {R"({"delta": "AQI="})", {}},
      {R"({"type": 5})", {}},
  };
  for (const auto& [metin, beklenen] : tablo) EXPECT_EQ(ozet_listesi(Json::parse(metin)), beklenen) << metin;
}

// Type names are lowered inside "properties" and "items" at any depth the rows reach, and an
// object type without properties gains an empty set. A schema that is not an object becomes {},
// while a type that is not a string, such as 3, is left as it is.
TEST(OpenAISema, BuyukHarfliSemaJsonSemaBicimine) {
  const std::vector<std::pair<const char*, const char*>> tablo = {
      {R"("metin")", R"({})"},
      {R"({})", R"({})"},
      {R"({"type": "OBJECT"})", R"({"type": "object", "properties": {}})"},
      {R"({"type": "OBJECT", "properties": [1]})", R"({"type": "object", "properties": [1]})"},
      {R"({"type": "OBJECT", "properties": {"ad": {"type": "STRING", "description": "Ad"}}, "required": ["ad"]})",
       R"({"type": "object", "properties": {"ad": {"type": "string", "description": "Ad"}}, "required": ["ad"]})"},
      {R"({"type": "ARRAY", "items": {"type": "OBJECT", "properties": {"n": {"type": "INTEGER"}}}})",
       R"({"type": "array", "items": {"type": "object", "properties": {"n": {"type": "integer"}}}})"},
      // Schemas under other keys are copied unchanged.
      {R"({"anyOf": [{"type": "STRING"}], "type": 3, "enum": ["A", "B"]})",
       R"({"anyOf": [{"type": "STRING"}], "type": 3, "enum": ["A", "B"]})"},
  };
  for (const auto& [girdi, beklenen] : tablo) {
    EXPECT_EQ(semayi_cevir(Json::parse(girdi)), Json::parse(beklenen)) << girdi;
  }
}

// The expected message fixes the defaults too: ornek_ayar sets neither silence nor interruption,
// so 450 ms and false come from OturumAyari. The bare "saat" tool must still be sent with an empty
// description and empty parameters.
TEST(OpenAISaglayici, OturumGuncellemesi) {
  const Json beklenen = Json::parse(R"({"type": "session.update", "session": {
    "type": "realtime",
    "output_modalities": ["audio"],
    "instructions": "Sen Zevrin'sin; kısa konuş.",
    "audio": {
      "input": {"format": {"type": "audio/pcm", "rate": 24000},
                "transcription": {"model": "whisper-1"},
                "turn_detection": {"type": "server_vad", "threshold": 0.6, "prefix_padding_ms": 300,
                                   "silence_duration_ms": 450, "interrupt_response": false}},
      "output": {"format": {"type": "audio/pcm", "rate": 24000}, "voice": "Charon"}},
    "tools": [
      {"type": "function", "name": "hava", "description": "Hava durumu",
       "parameters": {"type": "object", "properties": {"sehir": {"type": "string", "description": "Şehir"}},
                      "required": ["sehir"]}},
      {"type": "function", "name": "saat", "description": "", "parameters": {}}],
    "tool_choice": "auto"}})");
  OpenAISaglayici o("k");
  EXPECT_EQ(o.oturum_ayari(ornek_ayar()), beklenen);

  // Switches this service has no use for change nothing.
  auto yok_sayilan = ornek_ayar();
  yok_sayilan.hizli_yanit = false;
  yok_sayilan.konusmaci_ayrimi = true;
  EXPECT_EQ(o.oturum_ayari(yok_sayilan), beklenen);

  // Each changed setting must land in its own place in the message. A voice name the provider does
  // not know is passed on unchanged, and an empty tool list is sent as [] rather than left out.
  auto a = ornek_ayar();
  a.sessizlik_ms = 700;
  a.sozunu_kes = true;
  a.ses = "bilinmeyen-ses";
  a.araclar = Json::array();
  const Json j = o.oturum_ayari(a);
  EXPECT_EQ(j["session"]["audio"]["input"]["turn_detection"]["silence_duration_ms"], 700);
  EXPECT_EQ(j["session"]["audio"]["input"]["turn_detection"]["interrupt_response"], true);
  EXPECT_EQ(j["session"]["audio"]["output"]["voice"], "bilinmeyen-ses");
  EXPECT_EQ(j["session"]["tools"], Json::array());
}

// Covers a provider on which baglan was never called. Construction without a key throws, but
// afterwards the sends and ayril return normally, and sonraki_olay gives nullopt at once instead
// of waiting for a connection.
TEST(OpenAISaglayici, BaglantiYokkenSessizKalir) {
  try {
    OpenAISaglayici("");
    ADD_FAILURE() << "boş anahtar kabul edildi";
  } catch (const SaglayiciHatasi& e) {
    EXPECT_STREQ(e.what(), "OpenAI API anahtarı yok.");
  }
  OpenAISaglayici o("k");
  EXPECT_EQ(o.ad(), "openai");
  EXPECT_EQ(o.giris_hz(), 24000);
  EXPECT_EQ(o.cikis_hz(), 24000);
  EXPECT_EQ(o.adres("gpt-realtime"), "wss://api.openai.com/v1/realtime?model=gpt-realtime");
  asio::io_context io;
  calistir(io, [&]() -> asio::awaitable<void> {
    co_await o.ses_gonder({1, 2});
    co_await o.arac_yaniti("c", "a", Json::object());
    EXPECT_FALSE(co_await o.sonraki_olay());
    co_await o.ayril();
  });
}

// The whole road: headers and address, session.update as the first frame in pure ASCII, events
// under both names, binary and broken frames skipped, audio and tool results sent at the same
// time from two tasks, and exactly one Kapandi when the service closes.
TEST(OpenAISaglayici, UcanUcaAkis) {
  asio::io_context io;
  std::vector<std::string> ham;  // every client frame, session.update first
  // betik_bitti tells the client side that the server script has run to its end; kapat ends the
  // server's read loop once the expected number of frames has come in.
  bool betik_bitti = false;
  bool kapat = false;
  SahteWsSunucu sunucu(io.get_executor(), [&](WsUc uc) -> asio::awaitable<void> {
    co_await so::gonder(uc, Json{{"type", "session.created"}});
    // The first client frame is taken here, before any audio is sent, so ham[0] can later be
    // compared with the session message.
    if (auto ilk = co_await uc.al()) ham.push_back(ilk->veri);
    const std::vector<std::uint8_t> pcm(960, 3);
    co_await so::gonder(uc, so::ses_delta(pcm));
    co_await uc.gonder(R"({"type": "response.output_audio.delta", "delta": "AQI="})", false);  // binary: ignored
    co_await uc.gonder("{bozuk");
    co_await so::gonder(uc, so::ses_delta(pcm, true));
    co_await so::gonder(uc, Json::parse(R"({"type": "response.function_call_arguments.done", "call_id": "call_9",
                                            "name": "hava", "arguments": "{\"sehir\": \"Muş\"}"})"));
    // An error event from the service must not reach the caller, so the event after the tool call
    // is the closing one.
    co_await so::gonder(uc, Json::parse(R"({"type": "error", "error": {"message": "Unknown voice"}})"));
    while (!kapat) {
      auto m = co_await uc.al();
      if (!m) break;
      ham.push_back(m->veri);
      // One session.update, 40 audio frames and 5 tool answers of two frames each make 51. Closing
      // only at that count means no client frame is cut off by the close.
      if (ham.size() == 1 + 40 + 2 * 5) kapat = true;
    }
    co_await uc.kapat(1000, "oturum bitti");
    betik_bitti = true;
  });
  calistir(io, [&]() -> asio::awaitable<void> {
    OpenAISaglayici o("sk-gizli", "", sunucu.url("/v1/realtime"), hizli());
    auto a = ornek_ayar();
    co_await o.baglan(a);
    std::vector<std::string> olaylar;
    // Exactly three events are due although more frames were sent. If the binary or the broken
    // frame produced an event, it would take one of these places and the comparison would fail.
    for (int i = 0; i < 3; ++i) {
      auto olay = co_await o.sonraki_olay();
      CO_ASSERT_TRUE(olay);
      olaylar.push_back(ozet(*olay));
    }
    EXPECT_EQ(olaylar, (std::vector<std::string>{"ses:960", "ses:960", R"(arac:call_9:hava:{"sehir":"Muş"})"}));
    auto mikrofon = [&]() -> asio::awaitable<void> {
      // 3072 bytes divide evenly by three, so base64 makes 3072 / 3 * 4 = 4096 characters without
      // padding, the size checked in the received frames below.
      for (int i = 0; i < 40; ++i) co_await o.ses_gonder(std::vector<std::uint8_t>(3072, static_cast<std::uint8_t>(i)));
    };
    auto araclar = [&]() -> asio::awaitable<void> {
      for (int i = 0; i < 5; ++i) {
        co_await o.arac_yaniti("call_9", "hava", Json{{"durum", "ok"}, {"mesaj", "Muş'ta kar yağışı, −3 °C"}});
      }
    };
    // The && operator runs both coroutines concurrently and resumes when both are done. Their
    // writes meet on one connection, so the provider has to keep the frames apart; a mixed frame
    // would fail to parse below.
    co_await (mikrofon() && araclar());
    auto son = co_await o.sonraki_olay();
    CO_ASSERT_TRUE(son);
    EXPECT_EQ(ozet(*son), "kapandi:close: 1000 oturum bitti");
    // Asked twice because the closing event may be delivered only once; later calls must return
    // nullopt rather than wait or repeat it.
    EXPECT_FALSE(co_await o.sonraki_olay());
    EXPECT_FALSE(co_await o.sonraki_olay());
    co_await o.ses_gonder({1, 2});  // closed: dropped quietly
    co_await o.ayril();
    // The client can be finished before the server coroutine has resumed from its close, so the
    // run is held open until the script reports its end.
    co_await bekle_ki([&] { return betik_bitti; });
  });

  const auto istekler = sunucu.istekler();
  ASSERT_EQ(istekler.size(), 1u);
  EXPECT_EQ(istekler[0].hedef, "/v1/realtime?model=gpt-realtime");
  EXPECT_EQ(istekler[0].basliklar.at("authorization"), "Bearer sk-gizli");
  EXPECT_EQ(istekler[0].basliklar.count("openai-beta"), 0u);
  ASSERT_EQ(ham.size(), 51u);
  // The reference comes from a new provider with a different key, which also shows that the
  // session message does not depend on the key.
  EXPECT_EQ(json::coz(ham[0]), OpenAISaglayici("k").oturum_ayari(ornek_ayar()));
  int ses = 0, oge = 0, yanit = 0;
  for (const auto& cerceve : ham) {
    // Read as unsigned char on purpose: where plain char is signed, a UTF-8 byte such as 0xC5
    // would be negative and pass the comparison. Letters like "ş" must therefore travel as JSON
    // escapes.
    for (unsigned char c : cerceve) ASSERT_LT(c, 0x80) << cerceve.substr(0, 80);
    const auto j = json::coz(cerceve);
    ASSERT_TRUE(j) << cerceve.substr(0, 80);
    const auto tur = (*j)["type"].get<std::string>();
    if (tur == "input_audio_buffer.append") {
      EXPECT_EQ((*j)["audio"].get<std::string>().size(), 4096u);
      ++ses;
    } else if (tur == "conversation.item.create") {
      EXPECT_EQ((*j)["item"]["type"], "function_call_output");
      EXPECT_EQ((*j)["item"]["call_id"], "call_9");
      // The output text holds the letters themselves, not escapes.
      EXPECT_EQ((*j)["item"]["output"], R"({"durum":"ok","mesaj":"Muş'ta kar yağışı, −3 °C"})");
      ++oge;
    } else if (tur == "response.create") {
      // Audio frames may fall anywhere between, but the next tool answer may not overtake the
      // response.create of the one before. At the third response.create, for example, oge is 3 and
      // yanit still 2.
      EXPECT_EQ(oge, yanit + 1);  // each answer is followed by its response.create
      ++yanit;
    }
  }
  EXPECT_EQ(ses, 40);
  EXPECT_EQ(oge, 5);
  EXPECT_EQ(yanit, 5);
}

// One provider object connects twice, with ayril in between. The first address uses the model
// given to the constructor; the second uses the model in the session settings, which takes
// precedence.
TEST(OpenAISaglayici, ModelSecimiVeModelAdresi) {
  asio::io_context io;
  SahteWsSunucu sunucu(io.get_executor(), [&](WsUc uc) -> asio::awaitable<void> {
    co_await so::oturumu_kur(uc);
    // Reads and drops the client's frames until al returns nothing, keeping the server side in
    // place for as long as the client is connected.
    while (co_await uc.al()) {
    }
  });
  calistir(io, [&]() -> asio::awaitable<void> {
    OpenAISaglayici kurucu("k", "gpt-realtime-mini", sunucu.url("/v1/realtime"), hizli());
    co_await kurucu.baglan(ornek_ayar());
    co_await kurucu.ayril();
    auto a = ornek_ayar();
    a.model = "gpt-ozel";
    co_await kurucu.baglan(a);
    co_await kurucu.ayril();
    co_await bekle_ki([&] { return sunucu.istekler().size() == 2; });
  });
  const auto istekler = sunucu.istekler();
  ASSERT_EQ(istekler.size(), 2u);
  EXPECT_EQ(istekler[0].hedef, "/v1/realtime?model=gpt-realtime-mini");
  EXPECT_EQ(istekler[1].hedef, "/v1/realtime?model=gpt-ozel");
}

// A line that breaks without a close frame must also end in one Kapandi event, marked "error"
// where an orderly close is marked "close".
TEST(OpenAISaglayici, KopanBaglantiTekKapandiVerir) {
  asio::io_context io;
  SahteWsSunucu sunucu(io.get_executor(), [&](WsUc uc) -> asio::awaitable<void> {
    co_await so::oturumu_kur(uc);
    uc.kopar();
  });
  calistir(io, [&]() -> asio::awaitable<void> {
    OpenAISaglayici o("k", "", sunucu.url("/v1/realtime"), hizli());
    co_await o.baglan(ornek_ayar());
    auto son = co_await o.sonraki_olay();
    CO_ASSERT_TRUE(son);
    // rfind with position 0 tests only the beginning of the text. What follows the prefix is left
    // open, as the wording of a network error can differ between systems.
    EXPECT_EQ(ozet(*son).rfind("kapandi:error: ", 0), 0u) << ozet(*son);
    EXPECT_FALSE(co_await o.sonraki_olay());
    co_await o.ayril();
  });
}

// A refused upgrade surfaces as an exception from baglan, not as an event. The message must carry
// the HTTP status but not the key, since error texts may be shown or logged.
TEST(OpenAISaglayici, ReddedilenElSikismaBaglanHatasidir) {
  asio::io_context io;
  sahte::WsSunucuAyari ayar;
  ayar.red_durumu = 401;
  SahteWsSunucu sunucu(io.get_executor(), [](WsUc) -> asio::awaitable<void> { co_return; }, ayar);
  calistir(io, [&]() -> asio::awaitable<void> {
    OpenAISaglayici o("yanlis", "", sunucu.url("/v1/realtime"), hizli());
    try {
      co_await o.baglan(ornek_ayar());
      ADD_FAILURE() << "bağlantı kuruldu";
    } catch (const ws::BaglantiHatasi& e) {
      EXPECT_NE(std::string(e.what()).find("401"), std::string::npos) << e.what();
      EXPECT_EQ(std::string(e.what()).find("yanlis"), std::string::npos) << "anahtar hata metninde";
    }
    // No connection was ever open, so there is no closing event to collect either.
    EXPECT_FALSE(co_await o.sonraki_olay());
  });
}

}  // namespace
}  // namespace ostrevo::saglayici
