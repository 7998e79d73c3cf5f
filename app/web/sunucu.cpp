// The only translation unit of the phone server that instantiates Beast (HTTP and WebSocket).
#include "app/web/sunucu.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <deque>
#include <map>

#include "app/ortak/gunluk.h"
#include "app/ortak/havuz.h"
#include "app/web/rotalar.h"
#include "app/web/web_ses_kanali.h"
#include "app/web/ws_baglantisi.h"

namespace ostrevo::web {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Saat = std::chrono::steady_clock;
using asio::awaitable;
using asio::use_awaitable;
using namespace asio::experimental::awaitable_operators;

namespace {

spdlog::logger& gunluk() { return log("web.sunucu"); }

constexpr auto SONUC = asio::as_tuple(use_awaitable);

std::string uc_metni(const tcp::socket& s) {
  boost::system::error_code ec;
  auto uc = s.remote_endpoint(ec);
  if (ec) return "?";
  return fmt::format("{}:{}", uc.address().to_string(), uc.port());
}

// Beast allows one write in flight per stream, and pings and closes count as writes: every
// sender waits for its turn here. One loop thread, so no locking.
class YazmaSirasi {
 public:
  explicit YazmaSirasi(asio::any_io_executor ex) : ex_(std::move(ex)) {}

  awaitable<void> bekle() {
    if (!mesgul_) {
      mesgul_ = true;
      co_return;
    }
    auto b = std::make_shared<Bekleyen>(ex_);
    sira_.push_back(b);
    co_await b->zamanlayici.async_wait(SONUC);
    if (!b->verildi) {  // cancelled before its turn came
      std::erase(sira_, b);
      throw boost::system::system_error(asio::error::operation_aborted);
    }
  }

  void birak() {
    if (sira_.empty()) {
      mesgul_ = false;
      return;
    }
    auto b = sira_.front();
    sira_.pop_front();
    b->verildi = true;
    b->zamanlayici.cancel();
  }

 private:
  struct Bekleyen {
    explicit Bekleyen(asio::any_io_executor ex) : zamanlayici(ex, Saat::time_point::max()) {}
    asio::steady_timer zamanlayici;
    bool verildi = false;
  };
  asio::any_io_executor ex_;
  bool mesgul_ = false;
  std::deque<std::shared_ptr<Bekleyen>> sira_;
};

struct SiraTutucu {
  YazmaSirasi& s;
  ~SiraTutucu() { s.birak(); }
};

// One accepted phone WebSocket.
class BeastWs final : public WsBaglantisi, public std::enable_shared_from_this<BeastWs> {
 public:
  BeastWs(beast::tcp_stream akis, const SunucuAyari& ayar)
      : ws_(std::move(akis)),
        sira_(ws_.get_executor()),
        uyari_(ws_.get_executor()),
        ayar_{ayar.ping_araligi, ayar.pong_bekleme, ayar.bitis_payi, ayar.azami_mesaj} {}

  // The handshake; a refused one has been answered by Beast and the connection dropped.
  awaitable<bool> kabul(http::request<http::string_body> istek) {
    beast::get_lowest_layer(ws_).expires_never();
    websocket::stream_base::timeout t{};
    t.handshake_timeout = std::chrono::seconds(5);  // also bounds the closing handshake
    t.idle_timeout = websocket::stream_base::none();
    t.keep_alive_pings = false;
    ws_.set_option(t);
    ws_.set_option(websocket::stream_base::decorator(
        [](websocket::response_type& r) { r.set(http::field::server, "ostrevo"); }));
    ws_.read_message_max(ayar_.azami_mesaj);
    ws_.control_callback([this](websocket::frame_type, beast::string_view) { son_alinan_ = Saat::now(); });
    auto [ec] = co_await ws_.async_accept(istek, SONUC);
    if (ec) {
      gunluk().debug("WebSocket el sıkışması olmadı: {}", ec.message());
      kopar();
      co_return false;
    }
    son_alinan_ = Saat::now();
    co_return true;
  }

  awaitable<WsMesaji> oku() override {
    if (bitti_) co_return WsMesaji{};
    auto [ec, n] = co_await ws_.async_read(tampon_, SONUC);
    if (ec) {
      if (ec == websocket::error::message_too_big) {
        gunluk().warn("Telefondan gelen mesaj {} baytı aşıyor; bağlantı 1009 ile kapatıldı", ayar_.azami_mesaj);
      }
      girdi_bitti();
      co_return WsMesaji{};
    }
    son_alinan_ = Saat::now();
    WsMesaji m;
    m.tur = ws_.got_text() ? WsMesaji::Tur::metin : WsMesaji::Tur::ikili;
    auto veri = tampon_.cdata();
    auto* bas = static_cast<const std::uint8_t*>(veri.data());
    m.veri.assign(bas, bas + veri.size());
    tampon_.consume(tampon_.size());
    if (tampon_.capacity() > 64 * 1024) tampon_.shrink_to_fit();  // after an unusually big message
    co_return m;
  }

  awaitable<bool> ikili_gonder(std::vector<std::uint8_t> veri) override {
    co_return co_await yaz(true, asio::buffer(veri));
  }

  awaitable<bool> metin_gonder(std::string metin) override { co_return co_await yaz(false, asio::buffer(metin)); }

  awaitable<void> kapat() override {
    if (kapaniyor_) co_return;
    kapaniyor_ = true;
    try {
      co_await sira_.bekle();
    } catch (...) {
      kopar();
      co_return;
    }
    SiraTutucu tutucu{sira_};
    auto [ec] = co_await ws_.async_close(websocket::close_code::normal, SONUC);
    if (ec) kopar();
    girdi_bitti();
  }

  // Drops the TCP connection at once; pending reads and writes fail.
  void kopar() {
    kapaniyor_ = true;
    beast::get_lowest_layer(ws_).close();
    girdi_bitti();
  }

  // Keep-alive: a ping every ping_araligi; a phone that sends nothing (no pong, no audio) within
  // pong_bekleme after it, or a write that has been stuck as long, drops the connection. Returns
  // bitis_payi after the input has ended, so the caller can cancel a session that is still running.
  awaitable<void> bekci() {
    while (!bitti_) {
      uyari_.expires_after(ayar_.ping_araligi);
      auto [e1] = co_await uyari_.async_wait(SONUC);
      if (bitti_) break;
      if (e1) co_return;  // cancelled: the session has ended
      if (yazma_basi_ && Saat::now() - *yazma_basi_ > ayar_.pong_bekleme) {
        gunluk().info("Telefon gönderilenleri almıyor; bağlantı kapatılıyor");
        kopar();
        break;
      }
      auto ping_ani = Saat::now();
      asio::co_spawn(ws_.get_executor(), ping_at(shared_from_this()), HataGunlugu{"ping", "web.sunucu"});
      uyari_.expires_after(ayar_.pong_bekleme);
      auto [e2] = co_await uyari_.async_wait(SONUC);
      if (bitti_) break;
      if (e2) co_return;
      if (son_alinan_ < ping_ani) {
        gunluk().info("Telefon ping'e {} ms içinde yanıt vermedi; bağlantı kapatılıyor", ayar_.pong_bekleme.count());
        kopar();
      }
    }
    uyari_.expires_after(ayar_.bitis_payi);
    co_await uyari_.async_wait(SONUC);
  }

 private:
  awaitable<bool> yaz(bool ikili, asio::const_buffer veri) {
    if (kapaniyor_) co_return false;
    co_await sira_.bekle();
    SiraTutucu tutucu{sira_};
    if (kapaniyor_) co_return false;
    ws_.binary(ikili);
    yazma_basi_ = Saat::now();
    auto [ec, n] = co_await ws_.async_write(veri, SONUC);
    yazma_basi_.reset();
    if (ec) kopar();  // a failed write leaves the stream unusable
    co_return !ec;
  }

  static awaitable<void> ping_at(std::shared_ptr<BeastWs> ben) {
    if (ben->kapaniyor_) co_return;
    co_await ben->sira_.bekle();
    SiraTutucu tutucu{ben->sira_};
    if (ben->kapaniyor_) co_return;
    ben->yazma_basi_ = Saat::now();
    auto [ec] = co_await ben->ws_.async_ping({}, SONUC);
    ben->yazma_basi_.reset();
    if (ec) ben->kopar();
  }

  void girdi_bitti() {
    if (bitti_) return;
    bitti_ = true;
    uyari_.cancel();
  }

  websocket::stream<beast::tcp_stream> ws_;
  beast::flat_buffer tampon_;
  YazmaSirasi sira_;
  asio::steady_timer uyari_;  // the keep-alive's clock, woken early when the input ends
  struct {
    std::chrono::milliseconds ping_araligi, pong_bekleme, bitis_payi;
    std::size_t azami_mesaj;
  } ayar_;
  bool bitti_ = false;        // input ended
  bool kapaniyor_ = false;    // closing or dropped: nothing more is written
  Saat::time_point son_alinan_ = Saat::now();
  std::optional<Saat::time_point> yazma_basi_;
};

// Any failure of a session stays inside: the keep-alive beside it must not wait for it in vain.
awaitable<void> oturumu_yurut(const OturumFabrikasi& fabrika, std::shared_ptr<Tasima> kanal) {
  try {
    co_await fabrika(std::move(kanal));
  } catch (const std::exception& e) {
    gunluk().error("Telefon oturumu hatayla bitti: {}", e.what());
  } catch (...) {
    gunluk().error("Telefon oturumu bilinmeyen bir hatayla bitti");
  }
}

std::string dinleme_hatasi(const boost::system::error_code& ec) {
  if (ec == asio::error::address_in_use) return "adres kullanımda";
  if (ec == asio::error::access_denied) return "izin yok";
  if (ec == boost::system::errc::address_not_available) return "bu makinede böyle bir adres yok";
  return ec.message();
}

}  // namespace

struct TelefonSunucusu::Ic : std::enable_shared_from_this<Ic> {
  Ic(SunucuAyari a, OturumFabrikasi f)
      : ayar(std::move(a)), fabrika(std::move(f)), rota{ayar.web_dizini, ayar.token, ayar.kip} {}

  // What closes one connection when the server stops.
  struct Kayit {
    std::function<void()> kapat;
  };

  SunucuAyari ayar;
  OturumFabrikasi fabrika;
  RotaAyari rota;
  bool kapaniyor = false;
  std::size_t oturumlar = 0;
  std::size_t gorevler = 0;
  asio::steady_timer* hepsi_bitti = nullptr;  // set while calistir waits for the connections
  std::uint64_t sonraki_no = 0;
  std::map<std::uint64_t, std::shared_ptr<Kayit>> kayitlar;

  void gorev_bitti() {
    --gorevler;
    if (gorevler == 0 && hepsi_bitti) hepsi_bitti->cancel();
  }

  void hepsini_kapat() {
    kapaniyor = true;
    auto kopya = kayitlar;
    for (auto& [no, k] : kopya) {
      if (k->kapat) k->kapat();
    }
  }

  awaitable<bool> yanitla(beast::tcp_stream& akis, const http::request<http::string_body>& istek, HttpYaniti y) {
    http::response<http::string_body> r{static_cast<http::status>(y.durum), istek.version()};
    r.set(http::field::server, "ostrevo");
    if (!y.icerik_turu.empty()) r.set(http::field::content_type, y.icerik_turu);
    for (auto& [ad, deger] : y.basliklar) r.set(ad, deger);
    r.keep_alive(istek.keep_alive() && !kapaniyor);
    r.body() = std::move(y.govde);
    r.prepare_payload();
    if (istek.method() == http::verb::head) {
      auto uzunluk = r.body().size();
      r.body().clear();
      r.content_length(uzunluk);
    }
    auto [ec, n] = co_await http::async_write(akis, r, SONUC);
    co_return !ec && r.keep_alive();
  }

  awaitable<void> ws_baglan(beast::tcp_stream akis, http::request<http::string_body> istek, std::string kimlik,
                            std::shared_ptr<Kayit> kayit) {
    auto ws = std::make_shared<BeastWs>(std::move(akis), ayar);
    kayit->kapat = [w = std::weak_ptr<BeastWs>(ws)] {
      if (auto s = w.lock()) s->kopar();
    };
    if (!co_await ws->kabul(std::move(istek))) co_return;
    if (kapaniyor) {
      co_await ws->kapat();
      co_return;
    }
    auto ex = co_await asio::this_coro::executor;
    kayit->kapat = [w = std::weak_ptr<BeastWs>(ws), ex] {
      if (auto s = w.lock()) {
        asio::co_spawn(ex, [s]() -> awaitable<void> { co_await s->kapat(); }, HataGunlugu{"kapatma", "web.sunucu"});
      }
    };

    gunluk().info("Telefon bağlandı ({})", kimlik);
    auto kanal = std::make_shared<WebSesKanali>(ws);
    ++oturumlar;
    co_await (oturumu_yurut(fabrika, kanal) || ws->bekci());
    --oturumlar;
    co_await kanal->kapat();
    ws->kopar();
    gunluk().info("Telefon ayrıldı ({})", kimlik);
  }

  awaitable<void> baglanti(tcp::socket soket) {
    auto no = sonraki_no++;
    auto kayit = std::make_shared<Kayit>();
    kayitlar.emplace(no, kayit);
    struct Sil {
      Ic& ic;
      std::uint64_t no;
      ~Sil() { ic.kayitlar.erase(no); }
    } sil{*this, no};

    std::string uc = uc_metni(soket);
    beast::tcp_stream akis(std::move(soket));
    kayit->kapat = [&akis] { akis.close(); };
    beast::flat_buffer tampon;
    while (!kapaniyor) {
      http::request_parser<http::string_body> ayristirici;
      ayristirici.body_limit(64 * 1024);
      akis.expires_after(ayar.http_zaman_asimi);
      auto [ec, n] = co_await http::async_read(akis, tampon, ayristirici, SONUC);
      if (ec) break;
      auto istek = ayristirici.release();
      HttpIstegi h{std::string(istek.method_string()), std::string(istek.target()),
                   std::string(istek[ACCESS_BASLIGI]), uc};
      auto sonuc = yonlendir(h, rota);
      if (auto* izin = std::get_if<WsIzni>(&sonuc)) {
        gunluk().debug("{} {} → WebSocket", h.yontem, gunluk_yolu(h.hedef));
        std::string kimlik = std::move(izin->kimlik);
        kayit->kapat = nullptr;
        co_await ws_baglan(std::move(akis), std::move(istek), std::move(kimlik), kayit);
        co_return;
      }
      auto& yanit = std::get<HttpYaniti>(sonuc);
      gunluk().debug("{} {} → {}", h.yontem, gunluk_yolu(h.hedef), yanit.durum);
      if (!co_await yanitla(akis, istek, std::move(yanit))) break;
    }
    boost::system::error_code yoksay;
    akis.socket().shutdown(tcp::socket::shutdown_send, yoksay);
    akis.close();
  }
};

TelefonSunucusu::TelefonSunucusu(SunucuAyari ayar, OturumFabrikasi fabrika)
    : ic_(std::make_shared<Ic>(std::move(ayar), std::move(fabrika))) {}

TelefonSunucusu::~TelefonSunucusu() = default;

std::size_t TelefonSunucusu::oturum_sayisi() const { return ic_->oturumlar; }

awaitable<void> TelefonSunucusu::calistir() {
  auto ic = ic_;
  const auto& ayar = ic->ayar;
  auto ex = co_await asio::this_coro::executor;

  tcp::resolver cozucu(ex);
  auto [cec, sonuclar] = co_await cozucu.async_resolve(ayar.host, std::to_string(ayar.port),
                                                        tcp::resolver::passive, SONUC);
  if (cec || sonuclar.empty()) {
    throw SunucuHatasi(fmt::format("Telefon sunucusu başlatılamadı: {} adresi çözülemedi ({})", ayar.host,
                                   cec ? cec.message() : "sonuç yok"));
  }
  tcp::endpoint uc = *sonuclar.begin();
  tcp::acceptor dinleyici(ex);
  boost::system::error_code ec;
  dinleyici.open(uc.protocol(), ec);
  if (!ec) dinleyici.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) dinleyici.bind(uc, ec);
  if (!ec) dinleyici.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    throw SunucuHatasi(fmt::format("Telefon sunucusu başlatılamadı: {}:{} dinlenemiyor ({})", ayar.host, ayar.port,
                                   dinleme_hatasi(ec)));
  }
  auto port = dinleyici.local_endpoint().port();
  gunluk().info("Telefon sunucusu hazır: http://{}:{}", ayar.host, port);
  if (ayar.hazir) ayar.hazir(port);

  for (;;) {
    auto [aec, soket] = co_await dinleyici.async_accept(SONUC);
    if (!aec) {
      // Audio goes both ways in small messages: Nagle's algorithm would hold a chunk back until the
      // phone acknowledges the previous one, adding up to one mic interval of delay.
      boost::system::error_code yoksay;
      soket.set_option(tcp::no_delay(true), yoksay);
      ++ic->gorevler;
      asio::co_spawn(ex, ic->baglanti(std::move(soket)), [ic](std::exception_ptr e) {
        HataGunlugu{"telefon bağlantısı", "web.sunucu"}(e);
        ic->gorev_bitti();
      });
      continue;
    }
    if ((co_await asio::this_coro::cancellation_state).cancelled() != asio::cancellation_type::none) break;
    // Out of descriptors and the like: keep serving the connections we have and try again.
    gunluk().warn("Bağlantı kabul edilemedi: {}", aec.message());
    asio::steady_timer bekle(ex, std::chrono::milliseconds(100));
    auto [tec] = co_await bekle.async_wait(SONUC);
    if (tec) break;
  }

  // Stopping: the awaits below must run although this task has been cancelled.
  co_await asio::this_coro::reset_cancellation_state();
  dinleyici.close(ec);
  ic->hepsini_kapat();
  asio::steady_timer hepsi_bitti(ex);
  ic->hepsi_bitti = &hepsi_bitti;
  while (ic->gorevler > 0) {
    hepsi_bitti.expires_at(Saat::time_point::max());
    auto [tec] = co_await hepsi_bitti.async_wait(SONUC);
    if (tec && tec != asio::error::operation_aborted) break;
    if ((co_await asio::this_coro::cancellation_state).cancelled() != asio::cancellation_type::none) break;
  }
  ic->hepsi_bitti = nullptr;
  gunluk().info("Telefon sunucusu kapandı");
  throw boost::system::system_error(asio::error::operation_aborted);
}

}  // namespace ostrevo::web
