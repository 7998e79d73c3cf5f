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

#include <cerrno>
#include <deque>
#include <list>
#include <map>

#include "app/ortak/gunluk.h"
#include "app/ortak/havuz.h"
#include "app/ortak/json.h"
#include "app/ortak/kosul.h"
#include "app/ortak/seyrek.h"
#include "app/ortak/soket.h"
#include "app/ortak/ws_akisi.h"
#include "app/web/rotalar.h"
#include "app/web/telefon_mesajlari.h"
#include "app/web/tutulan_oturumlar.h"
#include "app/web/sunucu_tls.h"
#include "app/web/telefon_adresi.h"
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

// A wake-up for the keep-alive: a timer that never expires by itself and is cancelled to signal.
// One loop thread, so no locking.
class Uyandirici {
 public:
  explicit Uyandirici(asio::any_io_executor ex) : t_(std::move(ex), Saat::time_point::max()) {}
  // Until uyandir() or the deadline; false when the waiting coroutine itself was cancelled.
  awaitable<bool> bekle(Saat::time_point son = Saat::time_point::max()) {
    t_.expires_at(son);
    co_await t_.async_wait(SONUC);
    co_return (co_await asio::this_coro::cancellation_state).cancelled() == asio::cancellation_type::none;
  }
  void uyandir() { t_.cancel(); }

 private:
  asio::steady_timer t_;
};

// One accepted phone WebSocket. Beast answers the upgrade; the frames are ours (ws::WsAkisi).
// Its own reader takes every message off the socket from the handshake on, so pongs and the
// phone's close are seen while the session is still setting up or busy; the session's oku()
// takes them from the queue.
class TelefonWs final : public WsBaglantisi, public std::enable_shared_from_this<TelefonWs> {
 public:
  // artan: what the phone sent after its upgrade request, read along with it.
  TelefonWs(beast::tcp_stream akis, std::string artan, const SunucuAyari& ayar)
      : el_sikisma_(std::in_place, std::move(akis)),
        ex_(el_sikisma_->get_executor()),
        artan_(std::move(artan)),
        bekci_uyandir_(ex_),
        ayar_{ayar.ping_araligi, ayar.pong_bekleme, ayar.bitis_payi, ayar.azami_mesaj} {}

  // The handshake; a refused one has been answered by Beast and the connection dropped.
  awaitable<bool> kabul(http::request<http::string_body> istek) {
    auto& ws = *el_sikisma_;
    beast::get_lowest_layer(ws).expires_never();
    websocket::stream_base::timeout t{};
    t.handshake_timeout = KAPANIS_SURESI;
    t.idle_timeout = websocket::stream_base::none();
    t.keep_alive_pings = false;
    ws.set_option(t);
    ws.set_option(websocket::stream_base::decorator(
        [](websocket::response_type& r) { r.set(http::field::server, "ostrevo"); }));
    auto [ec] = co_await ws.async_accept(istek, SONUC);
    if (ec || kapaniyor_) {
      if (ec) gunluk().debug("WebSocket el sıkışması olmadı: {}", ec.message());
      kopar();
      co_return false;
    }
    ws::AkisAyari a;
    a.azami_mesaj = ayar_.azami_mesaj;
    a.kapanis_suresi = KAPANIS_SURESI;
    a.kontrol = [this](bool) { son_alinan_ = Saat::now(); };
    akis_.emplace(ws.next_layer().release_socket(), ws::Rol::sunucu, artan_, std::move(a));
    el_sikisma_.reset();
    artan_.clear();
    son_alinan_ = Saat::now();
    asio::co_spawn(ex_, okuyucu(shared_from_this()), HataGunlugu{"telefon okuyucusu", "web.sunucu"});
    co_return true;
  }

  awaitable<WsMesaji> oku() override {
    okundu_ = true;
    while (gelen_.empty() && !girdi_bitti_) co_await gelen_var_.bekle();
    if (gelen_.empty()) {
      WsMesaji son;
      son.koptu = koptu_;
      co_return son;
    }
    WsMesaji m = std::move(gelen_.front());
    gelen_.pop_front();
    gelen_bayt_ -= m.veri.size();
    co_return m;
  }

  awaitable<bool> ikili_gonder(std::vector<std::uint8_t> veri) override {
    co_return co_await yaz(Yazim::ikili, std::string_view(reinterpret_cast<const char*>(veri.data()), veri.size()));
  }

  awaitable<bool> metin_gonder(std::string metin) override { co_return co_await yaz(Yazim::metin, metin); }

  // The session closes its own transport: from here on it is ending by itself, and the phone
  // leaving no longer starts the watchdog.
  awaitable<void> kapat(WsKapanis kapanis) override {
    oturum_kapatti_ = true;
    bekci_uyandir_.uyandir();
    co_await kapanis_el_sikismasi(std::move(kapanis));
  }

  // The server's own closing handshake (it is stopping); for the session this is the phone going.
  awaitable<void> kapanis_el_sikismasi(WsKapanis kapanis) {
    if (kapaniyor_) co_return;
    kapaniyor_ = true;
    co_await akis_->kapat(kapanis.kod, kapanis.neden);
  }

  // Drops the TCP connection at once; pending reads and writes fail.
  void kopar() override {
    kapaniyor_ = true;
    if (akis_) akis_->kopar();
    if (el_sikisma_) beast::get_lowest_layer(*el_sikisma_).close();
  }

  // Keep-alive: a ping every ping_araligi; a phone that sends nothing (no pong, no audio) within
  // pong_bekleme after it, or a write that has been stuck as long, is dropped. Returns when the
  // phone has gone and the session has not closed its transport: at once while the session has
  // not read yet (it is still setting up its provider), else after bitis_payi, so the caller can
  // cancel a session that does not notice. Runs until cancelled otherwise. tutulur: the session
  // is held for the phone's return, so this returns as soon as the phone has gone.
  awaitable<void> bekci(bool tutulur = false) {
    auto sonraki_ping = Saat::now() + ayar_.ping_araligi;
    std::optional<Saat::time_point> ping_ani;
    while (!telefon_gitti()) {
      auto son = oturum_kapatti_ ? Saat::time_point::max()
                 : ping_ani      ? std::min(sonraki_ping, *ping_ani + ayar_.pong_bekleme)
                                 : sonraki_ping;
      if (!co_await bekci_uyandir_.bekle(son)) co_return;
      if (telefon_gitti() || oturum_kapatti_) continue;
      auto simdi = Saat::now();
      if (ping_ani && simdi >= *ping_ani + ayar_.pong_bekleme) {
        if (son_alinan_ < *ping_ani) {
          gunluk().info("Telefon ping'e {} ms içinde yanıt vermedi; bağlantı kapatılıyor", ayar_.pong_bekleme.count());
          koptu_ = true;
          girdiyi_bitir();
          continue;
        }
        ping_ani.reset();
      }
      if (simdi < sonraki_ping) continue;
      if (yazma_basi_ && simdi - *yazma_basi_ > ayar_.pong_bekleme) {
        gunluk().info("Telefon gönderilenleri almıyor; bağlantı kapatılıyor");
        koptu_ = true;
        girdiyi_bitir();
        continue;
      }
      // On a fixed schedule: the pong wait is not added to the interval.
      sonraki_ping = std::max(sonraki_ping + ayar_.ping_araligi, simdi);
      ping_ani = simdi;
      asio::co_spawn(ex_, ping_at(shared_from_this()), HataGunlugu{"ping", "web.sunucu"});
    }
    if (tutulur || !okundu_) co_return;
    auto son = Saat::now() + ayar_.bitis_payi;
    while (!oturum_kapatti_ && Saat::now() < son) {
      if (!co_await bekci_uyandir_.bekle(son)) co_return;
    }
    if (oturum_kapatti_) co_await bekci_uyandir_.bekle();  // until the session's closing steps end
  }

 private:
  // Audio the session has not taken yet, oldest dropped first: a live conversation has no use for
  // stale speech, and memory per phone stays bounded while the session sets up or stalls.
  static constexpr std::size_t KUYRUK_BAYT = 1024 * 1024;

  bool telefon_gitti() const { return girdi_bitti_ && !oturum_kapatti_; }

 public:
  // The phone went without a goodbye: dropped, silent, or closed saying it is coming back.
  bool koptu() const { return koptu_; }

 private:

  // The phone counts as gone from here on and its connection is dropped, whoever saw it first:
  // the reader, even one stopped by an exception, or the keep-alive giving up on it. Either way
  // the keep-alive's loop ends instead of pinging a connection nobody reads.
  void girdiyi_bitir() {
    if (girdi_bitti_) return;
    girdi_bitti_ = true;
    kopar();
    gelen_var_.uyandir();
    bekci_uyandir_.uyandir();
  }

  static awaitable<void> okuyucu(std::shared_ptr<TelefonWs> ben) {
    struct Son {
      TelefonWs& ws;
      ~Son() { ws.girdiyi_bitir(); }
    } son{*ben};
    for (;;) {
      std::string_view veri;
      boost::system::error_code ec;
      const auto tur = co_await ben->akis_->oku(veri, ec);
      if (tur == ws::Okuma::cok_buyuk) {
        gunluk().warn("Telefondan gelen mesaj {} baytı aşıyor; bağlantı 1009 ile kapatıldı", ben->ayar_.azami_mesaj);
      }
      if (tur != ws::Okuma::metin && tur != ws::Okuma::ikili) {
        ben->koptu_ = ben->koptu_ || tur == ws::Okuma::hata ||
                      (tur == ws::Okuma::kapandi && ben->akis_->kapanis_kodu() == DEVAM_KAPANIS_KODU);
        break;
      }
      ben->son_alinan_ = Saat::now();
      WsMesaji m;
      m.tur = tur == ws::Okuma::metin ? WsMesaji::Tur::metin : WsMesaji::Tur::ikili;
      m.veri.assign(veri.begin(), veri.end());
      ben->kuyruga_ekle(std::move(m));
    }
  }

  void kuyruga_ekle(WsMesaji m) {
    gelen_bayt_ += m.veri.size();
    gelen_.push_back(std::move(m));
    while (gelen_.size() > 1 && gelen_bayt_ > KUYRUK_BAYT) {
      if (!atildi_) gunluk().info("Oturum telefonun sesini okumuyor; en eski ses atılıyor");
      atildi_ = true;
      gelen_bayt_ -= gelen_.front().veri.size();
      gelen_.pop_front();
    }
    gelen_var_.uyandir();
  }

  enum class Yazim { metin, ikili, ping };

  // yazma_basi_ is when the writes in progress last moved on: one stuck that long is a phone that
  // does not read.
  awaitable<bool> yaz(Yazim tur, std::string_view veri = {}) {
    if (kapaniyor_) co_return false;
    if (yazanlar_++ == 0) yazma_basi_ = Saat::now();
    boost::system::error_code ec;
    if (tur == Yazim::ping) {
      co_await akis_->ping(ec);
    } else {
      co_await akis_->gonder(veri, tur == Yazim::metin, ec);
    }
    yazma_basi_ = --yazanlar_ > 0 ? std::optional(Saat::now()) : std::nullopt;
    if (ec) kopar();  // a failed write leaves the stream unusable
    co_return !ec;
  }

  static awaitable<void> ping_at(std::shared_ptr<TelefonWs> ben) { co_await ben->yaz(Yazim::ping); }

  // Bounds the upgrade's answer and the closing handshake.
  static constexpr auto KAPANIS_SURESI = std::chrono::seconds(5);

  std::optional<websocket::stream<beast::tcp_stream>> el_sikisma_;  // until the upgrade is done
  asio::any_io_executor ex_;
  std::string artan_;
  std::optional<ws::WsAkisi> akis_;
  std::deque<WsMesaji> gelen_;
  std::size_t gelen_bayt_ = 0;
  Kosul gelen_var_;            // wakes oku()
  Uyandirici bekci_uyandir_;   // wakes the keep-alive when the input ends or the session closes
  struct {
    std::chrono::milliseconds ping_araligi, pong_bekleme, bitis_payi;
    std::size_t azami_mesaj;
  } ayar_;
  bool girdi_bitti_ = false;     // the reader has stopped: closed, dropped or too big
  bool kapaniyor_ = false;       // closing or dropped: nothing more is written
  bool oturum_kapatti_ = false;  // the session closed its transport itself
  bool okundu_ = false;          // the session has asked for input: its setup is over
  bool atildi_ = false;
  bool koptu_ = false;
  Saat::time_point son_alinan_ = Saat::now();
  std::optional<Saat::time_point> yazma_basi_;
  int yazanlar_ = 0;
};

// Any failure of a session stays inside: the keep-alive beside it must not wait for it in vain.
// False when the session ended with an error.
awaitable<bool> oturumu_yurut(const OturumFabrikasi& fabrika, std::shared_ptr<Tasima> kanal) {
  std::exception_ptr hata;
  try {
    co_await fabrika(std::move(kanal));
    co_return true;
  } catch (...) {
    hata = std::current_exception();
  }
  // The keep-alive cancelled it (its phone had gone or the server is stopping); its closing steps
  // have run, so this is an ordinary end.
  if (iptal_mi(hata)) {
    gunluk().info("Telefon oturumu iptal edildi");
    co_return true;
  }
  gunluk().error("Telefon oturumu hatayla bitti: {}", hata_metni(hata));
  co_return false;
}

// Whether an Ostrevo phone server answers at this address: its health check says so.
awaitable<bool> ostrevo_mu(tcp::endpoint uc) {
  if (uc.address().is_unspecified()) {
    uc.address(uc.address().is_v6() ? asio::ip::address(asio::ip::address_v6::loopback())
                                    : asio::ip::address(asio::ip::address_v4::loopback()));
  }
  beast::tcp_stream akis(co_await asio::this_coro::executor);
  akis.expires_after(std::chrono::seconds(2));
  auto [bec] = co_await akis.async_connect(uc, SONUC);
  if (bec) co_return false;
  http::request<http::empty_body> istek{http::verb::get, "/saglik", 11};
  istek.set(http::field::host, "localhost");
  auto [yec, yn] = co_await http::async_write(akis, istek, SONUC);
  if (yec) co_return false;
  beast::flat_buffer tampon;
  http::response_parser<http::string_body> ayristirici;
  ayristirici.body_limit(4096);
  auto [oec, on] = co_await http::async_read(akis, tampon, ayristirici, SONUC);
  if (oec || ayristirici.get().result() != http::status::ok) co_return false;
  const auto govde = json::coz(ayristirici.get().body());
  co_return govde && govde->is_object() && json::metin_al(*govde, "durum", "") == "ayakta";
}

// What to do about a port in use: who may hold it and which setting moves this one.
awaitable<std::string> kullanimda_ipucu(tcp::endpoint uc) {
  const std::string port = std::to_string(uc.port());
  if (co_await ostrevo_mu(uc)) {
    co_return "Bu portu çalışmakta olan başka bir Ostrevo kullanıyor: onu kapat ya da bu çalıştırma için "
              "ayarlarda web_port'u değiştir.";
  }
  co_return "Bu portu başka bir program kullanıyor (hangisi olduğunu 'ss -ltnp sport = :" + port +
      "' gösterir): onu kapat ya da ayarlarda web_port'u değiştir.";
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
      : ayar(std::move(a)), fabrika(std::move(f)), rota{ayar.web_dizini, ayar.token, ayar.kip} {
    rota.ek_kokenler = ayar.ek_kokenler;
    rota.sinir = std::make_shared<TokenSiniri>(ayar.token_siniri);
  }

  // One connection: what closes it (when the server stops, or to make room), and whether it is
  // still a plain HTTP connection that has not presented a token.
  struct Kayit {
    std::function<void()> kapat;
    bool tokensiz = true;
    std::optional<std::list<std::shared_ptr<Kayit>>::iterator> bosta;  // place in bostakiler
  };

  SunucuAyari ayar;
  OturumFabrikasi fabrika;
  RotaAyari rota;
  bool kapaniyor = false;
  std::size_t oturumlar = 0;
  TutulanOturumlar tutulanlar;
  std::size_t gorevler = 0;
  asio::steady_timer* hepsi_bitti = nullptr;  // set while calistir waits for the connections
  std::uint64_t sonraki_no = 0;
  std::map<std::uint64_t, std::shared_ptr<Kayit>> kayitlar;
  std::size_t tokensizler = 0;
  // Tokenless connections waiting for a request, the longest waiting first. Phones come through a
  // tunnel, so all peers may share one address: the bound is on the count, not per address.
  std::list<std::shared_ptr<Kayit>> bostakiler;

  void bosta(const std::shared_ptr<Kayit>& k) { k->bosta = bostakiler.insert(bostakiler.end(), k); }

  void mesgul(Kayit& k) {
    if (!k.bosta) return;
    bostakiler.erase(*k.bosta);
    k.bosta.reset();
  }

  // Closes the tokenless connection that has waited longest for a request; false if none waits.
  bool en_eski_bosu_kapat() {
    if (bostakiler.empty()) return false;
    auto k = bostakiler.front();
    mesgul(*k);
    if (k->kapat) k->kapat();
    return true;
  }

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

  awaitable<void> ws_baglan(beast::tcp_stream akis, std::string artan, http::request<http::string_body> istek,
                            WsIzni izin, std::shared_ptr<Kayit> kayit) {
    auto ws = std::make_shared<TelefonWs>(std::move(akis), std::move(artan), ayar);
    kayit->kapat = [w = std::weak_ptr<TelefonWs>(ws)] {
      if (auto s = w.lock()) s->kopar();
    };
    if (!co_await ws->kabul(std::move(istek))) co_return;
    if (kapaniyor) {
      co_await ws->kapanis_el_sikismasi(SUNUCU_KAPANIYOR);
      co_return;
    }
    auto ex = co_await asio::this_coro::executor;
    kayit->kapat = [w = std::weak_ptr<TelefonWs>(ws), ex] {
      if (auto s = w.lock()) {
        asio::co_spawn(ex, [s]() -> awaitable<void> { co_await s->kapanis_el_sikismasi(SUNUCU_KAPANIYOR); },
                       HataGunlugu{"kapatma", "web.sunucu"});
      }
    };
    if (ayar.devam_suresi.count() > 0 && !izin.devam_anahtari.empty()) {
      if (auto devir = tutulanlar.devral(izin.devam_anahtari)) {
        co_await devam_et(ws, std::move(devir->baglanti), std::move(devir->anahtar), izin.kimlik);
        co_return;
      }
      gunluk().info("Devam anahtarı geçmedi (başka sayfa, eski anahtar ya da süre doldu); yeni oturum açılıyor");
    }
    // A held session is already counted: only a new one has to fit under the cap.
    if (ayar.azami_oturum > 0 && oturumlar >= ayar.azami_oturum) {
      co_await oturum_siniri_dolu(*ws, izin.kimlik);
      co_return;
    }
    co_await oturum_ac(ws, izin.kimlik, *kayit);
  }

  // A new session on this phone's WebSocket, run until it ends. When sessions are held, its
  // transport outlives this WebSocket: a phone that drops may come back on another one.
  awaitable<void> oturum_ac(std::shared_ptr<TelefonWs> ws, const std::string& kimlik, Kayit& kayit) {
    gunluk().info("Telefon bağlandı ({})", kimlik);
    std::shared_ptr<TutulanBaglanti> tutulan;
    if (ayar.devam_suresi.count() > 0) {
      tutulan = std::make_shared<TutulanBaglanti>(ayar.devam_suresi);
      auto anahtar = tutulanlar.ekle(tutulan);
      co_await tutulan->bagla(ws, oturum_mesaji(anahtar, false));
      // Stopping: a held session's input ends now, and a phone that drops is not waited for.
      kayit.kapat = [eski = std::move(kayit.kapat), t = std::weak_ptr<TutulanBaglanti>(tutulan)] {
        if (auto b = t.lock()) b->birak();
        eski();
      };
    }
    std::shared_ptr<WsBaglantisi> baglanti = ws;
    if (tutulan) baglanti = tutulan;
    auto kanal = std::make_shared<WebSesKanali>(baglanti);
    ++oturumlar;
    bool hatasiz = true;
    if (tutulan) {
      auto sonuc = co_await (oturumu_yurut(fabrika, kanal) || ilk_bekci(ws, tutulan, ayar.bitis_payi));
      hatasiz = sonuc.index() == 1 || std::get<0>(sonuc);
    } else {
      auto sonuc = co_await (oturumu_yurut(fabrika, kanal) || ws->bekci());
      hatasiz = sonuc.index() == 1 || std::get<0>(sonuc);
    }
    --oturumlar;
    // A session closes its own transport; one that failed first still owes the phone a reason.
    auto kapanis = hatasiz ? WsKapanis{} : kapanis_cercevesi(KapanisNedeni::hata);
    if (tutulan) {
      tutulanlar.sil(tutulan.get());
      co_await tutulan->son(std::move(kapanis));
    } else {
      co_await ws->kapanis_el_sikismasi(std::move(kapanis));
    }
    ws->kopar();
    gunluk().info("Telefon ayrıldı ({})", kimlik);
  }

  // Each phone session is a paid connection to the provider: past the cap the phone is told why.
  awaitable<void> oturum_siniri_dolu(TelefonWs& ws, const std::string& kimlik) {
    gunluk().warn("Telefon reddedildi ({}): aynı anda en çok {} telefon oturumu açılabilir", kimlik, ayar.azami_oturum);
    co_await ws.kapanis_el_sikismasi(
        {1013, fmt::format("Aynı anda en çok {} telefon bağlanabilir; biri ayrılınca yeniden dene.", ayar.azami_oturum)});
    ws.kopar();
  }

  // A token check over the budget waits here for its turn, then is routed again.
  awaitable<RotaSonucu> yonlendir_sirayla(HttpIstegi h) {
    auto sonuc = yonlendir(h, rota);
    if (auto* sira = std::get_if<TokenSirasi>(&sonuc)) {
      asio::steady_timer bekle(co_await asio::this_coro::executor, sira->ne_zaman);
      co_await bekle.async_wait(SONUC);
      h.sirasi_geldi = true;
      sonuc = yonlendir(h, rota);
    }
    co_return sonuc;
  }

  // The first WebSocket's keep-alive, then the wait for the phone's return: returns (so the
  // session is cancelled) only when the phone stayed away and the session did not end by itself.
  static awaitable<void> ilk_bekci(std::shared_ptr<TelefonWs> ws, std::shared_ptr<TutulanBaglanti> tutulan,
                                   std::chrono::milliseconds pay) {
    co_await ws->bekci(true);
    tutulan->gitti(ws.get(), ws->koptu());
    co_await tutulan->terk_bekle(pay);
  }

  // A phone that came back with its key: its new WebSocket joins the held session, which goes on.
  awaitable<void> devam_et(std::shared_ptr<TelefonWs> ws, std::shared_ptr<TutulanBaglanti> tutulan,
                           std::string anahtar, const std::string& kimlik) {
    gunluk().info("Telefon geri döndü ({}); oturum sürüyor", kimlik);
    co_await tutulan->bagla(ws, oturum_mesaji(anahtar, true));
    co_await (devam_bekcisi(ws, tutulan) || tutulan->bitis_bekle());
    ws->kopar();
  }

  static awaitable<void> devam_bekcisi(std::shared_ptr<TelefonWs> ws, std::shared_ptr<TutulanBaglanti> tutulan) {
    co_await ws->bekci(true);
    tutulan->gitti(ws.get(), ws->koptu());
  }

  awaitable<void> baglanti(tcp::socket soket, std::string uc) {
    auto no = sonraki_no++;
    auto kayit = std::make_shared<Kayit>();
    kayitlar.emplace(no, kayit);
    ++tokensizler;
    struct Sil {
      Ic& ic;
      std::uint64_t no;
      Kayit& k;
      ~Sil() {
        ic.mesgul(k);
        if (k.tokensiz) --ic.tokensizler;
        ic.kayitlar.erase(no);
      }
    } sil{*this, no, *kayit};
    if (tokensizler > ayar.azami_tokensiz) en_eski_bosu_kapat();

    beast::tcp_stream akis(std::move(soket));
    kayit->kapat = [&akis] { akis.close(); };
    beast::flat_buffer tampon;
    while (!kapaniyor) {
      http::request_parser<http::string_body> ayristirici;
      ayristirici.body_limit(64 * 1024);
      akis.expires_after(ayar.http_zaman_asimi);
      bosta(kayit);
      auto [ec, n] = co_await http::async_read(akis, tampon, ayristirici, SONUC);
      mesgul(*kayit);
      if (ec) break;
      auto istek = ayristirici.release();
      HttpIstegi h{std::string(istek.method_string()), std::string(istek.target()),
                   std::string(istek[ACCESS_BASLIGI]), uc, std::string(istek[http::field::origin]),
                   std::string(istek[http::field::host])};
      auto sonuc = co_await yonlendir_sirayla(h);
      if (auto* izin = std::get_if<WsIzni>(&sonuc)) {
        gunluk().debug("{} {} → WebSocket", h.yontem, gunluk_yolu(h.hedef));
        kayit->kapat = nullptr;
        kayit->tokensiz = false;
        --tokensizler;
        std::string artan(static_cast<const char*>(tampon.data().data()), tampon.size());
        co_await ws_baglan(std::move(akis), std::move(artan), std::move(istek), std::move(*izin), kayit);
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
  if (!ec && !exec_kapali(dinleyici.native_handle())) ec.assign(errno, boost::system::system_category());
  if (!ec) dinleyici.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) dinleyici.bind(uc, ec);
  if (!ec) dinleyici.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    std::string ipucu;
    if (ec == asio::error::address_in_use) ipucu = " " + co_await kullanimda_ipucu(uc);
    throw SunucuHatasi(fmt::format("Telefon sunucusu başlatılamadı: {}:{} dinlenemiyor ({}).{}", ayar.host, ayar.port,
                                   dinleme_hatasi(ec), ipucu));
  }
  auto port = dinleyici.local_endpoint().port();
  // The addresses really listened on: never an unspecified host or port 0, and never the token.
  std::string adresler;
  for (const auto& h : dinlenen_hostlar(ayar.host)) {
    adresler += fmt::format("{}{}://{}:{}", adresler.empty() ? "" : ", ", ayar.tls ? "https" : "http", h, port);
  }
  gunluk().info("Telefon sunucusu hazır: {}", adresler);
  if (ayar.hazir) ayar.hazir(port);

  // Out of descriptors: the connections we have keep being served; an idle one without a token
  // is closed to make room, else accepting pauses, longer each time, instead of spinning.
  const auto EN_KISA_BEKLEME = std::chrono::milliseconds(50), EN_UZUN_BEKLEME = std::chrono::milliseconds(2000);
  auto bekleme = EN_KISA_BEKLEME;
  Seyrek kabul_hatasi(std::chrono::seconds(60));
  for (;;) {
    auto [aec, soket] = co_await dinleyici.async_accept(SONUC);
    if (!aec) {
      bekleme = EN_KISA_BEKLEME;
      exec_kapali(soket.native_handle());
      // Audio goes both ways in small messages: Nagle's algorithm would hold a chunk back until the
      // phone acknowledges the previous one, adding up to one mic interval of delay.
      gecikmesiz(soket.native_handle());
      std::string uc_adi = uc_metni(soket);
      auto gorev_sonu = [ic](std::exception_ptr e) {
        HataGunlugu{"telefon bağlantısı", "web.sunucu"}(e);
        ic->gorev_bitti();
      };
      if (ayar.tls) {
        // TLS is opened beside the connection; the handler reads the plain bytes from a socket pair.
        try {
          auto [duz, ic_uc] = soket_cifti(ex);
          ++ic->gorevler;
          asio::co_spawn(ex, ayar.tls->aktar(std::move(soket), std::move(duz), ayar.http_zaman_asimi), gorev_sonu);
          ++ic->gorevler;
          asio::co_spawn(ex, ic->baglanti(std::move(ic_uc), std::move(uc_adi)), gorev_sonu);
        } catch (const boost::system::system_error& h) {
          gunluk().warn("TLS bağlantısı kurulamadı: {}", h.what());
        }
        continue;
      }
      ++ic->gorevler;
      asio::co_spawn(ex, ic->baglanti(std::move(soket), std::move(uc_adi)), gorev_sonu);
      continue;
    }
    if ((co_await asio::this_coro::cancellation_state).cancelled() != asio::cancellation_type::none) break;
    const bool tukendi = aec == asio::error::no_descriptors || aec == boost::system::errc::too_many_files_open_in_system;
    if (auto atlanan = kabul_hatasi.izin()) {
      gunluk().warn("Bağlantı kabul edilemedi: {}{}", aec.message(),
                    *atlanan ? fmt::format(" (önceki satırdan beri {} kez daha)", *atlanan) : std::string());
    }
    if (tukendi && ic->en_eski_bosu_kapat()) continue;
    asio::steady_timer bekle(ex, bekleme);
    auto [tec] = co_await bekle.async_wait(SONUC);
    if (tec) break;
    bekleme = std::min(bekleme * 2, EN_UZUN_BEKLEME);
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
