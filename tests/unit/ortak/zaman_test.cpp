/*
 * Checks the conversion between epoch seconds and local date text, both ways, plus the system
 * clock. The fixture pins the process-wide TZ before each of its tests and puts the old value back
 * afterwards, so expected strings don't depend on the machine. The clock test needs no zone and
 * runs without the fixture.
 */
#include "app/ortak/zaman.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace ostrevo::zaman {
namespace {

// Runs each test in a fixed zone given as a POSIX rule, so no zone database is needed.
class YerelZaman : public ::testing::Test {
 protected:
  void SetUp() override {
    // Copied before bolge overwrites the variable; an empty eski_ means TZ was unset, so TearDown
    // unsets it again.
    if (const char* tz = std::getenv("TZ")) eski_ = tz;
    bolge("TRT-3");
  }
  void TearDown() override {
    if (eski_) setenv("TZ", eski_->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
  // POSIX offsets count westward, so "TRT-3" is UTC+3. tzset makes the C library take up the
  // changed variable.
  static void bolge(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
  }

 private:
  std::optional<std::string> eski_;
};

// 2023-11-14T22:13:20Z
constexpr double kAn = 1700000000.0;

TEST_F(YerelZaman, FormatsLocalTimeWithoutZone) {
  EXPECT_EQ(yerel_iso(kAn), "2023-11-15T01:13:20");
  EXPECT_EQ(yerel_iso(kAn + 0.999), "2023-11-15T01:13:20");  // fractions are cut, not rounded
  EXPECT_EQ(yerel_iso(0), "1970-01-01T03:00:00");
  // Cutting goes downward, not toward zero: -0.5 belongs to the second before the epoch.
  EXPECT_EQ(yerel_iso(-0.5), "1970-01-01T02:59:59");
  EXPECT_EQ(yerel_tarih(kAn), "2023-11-15");
  EXPECT_EQ(yerel_saat(kAn), "01:13:20");
  EXPECT_EQ(yerel_bicim(kAn, "%d.%m %H:%M"), "15.11 01:13");
  EXPECT_EQ(yerel_iso(std::nan("")), "");
}

TEST_F(YerelZaman, ParsesLocalIsoTimes) {
  // A space may replace the T, and a bare date means local midnight: 01:13:20 is 4400 seconds
  // after it.
  const std::vector<std::pair<std::string, double>> tablo = {
      {"2023-11-15T01:13:20", kAn},
      {"2023-11-15T01:13:20.25", kAn + 0.25},
      {"2023-11-15T01:13:20.000001", kAn + 0.000001},
      {"2023-11-15 01:13:20", kAn},
      {"2023-11-15", kAn - 4400},
      {"2024-02-29T00:00:00", 1709154000.0},
  };
  for (const auto& [metin, beklenen] : tablo) EXPECT_DOUBLE_EQ(yerel_iso_coz(metin), beklenen) << metin;
  EXPECT_EQ(yerel_iso(yerel_iso_coz(yerel_iso(kAn))), yerel_iso(kAn));
}

TEST_F(YerelZaman, ParseFailureIsNaN) {
  for (const std::string s :
       {"", "abc", "2023-11-15T", "2023-11-15T01:13", "2023-11-15T01:13:20Z", "2023-11-15T01:13:20+03:00",
        "2023-11-15T01:13:20.", "2023-02-30T00:00:00", "2023-02-29", "2023-13-01T00:00:00", "2023-00-10",
        "2023-11-15T24:00:00", "2023-11-15T10:60:00", "2023-1-15T01:13:20", " 2023-11-15T01:13:20",
        "2023-11-15X01:13:20"}) {
    EXPECT_TRUE(std::isnan(yerel_iso_coz(s))) << s;
  }
}

TEST_F(YerelZaman, FollowsSummerTime) {
  bolge("CET-1CEST,M3.5.0,M10.5.0/3");
  EXPECT_DOUBLE_EQ(yerel_iso_coz("2024-07-01T12:00:00"), 1719828000.0);  // 10:00Z
  EXPECT_DOUBLE_EQ(yerel_iso_coz("2024-01-01T12:00:00"), 1704106800.0);  // 11:00Z
  EXPECT_EQ(yerel_iso(1719828000.0), "2024-07-01T12:00:00");
}

TEST(Saat, SystemClockIsTheWallClock) {
  // Whole seconds, so this cannot exceed the finer reading taken next.
  const double once = static_cast<double>(std::time(nullptr));
  const double s = sistem_saati()();
  EXPECT_GE(s, once);
  EXPECT_LT(s, once + 5);
  EXPECT_LE(s, simdi());
}

}  // namespace
}  // namespace ostrevo::zaman
