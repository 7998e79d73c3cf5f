#include "app/ortak/json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ostrevo::json {
namespace {

Json ornek() {
  Json j = Json::object();
  j["zaman"] = "2024-05-01T10:00:00";  // inserted first, must stay first
  j["bilgi"] = "Nazlı: çay, şekersiz";
  j["liste"] = Json::array({1, 2.5, nullptr, true});
  j["bos"] = Json::object();
  j["k: ,"] = Json::array();
  return j;
}

TEST(JsonYaz, PrettyFormKeepsOrderAndUtf8) {
  EXPECT_EQ(guzel(ornek()),
            "{\n"
            "  \"zaman\": \"2024-05-01T10:00:00\",\n"
            "  \"bilgi\": \"Nazlı: çay, şekersiz\",\n"
            "  \"liste\": [\n"
            "    1,\n"
            "    2.5,\n"
            "    null,\n"
            "    true\n"
            "  ],\n"
            "  \"bos\": {},\n"
            "  \"k: ,\": []\n"
            "}");
  EXPECT_EQ(guzel(Json::array()), "[]");
}

TEST(JsonYaz, CompactFormSeparatesMembersButNeverTouchesStrings) {
  EXPECT_EQ(sikisik(ornek()),
            "{\"zaman\": \"2024-05-01T10:00:00\", \"bilgi\": \"Nazlı: çay, şekersiz\", "
            "\"liste\": [1, 2.5, null, true], \"bos\": {}, \"k: ,\": []}");
  const std::vector<std::pair<Json, std::string>> tablo = {
      {Json::array({Json::object({{"a", Json::array({Json::object()})}}), "x,y"}),
       "[{\"a\": [{}]}, \"x,y\"]"},
      {Json("satır\n\"alıntı\"\\"), "\"satır\\n\\\"alıntı\\\"\\\\\""},
      {Json(-3), "-3"},
  };
  for (const auto& [j, beklenen] : tablo) EXPECT_EQ(sikisik(j), beklenen);
}

TEST(JsonYaz, AsciiFormEscapesEverythingOutsideAscii) {
  Json j = Json::object();
  j["metin"] = "şu 😀";
  j["n"] = 1;
  EXPECT_EQ(ascii(j), "{\"metin\":\"\\u015fu \\ud83d\\ude00\",\"n\":1}");
}

TEST(JsonYaz, InvalidUtf8NeverThrows) {
  const Json j = Json::object({{"a", std::string("x\xff" "y")}});
  EXPECT_EQ(guzel(j), "{\n  \"a\": \"x\xef\xbf\xbdy\"\n}");
  EXPECT_EQ(sikisik(j), "{\"a\": \"x\xef\xbf\xbdy\"}");
  EXPECT_EQ(ascii(j), "{\"a\":\"x\\ufffdy\"}");
}

TEST(JsonCoz, ParsesJsonAndRefusesEverythingElse) {
  const auto j = coz(" {\"b\": 1, \"a\": [true]} ");
  ASSERT_TRUE(j.has_value());
  EXPECT_EQ(j->begin().key(), "b");
  EXPECT_EQ(coz("\"düz\"").value(), Json("düz"));

  for (const std::string s : {"", "{", "nan", "{\"a\":1} x", "{'a': 1}", "[1,]", "\"\xff\""}) {
    EXPECT_FALSE(coz(s).has_value()) << s;
  }
}

TEST(JsonCoz, RefusesNestingTooDeepToWriteBack) {
  EXPECT_TRUE(coz(std::string(500, '[') + std::string(500, ']')).has_value());
  EXPECT_FALSE(coz(std::string(200000, '[') + std::string(200000, ']')).has_value());
  EXPECT_FALSE(coz(std::string(200000, '[')).has_value());
}

TEST(JsonOku, WrongTypesAndMissingKeysAreAbsent) {
  const Json j = *coz(R"({"s": "x", "i": -5, "u": 18446744073709551615, "f": 1.5, "b": true,
                          "o": {"k": 1}, "a": [1], "n": null})");
  EXPECT_EQ(metin_al(j, "s"), "x");
  EXPECT_EQ(tamsayi_al(j, "i"), -5);
  EXPECT_EQ(mantik_al(j, "b"), true);
  ASSERT_NE(nesne_al(j, "o"), nullptr);
  EXPECT_EQ(nesne_al(j, "o")->at("k"), 1);
  ASSERT_NE(dizi_al(j, "a"), nullptr);

  for (const char* k : {"i", "n", "o", "yok"}) EXPECT_EQ(metin_al(j, k), std::nullopt) << k;
  for (const char* k : {"s", "f", "b", "u", "n", "yok"}) EXPECT_EQ(tamsayi_al(j, k), std::nullopt) << k;
  for (const char* k : {"s", "i", "n"}) EXPECT_EQ(mantik_al(j, k), std::nullopt) << k;
  for (const char* k : {"a", "s", "n"}) EXPECT_EQ(nesne_al(j, k), nullptr) << k;
  for (const char* k : {"o", "s", "n"}) EXPECT_EQ(dizi_al(j, k), nullptr) << k;
  EXPECT_EQ(metin_al(j, "i", "varsayılan"), "varsayılan");
  EXPECT_EQ(metin_al(j, "s", "varsayılan"), "x");

  for (const Json& olmayan : {Json(), Json::array({1}), Json("s"), Json(3)}) {
    EXPECT_EQ(metin_al(olmayan, "s"), std::nullopt);
    EXPECT_EQ(tamsayi_al(olmayan, "i"), std::nullopt);
    EXPECT_EQ(mantik_al(olmayan, "b"), std::nullopt);
    EXPECT_EQ(nesne_al(olmayan, "o"), nullptr);
    EXPECT_EQ(dizi_al(olmayan, "a"), nullptr);
  }
}

}  // namespace
}  // namespace ostrevo::json
