// Files that hold a person's data are the user's alone, whatever the umask, and a tree left wider
// by an earlier version is narrowed.
#include "app/ortak/dosya.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "app/ortak/kodlama.h"

namespace ostrevo {
namespace {

namespace fs = std::filesystem;
constexpr auto DOSYA = fs::perms::owner_read | fs::perms::owner_write;
constexpr auto KLASOR = fs::perms::owner_all;

fs::perms izin(const fs::path& p) { return fs::symlink_status(p).permissions() & fs::perms::all; }

struct KisiselDosya : ::testing::Test {
  KisiselDosya() : kok(fs::temp_directory_path() / ("kisisel_" + kodlama::uuid4())) {
    fs::create_directories(kok);
    eski_umask = ::umask(0);  // the widest umask: nothing is cut from the modes asked for
  }
  ~KisiselDosya() override {
    ::umask(eski_umask);
    fs::remove_all(kok);
  }
  fs::path kok;
  mode_t eski_umask;
};

TEST_F(KisiselDosya, YeniDosyalar0600Klasorler0700) {
  ASSERT_TRUE(kisisel_yaz_atomik(kok / "hafiza" / "bellek.json", "[]"));
  ASSERT_TRUE(kisisel_ekle(kok / "hafiza" / "konusmalar" / "2026-03-05.jsonl", "{}\n"));
  ASSERT_TRUE(kisisel_ekle(kok / "hafiza" / "konusmalar" / "2026-03-05.jsonl", "{}\n"));
  auto yedek = kisisel_yeni_dosya(kok / "hafiza" / "yedek.json", "[]");
  ASSERT_TRUE(yedek);
  for (const auto& d : {kok / "hafiza/bellek.json", kok / "hafiza/konusmalar/2026-03-05.jsonl", *yedek}) {
    EXPECT_EQ(izin(d), DOSYA) << d;
  }
  EXPECT_EQ(izin(kok / "hafiza"), KLASOR);
  EXPECT_EQ(izin(kok / "hafiza/konusmalar"), KLASOR);
  EXPECT_EQ(*dosya_oku(kok / "hafiza/konusmalar/2026-03-05.jsonl"), "{}\n{}\n");
  // An existing wider folder of its own is narrowed on the next write.
  fs::permissions(kok / "hafiza", fs::perms::all, fs::perm_options::replace);
  ASSERT_TRUE(kisisel_yaz_atomik(kok / "hafiza" / "bellek.json", "[1]"));
  EXPECT_EQ(izin(kok / "hafiza"), KLASOR);
}

TEST_F(KisiselDosya, BaslangictaAgacDaraltilirBaglantilarIzlenmez) {
  fs::create_directories(kok / "hafiza/konusmalar");
  std::ofstream(kok / "hafiza/bellek.json") << "[]";
  std::ofstream(kok / "hafiza/konusmalar/gun.jsonl") << "{}";
  std::ofstream(kok / "disarida.txt") << "x";
  fs::permissions(kok / "hafiza", fs::perms::all, fs::perm_options::replace);
  fs::permissions(kok / "hafiza/konusmalar", fs::perms::all, fs::perm_options::replace);
  fs::permissions(kok / "hafiza/bellek.json", fs::perms::all, fs::perm_options::replace);
  fs::permissions(kok / "disarida.txt", fs::perms::all, fs::perm_options::replace);
  fs::create_symlink(kok / "disarida.txt", kok / "hafiza/baglanti");
  kisisel_daralt(kok / "hafiza");
  EXPECT_EQ(izin(kok / "hafiza"), KLASOR);
  EXPECT_EQ(izin(kok / "hafiza/konusmalar"), KLASOR);
  EXPECT_EQ(izin(kok / "hafiza/bellek.json"), DOSYA);
  EXPECT_EQ(izin(kok / "hafiza/konusmalar/gun.jsonl"), DOSYA);
  EXPECT_EQ(fs::status(kok / "disarida.txt").permissions() & fs::perms::all, fs::perms::all);  // through a link: untouched
}

}  // namespace
}  // namespace ostrevo
