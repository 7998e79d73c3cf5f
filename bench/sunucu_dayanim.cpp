// The phone server against strangers on loopback: many idle TCP connections that never send a
// token (does /saglik still answer, and how fast?), running out of descriptors (does the accept
// loop recover without spinning?), and a flood of wrong tokens (how many are compared, how many log
// lines, and how long a phone with the right token waits meanwhile?).
//
//   bench_sunucu_dayanim [--bosta 1000,20000] [--istek 200] [--saldiran 1,4,64] [--yanlis-sure 10]
// The server runs in a child process with the usual soft limit of 1024 descriptors, which it
// raises itself at start as the program does; the hard limit is this shell's. The exhaustion case
// gives the child a hard limit of 300 and no bound on tokenless connections, so the server itself
// meets EMFILE. Every socket operation is bounded by a 2 s time-out.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <spdlog/sinks/basic_file_sink.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "app/ortak/gunluk.h"
#include "app/ortak/sinirlar.h"
#include "app/web/sunucu_kipi.h"
#include "bench/cocuk.h"

namespace {

using Saat = std::chrono::steady_clock;
using namespace std::chrono_literals;
constexpr const char* TOKEN = "dayanim-testi";

// ---- the server (child process) -------------------------------------------------------------

int sunucu(const std::string& gunluk_dosyasi, std::size_t azami_tokensiz) {
  ostrevo::acik_dosya_sinirini_yukselt();
  ostrevo::gunluk_hedefleri({std::make_shared<spdlog::sinks::basic_file_sink_mt>(gunluk_dosyasi, true)},
                            spdlog::level::info);
  ostrevo::web::SunucuAyari a;
  a.port = 0;
  a.token = [] { return std::string(TOKEN); };
  a.web_dizini = "/nonexistent";
  a.azami_tokensiz = azami_tokensiz;
  a.hazir = [](unsigned short port) {
    std::printf("PORT %u\n", port);
    std::fflush(stdout);
  };
  auto oturum = [](std::shared_ptr<ostrevo::Tasima> kanal) -> boost::asio::awaitable<void> { co_await kanal->kapat(); };
  return ostrevo::web::sunucu_kipini_calistir(a, oturum);
}

// ---- clients ------------------------------------------------------------------------------

int baglan(unsigned short port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  timeval tv{2, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  sockaddr_in adres{};
  adres.sin_family = AF_INET;
  adres.sin_port = htons(port);
  adres.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&adres), sizeof adres) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// One request on an open connection; the status code, or 0 when no whole answer came in time.
int iste(int fd, const std::string& hedef, bool acik_kalsin, const std::string& ek_basliklar = "") {
  std::string istek = "GET " + hedef + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + ek_basliklar +
                      (acik_kalsin ? "" : "Connection: close\r\n") + "\r\n";
  if (::send(fd, istek.data(), istek.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(istek.size())) return 0;
  std::string yanit;
  char tampon[4096];
  for (;;) {
    auto bas_son = yanit.find("\r\n\r\n");
    if (bas_son != std::string::npos) {
      auto uz = yanit.find("Content-Length: ");
      std::size_t govde = uz != std::string::npos && uz < bas_son ? std::stoul(yanit.substr(uz + 16)) : 0;
      if (yanit.size() >= bas_son + 4 + govde) break;
    }
    auto n = ::recv(fd, tampon, sizeof tampon, 0);
    if (n <= 0) return 0;
    yanit.append(tampon, static_cast<std::size_t>(n));
  }
  return yanit.rfind("HTTP/1.1 ", 0) == 0 ? std::stoi(yanit.substr(9, 3)) : 0;
}

struct Saglik {
  int basarili = 0, toplam = 0;
  double p50 = 0, p99 = 0, en_cok = 0;
};

Saglik saglik_olc(unsigned short port, int kac) {
  Saglik s;
  std::vector<double> ms;
  for (int i = 0; i < kac; ++i) {
    auto bas = Saat::now();
    int fd = baglan(port);
    int durum = fd >= 0 ? iste(fd, "/saglik", false) : 0;
    if (fd >= 0) ::close(fd);
    ms.push_back(std::chrono::duration<double, std::milli>(Saat::now() - bas).count());
    ++s.toplam;
    if (durum == 200) ++s.basarili;
  }
  std::sort(ms.begin(), ms.end());
  s.p50 = ms[ms.size() / 2];
  s.p99 = ms[static_cast<std::size_t>(0.99 * static_cast<double>(ms.size() - 1))];
  s.en_cok = ms.back();
  return s;
}

std::size_t satir_say(const std::string& dosya, const std::string& icerdigi = "") {
  std::ifstream f(dosya);
  std::size_t n = 0;
  for (std::string satir; std::getline(f, satir);) {
    if (icerdigi.empty() || satir.find(icerdigi) != std::string::npos) ++n;
  }
  return n;
}

struct Kosu {
  bench::Cocuk cocuk;
  std::string gunluk;
};

Kosu sunucu_baslat(const std::string& ad, std::size_t azami_tokensiz, rlim_t sert) {
  std::string gunluk = (std::filesystem::temp_directory_path() / ("ostrevo-dayanim-" + ad + ".log")).string();
  std::filesystem::remove(gunluk);
  auto cocuk = bench::baslat({"/proc/self/exe", "--sunucu", gunluk, std::to_string(azami_tokensiz)}, [sert] {
    rlimit r{std::min<rlim_t>(1024, sert), sert};
    setrlimit(RLIMIT_NOFILE, &r);
  });
  return {cocuk, gunluk};
}

void bosta_baglantilar(int n, int istek, rlim_t sert, std::size_t azami_tokensiz, const char* ad) {
  auto k = sunucu_baslat(ad, azami_tokensiz, sert);
  std::this_thread::sleep_for(200ms);
  auto once = saglik_olc(k.cocuk.port, istek);
  std::vector<int> bostakiler;
  int acilamayan = 0;
  auto bas = Saat::now();
  for (int i = 0; i < n; ++i) {
    int fd = baglan(k.cocuk.port);
    if (fd < 0) ++acilamayan;
    else bostakiler.push_back(fd);
  }
  double acma_sn = std::chrono::duration<double>(Saat::now() - bas).count();
  std::this_thread::sleep_for(500ms);
  auto sirada = saglik_olc(k.cocuk.port, istek);
  double cpu0 = bench::islemci_saniyesi(k.cocuk.pid);
  std::this_thread::sleep_for(2s);
  double bosta_cpu = 100.0 * (bench::islemci_saniyesi(k.cocuk.pid) - cpu0) / 2.0;
  long rss = bench::rss_kib(k.cocuk.pid);
  for (int fd : bostakiler) ::close(fd);
  double kapanis = bench::durdur(k.cocuk);
  std::printf("| %s | %d (%d açılamadı, %.1f sn) | %d/%d, p50 %.2f, p99 %.2f, en çok %.1f ms | %d/%d, p50 %.2f, "
              "p99 %.2f, en çok %.1f ms | %.1f %% | %ld | %zu (%zu kabul hatası) | %.2f |\n",
              ad, n, acilamayan, acma_sn, once.basarili, once.toplam, once.p50, once.p99, once.en_cok,
              sirada.basarili, sirada.toplam, sirada.p50, sirada.p99, sirada.en_cok, bosta_cpu, rss,
              satir_say(k.gunluk), satir_say(k.gunluk, "kabul edilemedi"), kapanis);
  std::fflush(stdout);
}

// Wrong tokens from `saldiran` connections at once for `sure` seconds, each sent as soon as the
// previous answer came. From the second second on, five times a second apart, a phone with the
// right token tries the upgrade and, refused with 429, asks again after 50 ms: how long it waits.
void yanlis_tokenler(int saldiran, double sure, rlim_t sert) {
  auto k = sunucu_baslat("yanlis-" + std::to_string(saldiran), 256, sert);
  std::atomic<int> yetkisiz{0}, cok{0}, diger{0};
  std::atomic<bool> dur{false};
  auto bas = Saat::now();
  std::vector<std::thread> isler;
  for (int t = 0; t < saldiran; ++t) {
    isler.emplace_back([&, t] {
      int fd = -1;
      for (int i = 0; !dur; ++i) {
        if (fd < 0) fd = baglan(k.cocuk.port);
        int durum = fd >= 0 ? iste(fd, "/ws?t=yanlis-" + std::to_string(t) + "-" + std::to_string(i), true) : 0;
        if (durum == 401) {
          ++yetkisiz;
        } else {
          (durum == 429 ? cok : diger)++;
          if (fd >= 0) ::close(fd);
          fd = -1;
        }
      }
      if (fd >= 0) ::close(fd);
    });
  }
  const std::string yukseltme = "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
                                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
  std::vector<double> bekleyisler;
  int dogru_deneme = 0, giremeyen = 0;
  std::this_thread::sleep_for(1s);
  for (int tur = 0; tur < 5 && Saat::now() - bas < std::chrono::duration<double>(sure); ++tur) {
    const auto dogru_bas = Saat::now();
    int durum = 0;
    while (durum != 101 && Saat::now() - dogru_bas < 30s) {
      ++dogru_deneme;
      int fd = baglan(k.cocuk.port);
      durum = fd >= 0 ? iste(fd, std::string("/ws?t=") + TOKEN, false, yukseltme) : 0;
      if (fd >= 0) ::close(fd);
      if (durum != 101) std::this_thread::sleep_for(50ms);
    }
    if (durum == 101) bekleyisler.push_back(std::chrono::duration<double, std::milli>(Saat::now() - dogru_bas).count());
    else ++giremeyen;
    std::this_thread::sleep_for(1s);
  }
  std::this_thread::sleep_until(bas + std::chrono::duration_cast<Saat::duration>(std::chrono::duration<double>(sure)));
  dur = true;
  for (auto& i : isler) i.join();
  double sn = std::chrono::duration<double>(Saat::now() - bas).count();
  bench::durdur(k.cocuk);
  std::sort(bekleyisler.begin(), bekleyisler.end());
  const double ortanca = bekleyisler.empty() ? 0 : bekleyisler[bekleyisler.size() / 2];
  const double en_cok = bekleyisler.empty() ? 0 : bekleyisler.back();
  std::printf("| %d | %.1f | %d | %.1f | %d | %d | %.0f / %.0f ms (%zu giriş, %d deneme, %d giremedi) | %zu | %zu |\n",
              saldiran, sn, yetkisiz.load(), yetkisiz.load() / sn, cok.load(), diger.load(), ortanca, en_cok,
              bekleyisler.size(), dogru_deneme, giremeyen, satir_say(k.gunluk, "token"), satir_say(k.gunluk));
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const bench::Secenekler secenek(argc, argv);
  const auto& a = secenek.hepsi();
  if (a.size() == 3 && a[0] == "--sunucu") return sunucu(a[1], std::stoul(a[2]));
  auto deger = [&](const std::string& ad, const std::string& varsayilan) { return secenek.deger(ad, varsayilan); };
  signal(SIGPIPE, SIG_IGN);
  rlimit r{};
  getrlimit(RLIMIT_NOFILE, &r);
  const rlim_t sert = r.rlim_max;
  // The clients need one descriptor per idle connection on top of the server's limit.
  r.rlim_cur = r.rlim_max = std::max<rlim_t>(r.rlim_max, 50000);
  if (setrlimit(RLIMIT_NOFILE, &r) != 0) {
    r.rlim_cur = r.rlim_max = sert;
    setrlimit(RLIMIT_NOFILE, &r);
  }
  getrlimit(RLIMIT_NOFILE, &r);
  // What the clients can hold beside the health checks (the hard limit cannot be raised without
  // privilege).
  const int en_cok_bosta = static_cast<int>(std::min<rlim_t>(r.rlim_cur, 1000000)) - 100;
  int istek = std::stoi(deger("--istek", "200"));

  std::printf("Sunucunun sert dosya sınırı %llu; /saglik her satırda %d kez, her biri yeni bağlantıyla\n\n",
              static_cast<unsigned long long>(sert), istek);
  std::printf("| durum | boşta bağlantı | /saglik önce | /saglik boşta bağlantılar varken | boşta CPU | RSS KiB "
              "| günlük satırı | kapanış sn |\n|---|---|---|---|---|---|---|---|\n");
  for (int n : bench::sayilar(deger("--bosta", "1000,20000"))) {
    bosta_baglantilar(std::min(n, en_cok_bosta), istek, sert, 256, ("tokensiz-" + std::to_string(n)).c_str());
  }
  // The server meets EMFILE itself: 300 descriptors, no bound on tokenless connections.
  bosta_baglantilar(1000, istek, 300, 1000000, "tükenme-300");

  std::printf("\n| yanlış token gönderen bağlantı | sn | 401 (karşılaştırılan) | karşılaştırma/sn | 429 (karşılaştırılmadan) "
              "| diğer | doğru token bekleyişi ortanca / en çok | token satırı | toplam satır |\n"
              "|---|---|---|---|---|---|---|---|---|\n");
  const double sure = std::stod(deger("--yanlis-sure", "10"));
  for (int n : bench::sayilar(deger("--saldiran", "1,4,64"))) yanlis_tokenler(n, sure, sert);
  return 0;
}
