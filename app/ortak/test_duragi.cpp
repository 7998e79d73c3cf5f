/*
 * Checks each point passed against one environment value, cached on first use, and kills the
 * process on a match; without the build flag both functions are inert.
 */
#include "app/ortak/test_duragi.h"

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>

namespace ostrevo {

#if defined(OSTREVO_TEST_DURAKLARI)

namespace {

const std::string& istenen() {
  static const std::string s = [] {
    const char* d = std::getenv("OSTREVO_TEST_DURAGI");
    return std::string(d ? d : "");
  }();
  return s;
}

}  // namespace

bool test_duragi_kurulu() { return !istenen().empty(); }

void test_duragi(std::string_view ad, long sayi) {
  const std::string& i = istenen();
  if (i.empty()) return;
  // A bare name matches at any count, so the first pass dies; "x:3" waits for sayi 3.
  const bool bu = i == ad || (sayi > 0 && i == std::string(ad) + ":" + std::to_string(sayi));
  if (!bu) return;
  // Written straight to descriptor 2, because SIGKILL lets no stream flush.
  const std::string satir = "test durağı: " + i + "\n";
  (void)!::write(2, satir.data(), satir.size());
  ::raise(SIGKILL);
}

#else

bool test_duragi_kurulu() { return false; }
void test_duragi(std::string_view, long) {}

#endif

}  // namespace ostrevo
