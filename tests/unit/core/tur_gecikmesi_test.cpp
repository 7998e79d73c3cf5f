#include "app/core/tur_gecikmesi.h"

#include <gtest/gtest.h>

#include <vector>

namespace ostrevo {
namespace {

using namespace std::chrono_literals;

std::vector<std::uint8_t> pcm(std::int16_t ornek) {
  std::vector<std::uint8_t> v;
  for (int i = 0; i < 160; ++i) {
    v.push_back(static_cast<std::uint8_t>(ornek & 0xFF));
    v.push_back(static_cast<std::uint8_t>((ornek >> 8) & 0xFF));
  }
  return v;
}

// 'K' spoken chunk, 'k' quiet chunk, 'M' model audio; one step is 100 ms.
std::vector<double> zaman_cizelgesi(const std::string& adimlar) {
  TurGecikmesi t;
  const auto bas = TurGecikmesi::Saat::time_point{} + 1h;
  for (std::size_t i = 0; i < adimlar.size(); ++i) {
    const auto an = bas + 100ms * static_cast<int>(i);
    if (adimlar[i] == 'K') t.kullanici_sesi(pcm(-32768), an);
    if (adimlar[i] == 'k') t.kullanici_sesi(pcm(250), an);
    if (adimlar[i] == 'M') t.model_sesi(an);
  }
  return t.gecikmeler_ms();
}

TEST(TurGecikmesi, SessizlikSonrasiIlkModelSesiTurBaslatir) {
  const std::vector<std::pair<std::string, std::vector<double>>> tablo = {
      {"KKkkkMMMM", {400}},                 // from the last spoken chunk, quiet ones do not count
      {"MMMkkk", {}},                       // the model spoke first: nothing it answers
      {"KkMMkMMkkkkkkKkkMM", {200, 300}},   // a pause of 500 ms or more starts a new turn
      {"KkMMKKMM", {200}},                  // speech over the answer while it streams: same turn
      {"KkMMkkkkkkMM", {200}},              // the model goes on after a pause without the user: no turn
      {"", {}},
  };
  for (const auto& [adimlar, beklenen] : tablo) EXPECT_EQ(zaman_cizelgesi(adimlar), beklenen) << adimlar;
}

TEST(TurGecikmesi, OzetYuzdelikleriVeSayiyiVerir) {
  TurGecikmesi t;
  EXPECT_EQ(t.ozet(), "ölçülen tur yok");
  auto an = TurGecikmesi::Saat::time_point{} + 1h;
  for (int ms : {300, 100, 200, 1000}) {
    t.kullanici_sesi(pcm(1000), an);
    an += std::chrono::milliseconds(ms);
    t.model_sesi(an);
    an += 2s;
  }
  EXPECT_EQ(t.ozet(), "p50 200 ms, p95 1000 ms, 4 tur");
}

}  // namespace
}  // namespace ostrevo
