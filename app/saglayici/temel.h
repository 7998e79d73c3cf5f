// What every realtime speech provider offers the session: six event kinds, the connection request
// and the provider interface. Providers know nothing of sessions; the session knows providers only
// through this header.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/ortak/json.h"

namespace ostrevo::saglayici {

namespace asio = boost::asio;

// Mono signed 16-bit little-endian PCM.
using Pcm = std::vector<std::uint8_t>;

// A piece of the model's speech at the provider's cikis_hz.
struct SesParcasi {
  Pcm pcm;
};

// What the user said; possibly only a fragment. konusmaci is the speaker label, where the service
// tells speakers apart.
struct KullaniciSozu {
  std::string metin;
  std::optional<std::string> konusmaci;
};

// What the assistant said; usually a fragment.
struct AsistanSozu {
  std::string metin;
};

// The model asks for a tool. argumanlar is always an object.
struct AracCagrisi {
  std::string cagri_id;
  std::string ad;
  Json argumanlar = Json::object();
};

// The user started speaking while the assistant talked.
struct Kesildi {};

// The service closed the connection.
struct Kapandi {
  std::string sebep;
};

using Olay = std::variant<SesParcasi, KullaniciSozu, AsistanSozu, AracCagrisi, Kesildi, Kapandi>;

// The connection request the session builds.
struct OturumAyari {
  std::string sistem_talimati;
  std::string ses;
  Json araclar = Json::array();  // declarations: {"name", "description", "parameters"}
  std::string model;             // empty: the provider's own model
  bool sozunu_kes = false;
  long long sessizlik_ms = 450;
  bool hizli_yanit = true;
  bool konusmaci_ayrimi = false;
};

// A provider cannot be made (no key, unknown name). Connection failures are other errors.
struct SaglayiciHatasi : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// One realtime speech service. All operations run on the session's single-threaded executor;
// ses_gonder (microphone task) and sonraki_olay/arac_yaniti (event task) may be awaited at the
// same time.
class Saglayici {
 public:
  virtual ~Saglayici() = default;

  virtual std::string_view ad() const = 0;  // "gemini" or "openai"
  virtual int giris_hz() const = 0;         // rate ses_gonder expects
  virtual int cikis_hz() const = 0;         // rate of SesParcasi

  // Opens and configures the connection; on failure nothing stays open. Prefer baglantida().
  virtual asio::awaitable<void> baglan(OturumAyari ayar) = 0;
  // Closes the connection and releases it; never throws. A caller that was cancelled resets its
  // cancellation state first (baglantida does).
  virtual asio::awaitable<void> ayril() = 0;

  // Both do nothing when no connection is open; a send failing on an open one throws.
  // pcm is read before the first suspension; the caller keeps it (a failed send keeps it for the
  // next connection).
  virtual asio::awaitable<void> ses_gonder(const Pcm& pcm) = 0;
  virtual asio::awaitable<void> arac_yaniti(std::string cagri_id, std::string ad, Json sonuc) = 0;

  // The next event; nullopt when the sequence has ended (or no connection is open). An exception
  // means the connection failed. Only one task reads events.
  virtual asio::awaitable<std::optional<Olay>> sonraki_olay() = 0;

  // A connection is open and has not ended: audio sent now can arrive.
  virtual bool baglanti_acik() const { return true; }
  // Whether the connection that just ended may be replaced by a new one in the same conversation:
  // the service announced the end, or the connection dropped or failed on the service's side.
  // False while it is open and after a clean or refused close. Still answers after ayril.
  virtual bool yenilenebilir() const { return false; }
  // Whether the next baglan picks up the service's side of the conversation (a resumption handle
  // is kept), so nothing needs to be told again.
  virtual bool devam_edebilir() const { return false; }
  // Forgets the resumption state: the next baglan starts a new conversation.
  virtual void devami_unut() {}
};

// Close codes after which a new connection is worth trying: going away, abnormal end, internal
// error, restart, try again later, bad gateway, and the policy close the Gemini service sends at
// its time limit. 0 is a connection that ended without a close frame (dropped, keep-alive).
bool yenilenebilir_kapanis(int kod);

// Runs govde between baglan and ayril: the connection is closed whichever way govde ends
// (normally, by an exception, or cancelled), and govde's exception is passed on.
asio::awaitable<void> baglantida(Saglayici& saglayici, OturumAyari ayar,
                                 std::function<asio::awaitable<void>()> govde);

}  // namespace ostrevo::saglayici
