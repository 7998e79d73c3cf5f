// A phone session's connection that outlives one WebSocket. A phone that goes without a goodbye
// (a tunnel hiccup, Wi-Fi to mobile data, a lift) leaves its session held for a while: the
// session's input waits, the assistant's audio is dropped (speech the user did not hear is stale
// by the time they are back), and its text messages (captions, the held operation, the tool line)
// are kept, a bounded number, for the same page when it comes back within the time. After the
// time the session's input ends and the session finishes as it would have at the drop.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "app/ortak/kosul.h"
#include "app/web/ws_baglantisi.h"

namespace ostrevo::web {

class TutulanBaglanti final : public WsBaglantisi {
 public:
  using Saat = std::chrono::steady_clock;
  // At most this many text messages wait for a phone that is away; the oldest go first.
  static constexpr std::size_t AZAMI_KACAN = 256;

  explicit TutulanBaglanti(std::chrono::milliseconds sure);

  // Puts a phone's WebSocket under the session: the first one, or that of a phone that came back
  // (the one before it is dropped). ilk goes first on it, then the messages kept meanwhile, in
  // order; audio meanwhile is dropped, so nothing overtakes them.
  boost::asio::awaitable<void> bagla(std::shared_ptr<WsBaglantisi> ws, std::string ilk);
  // What the connection's keep-alive saw: this WebSocket's phone has gone (koptu: without a
  // goodbye). Starts the hold, or ends the input. Ignored for a WebSocket no longer in use.
  void gitti(const WsBaglantisi* ws, bool koptu);
  // From now on a phone that goes ends the input, and a held session's input ends now (the
  // server is stopping).
  void birak();
  // The session has ended: closes the phone's WebSocket, if one is there, and wakes bitis_bekle.
  boost::asio::awaitable<void> son(WsKapanis kapanis);

  // Returns when the session should be cancelled: its phone stayed away past the time (or
  // birak) and the session has not closed its transport within pay after that.
  boost::asio::awaitable<void> terk_bekle(std::chrono::milliseconds pay);
  // Returns once son() has run.
  boost::asio::awaitable<void> bitis_bekle();

  boost::asio::awaitable<WsMesaji> oku() override;
  // While the phone is away: audio is dropped, text kept, and both count as sent, so the
  // session's channel stays open for the phone's return.
  boost::asio::awaitable<bool> ikili_gonder(std::vector<std::uint8_t> veri) override;
  boost::asio::awaitable<bool> metin_gonder(std::string metin) override;
  boost::asio::awaitable<void> kapat(WsKapanis kapanis) override;
  void kopar() override;

  // The session may still take its phone back: not closed, input not ended.
  bool acik() const { return !bitti_ && !kapandi_; }
  bool tutuluyor() const { return tutma_sonu_.has_value(); }
  // Audio chunks dropped while the phone was away, all told.
  std::size_t atilan_parca() const { return atilan_; }

 private:
  void tut();
  void girdiyi_bitir();
  // Audio and text go to the phone only when one is there and nothing it missed waits before them.
  bool telefon_hazir() const { return ws_ && !aktariliyor_; }
  bool tutabilir() const { return !birakildi_ && !kapandi_ && !bitti_; }
  void sakla(std::string metin);

  std::chrono::milliseconds sure_;
  std::shared_ptr<WsBaglantisi> ws_;
  std::optional<Saat::time_point> tutma_sonu_;  // set while the phone is away
  std::deque<std::string> kacan_;
  std::size_t atilan_ = 0;
  std::size_t atilan_simdi_ = 0;  // dropped during the current absence
  bool aktariliyor_ = false;      // bagla is sending what was missed
  bool birakildi_ = false;
  bool bitti_ = false;    // the input has ended for good
  bool kapandi_ = false;  // the session closed its transport
  bool sona_erdi_ = false;  // son() has run
  Kosul degisti_;
};

}  // namespace ostrevo::web
