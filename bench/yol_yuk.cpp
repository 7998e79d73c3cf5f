// Load test of the whole live path: N phones stream 100 ms chunks of 16 kHz audio at real-time pace
// into `ostrevo --sunucu`, whose real sessions and providers relay them to a local fake service
// that answers every chunk at once with 24 kHz audio, which the product passes back to the phone.
// The same phones then talk to a bare echo that answers each chunk itself (what moving the audio
// costs at all) and, given --node-yuk DIR, to the minimal Node relay of that load tool (the same
// fake behind it). The table shows what the product adds per chunk, its CPU per session-second
// and its memory per session. Loopback only; every run is bounded in time.
//
//   bench_yol_yuk [--n 10,100,300] [--sure 10] [--saglayici gemini,openai] [--node-yuk DIR]
//                 [--karsi PATH]   (another build of the program, measured in the same run)
//
// Timing does not depend on the audio surviving: each phone counts the bytes that come back, and
// chunk k has returned once (k+1) answers' worth has arrived (answers keep their order on one
// connection). So the OpenAI path, which resamples to 24 kHz on the way up, is timed the same way.
// The servers run as child processes, measured apart from this load generator. On a machine busy
// with other work, run it with `chrt -f 10`: it and its children then get the processor first.
#include <fcntl.h>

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
#include <fmt/format.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <filesystem>
#include <iostream>

#include "app/audio/oran.h"
#include "app/ortak/havuz.h"
#include "app/ortak/kodlama.h"
#include "bench/cocuk.h"
#include "tests/fakes/yollar.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace fs = std::filesystem;
using tcp = asio::ip::tcp;
using Saat = std::chrono::steady_clock;
using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;

namespace {

using namespace bench;

constexpr std::size_t GIRIS_BAYT = 3200;   // 100 ms at 16 kHz s16le
constexpr std::size_t CIKIS_BAYT = 4800;   // the same 100 ms at 24 kHz
constexpr auto ARALIK = 100ms;
constexpr auto BAGLANTI_ARALIGI = 3ms;
constexpr const char* TOKEN = "yol-yuk";
constexpr const char* ANAHTAR = "yol-yuk-anahtar";

// ---- servers (child processes) -------------------------------------------------------------

std::vector<std::uint8_t> yukari(std::span<const std::uint8_t> pcm) { return ostrevo::oran::cevir(pcm, 16000, 24000); }

// The base64 value of "anahtar":"..." in a frame, without a JSON parser (the fake's CPU is not
// what is measured, but it shares the machine).
std::optional<std::string_view> alan(std::string_view mesaj, std::string_view anahtar) {
  const std::string bas = fmt::format("\"{}\":\"", anahtar);
  auto i = mesaj.find(bas);
  if (i == std::string_view::npos) return std::nullopt;
  i += bas.size();
  auto j = mesaj.find('"', i);
  if (j == std::string_view::npos) return std::nullopt;
  return mesaj.substr(i, j - i);
}

using Isleyici = std::function<asio::awaitable<void>(websocket::stream<beast::tcp_stream>&)>;

asio::awaitable<void> baglanti(tcp::socket soket, Isleyici isle, bool tokenli) {
  soket.set_option(tcp::no_delay(true));
  websocket::stream<beast::tcp_stream> ws(std::move(soket));
  ws.read_message_max(16 * 1024 * 1024);
  ws.auto_fragment(false);
  beast::flat_buffer tampon;
  beast::http::request<beast::http::string_body> istek;
  co_await beast::http::async_read(ws.next_layer(), tampon, istek, asio::use_awaitable);
  if (tokenli && istek.target() != std::string("/ws?t=") + TOKEN) co_return;
  co_await ws.async_accept(istek, asio::use_awaitable);
  co_await isle(ws);
}

int sunucu_calistir(Isleyici isle, bool tokenli) {
  asio::io_context io(1);
  tcp::acceptor dinleyici(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  std::printf("PORT %u\n", dinleyici.local_endpoint().port());
  std::fflush(stdout);
  asio::co_spawn(io, [&]() -> asio::awaitable<void> {
    for (;;) {
      auto soket = co_await dinleyici.async_accept(asio::use_awaitable);
      asio::co_spawn(io, baglanti(std::move(soket), isle, tokenli), [](std::exception_ptr) {});
    }
  }, ostrevo::HataGunlugu{"yol sunucusu"});
  asio::signal_set sinyaller(io, SIGINT, SIGTERM);
  sinyaller.async_wait([&](auto, int) { io.stop(); });
  io.run();
  return 0;
}

// The fake realtime service: Gemini answers setup with setupComplete and each audio frame with
// its 24 kHz copy; OpenAI answers each appended chunk (already 24 kHz) with it as an audio delta.
int sahte_servis(const std::string& tur) {
  const bool gemini = tur == "gemini";
  return sunucu_calistir([gemini](websocket::stream<beast::tcp_stream>& ws) -> asio::awaitable<void> {
    beast::flat_buffer tampon;
    bool kuruldu = !gemini;
    for (;;) {
      auto [ec, n] = co_await ws.async_read(tampon, asio::as_tuple(asio::use_awaitable));
      if (ec) co_return;
      const std::string mesaj = beast::buffers_to_string(tampon.data());
      tampon.consume(tampon.size());
      std::string yanit;
      if (!kuruldu) {
        kuruldu = true;
        yanit = R"({"setupComplete":{}})";
      } else if (auto b64 = alan(mesaj, gemini ? "data" : "audio")) {
        auto pcm = ostrevo::kodlama::base64_coz(*b64);
        if (!pcm) continue;
        if (gemini) {
          yanit = R"({"serverContent":{"modelTurn":{"parts":[{"inlineData":{"mimeType":"audio/pcm;rate=24000","data":")";
          ostrevo::kodlama::base64_ekle(yanit, yukari(*pcm));
          yanit += R"("}}]}}})";
        } else {
          yanit = R"({"type":"response.output_audio.delta","response_id":"r","item_id":"i","output_index":0,"content_index":0,"delta":")";
          ostrevo::kodlama::base64_ekle(yanit, *pcm);
          yanit += R"("})";
        }
      } else {
        continue;
      }
      ws.text(true);
      co_await ws.async_write(asio::buffer(yanit), asio::use_awaitable);
    }
  }, false);
}

// The bare echo: the phone interface, each chunk answered at once with 24 kHz audio of its length.
int yanki() {
  return sunucu_calistir([](websocket::stream<beast::tcp_stream>& ws) -> asio::awaitable<void> {
    beast::flat_buffer tampon;
    ws.binary(true);
    for (;;) {
      auto [ec, n] = co_await ws.async_read(tampon, asio::as_tuple(asio::use_awaitable));
      if (ec) co_return;
      std::vector<std::uint8_t> pcm(tampon.size());
      std::memcpy(pcm.data(), tampon.cdata().data(), pcm.size());
      tampon.consume(tampon.size());
      co_await ws.async_write(asio::buffer(yukari(pcm)), asio::use_awaitable);
    }
  }, true);
}

// ---- targets ----------------------------------------------------------------------------

unsigned short bos_port() {
  asio::io_context io;
  tcp::acceptor a(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  return a.local_endpoint().port();
}

bool dinliyor(unsigned short port) {
  asio::io_context io;
  tcp::socket s(io);
  boost::system::error_code ec;
  s.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), ec);
  return !ec;
}

// A child that is told its port: output to gunluk, waits up to 20 s until the port accepts.
Cocuk port_ile_baslat(const std::vector<std::string>& argumanlar, unsigned short port, const fs::path& gunluk,
                      const std::vector<std::pair<std::string, std::string>>& ortam = {}) {
  pid_t pid = fork();
  if (pid == 0) {
    const int fd = ::open(gunluk.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 1);
    dup2(fd, 2);
    for (const auto& [ad, deger] : ortam) setenv(ad.c_str(), deger.c_str(), 1);
    std::vector<char*> argv;
    for (const auto& a : argumanlar) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  const auto son = Saat::now() + 20s;
  while (!dinliyor(port)) {
    int durum = 0;
    if (waitpid(pid, &durum, WNOHANG) == pid || Saat::now() > son) {
      kill(pid, SIGKILL);
      throw std::runtime_error(fmt::format("{} başlamadı; günlüğü: {}", argumanlar[0], gunluk.string()));
    }
    std::this_thread::sleep_for(50ms);
  }
  return {pid, port};
}

struct Hedef {
  std::string ad;
  Cocuk sunucu;
  std::optional<Cocuk> servis;  // the fake behind it, if any
};

// ikili: this build's program, or another build to compare with (--karsi).
Hedef urun(const std::string& saglayici, const fs::path& dizin, const std::string& ikili, const std::string& ad) {
  Cocuk servis = baslat({"/proc/self/exe", "--sahte", saglayici});
  const auto veri = dizin / ("veri-" + saglayici);
  fs::create_directories(veri / "config");
  const unsigned short port = bos_port();
  std::ofstream(veri / "config" / "ayarlar.json")
      << fmt::format(R"({{"kip": "sunucu", "saglayici": "{0}", "{0}_api_key": "{1}", )"
                     R"("gemini_taban_url": "http://127.0.0.1:{2}", "openai_realtime_url": "ws://127.0.0.1:{2}/v1/realtime", )"
                     R"("web_port": {3}, "telefon_token": "{4}"}})",
                     saglayici, ANAHTAR, servis.port, port, TOKEN);
  auto c = port_ile_baslat({ikili, "--sunucu"}, port, dizin / ("urun-" + saglayici + ".log"),
                           // Hundreds of phones at once: far past the everyday session cap.
                           {{"OSTREVO_VERI_DIZIN", veri.string()}, {"ZEVRIN_AZAMI_TELEFON_OTURUMU", "100000"}});
  return {ad + "/" + saglayici, c, servis};
}

Hedef node_aktarici(const std::string& yuk_dizini, const fs::path& dizin) {
  Cocuk servis = baslat({"/proc/self/exe", "--sahte", "gemini"});
  const unsigned short port = bos_port();
  auto c = port_ile_baslat({"node", yuk_dizini + "/echo-baseline.js", "--port", std::to_string(port), "--token",
                            TOKEN, "--via", fmt::format("http://127.0.0.1:{}", servis.port), "--key", ANAHTAR},
                           port, dizin / "node.log");
  return {"node aktarıcı", c, servis};
}

// ---- phones -----------------------------------------------------------------------------

struct Plan {
  Saat::time_point baglanti_bas, bas, olcum_bas, olcum_son, bitis;
  int n = 0;
};

struct Sonuclar {
  std::vector<double> rtt_ms;
  std::size_t gonderilen = 0, donen = 0, baglanamayan = 0;
};

struct Telefon {
  websocket::stream<beast::tcp_stream> ws;
  std::deque<std::pair<Saat::time_point, bool>> bekleyen;  // send time, in the measured window
  std::size_t alinan_bayt = 0;
  explicit Telefon(asio::any_io_executor ex) : ws(ex) {}
};

asio::awaitable<void> gonderici(Telefon& t, std::uint32_t no, const Plan& p, Sonuclar& s) {
  asio::steady_timer zamanlayici(t.ws.get_executor());
  std::vector<std::uint8_t> parca(GIRIS_BAYT);
  for (std::size_t i = 0; i < parca.size(); i += 2) {  // a 440 Hz tone, loud enough to count as speech
    const auto v = static_cast<std::int16_t>(8000.0 * std::sin(2 * 3.14159265 * 440 * static_cast<double>(i / 2) / 16000));
    parca[i] = static_cast<std::uint8_t>(v & 0xFF);
    parca[i + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
  }
  const auto ilk = p.bas + (ARALIK * no) / p.n;  // phases spread over one interval
  for (std::uint32_t sira = 0;; ++sira) {
    const auto zaman = ilk + ARALIK * sira;
    if (zaman >= p.olcum_son) break;
    zamanlayici.expires_at(zaman);
    co_await zamanlayici.async_wait(asio::use_awaitable);
    const auto an = Saat::now();
    const bool olculur = an >= p.olcum_bas;
    t.bekleyen.emplace_back(an, olculur);
    if (olculur) ++s.gonderilen;
    co_await t.ws.async_write(asio::buffer(parca), asio::use_awaitable);
  }
  zamanlayici.expires_at(p.bitis);
  co_await zamanlayici.async_wait(asio::use_awaitable);
  co_await t.ws.async_close(websocket::close_code::normal, asio::use_awaitable);
}

asio::awaitable<void> alici(Telefon& t, Sonuclar& s) {
  beast::flat_buffer tampon;
  for (;;) {
    auto [ec, n] = co_await t.ws.async_read(tampon, asio::as_tuple(asio::use_awaitable));
    if (ec) co_return;
    const auto an = Saat::now();
    if (!t.ws.got_text()) t.alinan_bayt += tampon.size();
    tampon.consume(tampon.size());
    while (!t.bekleyen.empty() && t.alinan_bayt >= CIKIS_BAYT) {
      t.alinan_bayt -= CIKIS_BAYT;
      if (t.bekleyen.front().second) {
        ++s.donen;
        s.rtt_ms.push_back(std::chrono::duration<double, std::milli>(an - t.bekleyen.front().first).count());
      }
      t.bekleyen.pop_front();
    }
  }
}

asio::awaitable<void> telefon(unsigned short port, std::uint32_t no, const Plan& p, Sonuclar& s) {
  Telefon t(co_await asio::this_coro::executor);
  try {
    // Phones arrive a few milliseconds apart: a burst of hundreds of bare connections would meet
    // the server's bound on connections that have not shown a token yet and lose the oldest.
    asio::steady_timer sira(t.ws.get_executor(), p.baglanti_bas + BAGLANTI_ARALIGI * no);
    co_await sira.async_wait(asio::use_awaitable);
    co_await beast::get_lowest_layer(t.ws).async_connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port),
                                                         asio::use_awaitable);
    beast::get_lowest_layer(t.ws).socket().set_option(tcp::no_delay(true));
    co_await t.ws.async_handshake("127.0.0.1", std::string("/ws?t=") + TOKEN, asio::use_awaitable);
  } catch (const std::exception&) {
    ++s.baglanamayan;
    co_return;
  }
  t.ws.binary(true);
  t.ws.auto_fragment(false);
  try {
    co_await (gonderici(t, no, p, s) && alici(t, s));
  } catch (const std::exception&) {
  }
}

struct Satir {
  std::string hedef;
  int n = 0;
  double p50 = 0, p99 = 0, cpu_ms = 0, servis_cpu_ms = 0, kib = 0;
  std::size_t gonderilen = 0, donen = 0, baglanamayan = 0;
};

Satir olc(Hedef h, int n, std::chrono::seconds sure) {
  const long rss0 = rss_kib(h.sunucu.pid);
  asio::io_context io(1);
  Plan p;
  p.n = n;
  p.baglanti_bas = Saat::now();
  p.bas = p.baglanti_bas + 1s + std::chrono::milliseconds(5 * n);  // time for every phone to connect
  p.olcum_bas = p.bas + 2s;                                       // sessions settle first
  p.olcum_son = p.olcum_bas + sure;
  p.bitis = p.olcum_son + 1s;                                     // late answers still count
  Sonuclar s;
  for (int i = 0; i < n; ++i) {
    asio::co_spawn(io, telefon(h.sunucu.port, static_cast<std::uint32_t>(i), p, s), [](std::exception_ptr) {});
  }
  double cpu0 = 0, cpu1 = 0, scpu0 = 0, scpu1 = 0;
  long rss1 = 0;
  asio::steady_timer olcer(io);
  asio::co_spawn(io, [&]() -> asio::awaitable<void> {
    olcer.expires_at(p.olcum_bas);
    co_await olcer.async_wait(asio::use_awaitable);
    cpu0 = islemci_saniyesi(h.sunucu.pid);
    if (h.servis) scpu0 = islemci_saniyesi(h.servis->pid);
    olcer.expires_at(p.olcum_son);
    co_await olcer.async_wait(asio::use_awaitable);
    cpu1 = islemci_saniyesi(h.sunucu.pid);
    if (h.servis) scpu1 = islemci_saniyesi(h.servis->pid);
    rss1 = rss_kib(h.sunucu.pid);
  }, [](std::exception_ptr) {});
  io.run_until(p.bitis + 5s);

  Satir r;
  r.hedef = h.ad;
  r.n = n;
  r.p50 = yuzdelik(s.rtt_ms, 0.50);
  r.p99 = yuzdelik(s.rtt_ms, 0.99);
  const double oturum_saniyesi = static_cast<double>(n) * static_cast<double>(sure.count());
  r.cpu_ms = 1000.0 * (cpu1 - cpu0) / oturum_saniyesi;
  r.servis_cpu_ms = h.servis ? 1000.0 * (scpu1 - scpu0) / oturum_saniyesi : 0;
  r.kib = static_cast<double>(rss1 - rss0) / n;
  r.gonderilen = s.gonderilen;
  r.donen = s.donen;
  r.baglanamayan = s.baglanamayan;
  durdur(h.sunucu);
  if (h.servis) durdur(*h.servis);
  return r;
}


}  // namespace

int main(int argc, char** argv) {
  const Secenekler secenek(argc, argv);
  auto deger = [&](const std::string& ad, const std::string& varsayilan) { return secenek.deger(ad, varsayilan); };
  if (auto tur = deger("--sahte", ""); !tur.empty()) return sahte_servis(tur);
  if (secenek.var("--yanki")) return yanki();
  yuk_programi_hazirla();

  const auto nler = sayilar(deger("--n", "10,100,300"));
  const auto sure = std::chrono::seconds(std::stoi(deger("--sure", "10")));
  const auto saglayicilar = virgulle_ayir(deger("--saglayici", "gemini,openai"));
  const std::string node_yuk = deger("--node-yuk", "");
  const std::string karsi = deger("--karsi", "");
  const fs::path dizin = fs::temp_directory_path() / fmt::format("ostrevo-yol-yuk-{}", getpid());
  fs::create_directories(dizin);

  std::vector<Satir> satirlar;
  auto yaz = [&](const Satir& s) {
    std::fprintf(stderr, "%s N=%d: p50 %.2f ms, p99 %.2f ms, %.2f CPU ms/oturum-sn, %.0f KiB/oturum, %zu/%zu döndü\n",
                 s.hedef.c_str(), s.n, s.p50, s.p99, s.cpu_ms, s.kib, s.donen, s.gonderilen);
    satirlar.push_back(s);
  };
  for (int n : nler) {
    yaz(olc(Hedef{"yalın yankı", baslat({"/proc/self/exe", "--yanki"}), std::nullopt}, n, sure));
    if (!node_yuk.empty()) yaz(olc(node_aktarici(node_yuk, dizin), n, sure));
    for (const auto& s : saglayicilar) {
      yaz(olc(urun(s, dizin, ostrevo::test::ostrevo_ikilisi(), "ostrevo"), n, sure));
      if (!karsi.empty()) yaz(olc(urun(s, dizin, karsi, "karşı"), n, sure));
    }
  }

  std::printf("\n%lld sn ölçüm; eklenen = hedef eksi yalın yankı, aynı N'de. CPU: hedef sürecin oturum-saniyesi başına "
              "ms'si (arkasındaki sahte servis ayrı sütunda)\n\n",
              static_cast<long long>(sure.count()));
  std::printf("| N | hedef | RTT p50 ms | RTT p99 ms | eklenen p50 | eklenen p99 | CPU ms/oturum-sn | servis CPU | "
              "KiB/oturum | dönen/gönderilen | bağlanamayan |\n|---|---|---|---|---|---|---|---|---|---|---|\n");
  const Satir* yanki_satiri = nullptr;
  for (const auto& s : satirlar) {
    if (s.hedef == "yalın yankı") yanki_satiri = &s;
    const bool kendisi = &s == yanki_satiri;
    std::printf("| %d | %s | %.2f | %.2f | %s | %s | %.2f | %s | %.0f | %zu/%zu | %zu |\n", s.n, s.hedef.c_str(), s.p50,
                s.p99, kendisi ? "—" : fmt::format("{:+.2f}", s.p50 - yanki_satiri->p50).c_str(),
                kendisi ? "—" : fmt::format("{:+.2f}", s.p99 - yanki_satiri->p99).c_str(), s.cpu_ms,
                s.servis_cpu_ms > 0 ? fmt::format("{:.2f}", s.servis_cpu_ms).c_str() : "—", s.kib, s.donen,
                s.gonderilen, s.baglanamayan);
  }
  std::error_code hk;
  fs::remove_all(dizin, hk);
  return 0;
}
