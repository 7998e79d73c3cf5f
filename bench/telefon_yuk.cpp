// Load test of the phone server: N phones stream real-time 16 kHz audio (20 ms messages) into the
// server, whose sessions answer every chunk with 20 ms of 24 kHz audio. The same traffic then goes
// through a bare Beast WebSocket echo server, so the table shows what our server adds: round-trip
// latency per chunk, CPU and memory per session. Loopback only; every run is bounded in time.
//
//   bench_telefon_yuk [--n 10,100,300] [--sure 5] [--isinma 2] [--tekrar 3]
// Each server runs in a child process of this program (--sunucu ostrevo|yanki), so its CPU and
// memory are measured apart from the clients'. The two servers take turns, --tekrar rounds each.
// On a shared machine a round is often disturbed by other work: the load generator then sends
// late (its lateness p99 is measured too) and both servers look slow. The table shows the median
// of each figure over the rounds. On a machine busy with other work (builds), run it with a real-time
// priority, `chrt -f 10 bench_telefon_yuk`: it sleeps most of the time, and the servers and
// the generator are then measured instead of the scheduler.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <spdlog/sinks/stdout_sinks.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/ortak/gunluk.h"
#include "app/ortak/havuz.h"
#include "app/web/sunucu.h"
#include "app/web/sunucu_kipi.h"
#include "bench/cocuk.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Saat = std::chrono::steady_clock;
using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;

namespace {

using namespace bench;

constexpr std::size_t GIRIS_BAYT = 640;  // 20 ms at 16 kHz s16le
constexpr std::size_t CIKIS_BAYT = 960;  // 20 ms at 24 kHz s16le
constexpr auto ARALIK = 20ms;
constexpr const char* TOKEN = "yuk-testi";

// The first bytes of every message: who sent it, when.
struct Baslik {
  std::uint32_t istemci;
  std::uint32_t sira;
  std::int64_t gonderim_ns;
};

std::int64_t simdi_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Saat::now().time_since_epoch()).count();
}

// ---- servers (child processes) -------------------------------------------------------------

// The session a fake provider would drive: every microphone chunk is answered with 24 kHz audio.
asio::awaitable<void> cevaplayan_oturum(std::shared_ptr<ostrevo::Tasima> kanal) {
  while (auto parca = co_await kanal->al()) {
    std::vector<std::uint8_t> cevap(CIKIS_BAYT);
    std::memcpy(cevap.data(), parca->data(), std::min(parca->size(), sizeof(Baslik)));
    co_await kanal->gonder(std::move(cevap));
  }
  co_await kanal->kapat();
}

int ostrevo_sunucusu() {
  ostrevo::gunluk_hedefleri({std::make_shared<spdlog::sinks::stderr_sink_mt>()}, spdlog::level::warn);
  ostrevo::web::SunucuAyari a;
  a.port = 0;
  a.token = [] { return std::string(TOKEN); };
  a.web_dizini = "/nonexistent";
  a.hazir = [](unsigned short port) {
    std::printf("PORT %u\n", port);
    std::fflush(stdout);
  };
  return ostrevo::web::sunucu_kipini_calistir(a, cevaplayan_oturum);
}

asio::awaitable<void> yanki(tcp::socket soket) {
  soket.set_option(tcp::no_delay(true));  // as the phone server does
  websocket::stream<beast::tcp_stream> ws(std::move(soket));
  ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
  ws.read_message_max(4 * 1024 * 1024);
  co_await ws.async_accept(asio::use_awaitable);
  ws.binary(true);
  beast::flat_buffer tampon;
  for (;;) {
    auto [ec, n] = co_await ws.async_read(tampon, asio::as_tuple(asio::use_awaitable));
    if (ec) co_return;
    std::vector<std::uint8_t> cevap(CIKIS_BAYT);
    std::memcpy(cevap.data(), tampon.cdata().data(), std::min(tampon.size(), sizeof(Baslik)));
    tampon.consume(tampon.size());
    auto [wec, m] = co_await ws.async_write(asio::buffer(cevap), asio::as_tuple(asio::use_awaitable));
    if (wec) co_return;
  }
}

int yanki_sunucusu() {
  asio::io_context io(1);
  tcp::acceptor dinleyici(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  std::printf("PORT %u\n", dinleyici.local_endpoint().port());
  std::fflush(stdout);
  asio::co_spawn(io, [&]() -> asio::awaitable<void> {
    for (;;) {
      auto soket = co_await dinleyici.async_accept(asio::use_awaitable);
      asio::co_spawn(io, yanki(std::move(soket)), ostrevo::HataGunlugu{"yankı bağlantısı"});
    }
  }, ostrevo::HataGunlugu{"yankı sunucusu"});
  asio::signal_set sinyaller(io, SIGINT, SIGTERM);
  sinyaller.async_wait([&](auto, int) { io.stop(); });
  io.run();
  return 0;
}

// ---- clients ----------------------------------------------------------------------------

struct Plan {
  Saat::time_point bas, olcum_bas, olcum_son, bitis;
  int n = 0;
};

struct Sonuclar {
  std::vector<double> rtt_ms;
  std::vector<double> gecikme_ms;  // how late each send left
  std::size_t gonderilen = 0, alinan = 0, baglanamayan = 0;
  Saat::time_point son_baglanti{};
};

asio::awaitable<void> gonderici(websocket::stream<beast::tcp_stream>& ws, std::uint32_t no, const Plan& p,
                                Sonuclar& s) {
  asio::steady_timer t(ws.get_executor());
  std::vector<std::uint8_t> mesaj(GIRIS_BAYT);
  auto ilk = p.bas + (ARALIK * no) / p.n;  // spread the phones over one interval
  for (std::uint32_t sira = 0;; ++sira) {
    auto zaman = ilk + ARALIK * sira;
    if (zaman >= p.olcum_son) break;
    t.expires_at(zaman);
    co_await t.async_wait(asio::use_awaitable);
    auto gonderim = Saat::now();
    Baslik b{no, sira, simdi_ns()};
    std::memcpy(mesaj.data(), &b, sizeof b);
    co_await ws.async_write(asio::buffer(mesaj), asio::use_awaitable);
    if (gonderim >= p.olcum_bas) {
      ++s.gonderilen;
      s.gecikme_ms.push_back(std::chrono::duration<double, std::milli>(gonderim - zaman).count());
    }
  }
  t.expires_at(p.bitis);
  co_await t.async_wait(asio::use_awaitable);
  co_await ws.async_close(websocket::close_code::normal, asio::use_awaitable);
}

asio::awaitable<void> alici(websocket::stream<beast::tcp_stream>& ws, const Plan& p, Sonuclar& s) {
  beast::flat_buffer tampon;
  auto olcum_bas_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(p.olcum_bas.time_since_epoch()).count();
  for (;;) {
    auto [ec, n] = co_await ws.async_read(tampon, asio::as_tuple(asio::use_awaitable));
    if (ec) co_return;
    auto simdi = simdi_ns();
    if (tampon.size() >= sizeof(Baslik)) {
      Baslik b;
      std::memcpy(&b, tampon.cdata().data(), sizeof b);
      if (b.gonderim_ns >= olcum_bas_ns) {
        ++s.alinan;
        s.rtt_ms.push_back(static_cast<double>(simdi - b.gonderim_ns) / 1e6);
      }
    }
    tampon.consume(tampon.size());
  }
}

asio::awaitable<void> telefon(unsigned short port, std::uint32_t no, const Plan& p, Sonuclar& s) {
  auto ex = co_await asio::this_coro::executor;
  websocket::stream<beast::tcp_stream> ws(ex);
  try {
    co_await beast::get_lowest_layer(ws).async_connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port),
                                                       asio::use_awaitable);
    beast::get_lowest_layer(ws).socket().set_option(tcp::no_delay(true));
    co_await ws.async_handshake("127.0.0.1", std::string("/ws?t=") + TOKEN, asio::use_awaitable);
  } catch (const std::exception&) {
    ++s.baglanamayan;
    co_return;
  }
  ws.binary(true);
  s.son_baglanti = std::max(s.son_baglanti, Saat::now());
  try {
    co_await (gonderici(ws, no, p, s) && alici(ws, p, s));
  } catch (const std::exception&) {
  }
}

struct Satir {
  std::string tur;
  int n;
  double p50, p99, cpu_yuzde, kib_oturum, kapanis_sn, uretici_p99, uretici_cpu;
  std::size_t gonderilen, alinan, baglanamayan;
};

Satir kos(const std::string& tur, int n, std::chrono::seconds isinma, std::chrono::seconds sure) {
  Cocuk c = baslat({"/proc/self/exe", "--sunucu", tur});
  std::this_thread::sleep_for(300ms);
  long rss0 = rss_kib(c.pid);

  asio::io_context io(1);
  Plan p;
  p.n = n;
  p.bas = Saat::now() + 1s + std::chrono::milliseconds(2 * n);  // time for every phone to connect
  p.olcum_bas = p.bas + isinma;
  p.olcum_son = p.olcum_bas + sure;
  p.bitis = p.olcum_son + 500ms;
  Sonuclar s;
  for (int i = 0; i < n; ++i) asio::co_spawn(io, telefon(c.port, static_cast<std::uint32_t>(i), p, s), ostrevo::HataGunlugu{"telefon"});

  double cpu0 = 0, cpu1 = 0, ben0 = 0, ben1 = 0;
  long rss1 = 0;
  asio::steady_timer olcer(io);
  asio::co_spawn(io, [&]() -> asio::awaitable<void> {
    olcer.expires_at(p.olcum_bas);
    co_await olcer.async_wait(asio::use_awaitable);
    cpu0 = islemci_saniyesi(c.pid);
    ben0 = islemci_saniyesi(getpid());
    olcer.expires_at(p.olcum_son);
    co_await olcer.async_wait(asio::use_awaitable);
    cpu1 = islemci_saniyesi(c.pid);
    ben1 = islemci_saniyesi(getpid());
    rss1 = rss_kib(c.pid);
  }, ostrevo::HataGunlugu{"ölçüm"});
  io.run_until(p.bitis + 5s);  // bounded even if a phone hangs

  Satir r;
  r.tur = tur;
  r.n = n;
  r.p50 = yuzdelik(s.rtt_ms, 0.50);
  r.p99 = yuzdelik(s.rtt_ms, 0.99);
  r.uretici_p99 = yuzdelik(s.gecikme_ms, 0.99);
  std::fprintf(stderr, "  son bağlantı: başlangıçtan %+.0f ms\n",
               std::chrono::duration<double, std::milli>(s.son_baglanti - p.bas).count());
  r.cpu_yuzde = 100.0 * (cpu1 - cpu0) / static_cast<double>(sure.count());
  r.uretici_cpu = 100.0 * (ben1 - ben0) / static_cast<double>(sure.count());
  r.kib_oturum = static_cast<double>(rss1 - rss0) / n;
  r.gonderilen = s.gonderilen;
  r.alinan = s.alinan;
  r.baglanamayan = s.baglanamayan;
  r.kapanis_sn = durdur(c);
  return r;
}


}  // namespace

int main(int argc, char** argv) {
  const Secenekler secenek(argc, argv);
  auto deger = [&](const std::string& ad, const std::string& varsayilan) { return secenek.deger(ad, varsayilan); };
  if (auto tur = deger("--sunucu", ""); !tur.empty()) {
    return tur == "yanki" ? yanki_sunucusu() : ostrevo_sunucusu();
  }
  yuk_programi_hazirla();

  auto nler = sayilar(deger("--n", "10,100,300"));
  auto sure = std::chrono::seconds(std::stoi(deger("--sure", "4")));
  auto isinma = std::chrono::seconds(std::stoi(deger("--isinma", "2")));
  int tekrar = std::stoi(deger("--tekrar", "5"));

  auto ortanca = [](std::vector<Satir>& v, double Satir::*alan) {
    std::sort(v.begin(), v.end(), [alan](const Satir& x, const Satir& y) { return x.*alan < y.*alan; });
    return v[v.size() / 2].*alan;
  };
  std::vector<Satir> satirlar;  // one per (N, server): the medians of its rounds
  for (int n : nler) {
    std::vector<Satir> turlar[2];
    for (int t = 0; t < tekrar; ++t) {
      for (int k = 0; k < 2; ++k) {
        const char* tur = k == 0 ? "ostrevo" : "yanki";
        turlar[k].push_back(kos(tur, n, isinma, sure));
        const auto& s = turlar[k].back();
        std::fprintf(stderr,
                     "%s N=%d: p50 %.2f ms, p99 %.2f ms, CPU %.1f%%, %.0f KiB/oturum, %zu/%zu yanıt, "
                     "üretici p99 %.2f ms, üretici CPU %.0f%%, kapanış %.2f sn\n",
                     s.tur.c_str(), s.n, s.p50, s.p99, s.cpu_yuzde, s.kib_oturum, s.alinan, s.gonderilen,
                     s.uretici_p99, s.uretici_cpu, s.kapanis_sn);
      }
    }
    for (auto& v : turlar) {
      Satir m = v.front();
      for (auto alan : {&Satir::p50, &Satir::p99, &Satir::cpu_yuzde, &Satir::kib_oturum, &Satir::kapanis_sn,
                        &Satir::uretici_p99}) {
        m.*alan = ortanca(v, alan);
      }
      m.gonderilen = m.alinan = 0;
      for (const auto& r : v) {
        m.gonderilen += r.gonderilen;
        m.alinan += r.alinan;
      }
      satirlar.push_back(m);
    }
  }

  std::printf("\n%d tur ortancası, her tur %lld sn ölçüm\n\n", tekrar, static_cast<long long>(sure.count()));
  std::printf("| N | sunucu | RTT p50 ms | RTT p99 ms | eklenen p50 ms | eklenen p99 ms | CPU %% | CPU %%/oturum "
              "| CPU oranı | bellek KiB/oturum | yanıt/gönderilen | üretici gecikmesi p99 ms | kapanış sn |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
  for (std::size_t i = 0; i < satirlar.size(); ++i) {
    const auto& s = satirlar[i];
    const auto& yanki = satirlar[i % 2 == 0 ? i + 1 : i];
    bool biz = s.tur == "ostrevo";
    std::printf("| %d | %s | %.2f | %.2f | %s | %s | %.1f | %.3f | %s | %.1f | %zu/%zu | %.2f | %.2f |\n", s.n,
                biz ? "ostrevo" : "Beast yankı", s.p50, s.p99,
                biz ? fmt::format("{:+.2f}", s.p50 - yanki.p50).c_str() : "—",
                biz ? fmt::format("{:+.2f}", s.p99 - yanki.p99).c_str() : "—", s.cpu_yuzde, s.cpu_yuzde / s.n,
                biz ? fmt::format("{:.2f}×", s.cpu_yuzde / yanki.cpu_yuzde).c_str() : "1×", s.kib_oturum,
                s.alinan, s.gonderilen, s.uretici_p99, s.kapanis_sn);
  }
  return 0;
}
