// The per-session context record and the audio transport contract.
//
// There is no "current session" global: the session's shared pointer travels with every tool call
// (AracIstegi), because coroutines of different sessions interleave on one loop thread and
// synchronous tools run on pool threads.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/core/oturum_bildirimi.h"
#include "app/ortak/json.h"
#include "app/ortak/zaman.h"

namespace ostrevo {

namespace asio = boost::asio;

inline constexpr std::string_view KAYNAK_YEREL = "yerel";
inline constexpr std::string_view KAYNAK_UZAK = "uzak";

// A gated tool call on hold until the user approves it by voice.
struct BekleyenIslem {
  std::string kod;       // 8 lower-case hex digits
  std::string arac;
  Json argumanlar;       // copy taken when the call was held
  std::string ozet;
  double olusturuldu = 0.0;  // seconds since the epoch
  double ani = 0.0;          // steady-clock seconds, for its age
  // The user's answer: only what they say after the assistant began speaking about the operation.
  bool anlatildi = false;
  std::vector<std::string> yanit;  // the pieces accepted since then, as they came
};

// How a held operation ended, for whoever shows it to the user.
using IslemSonu = IslemDurumu::Durum;

// The user's latest accepted words, read as one pair so the text and its time always match.
struct SonSoz {
  std::string metin;
  double zaman = 0.0;
};

// Shared by the session loop (loop thread) and its tools (loop or pool threads), so every field
// behind the accessors is guarded. Immutable fields need no lock.
class Oturum {
 public:
  explicit Oturum(std::string_view kaynak = KAYNAK_YEREL, zaman::Saat saat = zaman::sistem_saati());
  Oturum(const Oturum&) = delete;
  Oturum& operator=(const Oturum&) = delete;

  const std::string& kaynak() const { return kaynak_; }
  bool uzaktan() const { return kaynak_ == KAYNAK_UZAK; }
  const std::string& oturum_id() const { return oturum_id_; }
  double baslangic() const { return baslangic_; }

  // Trimmed; an empty text changes nothing. Once the assistant has spoken about the waiting
  // operation, the piece also joins that operation's answer.
  void kullanici_konustu(std::string_view metin);
  // The assistant's speech or transcript reached the user: from now on the user's words answer
  // the waiting operation (if any). Words that came earlier, even if transcribed after the
  // operation was held, were the request itself.
  void asistan_konustu();
  SonSoz son_soz() const;
  std::string son_kullanici_sozu() const { return son_soz().metin; }
  double son_soz_zamani() const { return son_soz().zaman; }

  std::optional<BekleyenIslem> bekleyen() const;
  // Replaces whatever was waiting.
  void bekleyen_ayarla(BekleyenIslem islem);
  // Takes the waiting operation out, so it can run at most once; `sonu` says why it ends.
  std::optional<BekleyenIslem> bekleyeni_al(IslemSonu sonu);
  // Drops the waiting operation only if it is still the one with this code.
  void bekleyeni_birak(std::string_view kod, IslemSonu sonu);
  // How the operation with this code ended; nothing while it waits, was replaced or never was.
  std::optional<IslemSonu> islem_sonu(std::string_view kod) const;

  std::optional<std::string> sahip_etiketi() const;
  void sahip_etiketi_ayarla(std::string etiket);

  // The session loop's stop request. kapat() may be called from any thread and lets the
  // callback's exception through; false when no callback is set. Replacing or clearing the
  // callback waits for a call in flight, so an owner that clears it before it dies is never
  // called afterwards (a timed-out tool may call kapat() late, from its pool thread).
  void kapat_ayarla(std::function<void()> kapat);
  bool kapat();

  // Free-form flags left by tools for the desktop shell; readable after the session has ended.
  void ekstra_yaz(const std::string& anahtar, Json deger);
  std::optional<Json> ekstra(const std::string& anahtar) const;
  Json ekstralar() const;

 private:
  const std::string kaynak_;
  const zaman::Saat saat_;
  const std::string oturum_id_;
  const double baslangic_;

  mutable std::mutex kilit_;
  SonSoz son_soz_;
  std::optional<BekleyenIslem> bekleyen_;
  std::optional<std::pair<std::string, IslemSonu>> son_biten_;  // code and end of the last one to end
  std::optional<std::string> sahip_etiketi_;

  // Held while the callback runs; recursive so the callback may touch it again.
  std::recursive_mutex kapat_kilidi_;
  std::function<void()> kapat_;
  Json ekstra_ = Json::object();
};

// Why a session ended, for a peer that acts on it (the phone page stays stopped, reconnects at
// once, or reconnects with back-off).
enum class KapanisNedeni {
  istekle,           // the user asked to stop listening
  temsilci_degisti,  // a persona change: the next session should start at once
  hata,              // the provider failed or closed the conversation
  kalici_hata,       // a failure that another attempt cannot fix (a refused key): do not retry
};

// Audio transport of one session: the Mac's own channel or a phone. All operations run on the
// session's event loop.
class Tasima {
 public:
  virtual ~Tasima() = default;

  // "yerel" or "uzak".
  virtual std::string kaynak() const { return std::string(KAYNAK_YEREL); }
  // Next chunk of 16 kHz mono s16le microphone audio; nullopt once the input has ended.
  virtual asio::awaitable<std::optional<std::vector<std::uint8_t>>> al() = 0;
  // Queues 24 kHz mono s16le speech without waiting for playback; empty chunks and chunks after
  // closing are ignored.
  virtual asio::awaitable<void> gonder(std::vector<std::uint8_t> pcm) = 0;
  // Drops queued speech at once.
  virtual asio::awaitable<void> temizle() = 0;
  // Idempotent; afterwards al() gives nullopt and the others do nothing.
  virtual asio::awaitable<void> kapat() = 0;
  // kapat() with the reason the session ended; a transport whose peer cannot use it just closes.
  virtual asio::awaitable<void> bitir(KapanisNedeni neden) { co_await kapat(); }
  // Shows what the session tells beside its audio, where the peer has a screen; the default has
  // none. Never fails: a peer that cannot take it is the audio path's concern.
  virtual asio::awaitable<void> bildir(OturumBildirimi bildirim) { co_return; }
};

}  // namespace ostrevo
