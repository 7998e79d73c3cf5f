/*
 * Keeps one session's transport steady while the phone's WebSockets come and go beneath it. bagla
 * installs a WebSocket, a drop starts a hold with a deadline, and oku waits through it until a new
 * one arrives or time runs out. The state is a few flags plus the current WebSocket; changes that
 * waiters care about wake degisti_, and each waiter rechecks the state in a loop. Since a
 * coroutine may find everything changed after a co_await, the code compares its own copy of the
 * pointer with ws_ before acting on it.
 */
#include "app/web/tutulan_baglanti.h"

#include <utility>

#include "app/ortak/gunluk.h"

namespace ostrevo::web {

namespace {
spdlog::logger& gunluk() { return log("web.sunucu"); }

// Rounds up for the log: 1500 ms shows as 2 and 1 ms as 1, so a short hold is not shown as 0.
long long saniye(std::chrono::milliseconds ms) { return static_cast<long long>((ms.count() + 999) / 1000); }
}  // namespace

TutulanBaglanti::TutulanBaglanti(std::chrono::milliseconds sure) : sure_(sure) {}

boost::asio::awaitable<void> TutulanBaglanti::bagla(std::shared_ptr<WsBaglantisi> ws, std::string ilk) {
  if (!acik()) {
    co_await ws->kapat(WsKapanis{});
    co_return;
  }
  if (ws_ && ws_ != ws) ws_->kopar();  // a phone that is back gave up on that one already
  if (tutma_sonu_ && atilan_simdi_ > 0) {
    gunluk().info("Telefon yokken {} ses parçası atıldı", atilan_simdi_);
  }
  ws_ = ws;
  tutma_sonu_.reset();
  atilan_simdi_ = 0;
  // Set before the first suspension, so that text sent by the session meanwhile is queued and
  // audio dropped until the backlog is out.
  aktariliyor_ = true;
  degisti_.uyandir();
  bool gitti = co_await ws->metin_gonder(std::move(ilk));
  // Messages the session sends meanwhile join the queue behind these.
  while (gitti && ws_ == ws && !kacan_.empty()) {
    // Taken out of the queue before suspending, because sakla may add to or trim the deque during
    // the send.
    std::string m = std::move(kacan_.front());
    kacan_.pop_front();
    gitti = co_await ws->metin_gonder(std::move(m));
  }
  // If another WebSocket took over during a send, the flag belongs to that newer bagla call and
  // must stay as it is.
  if (ws_ == ws) aktariliyor_ = false;
}

void TutulanBaglanti::tut() {
  if (!tutabilir()) {
    girdiyi_bitir();
    return;
  }
  ws_.reset();
  aktariliyor_ = false;
  tutma_sonu_ = Saat::now() + sure_;
  gunluk().info("Telefonun bağlantısı koptu; oturum {} sn tutuluyor", saniye(sure_));
  degisti_.uyandir();
}

// Repeat calls do nothing. ws_ is left in place, so a later kapat can still say goodbye on it.
void TutulanBaglanti::girdiyi_bitir() {
  if (bitti_) return;
  bitti_ = true;
  tutma_sonu_.reset();
  kacan_.clear();
  degisti_.uyandir();
}

void TutulanBaglanti::gitti(const WsBaglantisi* ws, bool koptu) {
  // The reader and the keep-alive may both report the same drop. After the first report ws_ is
  // empty or replaced, so the second cannot restart the hold or hit the new phone.
  if (!ws_ || ws_.get() != ws) return;
  if (koptu) {
    tut();
  } else {
    girdiyi_bitir();
  }
}

// A phone that is connected now goes on being read; only its departure will end the input.
void TutulanBaglanti::birak() {
  birakildi_ = true;
  if (tutma_sonu_) girdiyi_bitir();
}

boost::asio::awaitable<WsMesaji> TutulanBaglanti::oku() {
  for (;;) {
    if (bitti_ || kapandi_) co_return WsMesaji{};
    if (ws_) {
      // The local copy keeps this WebSocket alive during the read even if bagla replaces ws_.
      auto ws = ws_;
      WsMesaji m = co_await ws->oku();
      if (ws != ws_) continue;  // replaced meanwhile: what the old one still had is stale
      if (m.tur != WsMesaji::Tur::bitti) co_return m;
      gitti(ws.get(), m.koptu);
      continue;
    }
    // Neither a phone nor a hold: the input ends at once, so bagla has to install the first
    // WebSocket before the session starts reading.
    if (!tutma_sonu_) {
      girdiyi_bitir();
      continue;
    }
    // terk_bekle checks the same deadline. Whichever wakes first ends the input and clears the
    // deadline, so the expiry is logged once.
    if (Saat::now() >= *tutma_sonu_) {
      gunluk().info("Telefon {} sn içinde dönmedi; oturum bitiyor", saniye(sure_));
      girdiyi_bitir();
      continue;
    }
    co_await degisti_.bekle(*tutma_sonu_);
  }
}

boost::asio::awaitable<bool> TutulanBaglanti::ikili_gonder(std::vector<std::uint8_t> veri) {
  if (kapandi_) co_return false;
  if (!telefon_hazir()) {
    // Audio dropped while bagla is still sending the backlog is not counted, since a phone is
    // there.
    if (!ws_) {
      ++atilan_;
      ++atilan_simdi_;
    }
    co_return acik();
  }
  auto ws = ws_;
  bool gitti = co_await ws->ikili_gonder(std::move(veri));
  // A failed write means the phone dropped; its reader reports it, and the session is held.
  co_return gitti || tutabilir();
}

void TutulanBaglanti::sakla(std::string metin) {
  kacan_.push_back(std::move(metin));
  while (kacan_.size() > AZAMI_KACAN) kacan_.pop_front();
}

boost::asio::awaitable<bool> TutulanBaglanti::metin_gonder(std::string metin) {
  if (kapandi_) co_return false;
  if (!telefon_hazir()) {
    if (!acik()) co_return false;
    sakla(std::move(metin));
    co_return true;
  }
  auto ws = ws_;
  // The send consumes its argument, so a copy is needed to queue the text again if the write
  // fails.
  std::string kopya = metin;
  bool gitti = co_await ws->metin_gonder(std::move(metin));
  if (gitti) co_return true;
  if (!tutabilir()) co_return false;
  // It may or may not have arrived; a caption twice is better than an operation card missing.
  sakla(std::move(kopya));
  co_return true;
}

boost::asio::awaitable<void> TutulanBaglanti::kapat(WsKapanis kapanis) {
  // Set before the goodbye is awaited, so that sends and reads started meanwhile already see a
  // closed transport.
  kapandi_ = true;
  tutma_sonu_.reset();
  kacan_.clear();
  degisti_.uyandir();
  if (auto ws = ws_) co_await ws->kapat(std::move(kapanis));
}

void TutulanBaglanti::kopar() {
  if (ws_) ws_->kopar();
}

boost::asio::awaitable<void> TutulanBaglanti::son(WsKapanis kapanis) {
  co_await kapat(std::move(kapanis));
  bitti_ = true;
  if (ws_) ws_->kopar();
  // Comes last, so bitis_bekle cannot return before the goodbye and the drop are done.
  sona_erdi_ = true;
  degisti_.uyandir();
}

boost::asio::awaitable<void> TutulanBaglanti::terk_bekle(std::chrono::milliseconds pay) {
  for (;;) {
    if (kapandi_) {
      co_await degisti_.bekle();  // the session is finishing by itself; cancelled when it has
      continue;
    }
    if (bitti_) break;
    if (tutma_sonu_ && Saat::now() >= *tutma_sonu_) {
      gunluk().info("Telefon {} sn içinde dönmedi; oturum bitiyor", saniye(sure_));
      girdiyi_bitir();
      break;
    }
    co_await degisti_.bekle(tutma_sonu_ ? *tutma_sonu_ : Saat::time_point::max());
  }
  // The input has ended and the session gets pay to close its transport. If it does, the last loop
  // waits until this coroutine is cancelled; if not, returning tells the caller to cancel the
  // session.
  const auto son = Saat::now() + pay;
  while (!kapandi_ && Saat::now() < son) co_await degisti_.bekle(son);
  while (kapandi_) co_await degisti_.bekle();
}

boost::asio::awaitable<void> TutulanBaglanti::bitis_bekle() {
  while (!sona_erdi_) co_await degisti_.bekle();
}

}  // namespace ostrevo::web
