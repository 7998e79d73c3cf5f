// Shutdown and start-up of the real program in server mode while the model's REST endpoint hangs
// (a local Gemini fake whose live path answers and whose REST calls never get an answer; a local
// memory server). Loopback only; every wait is bounded.
//
//   bench_kapanis [--ikili build/ostrevo] [--n 50] [--biten 16] [--ikinci 10]
//
// 1. n phone sessions, then SIGINT: time until every archive record is written, time until the
//    process exits, its status, records kept.
// 2. The same with a second SIGINT `--ikinci` seconds after the first (sent only if the process
//    still runs then), and with one 1 s after the first, inside the grace period.
// 3. `--biten` sessions end (their phones hang up) and their closing calls hang at the REST
//    endpoint; then a new phone: its time to first audio, against the same with nothing hanging.
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/integration/sunucu_senaryosu.h"
#include "tests/fakes/yollar.h"

using namespace std::chrono_literals;
using ostrevo::test::SunucuSenaryosu;
using Saat = std::chrono::steady_clock;

namespace {

struct Secenekler {
  std::string ikili = ostrevo::test::ostrevo_ikilisi();
  std::size_t n = 50;
  std::size_t biten = 16;
  double ikinci = 10;
};

double sn(Saat::duration d) { return std::chrono::duration<double>(d).count(); }

double ortanca(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Connects n phones; the median time to first audio in ms (-1 if one got none).
double telefonlar(SunucuSenaryosu& s, std::size_t n) {
  std::vector<double> ms;
  for (std::size_t i = 0; i < n; ++i) {
    auto t = s.telefon_bagla(20s);
    if (!t) return -1;
    ms.push_back(t->count() * 1000);
  }
  return ortanca(ms);
}

struct Kapanis {
  double kayitlar_sn = -1;  // all records written, after the first signal
  double cikis_sn = -1;
  int durum = 0;
  std::size_t kayit = 0;
  std::size_t rest = 0;
  bool ikinci_gitti = false;
};

// SIGINT, an optional second one `ikinci` seconds later; bounded at 300 s.
Kapanis kapat(SunucuSenaryosu& s, std::size_t n, double ikinci) {
  Kapanis k;
  auto bas = Saat::now();
  s.sinyal(SIGINT);
  for (;;) {
    auto gecen = sn(Saat::now() - bas);
    if (k.kayitlar_sn < 0 && s.kayit_sayisi() >= n) k.kayitlar_sn = gecen;
    if (auto d = s.bitisi_bekle(0ms)) {
      k.durum = *d;
      k.cikis_sn = gecen;
      break;
    }
    if (ikinci > 0 && !k.ikinci_gitti && gecen >= ikinci) {
      s.sinyal(SIGINT);
      k.ikinci_gitti = true;
    }
    if (gecen > 300) {
      s.sinyal(SIGKILL);
      s.bitisi_bekle(5s);
      break;
    }
    std::this_thread::sleep_for(2ms);
  }
  k.kayit = s.kayit_sayisi();
  k.rest = s.rest_istekleri();
  return k;
}

void yaz(const char* ad, std::size_t n, const Kapanis& k) {
  std::printf("%-34s  kayıtlar %6.2f s  çıkış %6.2f s  durum %3d  kayıt %zu/%zu  REST %3zu  ikinci kesme %s\n", ad,
              k.kayitlar_sn, k.cikis_sn, k.durum, k.kayit, n, k.rest, k.ikinci_gitti ? "gitti" : "gerekmedi");
  std::fflush(stdout);
}

int calistir(const Secenekler& o) {
  std::printf("program: %s\n", o.ikili.c_str());
  {
    SunucuSenaryosu s(o.ikili);
    s.baslat();
    double ilk = telefonlar(s, o.n);
    std::printf("%zu telefon bağlandı, ilk sese ortanca %.1f ms\n", o.n, ilk);
    yaz("SIGINT", o.n, kapat(s, o.n, 0));
  }
  for (double ikinci : {o.ikinci, 1.0}) {
    SunucuSenaryosu s(o.ikili);
    s.baslat();
    telefonlar(s, o.n);
    char ad[64];
    std::snprintf(ad, sizeof ad, "SIGINT, %.0f s sonra ikinci", ikinci);
    yaz(ad, o.n, kapat(s, o.n, ikinci));
  }
  {
    SunucuSenaryosu s(o.ikili);
    s.baslat();
    double bos = telefonlar(s, 1);
    telefonlar(s, o.biten);
    for (std::size_t i = 1; i <= o.biten; ++i) s.telefonu_kapat(i);
    // Every ended session's first closing call has reached the hanging endpoint.
    auto son = Saat::now() + 30s;
    while (s.rest_istekleri() < o.biten && Saat::now() < son) std::this_thread::sleep_for(5ms);
    std::size_t asili = s.rest_istekleri();
    auto yeni = s.telefon_bagla(70s);
    std::printf("yeni telefonun ilk sesi: boşta %.1f ms; %zu oturum bitmiş ve %zu REST çağrısı asılıyken %s\n", bos,
                o.biten, asili, yeni ? (std::to_string(yeni->count() * 1000) + " ms").c_str() : "70 s içinde gelmedi");
    s.sinyal(SIGKILL);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Secenekler o;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--ikili") {
      o.ikili = argv[i + 1];
    } else if (a == "--n") {
      o.n = std::stoul(argv[i + 1]);
    } else if (a == "--biten") {
      o.biten = std::stoul(argv[i + 1]);
    } else if (a == "--ikinci") {
      o.ikinci = std::stod(argv[i + 1]);
    } else {
      std::fprintf(stderr, "bilinmeyen seçenek: %s\n", argv[i]);
      return 2;
    }
  }
  try {
    return calistir(o);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
