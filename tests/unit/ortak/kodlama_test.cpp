#include "app/ortak/kodlama.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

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
