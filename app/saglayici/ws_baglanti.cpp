// The client's common part and ws:// (Beast's HTTP for the upgrade, our own frames after it);
// wss:// is in ws_baglanti_tls.cpp. The only translation units of the providers that instantiate
// Beast (slow to compile: keep them small and their headers light).
#include "app/saglayici/ws_baglanti.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/algorithm/string/find.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/url/parse.hpp>
#include <cerrno>
#include <deque>

#include "app/ortak/gunluk.h"
#include "app/ortak/havuz.h"
#include "app/ortak/json.h"
#include "app/ortak/kodlama.h"
#include "app/ortak/metin.h"
#include "app/ortak/soket.h"
#include "app/saglayici/ws_baglanti_ic.h"

namespace ostrevo::ws {

namespace ayrinti {

// The room is reserved before the text is assigned, so the capacity stays at least MESAJ_PAYI
// above the size and the audio reader can parse the message without copying it.
std::string yedekli_metin(std::string_view veri) {
  std::string s;
  s.reserve(veri.size() + MESAJ_PAYI);
  s.assign(veri);
  return s;
}

namespace {

// Splits the address into what connecting needs (host, port) and what the request needs (target,
// Host header). Path and query stay percent-encoded because they go into the request line as they
// are: path /a with query b=1 gives "/a?b=1", and an empty path gives "/".
Adres adres_coz(const std::string& url) {
  auto r = boost::urls::parse_uri(url);
  if (!r) throw BaglantiHatasi("Geçersiz WebSocket adresi: " + url);
  const auto u = *r;
  std::string sema(u.scheme());
  for (auto& c : sema) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  Adres a;
  if (sema == "wss" || sema == "https") {
    a.tls = true;
  } else if (sema != "ws" && sema != "http") {
    throw BaglantiHatasi("Desteklenmeyen WebSocket şeması: " + sema);
  }
  a.host = u.host_address();
  if (a.host.empty()) throw BaglantiHatasi("WebSocket adresinde sunucu yok: " + url);
  a.port = u.has_port() ? std::string(u.port()) : (a.tls ? "443" : "80");
  a.hedef = u.encoded_path().empty() ? "/" : std::string(u.encoded_path());
  if (u.has_query()) a.hedef += "?" + std::string(u.encoded_query());
  a.host_basligi = std::string(u.encoded_host_and_port());
  return a;
}

// The final true marks the error as a timeout, as in al; the other errors here leave it out.
BaglantiHatasi zaman_asimi(const std::string& ne, std::chrono::milliseconds sure) {
  return BaglantiHatasi(ne + ": " + std::to_string(sure.count()) +
                            " ms açılış süresi doldu (zaman aşımı)",
                        0, true);
}


// A fresh socket for one connection attempt, close-on-exec from its creation (no window in which a
// child started by another thread could inherit it).
void soket_ac(tcp::socket& soket, const tcp::endpoint& uc, error_code& ec) {
  // The socket of a failed attempt is still open, and assign refuses an open socket.
  if (soket.is_open()) soket.close(ec);
  const int fd = exec_kapali_soket(uc.protocol().family(), SOCK_STREAM, IPPROTO_TCP);
  if (fd < 0) {
    ec = error_code(errno, boost::system::system_category());
    return;
  }
  soket.assign(uc.protocol(), fd, ec);
  // A failed assign leaves the descriptor without an owner, so it is closed here.
  if (ec) ::close(fd);
}

// Name resolution runs as a task of its own: a blocked lookup cannot be interrupted, so the opening
// waits for it only until its deadline or its cancellation and leaves a late answer here.
struct Cozum {
  std::vector<tcp::endpoint> uclar;
  std::exception_ptr hata;
  bool bitti = false;
  Kosul hazir;
};

// Shares ownership of c, so a late answer is written to live memory even when the opening has
// given up. Failures are stored in c->hata for coz to throw; nothing is thrown to the task's own
// end.
asio::awaitable<void> cozumle(std::shared_ptr<Cozum> c, std::shared_ptr<tcp::resolver> cozucu,
                              decltype(Secenekler::ad_cozucu) ozel, std::string host, std::string port) {
  const std::string ne = "Adres çözülemedi (" + host + ")";
  try {
    if (ozel) {
      const auto port_no = static_cast<unsigned short>(std::stoul(port));
      const auto adresler = co_await ozel(host);
      for (const auto& ip : adresler) c->uclar.emplace_back(asio::ip::make_address(ip), port_no);
    } else {
      error_code ec;
      const auto sonuc = co_await cozucu->async_resolve(host, port, hatayla(ec));
      if (ec) throw BaglantiHatasi(ne + ": " + ec.message());
      for (const auto& giris : sonuc) c->uclar.push_back(giris.endpoint());
    }
    if (c->uclar.empty()) throw BaglantiHatasi(ne + ": adres yok");
  } catch (const BaglantiHatasi&) {
    // These already carry the "Adres çözülemedi" prefix; only foreign exceptions, such as a port
    // that is no number, get it added below.
    c->hata = std::current_exception();
  } catch (const std::exception& e) {
    c->hata = std::make_exception_ptr(BaglantiHatasi(ne + ": " + e.what()));
  }
  // Set after the result and before the wake-up: uclar and hata may be read only once bitti is
  // true.
  c->bitti = true;
  c->hazir.uyandir();
}

}  // namespace

// A cancellation stays a plain system_error, so callers can tell it from a connection that failed;
// only the other errors become BaglantiHatasi.
[[noreturn]] void firlat(const error_code& ec, const std::string& ne, std::chrono::milliseconds sure) {
  if (ec == asio::error::operation_aborted) throw boost::system::system_error(ec);
  if (ec == beast::error::timeout) throw zaman_asimi(ne, sure);
  throw BaglantiHatasi(ne + ": " + ec.message());
}

}  // namespace ayrinti

using namespace ayrinti;

// Wakes the consumer, the paused reader, waiting writers and the keep-alive. Each of them checks
// the state again after waking, so a needless wake-up does no harm.
void Baglanti::Ic::uyandir_hepsi() {
  gelen.uyandir();
  yer.uyandir();
  yazici.uyandir();
  canli.uyandir();
}

// The first reason wins and later calls change nothing. With a Kapanis and no error, al ends with
// nullopt; with an error, al throws it.
void Baglanti::Ic::bitir(std::optional<Kapanis> k, std::optional<BaglantiHatasi> h) {
  if (bitti) return;
  bitti = true;
  kapanis = std::move(k);
  hata = std::move(h);
  uyandir_hepsi();
}

// The reason is recorded before the socket closes; otherwise the reader's failed read could put
// its own error in first.
void Baglanti::Ic::kes(const BaglantiHatasi& h) {
  bitir(std::nullopt, h);
  soketi_kapat();
}

BaglantiHatasi Baglanti::Ic::bitis_hatasi() const {
  if (hata) return *hata;
  return BaglantiHatasi("WebSocket bağlantısı kapandı");
}

// A plain flag is enough on a single-threaded executor. After a wake-up another writer may have
// taken it already, hence the loop; a release that coincides with the deadline still counts as
// success. The end of the connection is not checked here, so callers test for it afterwards, and
// each puts a YazmaKilidi over the flag at once.
asio::awaitable<bool> Baglanti::Ic::kilitle(Saat::time_point son) {
  while (yaziyor) {
    if (!co_await yazici.bekle(son) && yaziyor) co_return false;
  }
  yaziyor = true;
  co_return true;
}

asio::awaitable<std::vector<tcp::endpoint>> Baglanti::Ic::coz(const Adres& a, Saat::time_point son) {
  auto c = std::make_shared<Cozum>();
  auto cozucu = std::make_shared<tcp::resolver>(ex);
  asio::co_spawn(ex, cozumle(c, cozucu, sec.ad_cozucu, a.host, a.port),
                 HataGunlugu{"WebSocket ad çözme", "saglayici"});
  // Runs on each way out, including the timeout and a cancellation.
  struct Birak {
    std::shared_ptr<tcp::resolver> r;
    ~Birak() { r->cancel(); }  // a lookup not yet started is not started at all
  } birak{cozucu};
  while (!c->bitti) {
    // An answer that arrives just as the deadline passes is still used.
    if (!co_await c->hazir.bekle(son) && !c->bitti) {
      throw zaman_asimi("Adres çözülemedi (" + a.host + ")", sec.acilis_suresi);
    }
  }
  if (c->hata) std::rethrow_exception(c->hata);
  co_return std::move(c->uclar);
}

// The one task that reads the socket. It fills the queue that al empties, and its end is the
// connection's end: it records the close or the error through bitir and then drops the socket.
asio::awaitable<void> Baglanti::Ic::okuyucu() {
  auto self = shared_from_this();
  // A reader that stops by an exception (out of memory) still ends the connection, so the
  // consumer and the keep-alive learn of it instead of waiting on a socket nobody reads.
  struct Son {
    Ic& ic;
    ~Son() {
      if (!ic.bitti) ic.kes(BaglantiHatasi("WebSocket okuyucusu beklenmedik biçimde durdu"));
    }
  } son{*this};
  for (;;) {
    // With a full queue reading stops, so the peer is slowed down by TCP instead of memory
    // growing. During closing there is no pause, because the peer's close frame may lie behind the
    // unread messages.
    if (!bitti && !kapaniyor && dolu()) {
      duraklatildi = true;
      canli.uyandir();
      while (!bitti && !kapaniyor && dolu()) co_await yer.bekle();
      duraklatildi = false;
      canli.uyandir();
    }
    if (bitti) co_return;
    error_code ec;
    std::string veri;
    const Okuma tur = co_await oku(veri, ec);
    if (tur != Okuma::metin && tur != Okuma::ikili) {
      if (tur == Okuma::kapandi) {
        // No error is set, so the consumer first receives what is queued and then a normal end.
        bitir(son_kapanis(), std::nullopt);
      } else if (tur == Okuma::cok_buyuk) {
        bitir(std::nullopt, BaglantiHatasi("Gelen ileti " + std::to_string(sec.en_buyuk_mesaj) +
                                               " bayt sınırını aştı",
                                           1009));
      } else {
        bitir(std::nullopt, BaglantiHatasi("WebSocket bağlantısı koptu: " + ec.message()));
      }
      soketi_kapat();
      co_return;
    }
    Mesaj m{std::move(veri), tur == Okuma::metin};
    // Past our close frame nobody waits for more: what does not fit is dropped, the bound holds.
    if (kapaniyor && dolu()) continue;
    // Must be the same weight that al subtracts, or the bound drifts.
    kuyruk_bayt += agirlik(m);
    kuyruk.push_back(std::move(m));
    gelen.uyandir();
  }
}

// With an interval of 20 s and a pong limit of 5 s, the ping falls due at 20 s, its pong by 25 s
// and the next ping at 40 s: the interval counts from the ping, not from the pong.
asio::awaitable<void> Baglanti::Ic::canli_tut() {
  auto self = shared_from_this();
  auto sonraki = Saat::now() + sec.ping_araligi;
  for (;;) {
    while (!durdu() && Saat::now() < sonraki) co_await canli.bekle(sonraki);
    if (durdu()) co_return;
    const auto son = Saat::now() + sec.pong_suresi;
    sonraki = Saat::now() + sec.ping_araligi;
    // Read before the ping goes out, so that a pong arriving while ping is still suspended is
    // noticed.
    const auto onceki = pong_sayisi;
    // The wait for the lock uses up the same limit. If a stuck writer holds it until then, no ping
    // is sent, and without a pong from elsewhere the connection is cut below.
    if (co_await kilitle(son)) {
      YazmaKilidi k{*this};
      if (durdu()) co_return;
      error_code ec;
      co_await ping(ec);
      if (ec) co_return;  // the reader reports the failure
    }
    auto bitis = son;
    while (!durdu() && pong_sayisi == onceki) {
      if (duraklatildi) {
        // The pong waits behind messages we do not read yet: that time is not the peer's.
        const auto bas = Saat::now();
        // No deadline is needed: the reader wakes canli when it resumes, and bitir wakes it at the
        // end.
        co_await canli.bekle();
        bitis += Saat::now() - bas;
        continue;
      }
      if (Saat::now() >= bitis) break;
      co_await canli.bekle(bitis);
    }
    if (durdu()) co_return;
    if (pong_sayisi == onceki) {
      log("saglayici").warn("WebSocket canlı tutma: {} ms içinde pong gelmedi, bağlantı kesiliyor",
                               sec.pong_suresi.count());
      kes(BaglantiHatasi("WebSocket canlı tutma: " + std::to_string(sec.pong_suresi.count()) +
                         " ms içinde pong gelmedi"));
      co_return;
    }
  }
}

asio::awaitable<void> Baglanti::Ic::gonder(std::string veri, bool metin) {
  auto self = shared_from_this();
  if (durdu()) throw bitis_hatasi();
  co_await kilitle();
  YazmaKilidi k{*this};
  // Checked again because the connection may have ended while this call waited for the lock.
  if (durdu()) throw bitis_hatasi();
  error_code ec;
  co_await yaz(veri, metin, ec);
  if (ec) {
    // The recorded reason, such as a missing pong, says more than the failed write that followed
    // from it.
    if (hata) throw *hata;
    throw BaglantiHatasi("WebSocket'e yazılamadı: " + ec.message());
  }
}

asio::awaitable<std::optional<Mesaj>> Baglanti::Ic::al(Saat::time_point son) {
  auto self = shared_from_this();
  for (;;) {
    // The queue comes before bitti, so messages received before the end are still delivered.
    if (!kuyruk.empty()) {
      std::optional<Mesaj> m(std::move(kuyruk.front()));
      kuyruk.pop_front();
      kuyruk_bayt -= agirlik(*m);
      // The reader may be paused on a full queue; it measures again and goes on reading once there
      // is room.
      yer.uyandir();
      co_return m;
    }
    if (bitti) {
      if (hata) throw *hata;
      co_return std::nullopt;
    }
    // A message or an end that coincides with the deadline goes round the loop again instead of
    // being reported as a timeout.
    if (!co_await gelen.bekle(son) && kuyruk.empty() && !bitti) {
      throw BaglantiHatasi("WebSocket: beklenen ileti süresinde gelmedi (zaman aşımı)", 0, true);
    }
  }
}

// Sends our close frame, then waits until the reader has seen the peer's answer. One deadline, as
// long as the opening time, covers both the write lock and that answer. A second call, or one
// after the end, drops the socket without waiting.
asio::awaitable<void> Baglanti::Ic::kapat(int kod, std::string sebep) {
  auto self = shared_from_this();
  if (kapaniyor || bitti) {
    soketi_kapat();
    co_return;
  }
  kapaniyor = true;
  canli.uyandir();
  yer.uyandir();  // a paused reader reads on to find the peer's answer
  const auto son = Saat::now() + sec.acilis_suresi;
  try {
    if (co_await kilitle(son)) {
      YazmaKilidi k{*this};
      if (!bitti) {
        error_code ec;  // the reader's end tells how the handshake went
        co_await kapat_ham(kod, sebep, ec);
      }
    }
    // The reader ends when the peer's close frame (or the end of the socket) arrives.
    while (!bitti && Saat::now() < son) co_await gelen.bekle(son);
  } catch (...) {
    // A cancelled caller that did not reset: drop the socket below instead.
  }
  // Has no effect when the reader has already recorded the end, so the peer's close code survives;
  // otherwise the handshake did not finish and this becomes the reason.
  bitir(std::nullopt, BaglantiHatasi("WebSocket bağlantısı kapatıldı"));
  soketi_kapat();
}

namespace ayrinti {

// Tries the addresses in order and keeps the last error: if the first refuses and the second
// accepts, ec is clear. A timeout or cancellation stops the loop, since all attempts share one
// deadline. uclar must not be empty, which cozumle ensures by reporting an empty answer as an
// error.
asio::awaitable<void> tcp_baglan(beast::tcp_stream& alt, const std::vector<tcp::endpoint>& uclar, const Adres& a,
                                 std::chrono::milliseconds sure) {
  error_code ec;
  for (const auto& uc : uclar) {
    soket_ac(alt.socket(), uc, ec);
    if (ec) continue;
    co_await alt.async_connect(uc, hatayla(ec));
    if (!ec || ec == beast::error::timeout || ec == asio::error::operation_aborted) break;
  }
  if (ec) firlat(ec, "Bağlanılamadı (" + a.host + ":" + a.port + ")", sure);
  // Audio goes out in small frames: Nagle would hold each one back until the previous one is
  // acknowledged.
  gecikmesiz(alt.socket().native_handle());
}

void yanit_teklife_uyar(const http::response_header<>& yanit, const Secenekler& sec) {
  const auto uzanti = yanit[http::field::sec_websocket_extensions];
  // el_sik adds no extension header of its own, and the frame layer is set up without one.
  if (!uzanti.empty()) {
    throw BaglantiHatasi("WebSocket el sıkışması başarısız: sunucu önerilmemiş bir uzantı seçti");
  }
  const auto secilen = yanit[http::field::sec_websocket_protocol];
  // A server may choose no subprotocol even when some were offered.
  if (secilen.empty()) return;
  for (const auto& [ad, deger] : sec.basliklar) {
    if (!beast::iequals(ad, "Sec-WebSocket-Protocol")) continue;
    std::string_view kalan = deger;
    // Takes the offered list apart at the commas: for "a, b" with "b" chosen, "a" does not match,
    // then " b" is trimmed and does. The comparison is exact, including case.
    while (!kalan.empty()) {
      const auto virgul = kalan.find(',');
      std::string_view oge = kalan.substr(0, virgul);
      kalan = virgul == std::string_view::npos ? std::string_view{} : kalan.substr(virgul + 1);
      while (!oge.empty() && (oge.front() == ' ' || oge.front() == '\t')) oge.remove_prefix(1);
      while (!oge.empty() && (oge.back() == ' ' || oge.back() == '\t')) oge.remove_suffix(1);
      if (!oge.empty() && oge == std::string_view(secilen.data(), secilen.size())) return;
    }
  }
  throw BaglantiHatasi("WebSocket el sıkışması başarısız: sunucu önerilmemiş bir alt protokol seçti");
}

// Looks for the reason in error.message, then in error as a string, then in a top-level message,
// and otherwise takes the whole body. A 401 with {"error":{"message":"bad key"}} ends in "HTTP
// 401: bad key".
BaglantiHatasi red_hatasi(int durum, std::string_view govde) {
  std::string neden;
  if (auto j = json::coz(govde); j && j->is_object()) {
    const Json* hata = j->contains("error") ? &(*j)["error"] : nullptr;
    if (hata && hata->is_object()) {
      if (auto m = json::metin_al(*hata, "message")) neden = *m;
    } else if (hata && hata->is_string()) {
      neden = hata->get<std::string>();
    } else if (auto m = json::metin_al(*j, "message")) {
      neden = *m;
    }
  }
  if (neden.empty()) neden = std::string(govde);
  neden = metin::gunluk_icin(metin::kirp(neden), 300);
  std::string m = "WebSocket yükseltmesi reddedildi: HTTP " + std::to_string(durum);
  if (!neden.empty()) m += ": " + neden;
  return BaglantiHatasi(m);
}

}  // namespace ayrinti

namespace {

// What the server must answer to our key: base64(SHA-1(key + the protocol's GUID)).
std::string beklenen_kabul(const std::string& anahtar) {
  const std::string girdi = anahtar + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  unsigned char ozet[EVP_MAX_MD_SIZE];
  unsigned int boy = 0;
  EVP_Digest(girdi.data(), girdi.size(), ozet, &boy, EVP_sha1(), nullptr);
  // SHA-1 sets boy to 20, which makes 28 base64 characters.
  return kodlama::base64(std::span<const std::uint8_t>(ozet, boy));
}

// Searches within the value, ignoring case, because Connection may be a list: "keep-alive,
// Upgrade" contains "upgrade".
bool belirtec_var(std::string_view deger, std::string_view belirtec) {
  return boost::algorithm::ifind_first(deger, belirtec).begin() != deger.end();
}

// ws://: Beast's HTTP for the upgrade, our own frames after it (the audio path's hot loop).
struct DuzIc final : Baglanti::Ic {
  DuzIc(asio::any_io_executor e, Secenekler s) : Ic(std::move(e), std::move(s)) {}

  asio::awaitable<void> el_sik(const Adres& a, Saat::time_point son) override {
    const auto sure = sec.acilis_suresi;
    const auto uclar = co_await coz(a, son);
    beast::tcp_stream alt(ex);
    alt.expires_at(son);  // one deadline for connecting and the upgrade
    // Lets soketi_kapat reach the stream while el_sik is suspended. The stream is a local, so
    // Birak clears the pointer on every way out.
    acilan = &alt;
    struct Birak {
      beast::tcp_stream*& p;
      ~Birak() { p = nullptr; }
    } birak{acilan};
    co_await tcp_baglan(alt, uclar, a, sure);

    unsigned char rastgele[16];
    RAND_bytes(rastgele, sizeof rastgele);
    const std::string anahtar = kodlama::base64(std::span<const std::uint8_t>(rastgele, sizeof rastgele));
    http::request<http::empty_body> istek{http::verb::get, a.hedef, 11};
    istek.set(http::field::host, a.host_basligi);
    istek.set(http::field::upgrade, "websocket");
    istek.set(http::field::connection, "Upgrade");
    istek.set(http::field::sec_websocket_key, anahtar);
    istek.set(http::field::sec_websocket_version, "13");
    istek.set(http::field::user_agent, "ostrevo");
    // Applied last, and set replaces a field of the same name, so the caller's headers win over
    // those above.
    for (const auto& [ad, deger] : sec.basliklar) istek.set(ad, deger);
    error_code ec;
    co_await http::async_write(alt, istek, hatayla(ec));
    if (ec) firlat(ec, "WebSocket el sıkışması başarısız", sure);
    beast::flat_buffer tampon;
    http::response_parser<http::string_body> ayristirici;
    ayristirici.body_limit(RED_GOVDESI);
    // Only the header is read, because after a 101 answer the bytes that follow are WebSocket
    // frames, not a body.
    co_await http::async_read_header(alt, tampon, ayristirici, hatayla(ec));
    if (ec) firlat(ec, "WebSocket el sıkışması başarısız", sure);
    const auto& yanit = ayristirici.get();
    if (yanit.result() != http::status::switching_protocols) {
      // The body says why (a refused key, an unknown model); without it the log would hold only
      // the status. A body that does not come in time is left out.
      co_await http::async_read(alt, tampon, ayristirici, hatayla(ec));
      throw red_hatasi(yanit.result_int(), ec ? std::string_view() : std::string_view(yanit.body()));
    }
    if (!belirtec_var(yanit[http::field::upgrade], "websocket") ||
        !belirtec_var(yanit[http::field::connection], "upgrade") ||
        yanit[http::field::sec_websocket_accept] != beklenen_kabul(anahtar)) {
      throw BaglantiHatasi(
          "WebSocket el sıkışması başarısız: sunucunun yanıtı bir WebSocket yükseltmesi değil");
    }
    yanit_teklife_uyar(yanit, sec);
    alt.expires_never();
    AkisAyari ayar;
    ayar.azami_mesaj = sec.en_buyuk_mesaj;
    ayar.kapanis_suresi = sure;
    // Only pongs count for the keep-alive; the wake-up lets canli_tut compare the counter at once.
    ayar.kontrol = [this](bool ping) {
      if (ping) return;
      ++pong_sayisi;
      canli.uyandir();
    };
    // The header read may have taken in the server's first frames too; they are handed to the
    // frame layer, or they would be lost.
    const std::string_view artan(static_cast<const char*>(tampon.data().data()), tampon.size());
    akis.emplace(alt.release_socket(), Rol::istemci, artan, std::move(ayar));
  }

  asio::awaitable<Okuma> oku(std::string& hedef, error_code& ec) override {
    std::string_view veri;
    const Okuma tur = co_await akis->oku(veri, ec);
    // veri is only a view, so the message gets its own copy, with the spare room the JSON parser
    // wants.
    if (tur == Okuma::metin || tur == Okuma::ikili) hedef = yedekli_metin(veri);
    co_return tur;
  }

  asio::awaitable<void> yaz(std::string& veri, bool metin, error_code& ec) override {
    co_await akis->gonder_yerinde(veri, metin, ec);
  }

  asio::awaitable<void> ping(error_code& ec) override { co_await akis->ping(ec); }

  asio::awaitable<void> kapat_ham(int kod, const std::string& sebep, error_code& ec) override {
    co_await akis->kapat(static_cast<std::uint16_t>(kod), sebep);
  }

  void soketi_kapat() noexcept override {
    // akis exists after the upgrade, acilan during it; before connecting there is neither, and the
    // call does nothing.
    if (akis) akis->kopar();
    if (acilan) acilan->close();
  }

  Kapanis son_kapanis() const override {
    if (!akis) return {};
    return Kapanis{akis->kapanis_kodu(), akis->kapanis_sebebi()};
  }

  beast::tcp_stream* acilan = nullptr;  // while opening, so the socket can be dropped
  std::optional<WsAkisi> akis;
};

}  // namespace


// Owned by the Baglanti handles; the background tasks hold only the Ic.
struct Baglanti::Tutucu {
  explicit Tutucu(std::shared_ptr<Ic> i) : ic(std::move(i)) {}
  // A copy's destructor would end a connection that is still in use.
  Tutucu(const Tutucu&) = delete;
  Tutucu& operator=(const Tutucu&) = delete;
  std::shared_ptr<Ic> ic;
  // The tasks keep the Ic alive themselves, so releasing the last handle must end them: bitir
  // wakes those that wait, and closing the socket ends a pending read.
  ~Tutucu() {
    ic->bitir(std::nullopt, BaglantiHatasi("WebSocket bağlantısı bırakıldı"));
    ic->soketi_kapat();
  }
};

asio::awaitable<Baglanti> Baglanti::ac(std::string url, Secenekler secenekler) {
  auto ex = co_await asio::this_coro::executor;
  const Adres a = adres_coz(url);
  // Read now, because secenekler is moved away below.
  const bool ping_var = secenekler.ping_araligi.count() > 0;
  std::shared_ptr<Ic> ic;
  if (a.tls) {
    ic = tls_baglantisi(ex, std::move(secenekler));
  } else {
    ic = std::make_shared<DuzIc>(ex, std::move(secenekler));
  }
  // Made before the handshake, so an opening that fails or is cancelled also closes its socket
  // through the destructor.
  auto tutucu = std::make_shared<Tutucu>(ic);
  co_await ic->el_sik(a, Saat::now() + ic->sec.acilis_suresi);
  ic->acildi = true;
  // Started only after the upgrade, since both tasks use the stream that el_sik sets up.
  asio::co_spawn(ex, ic->okuyucu(), HataGunlugu{"WebSocket okuyucusu", "saglayici"});
  if (ping_var) asio::co_spawn(ex, ic->canli_tut(), HataGunlugu{"WebSocket canlı tutma", "saglayici"});
  co_return Baglanti(std::move(tutucu));
}

asio::awaitable<void> Baglanti::gonder(std::string veri, bool metin) {
  // Nothing runs until the result is awaited, so the handle must live until then; from its start
  // on, the inner coroutine holds the Ic itself.
  return t_->ic->gonder(std::move(veri), metin);
}

asio::awaitable<std::optional<Mesaj>> Baglanti::al() { return t_->ic->al(Saat::time_point::max()); }

asio::awaitable<std::optional<Mesaj>> Baglanti::al(std::chrono::milliseconds sure) {
  return t_->ic->al(Saat::now() + sure);
}

asio::awaitable<void> Baglanti::kapat(int kod, std::string sebep) {
  return t_->ic->kapat(kod, std::move(sebep));
}

// Ends at once without a close frame. Messages already queued can still be taken; after them al
// throws this error.
void Baglanti::kopar() noexcept {
  t_->ic->bitir(std::nullopt, BaglantiHatasi("WebSocket bağlantısı bırakıldı"));
  t_->ic->soketi_kapat();
}

bool Baglanti::acik() const { return t_->ic->acildi && !t_->ic->durdu(); }

// Filled only when the reader saw the peer's close; empty after a drop, a timeout or kopar.
std::optional<Kapanis> Baglanti::kapanis() const { return t_->ic->kapanis; }

}  // namespace ostrevo::ws
