#include "app/config/surec_korumasi.h"

#include <sys/resource.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>
#include <utility>
#include <vector>

#include "app/ortak/gunluk.h"

extern char** environ;

namespace ostrevo {

namespace {

// Where the kernel keeps the environment the program was started with: /proc/<pid>/environ shows
// those bytes, whatever unsetenv later does to the list of pointers. Fields 50 and 51 of
// /proc/self/stat; none elsewhere.
std::pair<std::uintptr_t, std::uintptr_t> ilk_ortam_alani() {
#if defined(__linux__)
  std::ifstream f("/proc/self/stat");
  std::string satir;
  if (!std::getline(f, satir)) return {0, 0};
  const auto kapanis = satir.rfind(')');
  if (kapanis == std::string::npos) return {0, 0};
  std::istringstream alanlar(satir.substr(kapanis + 1));
  std::string alan;
  std::uintptr_t bas = 0, son = 0;
  // After the name come fields 3, 4, …: field 50 is the 48th.
  for (int no = 3; no <= 51 && alanlar >> alan; ++no) {
    if (no == 50) bas = std::strtoull(alan.c_str(), nullptr, 10);
    if (no == 51) son = std::strtoull(alan.c_str(), nullptr, 10);
  }
  return {bas, son};
#else
  return {0, 0};
#endif
}

}  // namespace

void sureci_koru() {
  // Not thread-safe by nature: hence before any thread.
  const auto [bas, son] = ilk_ortam_alani();
  for (const auto& ad : gizli_ortam_degiskenleri()) {
    const std::string on = ad + "=";
    std::vector<char*> kopyalar;
    for (char** e = environ; e && *e; ++e) {
      if (std::strncmp(*e, on.c_str(), on.size()) == 0) kopyalar.push_back(*e);
    }
    ::unsetenv(ad.c_str());
    // The start-up copy is wiped in place; a copy setenv made is left to the C library.
    for (char* k : kopyalar) {
      const auto adres = reinterpret_cast<std::uintptr_t>(k);
      const std::size_t boy = std::strlen(k);
      if (adres >= bas && adres + boy <= son) std::memset(k, 0, boy);
    }
  }
  const char* ayiklama = std::getenv(HATA_AYIKLAMA_DEGISKENI);
  if (ayiklama && std::string_view(ayiklama) == "1") {
    log("run").warn("{}=1: süreç hata ayıklamaya açık (çekirdek dökümü ve aynı kullanıcının hata ayıklayıcısı "
                    "gizli anahtarlara ulaşabilir)", HATA_AYIKLAMA_DEGISKENI);
    return;
  }
  struct rlimit yok {};
  ::setrlimit(RLIMIT_CORE, &yok);
#if defined(__linux__)
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
}

}  // namespace ostrevo
