/*
 * Runs one live voice conversation with Gemini over a WebSocket, turning the service's JSON
 * messages into provider-neutral events. baglan opens the socket, sends the setup and returns once
 * the service confirms it; from then on audio and tool results go out through yolla, while
 * sonraki_olay reads messages and hands out their events one at a time. Incoming messages pass
 * through isle, which queues events in bekleyen_ and notes the service's go-away notice and
 * resumption handle. The handle outlives a connection, so a later baglan on the same object can
 * continue the conversation. When a connection ends, bitis_hatasi records in yenilenebilir_
 * whether it may be renewed.
 */
#include "app/saglayici/gemini.h"

#include <chrono>
#include <exception>

#include "app/ortak/gunluk.h"
#include "app/ortak/kodlama.h"

namespace ostrevo::saglayici {

namespace {

constexpr std::string_view LIVE_YOLU =
    "/ws/google.ai.generativelanguage.v1beta.GenerativeService.BidiGenerateContent";

spdlog::logger& gunluk() { return log("saglayici.gemini"); }

// The service writes camelCase; snake_case is accepted as well.
const Json* nesne(const Json& j, std::string_view deve, std::string_view yilan) {
  // The camelCase spelling wins when both are present. The result is used as a view into j, so j
  // must outlive it.
  const Json* d = json::nesne_al(j, deve);
  return d ? d : json::nesne_al(j, yilan);
}

const Json* dizi(const Json& j, std::string_view deve, std::string_view yilan) {
  const Json* d = json::dizi_al(j, deve);
  return d ? d : json::dizi_al(j, yilan);
}

// An empty string counts as missing, so an empty transcript makes no event and an empty handle
// never replaces a stored one.
std::optional<std::string> dolu_metin(const Json& j, std::string_view anahtar) {
  auto m = json::metin_al(j, anahtar);
  if (m && m->empty()) return std::nullopt;
  return m;
}

// The service's close frame as an error: its code and reason.
ws::BaglantiHatasi kapanis_hatasi(const ws::Baglanti& b) {
  // The code travels in the exception beside the text, because bitis_hatasi needs the number to
  // judge renewal. Code 1011 with reason "x" gives the text "1011 x".
  const auto k = b.kapanis();
  if (!k) return ws::BaglantiHatasi("kapanış bilgisi yok");
  return ws::BaglantiHatasi(std::to_string(k->kod) + " " + k->sebep, k->kod);
}

// Compact output. Invalid UTF-8, which a tool result may contain, becomes the replacement
// character; the library's default handler would throw instead.
std::string metin_hali(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace

ws::Secenekler gemini_baglanti_secenekleri() {
  ws::Secenekler s;
  s.ping_araligi = std::chrono::seconds(15);
  s.pong_suresi = std::chrono::seconds(60);
  s.en_buyuk_mesaj = 16 * 1024 * 1024;
  return s;
}

GeminiSaglayici::GeminiSaglayici(std::string anahtar, std::string model, std::string taban_url,
                                 ws::Secenekler baglanti)
    : anahtar_(std::move(anahtar)),
      model_(model.empty() ? std::string(GEMINI_VARSAYILAN_MODEL) : std::move(model)),
      taban_url_(std::move(taban_url)),
      secenekler_(std::move(baglanti)) {
  // Tests the member, since the parameter has already been moved from.
  if (anahtar_.empty()) throw SaglayiciHatasi("Gemini API anahtarı yok.");
  secenekler_.basliklar.emplace_back("x-goog-api-key", anahtar_);
}

std::string GeminiSaglayici::uc_nokta() const {
  std::string taban = taban_url_;
  if (taban.rfind("https://", 0) == 0) {
    taban.replace(0, 5, "wss");
  } else if (taban.rfind("http://", 0) == 0) {
    taban.replace(0, 4, "ws");
  }
  while (!taban.empty() && taban.back() == '/') taban.pop_back();
  return taban + std::string(LIVE_YOLU);
}

// Builds the setup message, which must be the first one on a new connection. A model named in ayar
// takes precedence over the constructor's.
Json GeminiSaglayici::yapilandirma(const OturumAyari& ayar) const {
  const std::string model = ayar.model.empty() ? model_ : ayar.model;

  Json uretim = Json::object();
  uretim["responseModalities"] = Json::array({"AUDIO"});
  uretim["speechConfig"]["voiceConfig"]["prebuiltVoiceConfig"]["voiceName"] = ayar.ses;
  if (ayar.hizli_yanit) uretim["thinkingConfig"]["thinkingBudget"] = 0;

  Json algilama = Json::object();
  algilama["startOfSpeechSensitivity"] = "START_SENSITIVITY_LOW";
  algilama["prefixPaddingMs"] = 300;
  algilama["silenceDurationMs"] = ayar.sessizlik_ms;

  Json kurulum = Json::object();
  // Accepts both "x" and "models/x"; either way "models/x" is sent.
  kurulum["model"] = model.rfind("models/", 0) == 0 ? model : "models/" + model;
  kurulum["generationConfig"] = std::move(uretim);
  kurulum["systemInstruction"]["parts"] = Json::array({Json{{"text", ayar.sistem_talimati}}});
  // A tool list that is not an array, such as a null value, is sent as an empty list.
  kurulum["tools"] = Json::array(
      {Json{{"functionDeclarations", ayar.araclar.is_array() ? ayar.araclar : Json::array()}}});
  kurulum["realtimeInputConfig"]["automaticActivityDetection"] = std::move(algilama);
  kurulum["realtimeInputConfig"]["activityHandling"] =
      ayar.sozunu_kes ? "START_OF_ACTIVITY_INTERRUPTS" : "NO_INTERRUPTION";
  // The service's documentation does not list diarization: an unknown field would fail every
  // setup, so it goes out only when asked for.
  kurulum["inputAudioTranscription"] = Json::object();
  if (ayar.konusmaci_ayrimi) kurulum["inputAudioTranscription"]["diarization"] = true;
  kurulum["outputAudioTranscription"] = Json::object();
  // Without it the service caps an audio conversation at about 15 minutes.
  kurulum["contextWindowCompression"]["slidingWindow"] = Json::object();
  // Present even without a handle: the empty object asks the service to issue handles, and a
  // stored one resumes the earlier session.
  kurulum["sessionResumption"] = Json::object();
  if (!devam_anahtari_.empty()) kurulum["sessionResumption"]["handle"] = devam_anahtari_;

  Json mesaj = Json::object();
  mesaj["setup"] = std::move(kurulum);
  return mesaj;
}

void GeminiSaglayici::devam_anahtarini_yakala(const Json& mesaj) {
  const Json* g = nesne(mesaj, "sessionResumptionUpdate", "session_resumption_update");
  // An update not marked resumable leaves the previous handle in place.
  if (!g || !json::mantik_al(*g, "resumable").value_or(false)) return;
  auto anahtar = dolu_metin(*g, "newHandle");
  if (!anahtar) anahtar = dolu_metin(*g, "new_handle");
  if (anahtar) devam_anahtari_ = std::move(*anahtar);
}

// Translates one message, which may yield no event or several. The order is fixed: an interruption
// comes first, so the consumer learns of it before audio from the same message, and tool calls
// come last.
std::vector<Olay> GeminiSaglayici::cevir(const Json& mesaj) {
  std::vector<Olay> olaylar;
  if (const Json* icerik = nesne(mesaj, "serverContent", "server_content")) {
    if (json::mantik_al(*icerik, "interrupted").value_or(false)) olaylar.emplace_back(Kesildi{});
    if (const Json* t = nesne(*icerik, "inputTranscription", "input_transcription")) {
      if (auto metin = dolu_metin(*t, "text")) {
        auto konusmaci = json::metin_al(*t, "speakerLabel");
        if (!konusmaci) konusmaci = json::metin_al(*t, "speaker_label");
        olaylar.emplace_back(KullaniciSozu{std::move(*metin), std::move(konusmaci)});
      }
    }
    if (const Json* t = nesne(*icerik, "outputTranscription", "output_transcription")) {
      if (auto metin = dolu_metin(*t, "text")) olaylar.emplace_back(AsistanSozu{std::move(*metin)});
    }
    if (const Json* tur = nesne(*icerik, "modelTurn", "model_turn")) {
      if (const Json* parcalar = json::dizi_al(*tur, "parts")) {
        for (const auto& parca : *parcalar) {
          const Json* veri = nesne(parca, "inlineData", "inline_data");
          if (!veri) continue;
          const auto b64 = dolu_metin(*veri, "data");
          if (!b64) continue;
          if (auto pcm = kodlama::base64_coz(*b64)) {
            olaylar.emplace_back(SesParcasi{std::move(*pcm)});
          } else {
            gunluk().warn("Gemini Live: çözülemeyen ses verisi atlandı ({} karakter)", b64->size());
          }
        }
      }
    }
  }
  if (const Json* arac = nesne(mesaj, "toolCall", "tool_call")) {
    if (const Json* cagrilar = dizi(*arac, "functionCalls", "function_calls")) {
      for (const auto& c : *cagrilar) {
        if (!c.is_object()) continue;
        AracCagrisi cagri;
        // A missing id or name becomes an empty string, so the call still reaches the consumer;
        // args that are not an object leave the default arguments.
        cagri.cagri_id = json::metin_al(c, "id", "");
        cagri.ad = json::metin_al(c, "name", "");
        if (const Json* args = json::nesne_al(c, "args")) cagri.argumanlar = *args;
        olaylar.emplace_back(std::move(cagri));
      }
    }
  }
  return olaylar;
}

// Queues the events of one message and returns true only when it carries the setup confirmation,
// which baglan waits for. Messages the audio reader recognises take a short path without the
// general JSON parse; the rest are parsed in full. Unreadable messages are logged and skipped, so
// they do not end the session.
bool GeminiSaglayici::isle(const std::string& veri) {
  if (auto sesler = ses_okuyucu::gemini(veri)) {
    for (auto& s : *sesler) bekleyen_.emplace_back(std::move(s));
    return false;
  }
  auto j = json::coz(veri);
  if (!j || !j->is_object()) {
    gunluk().warn("Gemini Live: JSON olmayan ileti atlandı ({} bayt)", veri.size());
    return false;
  }
  if (const Json* g = nesne(*j, "goAway", "go_away")) {
    // Only noted here; the connection stays in use until it ends, and bitis_hatasi then counts
    // that end as renewable whatever its code.
    goaway_ = true;
    gunluk().info("Gemini Live: GoAway geldi (kalan süre {})", json::metin_al(*g, "timeLeft", "?"));
  }
  devam_anahtarini_yakala(*j);
  for (auto& olay : cevir(*j)) bekleyen_.push_back(std::move(olay));
  return j->contains("setupComplete") || j->contains("setup_complete");
}

// Besides building the error it sets yenilenebilir_, so call it once the connection's end is
// known.
ws::BaglantiHatasi GeminiSaglayici::bitis_hatasi(const std::string& neden, int kod) {
  yenilenebilir_ = goaway_ || yenilenebilir_kapanis(kod);
  std::string metin = "Gemini Live bağlantısı kapandı: " + neden;
  if (goaway_) metin += " (GoAway sonrası)";
  return ws::BaglantiHatasi(metin, kod);
}

// On failure the exception leaves baglanti_ empty. State of the previous connection is cleared
// first, but devam_anahtari_ is kept so the setup can resume.
asio::awaitable<void> GeminiSaglayici::baglan(OturumAyari ayar) {
  if (baglanti_) co_await ayril();
  if (ayar.model.empty()) ayar.model = model_;
  bekleyen_.clear();
  goaway_ = false;
  yenilenebilir_ = false;

  // The opening limit bounds the whole opening, the setup exchange included: a service that keeps
  // talking without ever completing the setup must not hold the session.
  const auto sure = secenekler_.acilis_suresi;
  // Taken before the socket opens, so opening time counts: with a 10 s limit and 3 s spent
  // opening, 7 s remain for the setup.
  const auto son = std::chrono::steady_clock::now() + sure;
  auto b = co_await ws::Baglanti::ac(uc_nokta(), secenekler_);
  // The error is carried out of the handlers because co_await is not allowed inside a catch block,
  // and closing the socket has to be awaited.
  std::exception_ptr hata;
  bool zaman_doldu = false;
  try {
    co_await b.gonder(metin_hali(yapilandirma(ayar)));
    // Nothing else may be sent before setupComplete.
    for (bool hazir = false; !hazir;) {
      // Rounded up, so 0.4 ms left waits 1 ms; truncation would give 0 and report a timeout early.
      const auto kalan = std::chrono::ceil<std::chrono::milliseconds>(son - std::chrono::steady_clock::now());
      // The text stays empty because the handler below writes the timeout message; only the flag
      // matters.
      if (kalan.count() <= 0) throw ws::BaglantiHatasi("", 0, true);
      auto m = co_await b.al(kalan);
      if (!m) throw kapanis_hatasi(b);
      hazir = isle(m->veri);
    }
  } catch (const ws::BaglantiHatasi& e) {
    zaman_doldu = e.zaman_asimi;
    if (zaman_doldu) {
      hata = std::make_exception_ptr(ws::BaglantiHatasi(
          "Gemini Live kurulumu " + std::to_string(sure.count()) + " ms içinde tamamlanmadı (zaman aşımı)",
          0, true));
    } else {
      hata = std::make_exception_ptr(bitis_hatasi(e.what(), e.kod));
    }
  } catch (...) {
    hata = std::current_exception();
  }
  if (hata) {
    if (zaman_doldu) {
      b.kopar();  // the limit is spent: no second wait for a closing handshake
    } else {
      try {
        co_await b.kapat();
      } catch (...) {
        // b's socket is dropped with the handle
      }
    }
    std::rethrow_exception(hata);
  }
  // Stored only after the confirmation, so ses_gonder and arac_yaniti send nothing during the
  // setup.
  baglanti_ = std::move(b);
  gunluk().info("Gemini Live bağlandı ({})", ayar.model);
}

asio::awaitable<void> GeminiSaglayici::ayril() {
  if (!baglanti_) co_return;
  // The member is emptied before the wait, so a coroutine running during the closing handshake
  // already sees no connection.
  auto b = std::move(*baglanti_);
  baglanti_.reset();
  bekleyen_.clear();
  try {
    co_await b.kapat();
  } catch (...) {
    // b's socket is dropped with the handle
  }
}

asio::awaitable<void> GeminiSaglayici::ses_gonder(const Pcm& pcm) {
  // Without an open connection the audio is dropped silently, not queued.
  if (!baglanti_ || !baglanti_->acik()) co_return;
  // The JSON is assembled as text around the audio; the base64 alphabet has no character that
  // needs escaping.
  co_await yolla(kodlama::base64_arasinda(R"({"realtimeInput":{"audio":{"data":")", pcm,
                                          R"(","mimeType":"audio/pcm;rate=16000"}}})"));
}

asio::awaitable<void> GeminiSaglayici::yolla(std::string mesaj) {
  // Callers must have checked baglanti_. The local handle keeps the send valid if ayril empties
  // the member meanwhile.
  auto b = *baglanti_;
  try {
    co_await b.gonder(std::move(mesaj));
  } catch (const ws::BaglantiHatasi& e) {
    // A send can be the first to see the end; the close frame, where one came, tells its kind.
    const auto k = b.kapanis();
    // Called for its effect on yenilenebilir_ alone; the returned error is discarded and the
    // original one is rethrown.
    bitis_hatasi(e.what(), k ? k->kod : e.kod);
    throw;
  }
}

asio::awaitable<void> GeminiSaglayici::arac_yaniti(std::string cagri_id, std::string ad, Json sonuc) {
  if (!baglanti_ || !baglanti_->acik()) co_return;
  Json yanit = Json::object();
  yanit["id"] = std::move(cagri_id);
  yanit["name"] = std::move(ad);
  yanit["response"] = std::move(sonuc);
  Json mesaj = Json::object();
  mesaj["toolResponse"]["functionResponses"] = Json::array({std::move(yanit)});
  co_await yolla(metin_hali(mesaj));
}

// Empties the queue before reading again: a message with an interruption and two audio parts
// serves three calls. An empty result means there is no connection, while the end of an open one
// is thrown as an error.
asio::awaitable<std::optional<Olay>> GeminiSaglayici::sonraki_olay() {
  for (;;) {
    if (!bekleyen_.empty()) {
      std::optional<Olay> olay(std::move(bekleyen_.front()));
      bekleyen_.pop_front();
      co_return olay;
    }
    if (!baglanti_) co_return std::nullopt;
    auto b = *baglanti_;
    std::optional<ws::Mesaj> m;
    try {
      m = co_await b.al();
    } catch (const ws::BaglantiHatasi& e) {
      throw bitis_hatasi(e.what(), e.kod);
    }
    if (!m) {
      const auto k = kapanis_hatasi(b);
      throw bitis_hatasi(k.what(), k.kod);
    }
    // The setup result no longer matters here. A message that yields no event simply leads to the
    // next read.
    isle(m->veri);
  }
}

}  // namespace ostrevo::saglayici
