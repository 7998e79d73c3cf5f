/*
 * Checks the peak of 16-bit PCM bytes and the voiced decision on the same table of inputs. A peak
 * of 250 is still unvoiced and 251 is voiced, whichever the sign.
 */
#include "app/audio/seviye.h"

#include <gtest/gtest.h>

#include <vector>

namespace ostrevo::ses {
namespace {

// Writes the low byte first: -20 becomes 0xEC, 0xFF.
std::vector<std::uint8_t> pcm(std::initializer_list<int> ornekler) {
  std::vector<std::uint8_t> v;
  for (int o : ornekler) {
    v.push_back(static_cast<std::uint8_t>(o & 0xFF));
    v.push_back(static_cast<std::uint8_t>((o >> 8) & 0xFF));
  }
  return v;
}

TEST(Seviye, TepeVeSesliSinir) {
  struct Durum {
    std::vector<std::uint8_t> pcm;
    int tepe;
    bool sesli;
  };
  // The extra 0x7F is half a sample and must not count, so the peak stays 20.
  auto tek_bayt_fazla = pcm({10, -20});
  tek_bayt_fazla.push_back(0x7F);
  const Durum tablo[] = {
      {{}, 0, false},
      {pcm({0, 250, -250}), 250, false},
      {pcm({0, 251}), 251, true},
      {pcm({-251, 3}), 251, true},
      {pcm({-32768}), 32768, true},
      {pcm({32767}), 32767, true},
      {tek_bayt_fazla, 20, false},
  };
  for (const auto& d : tablo) {
    EXPECT_EQ(tepe(d.pcm), d.tepe);
    EXPECT_EQ(sesli_mi(d.pcm), d.sesli);
  }
}

}  // namespace
}  // namespace ostrevo::ses
