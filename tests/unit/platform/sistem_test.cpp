/*
 * Checks the Linux system meter against a throwaway directory tree that stands in for /proc and
 * the power supply directory. The fixture builds the tree and removes it afterwards; tests write
 * kernel-style files into it and ask a newly built meter for CPU, memory or battery figures.
 * Because the meter reads the same paths again, a test can change or delete a file and compare the
 * answers. The first test reads the real /proc instead, so it can check ranges but not exact
 * values.
 */
#include "app/platform/sistem.h"

#include <gtest/gtest.h>

#include <fstream>

#include "app/ortak/kodlama.h"

namespace ostrevo::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class SistemTest : public ::testing::Test {
 protected:
  // The random part of the name keeps fixtures of parallel test processes out of each other's
  // files.
  SistemTest() : kok(fs::temp_directory_path() / ("sistem_" + kodlama::uuid4())) {
    fs::create_directories(kok / "proc");
    fs::create_directories(kok / "guc");
  }
  ~SistemTest() override { fs::remove_all(kok); }

  void yaz(const fs::path& yol, const std::string& icerik) {
    fs::create_directories((kok / yol).parent_path());
    std::ofstream(kok / yol) << icerik;
  }
  std::shared_ptr<SistemOlcer> olcer() { return linux_sistem_olcer(kok / "proc", kok / "guc", kok); }

  fs::path kok;
};

TEST_F(SistemTest, BuMakineninProcUzerindeOkur) {
  auto o = linux_sistem_olcer("/proc", kok / "guc", "/");
  auto cpu = o->cpu_yuzde(300ms);
  ASSERT_TRUE(cpu);
  EXPECT_GE(*cpu, 0.0);
  EXPECT_LE(*cpu, 100.0);
  auto b = o->bellek();
  ASSERT_TRUE(b);
  EXPECT_GT(b->toplam, 0u);
  EXPECT_LE(b->bos, b->toplam);
  ASSERT_TRUE(o->disk_bos());
}

TEST_F(SistemTest, BellekMemAvailableIleOkunurEksikseYok) {
  yaz("proc/meminfo", "MemTotal:       16000000 kB\nMemFree:          100000 kB\nMemAvailable:    4000000 kB\n");
  auto b = olcer()->bellek();
  ASSERT_TRUE(b);
  // The kernel's kB is 1024 bytes, so 4000000 kB available must come out as 4096000000 bytes.
  EXPECT_EQ(b->toplam, 16000000ull * 1024);
  EXPECT_EQ(b->bos, 4000000ull * 1024);
  yaz("proc/meminfo", "MemTotal:       16000000 kB\nMemFree:          100000 kB\n");
  // MemFree is still there, but it must not be used as a substitute for the missing figure.
  EXPECT_FALSE(olcer()->bellek());
}

TEST_F(SistemTest, IslemciDurgunSayacta0YokDosyadaBos) {
  // The counters stand still between samples, so no time has passed to divide by; the expected
  // answer is 0, not an empty one.
  yaz("proc/stat", "cpu  100 0 50 800 50 0 0 0 0 0\ncpu0 1 2 3 4\n");
  EXPECT_EQ(olcer()->cpu_yuzde(1ms), 0.0);
  fs::remove(kok / "proc/stat");
  EXPECT_FALSE(olcer()->cpu_yuzde(1ms));
}

TEST_F(SistemTest, PilVeSebekeGucKaynaklarindan) {
  // No battery: nothing, even with mains.
  yaz("guc/AC/type", "Mains\n");
  yaz("guc/AC/online", "1\n");
  EXPECT_FALSE(olcer()->pil());

  // A mouse's battery is not the machine's.
  yaz("guc/hidpp_battery_0/type", "Battery\n");
  yaz("guc/hidpp_battery_0/scope", "Device\n");
  yaz("guc/hidpp_battery_0/capacity", "12\n");
  EXPECT_FALSE(olcer()->pil());

  yaz("guc/BAT0/type", "Battery\n");
  yaz("guc/BAT0/capacity", "57\n");
  auto p = olcer()->pil();
  ASSERT_TRUE(p);
  EXPECT_EQ(p->yuzde, 57.0);
  EXPECT_EQ(p->fise_takili, std::optional<bool>(true));

  yaz("guc/AC/online", "0\n");
  EXPECT_EQ(olcer()->pil()->fise_takili, std::optional<bool>(false));

  // No mains supply at all: the system cannot tell.
  fs::remove_all(kok / "guc/AC");
  EXPECT_EQ(olcer()->pil()->fise_takili, std::nullopt);
}

}  // namespace
}  // namespace ostrevo::platform
