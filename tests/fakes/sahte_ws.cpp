// The fakes' only Beast translation unit (slow to compile: keep it to the server).
#include "tests/fakes/sahte_ws.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <array>
#include <deque>
#include <fstream>
#include <mutex>
#include <stdexcept>

#include "app/ortak/gunluk.h"
#include "app/ortak/havuz.h"
#include "app/ortak/kosul.h"

namespace ostrevo::sahte {

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using boost::system::error_code;

auto hatayla(error_code& ec) { return asio::redirect_error(asio::use_awaitable, ec); }

// Completion of the fake's own tasks: an escaped exception is logged, never lost.
const HataGunlugu gorev_sonu{"sahte WebSocket görevi", "sahte"};

}  // namespace

// The state of one connection, shared by the handle given to the script, the reading coroutine and
// the stop of the server. The virtual functions hide whether TLS lies below. One coroutine reads
// and fills kuyruk, writers take turns through yaziyor, and bitti, once set, stays set. No lock
// guards any of it: it relies on running on ex.
struct WsUc::Ic : std::enable_shared_from_this<WsUc::Ic> {
  explicit Ic(asio::any_io_executor e) : ex(std::move(e)) {}
  virtual ~Ic() = default;

  virtual asio::awaitable<bool> oku(beast::flat_buffer& tampon, error_code& ec) = 0;
  virtual asio::awaitable<void> yaz(const std::string& veri, bool metin, error_code& ec) = 0;
  virtual asio::awaitable<void> kapat_ham(int kod, const std::string& sebep, error_code& ec) = 0;
  virtual asio::awaitable<void> ping_ham(error_code& ec) = 0;
  virtual void soketi_kapat() noexcept = 0;
  virtual std::pair<int, std::string> son_kapanis() const = 0;
  virtual asio::awaitable<void> ham_yaz(const std::string& baytlar, error_code& ec) = 0;
  virtual asio::awaitable<std::size_t> ham_oku(std::string& hedef, std::size_t en_az, error_code& ec) = 0;

  asio::any_io_executor ex;
  WsIstek istek;
  std::deque<WsMesaj> kuyruk;
  // Set once and not cleared, so a connection gets at most one reading coroutine.
  bool okuyor = false;
  bool bitti = false;
  bool yaziyor = false;
  std::optional<std::pair<int, std::string>> istemci_kapanisi;
  std::uint64_t pong_sayisi = 0;
  Kosul gelen;
  Kosul yazici;
  Kosul pong;

  // Wakes every kind of waiter, since each loop checks bitti after waking; without this they would
  // wait for a message, a turn or a pong that can't come.
  void bitir() {
    if (bitti) return;
    bitti = true;
    gelen.uyandir();
    yazici.uyandir();
    pong.uyandir();
  }

  void okumaya_basla() {
    if (okuyor || bitti) return;
    okuyor = true;
    asio::co_spawn(ex, okuyucu(), gorev_sonu);
  }

  asio::awaitable<void> okuyucu() {
    // Keeps the connection alive while this coroutine is suspended, even when the script has
    // dropped its handle.
    auto self = shared_from_this();
    beast::flat_buffer tampon;
    while (!bitti) {
      error_code ec;
      const bool metin = co_await oku(tampon, ec);
      if (ec) {
        // Taken before bitir(), so whoever wakes up from it already finds the client's code and
        // reason.
        if (ec == websocket::error::closed) istemci_kapanisi = son_kapanis();
        bitir();
        soketi_kapat();
        co_return;
      }
      kuyruk.push_back({beast::buffers_to_string(tampon.data()), metin});
      // Beast appends to the buffer, so without this the next message would begin with this one.
      tampon.consume(tampon.size());
      gelen.uyandir();
    }
  }

  asio::awaitable<std::optional<WsMesaj>> al() {
    auto self = shared_from_this();
    okumaya_basla();
    for (;;) {
      // The queue comes before bitti: messages that arrived before the end are still handed out,
      // and only then does the caller get nothing.
      if (!kuyruk.empty()) {
        std::optional<WsMesaj> m(std::move(kuyruk.front()));
        kuyruk.pop_front();
        co_return m;
      }
      if (bitti) co_return std::nullopt;
      co_await gelen.bekle();
    }
  }

  // Gives the write turn back on any way out, whether by return, exception or the coroutine's
  // destruction, and wakes those waiting for it.
  struct Kilit {
    Ic& ic;
    ~Kilit() {
      ic.yaziyor = false;
      ic.yazici.uyandir();
    }
  };

  // Beast allows one write at a time on a stream, so concurrent senders queue on yaziyor. The end
  // of the connection also stops the wait, which is why bitti is checked again before writing.
  // veri is taken by value so that it lives in the coroutine until the write is done.
  asio::awaitable<void> gonder(std::string veri, bool metin) {
    auto self = shared_from_this();
    while (yaziyor && !bitti) co_await yazici.bekle();
    if (bitti) throw std::runtime_error("sahte WebSocket: bağlantı bitti");
    yaziyor = true;
    Kilit k{*this};
    error_code ec;
    co_await yaz(veri, metin, ec);
    if (ec) throw std::runtime_error("sahte WebSocket: yazılamadı: " + ec.message());
  }

  // Closing a finished connection does nothing, while gonder() throws there. After the close
  // exchange the socket is shut even if ec was set.
  asio::awaitable<void> kapat(int kod, std::string sebep) {
    auto self = shared_from_this();
    while (yaziyor && !bitti) co_await yazici.bekle();
    if (bitti) co_return;
    yaziyor = true;
    Kilit k{*this};
    error_code ec;
    co_await kapat_ham(kod, sebep, ec);
    // Without a pending read the close operation read the client's answer itself.
    if (!okuyor && !istemci_kapanisi && son_kapanis().first != 0) istemci_kapanisi = son_kapanis();
    bitir();
    soketi_kapat();
  }

  void kopar() {
    bitir();
    soketi_kapat();
  }

  asio::awaitable<bool> ping(std::chrono::milliseconds sure) {
    auto self = shared_from_this();
    okumaya_basla();
    const auto son = std::chrono::steady_clock::now() + sure;
    while (yaziyor && !bitti) co_await yazici.bekle();
    if (bitti) co_return false;
    // Read before the ping goes out, so a pong that arrives at once still counts: from 3, reaching
    // 4 means success. The write turn is released before waiting for the pong, so other sends can
    // go on.
    const auto onceki = pong_sayisi;
    {
      yaziyor = true;
      Kilit k{*this};
      error_code ec;
      co_await ping_ham(ec);
      if (ec) co_return false;
    }
    while (!bitti && pong_sayisi == onceki && std::chrono::steady_clock::now() < son) {
      co_await pong.bekle(son);
    }
    co_return pong_sayisi != onceki;
  }
};

namespace {

// The WebSocket stream over Alt, either a plain TCP stream or a TLS one. ham_yaz() and ham_oku()
// work on the layer beneath, so their bytes carry no WebSocket framing but are still encrypted
// under TLS.
template <class Alt>
struct UcAkisi final : WsUc::Ic {
  UcAkisi(asio::any_io_executor e, tcp::socket s) : Ic(e), ws(std::move(s)) {}
  UcAkisi(asio::any_io_executor e, tcp::socket s, ssl::context& c) : Ic(e), ws(std::move(s), c) {}

  asio::awaitable<bool> oku(beast::flat_buffer& tampon, error_code& ec) override {
    co_await ws.async_read(tampon, hatayla(ec));
    co_return ws.got_text();
  }
  asio::awaitable<void> yaz(const std::string& veri, bool metin, error_code& ec) override {
    ws.text(metin);
    co_await ws.async_write(asio::buffer(veri), hatayla(ec));
  }
  asio::awaitable<void> kapat_ham(int kod, const std::string& sebep, error_code& ec) override {
    co_await ws.async_close(websocket::close_reason(static_cast<websocket::close_code>(kod), sebep),
                            hatayla(ec));
  }
  asio::awaitable<void> ping_ham(error_code& ec) override {
    co_await ws.async_ping(websocket::ping_data{}, hatayla(ec));
  }
  void soketi_kapat() noexcept override {
    // Errors go to ec because this must not throw; closing also makes a pending read or write
    // finish with an error.
    error_code ec;
    auto& soket = beast::get_lowest_layer(ws).socket();
    if (!soket.is_open()) return;
    soket.shutdown(tcp::socket::shutdown_both, ec);
    soket.close(ec);
  }
  std::pair<int, std::string> son_kapanis() const override {
    const auto& r = ws.reason();
    return {static_cast<int>(r.code), std::string(r.reason.data(), r.reason.size())};
  }
  asio::awaitable<void> ham_yaz(const std::string& baytlar, error_code& ec) override {
    co_await asio::async_write(ws.next_layer(), asio::buffer(baytlar), hatayla(ec));
  }
  asio::awaitable<std::size_t> ham_oku(std::string& hedef, std::size_t en_az, error_code& ec) override {
    // async_read fills the whole buffer, so exactly en_az bytes are read unless an error cuts it
    // short.
    hedef.resize(en_az);
    co_return co_await asio::async_read(ws.next_layer(), asio::buffer(hedef), hatayla(ec));
  }

  websocket::stream<Alt> ws;
};

std::string kucuk(std::string s) {
  for (auto& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return s;
}

}  // namespace

// The server's state, kept alive by the accept loop and the connection coroutines after the server
// object has gone. kilit guards the request record and the list of connections. That list holds
// weak pointers, so it doesn't prolong a finished connection.
struct SahteWsSunucu::Ic : std::enable_shared_from_this<SahteWsSunucu::Ic> {
  Ic(asio::any_io_executor e, WsBetik b, WsSunucuAyari a)
      : ex(e), betik(std::move(b)), ayar(std::move(a)), kabul(e) {}

  asio::any_io_executor ex;
  WsBetik betik;
  WsSunucuAyari ayar;
  tcp::acceptor kabul;
  std::optional<ssl::context> tls;
  unsigned short port = 0;
  bool durdu = false;
  mutable std::mutex kilit;
  std::vector<WsIstek> istekler;
  std::vector<std::weak_ptr<WsUc::Ic>> uclar;

  asio::awaitable<void> kabul_et() {
    auto self = shared_from_this();
    for (;;) {
      error_code ec;
      tcp::socket soket = co_await kabul.async_accept(hatayla(ec));
      // Checked before ec: durdur() closes the acceptor, the accept then fails, and continuing on
      // that error would loop forever.
      if (durdu) co_return;
      if (ec) continue;
      // As a realtime service does: small frames go at once instead of waiting for the client's ACK.
      soket.set_option(tcp::no_delay(true), ec);
      if (tls) {
        asio::co_spawn(ex, isle<beast::ssl_stream<beast::tcp_stream>>(std::move(soket)), gorev_sonu);
      } else {
        asio::co_spawn(ex, isle<beast::tcp_stream>(std::move(soket)), gorev_sonu);
      }
    }
  }

  // Takes one connection from handshake to script. The HTTP request is read here and not by the
  // WebSocket accept, so that it can be recorded, held open or refused first; Alt decides at
  // compile time whether a TLS handshake comes before it.
  template <class Alt>
  asio::awaitable<void> isle(tcp::socket soket) {
    auto self = shared_from_this();
    std::shared_ptr<UcAkisi<Alt>> uc;
    error_code ec;
    if constexpr (std::is_same_v<Alt, beast::tcp_stream>) {
      uc = std::make_shared<UcAkisi<Alt>>(ex, std::move(soket));
    } else {
      uc = std::make_shared<UcAkisi<Alt>>(ex, std::move(soket), *tls);
      co_await uc->ws.next_layer().async_handshake(ssl::stream_base::server, hatayla(ec));
      if (ec) co_return;
    }
    beast::flat_buffer tampon;
    http::request<http::string_body> istek;
    co_await http::async_read(uc->ws.next_layer(), tampon, istek, hatayla(ec));
    if (ec) co_return;
    WsIstek kayit;
    kayit.hedef = std::string(istek.target());
    for (const auto& alan : istek) kayit.basliklar[kucuk(std::string(alan.name_string()))] = std::string(alan.value());
    {
      std::lock_guard k(kilit);
      istekler.push_back(kayit);
    }
    // A plain request is left unanswered: what comes next is read and thrown away until the client
    // leaves or durdur() cuts the connection. A set red_durumu goes first.
    if (ayar.duz_istekleri_beklet && ayar.red_durumu == 0 && !websocket::is_upgrade(istek)) {
      {
        std::lock_guard k(kilit);
        // durdu is tested under the lock that guards the list: either durdur() finds this
        // connection there, or it is seen here that the server has stopped.
        if (durdu) co_return;
        uclar.push_back(uc);
      }
      std::array<char, 512> yoksay;
      while (!ec) co_await uc->ws.next_layer().async_read_some(asio::buffer(yoksay), hatayla(ec));
      co_return;
    }
    if (ayar.red_durumu != 0 || !websocket::is_upgrade(istek)) {
      http::response<http::string_body> yanit{
          static_cast<http::status>(ayar.red_durumu != 0 ? ayar.red_durumu : 400), istek.version()};
      yanit.set(http::field::content_type, "application/json");
      yanit.body() = R"({"error": {"message": "reddedildi"}})";
      yanit.keep_alive(false);
      yanit.prepare_payload();
      co_await http::async_write(uc->ws.next_layer(), yanit, hatayla(ec));
      uc->soketi_kapat();
      co_return;
    }
    // Five seconds for the opening and closing exchange, no idle limit and no pings of its own, so
    // a silent client is not dropped.
    uc->ws.set_option(websocket::stream_base::timeout{std::chrono::seconds(5),
                                                      websocket::stream_base::none(), false});
    // 64 MiB (67,108,864 bytes); a larger message fails the read and ends the connection.
    uc->ws.read_message_max(64 * 1024 * 1024);
    // One frame for each message, however long.
    uc->ws.auto_fragment(false);
    // A plain pointer, because the stream belongs to uc and a shared one would keep it alive in a
    // circle. Beast calls this while a read is running, so ping() starts the reader first.
    uc->ws.control_callback([ic = uc.get()](websocket::frame_type tur, beast::string_view) {
      if (tur == websocket::frame_type::pong) {
        ++ic->pong_sayisi;
        ic->pong.uyandir();
      }
    });
    uc->ws.set_option(websocket::stream_base::decorator(
        [ek = ayar.yanit_basliklari](websocket::response_type& yanit) {
          for (const auto& [ad, deger] : ek) yanit.set(ad, deger);
        }));
    // The request has been read already, so it's passed in; otherwise the accept would wait for a
    // second one.
    co_await uc->ws.async_accept(istek, hatayla(ec));
    if (ec) co_return;
    uc->istek = kayit;
    {
      std::lock_guard k(kilit);
      if (durdu) co_return;
      uclar.push_back(uc);
    }
    // When deferred, the script can use ham_al() or leave pings unanswered until al(), ping() or
    // okumaya_basla() starts the reader.
    if (!ayar.okumayi_ertele) uc->okumaya_basla();
    try {
      co_await betik(WsUc(uc));
    } catch (const std::exception& e) {
      log("sahte").warn("sahte WebSocket betiği bitti: {}", e.what());
    }
    // Keep answering pings and the client's close.
    if (!uc->bitti) uc->okumaya_basla();
  }

  // Takes the list out under the lock and cuts the connections outside it. Those already gone give
  // an empty pointer and are skipped.
  void durdur() {
    std::vector<std::weak_ptr<WsUc::Ic>> hepsi;
    {
      std::lock_guard k(kilit);
      durdu = true;
      hepsi.swap(uclar);
    }
    error_code ec;
    kabul.close(ec);
    for (auto& z : hepsi) {
      if (auto uc = z.lock()) uc->kopar();
    }
  }
};

const WsIstek& WsUc::istek() const { return ic_->istek; }
asio::awaitable<std::optional<WsMesaj>> WsUc::al() { return ic_->al(); }
asio::awaitable<void> WsUc::gonder(std::string veri, bool metin) {
  return ic_->gonder(std::move(veri), metin);
}
asio::awaitable<void> WsUc::kapat(int kod, std::string sebep) { return ic_->kapat(kod, std::move(sebep)); }
void WsUc::kopar() { ic_->kopar(); }
void WsUc::okumaya_basla() { ic_->okumaya_basla(); }
asio::awaitable<void> WsUc::ham_gonder(std::string baytlar) {
  // The copy keeps the connection alive across the await if the WsUc goes away. These bytes don't
  // wait for the write turn, so they must not overlap a gonder().
  auto ic = ic_;
  error_code ec;
  co_await ic->ham_yaz(baytlar, ec);
  if (ec) throw std::runtime_error("sahte WebSocket: yazılamadı: " + ec.message());
}
asio::awaitable<std::string> WsUc::ham_al(std::size_t en_az) {
  auto ic = ic_;
  std::string gelen;
  error_code ec;
  // Cut to what arrived: with en_az 10 and an end after 4 bytes, the caller gets 4 and no
  // exception.
  gelen.resize(co_await ic->ham_oku(gelen, en_az, ec));
  co_return gelen;
}
asio::awaitable<bool> WsUc::ping(std::chrono::milliseconds sure) { return ic_->ping(sure); }
std::optional<std::pair<int, std::string>> WsUc::istemci_kapanisi() const { return ic_->istemci_kapanisi; }
bool WsUc::bitti() const { return ic_->bitti; }

SahteWsSunucu::SahteWsSunucu(asio::any_io_executor ex, WsBetik betik, WsSunucuAyari ayar)
    : ic_(std::make_shared<Ic>(ex, std::move(betik), std::move(ayar))) {
  if (ic_->ayar.tls) {
    ic_->tls.emplace(ssl::context::tls_server);
    ic_->tls->use_certificate_chain_file(ic_->ayar.tls->sertifika.string());
    ic_->tls->use_private_key_file(ic_->ayar.tls->anahtar.string(), ssl::context::pem);
  }
  // Port 0 lets the system choose. Binding and listening happen here, so port() is known and
  // clients can connect once the constructor returns, before the accept loop first runs.
  const tcp::endpoint uc(asio::ip::make_address("127.0.0.1"), 0);
  ic_->kabul.open(uc.protocol());
  ic_->kabul.set_option(tcp::acceptor::reuse_address(true));
  ic_->kabul.bind(uc);
  ic_->kabul.listen();
  ic_->port = ic_->kabul.local_endpoint().port();
  asio::co_spawn(ex, ic_->kabul_et(), gorev_sonu);
}

SahteWsSunucu::~SahteWsSunucu() { ic_->durdur(); }

unsigned short SahteWsSunucu::port() const { return ic_->port; }

std::string SahteWsSunucu::url(std::string_view yol, std::string_view host) const {
  return std::string(ic_->tls ? "wss://" : "ws://") + std::string(host) + ":" +
         std::to_string(ic_->port) + std::string(yol);
}

std::vector<WsIstek> SahteWsSunucu::istekler() const {
  std::lock_guard k(ic_->kilit);
  return ic_->istekler;
}

asio::awaitable<void> uyu(std::chrono::milliseconds sure) {
  asio::steady_timer t(co_await asio::this_coro::executor, sure);
  co_await t.async_wait(asio::use_awaitable);
}

// --- test certificates --------------------------------------------------------------------------

namespace {

struct AnahtarSil {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct SertifikaSil {
  void operator()(X509* p) const { X509_free(p); }
};
struct BioSil {
  void operator()(BIO* p) const { BIO_free(p); }
};
using Anahtar = std::unique_ptr<EVP_PKEY, AnahtarSil>;
using Sertifika = std::unique_ptr<X509, SertifikaSil>;
using Bio = std::unique_ptr<BIO, BioSil>;

void gerekli(bool tamam, const char* ne) {
  if (!tamam) throw std::runtime_error(std::string("test sertifikası: ") + ne);
}

// veren signs x and is x itself for a self-signed certificate. The context lets values such as
// "hash" be worked out from the certificate's key, so the public key must be set first.
// X509_add_ext stores a copy, so u is freed here.
void uzanti(X509* x, X509* veren, int nid, const std::string& deger) {
  X509V3_CTX baglam;
  X509V3_set_ctx_nodb(&baglam);
  X509V3_set_ctx(&baglam, veren, x, nullptr, nullptr, 0);
  X509_EXTENSION* u = X509V3_EXT_conf_nid(nullptr, &baglam, nid, deger.c_str());
  gerekli(u != nullptr, "uzantı");
  X509_add_ext(x, u, -1);
  X509_EXTENSION_free(u);
}

// Without veren the certificate names itself as issuer, and veren_anahtari must be its own key.
Sertifika sertifika(EVP_PKEY* anahtar, const std::string& ad, X509* veren, EVP_PKEY* veren_anahtari,
                    const std::vector<std::pair<int, std::string>>& uzantilar) {
  static long seri = 1000;
  Sertifika x(X509_new());
  gerekli(x != nullptr, "X509_new");
  // Versions count from zero: 2 is X.509 v3, which extensions need.
  X509_set_version(x.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x.get()), ++seri);
  // Valid from an hour ago, which tolerates clocks that differ a little, until 7 days from now.
  X509_gmtime_adj(X509_getm_notBefore(x.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x.get()), 7L * 24 * 3600);
  X509_set_pubkey(x.get(), anahtar);
  X509_NAME* konu = X509_get_subject_name(x.get());
  X509_NAME_add_entry_by_txt(konu, "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(ad.c_str()), -1, -1, 0);
  X509_set_issuer_name(x.get(), veren ? X509_get_subject_name(veren) : konu);
  for (const auto& [nid, deger] : uzantilar) uzanti(x.get(), veren ? veren : x.get(), nid, deger);
  // Signing comes last because the signature covers the fields and extensions set above.
  gerekli(X509_sign(x.get(), veren_anahtari, EVP_sha256()) > 0, "imza");
  return x;
}

void yaz(const std::filesystem::path& yol, X509* x) {
  Bio b(BIO_new_file(yol.c_str(), "w"));
  gerekli(b && PEM_write_bio_X509(b.get(), x) == 1, "sertifika yazılamadı");
}

void yaz(const std::filesystem::path& yol, EVP_PKEY* k) {
  Bio b(BIO_new_file(yol.c_str(), "w"));
  gerekli(b && PEM_write_bio_PrivateKey(b.get(), k, nullptr, nullptr, 0, nullptr, nullptr) == 1,
          "anahtar yazılamadı");
}

}  // namespace

TestCa test_ca_uret(const std::filesystem::path& dizin) {
  std::filesystem::create_directories(dizin);
  Anahtar k(EVP_EC_gen("P-256"));
  gerekli(k != nullptr, "anahtar");
  auto x = sertifika(k.get(), "Ostrevo Test CA", nullptr, k.get(),
                     {{NID_basic_constraints, "critical,CA:TRUE"},
                      {NID_key_usage, "critical,keyCertSign,cRLSign"},
                      {NID_subject_key_identifier, "hash"}});
  TestCa ca{dizin / "ca.pem", dizin / "ca.key"};
  yaz(ca.sertifika, x.get());
  yaz(ca.anahtar, k.get());
  return ca;
}

TlsDosyalari test_sertifikasi_uret(const TestCa& ca, const std::filesystem::path& dizin,
                                   const std::vector<std::string>& adlar, const std::string& dosya_adi) {
  Bio cb(BIO_new_file(ca.sertifika.c_str(), "r"));
  gerekli(cb != nullptr, "CA okunamadı");
  Sertifika ca_x(PEM_read_bio_X509(cb.get(), nullptr, nullptr, nullptr));
  Bio kb(BIO_new_file(ca.anahtar.c_str(), "r"));
  gerekli(kb != nullptr, "CA anahtarı okunamadı");
  Anahtar ca_k(PEM_read_bio_PrivateKey(kb.get(), nullptr, nullptr, nullptr));
  gerekli(ca_x && ca_k, "CA bozuk");

  std::string san;
  for (const auto& ad : adlar) {
    error_code ec;
    asio::ip::make_address(ad, ec);
    san += (san.empty() ? "" : ",") + std::string(ec ? "DNS:" : "IP:") + ad;
  }
  Anahtar k(EVP_EC_gen("P-256"));
  gerekli(k != nullptr, "anahtar");
  auto x = sertifika(k.get(), adlar.empty() ? "sunucu" : adlar.front(), ca_x.get(), ca_k.get(),
                     {{NID_basic_constraints, "critical,CA:FALSE"},
                      {NID_key_usage, "critical,digitalSignature"},
                      {NID_ext_key_usage, "serverAuth"},
                      {NID_subject_alt_name, san}});
  TlsDosyalari d{dizin / (dosya_adi + ".pem"), dizin / (dosya_adi + ".key")};
  yaz(d.sertifika, x.get());
  yaz(d.anahtar, k.get());
  return d;
}

std::vector<Json> jsonl_oku(const std::filesystem::path& dosya) {
  std::ifstream g(dosya);
  if (!g) throw std::runtime_error("okunamadı: " + dosya.string());
  std::vector<Json> satirlar;
  std::string satir;
  while (std::getline(g, satir)) {
    // Empty lines are skipped; a line that is not JSON throws.
    if (!satir.empty()) satirlar.push_back(Json::parse(satir));
  }
  return satirlar;
}

}  // namespace ostrevo::sahte
