#include "app/ortak/kodlama.h"

#include "app/ortak/base64_avx2.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace ostrevo::kodlama {
namespace {

using ::testing::MatchesRegex;

std::vector<std::uint8_t> baytlar(std::string_view s) { return {s.begin(), s.end()}; }

TEST(Base64, EncodesAndDecodesTheStandardVectors) {
  const std::vector<std::pair<std::string, std::string>> tablo = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
      {std::string("\0\xff\xfe", 3), "AP/+"},
  };
  for (const auto& [duz, kodlu] : tablo) {
    EXPECT_EQ(base64(duz), kodlu);
    EXPECT_EQ(base64(std::span<const std::uint8_t>(baytlar(duz))), kodlu);
    EXPECT_EQ(base64_coz(kodlu), baytlar(duz)) << kodlu;
  }
}

TEST(Base64, AgreesWithOpenSslAtEveryLengthAndRoundTrips) {
  // Audio chunks come in every size; each tail length (0, 1, 2 bytes past a group) is covered.
  for (std::size_t n = 0; n <= 200; ++n) {
    const auto veri = rastgele_bayt(n);
    std::string beklenen(4 * ((n + 2) / 3) + 1, '\0');
    beklenen.resize(static_cast<std::size_t>(
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(beklenen.data()), veri.data(), static_cast<int>(n))));
    std::string cerceve = "{\"data\":\"";
    base64_ekle(cerceve, veri);
    EXPECT_EQ(cerceve, "{\"data\":\"" + beklenen) << n;
    std::vector<std::uint8_t> geri{1, 2, 3};  // leftovers must not survive
    ASSERT_TRUE(base64_coz(beklenen, geri)) << n;
    EXPECT_EQ(geri, veri) << n;
  }
}

TEST(Base64, DecodingRefusesMalformedText) {
  for (const std::string s : {"Zg", "Zg=", "Zm9vY", "Z===", "====", "Zg==Zg==", "Zm=v", "Zm9v Yg==", " Zm9v",
                              "Zm9v\n", "Zm9-", "Zm9_", "Zm9\xc3\xa7"}) {
    EXPECT_EQ(base64_coz(s), std::nullopt) << s;
  }
}

// The vector path against the scalar one, which the tests above pin to the standard; seeded, so a
// failure repeats.
class Base64Yollar : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ic::avx2_var()) GTEST_SKIP() << "no AVX2 on this processor";
  }
  std::vector<std::uint8_t> rastgele(std::size_t n) {
    std::vector<std::uint8_t> v(n);
    for (auto& b : v) b = static_cast<std::uint8_t>(uretec_());
    return v;
  }

 private:
  std::mt19937 uretec_{20261215};
};

TEST_F(Base64Yollar, AgreeOnEveryLength) {
  std::vector<std::size_t> uzunluklar(301);
  std::iota(uzunluklar.begin(), uzunluklar.end(), 0);
  uzunluklar.insert(uzunluklar.end(), {3200, 4800, 65537});
  for (const auto n : uzunluklar) {
    const auto veri = rastgele(n);
    std::string skaler = "{", vektor = "{";
    ic::base64_ekle(skaler, veri, false);
    ic::base64_ekle(vektor, veri, true);
    ASSERT_EQ(vektor, skaler) << n;
    const auto metin = std::string_view(skaler).substr(1);
    std::vector<std::uint8_t> skaler_geri, vektor_geri{1, 2, 3};
    ASSERT_TRUE(ic::base64_coz(metin, skaler_geri, false)) << n;
    ASSERT_TRUE(ic::base64_coz(metin, vektor_geri, true)) << n;
    EXPECT_EQ(skaler_geri, veri) << n;
    EXPECT_EQ(vektor_geri, veri) << n;
  }
}

TEST_F(Base64Yollar, RefuseTheSameText) {
  // Every byte value at every position of texts from one group to five vector blocks, with and
  // without padding: the vector check must accept exactly the alphabet, '=' included nowhere.
  const std::string alfabe = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (const std::size_t n : {2, 24, 47, 72, 100, 130}) {
    const std::string metin = base64(rastgele(n));
    for (std::size_t k = 0; k < metin.size(); ++k) {
      for (int b = 0; b < 256; ++b) {
        std::string bozuk = metin;
        bozuk[k] = static_cast<char>(b);
        std::vector<std::uint8_t> skaler, vektor;
        const bool skaler_dogru = ic::base64_coz(bozuk, skaler, false);
        ASSERT_EQ(ic::base64_coz(bozuk, vektor, true), skaler_dogru) << n << " " << k << " " << b;
        if (skaler_dogru) ASSERT_EQ(vektor, skaler) << n << " " << k << " " << b;
        if (b != '=' && alfabe.find(static_cast<char>(b)) == std::string::npos) {
          ASSERT_FALSE(skaler_dogru) << n << " " << k << " " << b;
        }
      }
    }
  }
}

// Pages whose last byte is followed by an inaccessible page, so reading past the end crashes.
class KorumaliBellek {
 public:
  KorumaliBellek() : sayfa_(static_cast<std::size_t>(sysconf(_SC_PAGESIZE))) {
    void* p = mmap(nullptr, 2 * sayfa_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::runtime_error("mmap");
    bas_ = static_cast<std::uint8_t*>(p);
    if (mprotect(bas_ + sayfa_, sayfa_, PROT_NONE) != 0) throw std::runtime_error("mprotect");
  }
  ~KorumaliBellek() { munmap(bas_, 2 * sayfa_); }
  KorumaliBellek(const KorumaliBellek&) = delete;
  KorumaliBellek& operator=(const KorumaliBellek&) = delete;

  // A copy of the bytes ending right at the inaccessible page.
  const std::uint8_t* sona(const void* veri, std::size_t n) {
    std::uint8_t* hedef = bas_ + sayfa_ - n;
    if (n > 0) std::memcpy(hedef, veri, n);
    return hedef;
  }

 private:
  std::size_t sayfa_;
  std::uint8_t* bas_ = nullptr;
};

TEST_F(Base64Yollar, StayInsideTheirBuffers) {
  KorumaliBellek bellek;
  for (std::size_t n = 0; n <= 200; ++n) {
    const auto veri = rastgele(n);
    const std::string metin = base64(veri);
    std::string kodlu;
    ic::base64_ekle(kodlu, std::span(bellek.sona(veri.data(), n), n), true);
    EXPECT_EQ(kodlu, metin) << n;
    std::vector<std::uint8_t> geri;
    const auto* g = reinterpret_cast<const char*>(bellek.sona(metin.data(), metin.size()));
    ASSERT_TRUE(ic::base64_coz(std::string_view(g, metin.size()), geri, true)) << n;
    EXPECT_EQ(geri, veri) << n;
  }
  // Decoding stores 32 bytes for every 24 it produces, so it stops while less room than that is left.
  const auto veri = rastgele(48);
  const std::string metin = base64(veri);
  for (std::size_t oda = 0; oda <= 64; ++oda) {
    std::array<std::uint8_t, 96> cikti;
    cikti.fill(0xA5);
    const std::size_t islenen = ic::base64_coz_avx2(metin.data(), metin.size(), cikti.data(), oda);
    EXPECT_EQ(islenen, oda >= 56 ? 64u : oda >= 32 ? 32u : 0u) << oda;
    EXPECT_TRUE(std::equal(cikti.begin(), cikti.begin() + static_cast<std::ptrdiff_t>(islenen / 4 * 3), veri.begin()))
        << oda;
    EXPECT_TRUE(std::all_of(cikti.begin() + static_cast<std::ptrdiff_t>(std::max(oda, islenen / 4 * 3)), cikti.end(),
                            [](std::uint8_t b) { return b == 0xA5; }))
        << oda;
  }
}

TEST(Base64, UrlFormUsesTheUrlAlphabetWithoutPadding) {
  EXPECT_EQ(base64_url(baytlar("\xfb\xff")), "-_8");
  EXPECT_EQ(base64_url(baytlar("foo")), "Zm9v");
  EXPECT_EQ(base64_url(baytlar("")), "");
  const auto token = base64_url(rastgele_bayt(32));
  EXPECT_THAT(token, MatchesRegex("[A-Za-z0-9_-]{43}"));
}

TEST(Rastgele, BytesAndHex) {
  EXPECT_TRUE(rastgele_bayt(0).empty());
  const auto a = rastgele_bayt(16);
  EXPECT_EQ(a.size(), 16u);
  EXPECT_NE(a, rastgele_bayt(16));
  EXPECT_EQ(onaltilik(baytlar(std::string("\x00\x0f\xab\xff", 4))), "000fabff");
  EXPECT_THAT(onaltilik(rastgele_bayt(4)), MatchesRegex("[0-9a-f]{8}"));
}

TEST(Rastgele, Uuid4IsCanonicalVersion4AndUnique) {
  std::set<std::string> gorulen;
  for (int i = 0; i < 50; ++i) {
    const auto u = uuid4();
    EXPECT_THAT(u, MatchesRegex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"));
    gorulen.insert(u);
  }
  EXPECT_EQ(gorulen.size(), 50u);
}

TEST(SabitZamandaEsit, ComparesEveryByteAndTheLength) {
  struct Durum {
    std::string_view a, b;
    bool esit;
  };
  const std::vector<Durum> tablo = {
      {"a1b2c3d4", "a1b2c3d4", true},
      {"", "", true},
      {"a1b2c3d4", "a1b2c3d5", false},
      {"a1b2c3d4", "b1b2c3d4", false},
      {"abc", "ABC", false},
      {"abc", "abcd", false},
      {"", "a", false},
      {"ş", "s", false},
      {std::string_view("a\0b", 3), std::string_view("a\0c", 3), false},
      {std::string_view("a\0b", 3), "a", false},
  };
  for (const auto& d : tablo) {
    EXPECT_EQ(sabit_zamanda_esit(d.a, d.b), d.esit) << d.a << " / " << d.b;
    EXPECT_EQ(sabit_zamanda_esit(d.b, d.a), d.esit) << d.b << " / " << d.a;
  }
}

}  // namespace
}  // namespace ostrevo::kodlama
