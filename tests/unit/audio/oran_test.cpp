/*
 * Checks the sample rate conversion of 16-bit PCM held as bytes. The expected values pin down
 * linear interpolation at position i * source / target, an output length rounded down, and
 * fractions cut toward zero. Two helpers turn samples into bytes and back, so the tests can state
 * their inputs and results as numbers.
 */
#include "app/audio/oran.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using Baytlar = std::vector<std::uint8_t>;
using ostrevo::oran::cevir;

// Copies the samples in the machine's own byte order, two bytes each.
Baytlar baytlar(const std::vector<std::int16_t>& ornekler) {
  Baytlar b(ornekler.size() * 2);
  std::memcpy(b.data(), ornekler.data(), b.size());
  return b;
}

// Halving the size rounds down, so an odd last byte is left out: 5 bytes give 2 samples.
std::vector<std::int16_t> ornekler(const Baytlar& b) {
  std::vector<std::int16_t> o(b.size() / 2);
  std::memcpy(o.data(), b.data(), o.size() * 2);
  return o;
}

TEST(Oran, BoyVeKirpmaKurallari) {
  struct Durum {
    const char* ad;
    Baytlar girdi;
    int kaynak, hedef;
    Baytlar beklenen;
  };
  const std::vector<Durum> durumlar = {
      {"esit oran, tek uzunluk aynen", {1, 2, 3}, 16000, 16000, {1, 2, 3}},
      {"bos girdi", {}, 16000, 24000, {}},
      {"tek bayt", {7}, 16000, 24000, {}},
      // One sample is left; 1 / (16/24) = 1.5 -> one output sample, the last (only) input sample.
      {"uc bayt: tek bayt atilir", {0x34, 0x12, 0xff}, 16000, 24000, {0x34, 0x12}},
      // 1 / (24/16) = 0.66 -> nothing.
      {"asagi orneklemede sifir uzunluk", {0x34, 0x12}, 24000, 16000, {}},
  };
  for (const auto& d : durumlar) {
    EXPECT_EQ(cevir(d.girdi, d.kaynak, d.hedef), d.beklenen) << d.ad;
  }
}

TEST(Oran, YukariOrnekleme1024den1536ya) {
  std::vector<std::int16_t> g(1024);
  // The ramp runs from -15000 to 1023 * 31 - 15000 = 16713, so it fits in 16 bits. It rises at
  // each step, which lets the checks below place an interpolated value strictly between its
  // neighbours.
  for (std::size_t i = 0; i < g.size(); ++i) g[i] = static_cast<std::int16_t>(i * 31 - 15000);
  const auto c = ornekler(cevir(baytlar(g), 16000, 24000));
  ASSERT_EQ(c.size(), 1536u);
  EXPECT_EQ(c[0], g[0]);
  // Position 2/3 between -15000 and -14969: -14979.33, truncated to -14979.
  EXPECT_EQ(c[1], -14979);
  // 1534 * 2/3 = 1022.67 is still interpolated; 1535 * 2/3 = 1023.33 is past the last index.
  EXPECT_GT(c[1534], g[1022]);
  EXPECT_LT(c[1534], g[1023]);
  EXPECT_EQ(c[1535], g[1023]);
}

TEST(Oran, AsagiOrneklemeKomsulariAraDegerler) {
  std::vector<std::int16_t> g(1536);
  // Even positions hold -300 and odd ones 300, so averaging or filtering across neighbours would
  // change the values expected below.
  for (std::size_t i = 0; i < g.size(); ++i) g[i] = static_cast<std::int16_t>((i % 2) ? 300 : -300);
  const auto c = ornekler(cevir(baytlar(g), 24000, 16000));
  ASSERT_EQ(c.size(), 1024u);
  // Position 1.5 lies halfway between 300 and -300: no filtering, plain interpolation.
  EXPECT_EQ(c[0], -300);
  EXPECT_EQ(c[1], 0);
  EXPECT_EQ(c[2], 300);  // position 3.0
}

TEST(Oran, NegatifDegerlerSifiraDogruKirpilir) {
  // 0 and -8 at 16 -> 24 kHz: position 2/3 gives -5.33 -> -5 (not -6); position 1/3 of -8 .. 0.
  const auto asagi = ornekler(cevir(baytlar({0, -8, -8}), 16000, 24000));
  // Three samples give 3 * 24 / 16 = 4.5, rounded down to 4.
  ASSERT_EQ(asagi.size(), 4u);
  EXPECT_EQ(asagi[1], -5);
  const auto yukari = ornekler(cevir(baytlar({0, 8, 8}), 16000, 24000));
  // The mirror of the negative case: 5.33 becomes 5, so both signs lose their fraction toward
  // zero.
  EXPECT_EQ(yukari[1], 5);
  // Extremes stay within 16 bits.
  const auto uc = ornekler(cevir(baytlar({32767, -32768, 32767}), 16000, 48000));
  for (auto s : uc) {
    EXPECT_GE(s, -32768);
    EXPECT_LE(s, 32767);
  }
}

}  // namespace
