/*
 * Holds a spoken conversation over one WebSocket. baglan opens it and sends the session settings;
 * after that ses_gonder and arac_yaniti send through yolla, while sonraki_olay reads messages and
 * turns them into shared events. baglanti_ holds the current connection, bitti_ records that its
 * end was reported, and yenilenebilir_ is worked out from the close code by whichever side,
 * sending or reading, sees the failure. Before baglan, sends return silently and reading yields
 * nullopt.
 */
#include "app/saglayici/openai.h"

#include <exception>

#include "app/ortak/gunluk.h"
#include "app/ortak/kodlama.h"
#include "app/ortak/metin.h"

namespace ostrevo::saglayici {

namespace {

spdlog::logger& gunluk() { return log("saglayici.openai"); }

std::string dolu_metin(const Json& j, std::string_view anahtar) { return json::metin_al(j, anahtar, ""); }

Json arac_bildirimi(const Json& bildirim) {
  Json arac = Json::object();
  arac["type"] = "function";
  arac["name"] = json::metin_al(bildirim, "name", "");
  arac["description"] = json::metin_al(bildirim, "description", "");
  const auto p = bildirim.is_object() ? bildirim.find("parameters") : bildirim.end();
  // A declaration without parameters passes a null value, which semayi_cevir turns into an empty
  // object.
  arac["parameters"] = semayi_cevir(p != bildirim.end() ? *p : Json());
  return arac;
}

}  // namespace

ws::Secenekler openai_baglanti_secenekleri() {
  ws::Secenekler s;
  s.ping_araligi = std::chrono::seconds(20);
  s.pong_suresi = std::chrono::seconds(10);
  s.en_buyuk_mesaj = 16 * 1024 * 1024;
  return s;
}

// Rebuilds the schema recursively and leaves the input untouched.
// {"type":"OBJECT","properties":{"x":{"type":"STRING"}}} becomes the same tree with "object" and
// "string".
Json semayi_cevir(const Json& sema) {
  if (!sema.is_object()) return Json::object();
  Json yeni = Json::object();
  for (const auto& [anahtar, deger] : sema.items()) {
    if (anahtar == "type" && deger.is_string()) {
      yeni[anahtar] = metin::kucult(deger.get<std::string>());
    } else if (anahtar == "properties" && deger.is_object()) {
      Json ozellikler = Json::object();
      // Property names are walked here and not by the outer loop, so a property that happens to be
      // called "type" is kept as a name and not treated as the keyword.
      for (const auto& [ad, alt] : deger.items()) ozellikler[ad] = semayi_cevir(alt);
      yeni[anahtar] = std::move(ozellikler);
    } else if (anahtar == "items" && deger.is_object()) {
      yeni[anahtar] = semayi_cevir(deger);
    } else {
      // Other keywords are copied unchanged, including any schemas nested inside them.
      yeni[anahtar] = deger;
    }
  }
  // The check runs on the converted copy, so "OBJECT" counts as well: {"type":"OBJECT"} becomes
  // {"type":"object","properties":{}}.
  if (yeni.contains("type") && yeni["type"] == "object" && !yeni.contains("properties")) {
    yeni["properties"] = Json::object();
  }
  return yeni;
}

OpenAISaglayici::OpenAISaglayici(std::string anahtar, std::string model, std::string realtime_url,
                                 ws::Secenekler baglanti)
    : anahtar_(std::move(anahtar)),
      model_(model.empty() ? std::string(OPENAI_VARSAYILAN_MODEL) : std::move(model)),
      realtime_url_(std::move(realtime_url)),
      secenekler_(std::move(baglanti)) {
  // Tests the member, because the parameter has already been moved from.
  if (anahtar_.empty()) throw SaglayiciHatasi("OpenAI API anahtarı yok.");
  secenekler_.basliklar.emplace_back("Authorization", "Bearer " + anahtar_);
}

// An endpoint ending in "/realtime" gains "?model=m"; one ending in "/realtime?x=1" gains
// "&model=m".
std::string OpenAISaglayici::adres(const std::string& model) const {
  const char ayirici = realtime_url_.find('?') == std::string::npos ? '?' : '&';
  return realtime_url_ + ayirici + "model=" + model;
}

Json OpenAISaglayici::oturum_ayari(const OturumAyari& ayar) const {
  Json bicim = Json::object();
  bicim["type"] = "audio/pcm";
  // Used for both directions below, so it has to agree with giris_hz and cikis_hz.
  bicim["rate"] = 24000;

  Json sira = Json::object();
  sira["type"] = "server_vad";
  sira["threshold"] = 0.6;
  sira["prefix_padding_ms"] = 300;
  sira["silence_duration_ms"] = ayar.sessizlik_ms;
  sira["interrupt_response"] = ayar.sozunu_kes;

  Json oturum = Json::object();
  oturum["type"] = "realtime";
  oturum["output_modalities"] = Json::array({"audio"});
  oturum["instructions"] = ayar.sistem_talimati;
  oturum["audio"]["input"]["format"] = bicim;
  // Input transcription has to be requested; the KullaniciSozu events in cevir come from it.
  oturum["audio"]["input"]["transcription"]["model"] = "whisper-1";
  oturum["audio"]["input"]["turn_detection"] = std::move(sira);
  oturum["audio"]["output"]["format"] = bicim;
  oturum["audio"]["output"]["voice"] = ayar.ses;
  oturum["tools"] = Json::array();
  if (ayar.araclar.is_array()) {
    for (const auto& bildirim : ayar.araclar) oturum["tools"].push_back(arac_bildirimi(bildirim));
  }
  oturum["tool_choice"] = "auto";

  Json mesaj = Json::object();
  mesaj["type"] = "session.update";
  mesaj["session"] = std::move(oturum);
  return mesaj;
}

// nullopt means there is nothing to pass on, and sonraki_olay then reads the next message. Empty
// deltas and transcripts are dropped this way, so consumers do not receive blank events.
std::optional<Olay> OpenAISaglayici::cevir(const Json& olay) {
  const std::string tur = json::metin_al(olay, "type", "");
  if (tur == "response.output_audio.delta" || tur == "response.audio.delta") {
    const auto delta = dolu_metin(olay, "delta");
    if (delta.empty()) return std::nullopt;
    auto pcm = kodlama::base64_coz(delta);
    if (!pcm) {
      gunluk().warn("OpenAI: çözülemeyen ses verisi atlandı ({} karakter)", delta.size());
      return std::nullopt;
    }
    return SesParcasi{std::move(*pcm)};
  }
  if (tur == "response.output_audio_transcript.delta" || tur == "response.audio_transcript.delta") {
    auto delta = dolu_metin(olay, "delta");
    if (delta.empty()) return std::nullopt;
    return AsistanSozu{std::move(delta)};
  }
  if (tur == "conversation.item.input_audio_transcription.completed") {
    auto metin = dolu_metin(olay, "transcript");
    if (metin.empty()) return std::nullopt;
    return KullaniciSozu{std::move(metin), std::nullopt};
  }
  if (tur == "input_audio_buffer.speech_started") return Kesildi{};
  if (tur == "response.function_call_arguments.done") {
    AracCagrisi cagri;
    const auto metin = dolu_metin(olay, "arguments");
    // Missing arguments are read as "{}". Text that does not parse to an object leaves argumanlar
    // at its default, and the call is still delivered so that it can be answered.
    auto argumanlar = json::coz(metin.empty() ? "{}" : metin);
    if (argumanlar && argumanlar->is_object()) cagri.argumanlar = std::move(*argumanlar);
    cagri.cagri_id = dolu_metin(olay, "call_id");
    if (cagri.cagri_id.empty()) cagri.cagri_id = dolu_metin(olay, "item_id");
    cagri.ad = dolu_metin(olay, "name");
    return cagri;
  }
  // A service error is only logged: it produces no event and does not end the connection here.
  if (tur == "error") {
    const Json* hata = json::nesne_al(olay, "error");
    const auto mesaj = hata ? json::metin_al(*hata, "message") : std::nullopt;
    const Json bos;
    gunluk().error("OpenAI hatası: {}", mesaj ? *mesaj : json::ascii(hata ? *hata : bos));
  }
  return std::nullopt;
}

asio::awaitable<void> OpenAISaglayici::baglan(OturumAyari ayar) {
  // The old connection is closed before the flags are cleared, so they describe only the new one.
  if (baglanti_) co_await ayril();
  const std::string model = ayar.model.empty() ? model_ : ayar.model;
  bitti_ = false;
  yenilenebilir_ = false;
  auto b = co_await ws::Baglanti::ac(adres(model), secenekler_);
  // co_await is not allowed inside a catch handler, so the exception is stored, the socket closed
  // outside the handler, and the original error rethrown even if closing fails too.
  std::exception_ptr hata;
  try {
    co_await b.gonder(json::ascii(oturum_ayari(ayar)));
  } catch (...) {
    hata = std::current_exception();
  }
  if (hata) {
    try {
      co_await b.kapat();
    } catch (...) {
      // b's socket is dropped with the handle
    }
    std::rethrow_exception(hata);
  }
  // Stored only once the settings are sent, so a failed attempt leaves baglanti_ empty. The
  // service's reply to the settings is not awaited.
  baglanti_ = std::move(b);
  gunluk().info("OpenAI Realtime bağlandı ({})", model);
}

asio::awaitable<void> OpenAISaglayici::ayril() {
  if (!baglanti_) co_return;
  // The handle is taken out before the wait, so other coroutines already see no connection while
  // the close is running, and a second ayril returns at once.
  auto b = std::move(*baglanti_);
  baglanti_.reset();
  try {
    co_await b.kapat();
  } catch (...) {
    // b's socket is dropped with the handle
  }
}

asio::awaitable<void> OpenAISaglayici::ses_gonder(const Pcm& pcm) {
  if (!baglanti_ || !baglanti_->acik()) co_return;
  // The frame can be joined as plain text because base64 contains no character that JSON needs
  // escaped.
  co_await yolla(kodlama::base64_arasinda(R"({"type":"input_audio_buffer.append","audio":")", pcm, R"("})"));
}

asio::awaitable<void> OpenAISaglayici::yolla(std::string mesaj) {
  // A local handle keeps the connection usable here if ayril empties baglanti_ during the wait.
  auto b = *baglanti_;
  try {
    co_await b.gonder(std::move(mesaj));
  } catch (const ws::BaglantiHatasi& e) {
    // A send can be the first to see the end; the close frame, where one came, tells its kind.
    const auto k = b.kapanis();
    yenilenebilir_ = yenilenebilir_kapanis(k ? k->kod : e.kod);
    throw;
  }
}

asio::awaitable<void> OpenAISaglayici::arac_yaniti(std::string cagri_id, std::string, Json sonuc) {
  if (!baglanti_ || !baglanti_->acik()) co_return;
  Json oge = Json::object();
  oge["type"] = "function_call_output";
  // The service expects a string here, so the result is serialized twice: {"a":1} travels as
  // "{\"a\":1}".
  oge["call_id"] = std::move(cagri_id);
  // The output text keeps its letters; only the frame around it is escaped to ASCII.
  oge["output"] = sonuc.dump(-1, ' ', false, Json::error_handler_t::replace);
  Json mesaj = Json::object();
  mesaj["type"] = "conversation.item.create";
  mesaj["item"] = std::move(oge);
  co_await yolla(json::ascii(mesaj));
  // The service does not go on speaking by itself after a tool result. This must follow the item,
  // so that the new response takes it into account.
  co_await yolla(R"({"type":"response.create"})");
}

asio::awaitable<std::optional<Olay>> OpenAISaglayici::sonraki_olay() {
  for (;;) {
    // bitti_ is set along with Kapandi below, which makes the call after it end the stream with
    // nullopt.
    if (!baglanti_ || bitti_) co_return std::nullopt;
    auto b = *baglanti_;
    std::optional<ws::Mesaj> m;
    try {
      m = co_await b.al();
    } catch (const ws::BaglantiHatasi& e) {
      bitti_ = true;
      yenilenebilir_ = yenilenebilir_kapanis(e.kod);
      gunluk().warn("OpenAI Realtime bağlantısı koptu: {}", metin::gunluk_icin(e.what()));
      co_return Kapandi{std::string("error: ") + e.what()};
    }
    if (!m) {
      bitti_ = true;
      const auto k = b.kapanis();
      // Without a close frame, code 0 stands in when deciding whether a renewal makes sense.
      yenilenebilir_ = yenilenebilir_kapanis(k ? k->kod : 0);
      // Code 1000 with reason "bye" gives "close: 1000 bye", without a reason "close: 1000", and
      // with no frame at all "closed".
      const std::string sebep =
          k ? "close: " + std::to_string(k->kod) + (k->sebep.empty() ? "" : " " + k->sebep) : "closed";
      gunluk().info("OpenAI Realtime bağlantısı kapandı ({})", sebep);
      co_return Kapandi{sebep};
    }
    if (!m->metin) continue;
    // Audio is tried before general JSON parsing. A filled outer optional means the message was
    // handled here; an empty inner one means it held nothing to deliver, so cevir must not see it
    // again.
    if (auto ses = ses_okuyucu::openai(m->veri)) {
      if (*ses) co_return Olay(std::move(**ses));
      continue;
    }
    auto j = json::coz(m->veri);
    // An unreadable message is skipped and the connection stays in use.
    if (!j) continue;
    if (auto olay = cevir(*j)) co_return olay;
  }
}

}  // namespace ostrevo::saglayici
