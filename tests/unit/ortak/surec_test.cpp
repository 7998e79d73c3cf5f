#include "app/ortak/surec.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace ostrevo {
namespace {

using namespace std::chrono_literals;
using Tur = SurecSonucu::Tur;
namespace fs = std::filesystem;

SurecSonucu calistir(std::vector<std::string> argumanlar, std::optional<std::string> girdi = {},
                     std::chrono::milliseconds sure = 5s) {
  return surec_calistir({std::move(argumanlar), std::move(girdi), sure});
}

// A directory with executables of our own, put first on PATH for one test.
class SahteProgramlar {
 public:
  SahteProgramlar() : dizin_(fs::temp_directory_path() / ("surec_test_" + std::to_string(::getpid()))) {
    fs::create_directories(dizin_);
    eski_path_ = ::getenv("PATH");
    std::string yeni = dizin_.string() + ":" + eski_path_;
    ::setenv("PATH", yeni.c_str(), 1);
  }
  ~SahteProgramlar() {
    ::setenv("PATH", eski_path_.c_str(), 1);
    fs::remove_all(dizin_);
  }
  fs::path yaz(const std::string& ad, const std::string& icerik, bool calistirilabilir = true) {
    fs::path yol = dizin_ / ad;
    std::ofstream(yol) << icerik;
    fs::permissions(yol, calistirilabilir ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write);
    return yol;
  }

 private:
  fs::path dizin_;
  std::string eski_path_;
};

TEST(Surec, ExitCodesAndSignals) {
  struct Durum {
    std::vector<std::string> argumanlar;
    int kod;
  };
  const std::vector<Durum> tablo = {
      {{"true"}, 0},
      {{"false"}, 1},
      {{"sh", "-c", "exit 3"}, 3},
      {{"sh", "-c", "exit 127"}, 127},                // a real exit code, not "cannot start"
      {{"sh", "-c", "ostrevo-olmayan-komut-xyz"}, 127},
      {{"sh", "-c", "kill -TERM $$"}, -SIGTERM},
  };
  for (const auto& d : tablo) {
    auto s = calistir(d.argumanlar);
    EXPECT_EQ(s.tur, Tur::bitti) << d.argumanlar.back();
    EXPECT_EQ(s.cikis_kodu, d.kod) << d.argumanlar.back();
    EXPECT_EQ(s.basarili(), d.kod == 0);
  }
}

TEST(Surec, CannotStartIsNotAnExitCode) {
  SahteProgramlar programlar;
  auto yazilamaz = programlar.yaz("okunur-ama-calismaz", "#!/bin/sh\necho hi\n", false);
  for (const auto& argumanlar : std::vector<std::vector<std::string>>{
           {"ostrevo-olmayan-program-xyz"}, {yazilamaz.string()}, {"/"}, {}}) {
    auto s = calistir(argumanlar);
    EXPECT_EQ(s.tur, Tur::baslatilamadi) << (argumanlar.empty() ? "(empty)" : argumanlar[0]);
    EXPECT_FALSE(s.hata.empty());
    EXPECT_FALSE(s.basarili());
  }
}

TEST(Surec, FindsProgramOnPathAndPassesArgumentsVerbatim) {
  SahteProgramlar programlar;
  programlar.yaz("ostrevo-sahte", "#!/bin/sh\nprintf '[%s]' \"$@\"\necho\ncat\necho hata >&2\n");
  auto s = calistir({"ostrevo-sahte", "a b", "$HOME", "*", "", "x;y"}, "girdi satırı\n");
  ASSERT_EQ(s.tur, Tur::bitti) << s.hata;
  EXPECT_EQ(s.cikis_kodu, 0);
  EXPECT_EQ(s.cikti, "[a b][$HOME][*][][x;y]\ngirdi satırı\n");
  EXPECT_EQ(s.hata_ciktisi, "hata\n");
}

TEST(Surec, WithoutInputTheChildSeesEndOfInput) {
  auto s = calistir({"cat"}, std::nullopt, 3s);
  EXPECT_EQ(s.tur, Tur::bitti);
  EXPECT_EQ(s.cikti, "");
}

// The child fills standard error before it reads its input, then echoes the input: a runner that
// writes all input first, or drains one stream at a time, never finishes.
TEST(Surec, LargeInputAndBothOutputsDoNotDeadlock) {
  std::string girdi;
  for (int i = 0; girdi.size() < 4'000'000; ++i) girdi += std::to_string(i) + "\n";
  SurecIstek istek{{"/bin/sh", "-c", "head -c 5000000 /dev/zero | tr '\\0' e >&2; cat"}, girdi, 20s};
  istek.azami_cikti = 8 * 1024 * 1024;  // all of it kept, to see that none was lost
  auto s = surec_calistir(istek);
  ASSERT_EQ(s.tur, Tur::bitti);
  EXPECT_EQ(s.cikis_kodu, 0);
  EXPECT_EQ(s.cikti.size(), girdi.size());
  EXPECT_TRUE(s.cikti == girdi);
  EXPECT_TRUE(s.hata_ciktisi == std::string(5'000'000, 'e'));
  EXPECT_FALSE(s.cikti_kesildi || s.hata_ciktisi_kesildi);
}

// A child that exits without reading its input must neither kill us with SIGPIPE nor leave the
// signal pending or blocked in the calling thread.
TEST(Surec, ChildIgnoringLargeInputIsFine) {
  auto s = calistir({"true"}, std::string(10'000'000, 'x'));
  EXPECT_EQ(s.tur, Tur::bitti);
  EXPECT_EQ(s.cikis_kodu, 0);

  sigset_t maske, bekleyen;
  pthread_sigmask(SIG_SETMASK, nullptr, &maske);
  sigpending(&bekleyen);
  EXPECT_FALSE(sigismember(&maske, SIGPIPE));
  EXPECT_FALSE(sigismember(&bekleyen, SIGPIPE));
}

bool surec_bitti(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return true;
  std::string satir;
  std::getline(stat, satir);
  auto kapanis = satir.rfind(')');
  return kapanis != std::string::npos && satir.size() > kapanis + 2 && satir[kapanis + 2] == 'Z';
}

TEST(Surec, TimeLimitKillsTheWholeGroupAndDoesNotWaitForIt) {
  auto once = std::chrono::steady_clock::now();
  auto s = kabuk_calistir("sleep 30 & echo $!; sleep 30", 400ms);
  auto gecen = std::chrono::steady_clock::now() - once;

  EXPECT_EQ(s.tur, Tur::zaman_asimi);
  EXPECT_EQ(s.cikis_kodu, -SIGKILL);
  EXPECT_FALSE(s.basarili());
  EXPECT_LT(gecen, 2s);
  ASSERT_FALSE(s.cikti.empty());
  pid_t torun = std::stoi(s.cikti);
  bool oldu = false;
  for (int i = 0; i < 100 && !oldu; ++i) {
    oldu = surec_bitti(torun);
    if (!oldu) std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(oldu) << "grandchild " << torun << " survived";
}

// The shell exits at once but a background process keeps its output open: the limit still holds.
TEST(Surec, OutputHeldByABackgroundProcessMeetsTheLimit) {
  auto once = std::chrono::steady_clock::now();
  auto s = kabuk_calistir("echo basladi; sleep 30 &", 300ms);
  EXPECT_EQ(s.tur, Tur::zaman_asimi);
  EXPECT_EQ(s.cikti, "basladi\n");
  EXPECT_LT(std::chrono::steady_clock::now() - once, 2s);
}

TEST(Surec, ShellModeRunsPipelinesAndReadsInput) {
  auto s = kabuk_calistir("read a; echo \"$a\" | tr a-z A-Z; echo $((2+3)) >&2", 5s, "merhaba\n");
  ASSERT_EQ(s.tur, Tur::bitti);
  EXPECT_EQ(s.cikti, "MERHABA\n");
  EXPECT_EQ(s.hata_ciktisi, "5\n");
}

// Pipe ends must not leak into a child another thread starts at the same moment: a leaked input
// end would keep that `cat` from ever seeing end of input.
TEST(Surec, ManyThreadsAtOnce) {
  constexpr int kAdet = 8;
  std::vector<SurecSonucu> sonuclar(kAdet);
  std::vector<std::thread> isciler;
  for (int i = 0; i < kAdet; ++i) {
    isciler.emplace_back([i, &sonuclar] {
      for (int tekrar = 0; tekrar < 5; ++tekrar) {
        sonuclar[i] = calistir({"cat"}, std::string(100'000, static_cast<char>('a' + i)), 10s);
        if (sonuclar[i].tur != Tur::bitti) return;
      }
    });
  }
  for (auto& t : isciler) t.join();
  for (int i = 0; i < kAdet; ++i) {
    EXPECT_EQ(sonuclar[i].tur, Tur::bitti) << i;
    EXPECT_EQ(sonuclar[i].cikti, std::string(100'000, static_cast<char>('a' + i))) << i;
  }
}

// A NUL would cut the argument short: the child would run on less than the caller checked.
// Nothing starts at all.
TEST(Surec, ArgumentWithNulIsRefusedBeforeAnythingRuns) {
  const fs::path iz = fs::temp_directory_path() / ("surec_nul_" + std::to_string(::getpid()));
  fs::remove(iz);
  for (const std::string& komut : {"touch " + iz.string() + std::string("\0 && echo x", 11),
                                   std::string("\0", 1)}) {
    SurecSonucu s = calistir({"/bin/sh", "-c", komut});
    EXPECT_EQ(s.tur, Tur::baslatilamadi);
    EXPECT_EQ(s.hata, "bir argümanda NUL karakteri var");
  }
  EXPECT_EQ(calistir({std::string("/bin/true\0x", 11)}).tur, Tur::baslatilamadi);
  EXPECT_FALSE(fs::exists(iz));
}

// Each captured stream keeps its first azami_cikti bytes and says whether more came; the child
// still runs to its end (the rest is read and dropped, never left to block it).
TEST(Surec, CapturedOutputIsBoundedAndSaysItWasCut) {
  struct Durum {
    std::size_t cikti, hata;
  };
  constexpr std::size_t SINIR = 64 * 1024;
  for (const Durum d : {Durum{SINIR, 0}, Durum{SINIR + 1, SINIR}, Durum{8 * 1024 * 1024, 3 * 1024 * 1024}}) {
    SurecIstek istek;
    istek.argumanlar = {"/bin/sh", "-c",
                        "head -c " + std::to_string(d.cikti) + " /dev/zero | tr '\\0' a; head -c " +
                            std::to_string(d.hata) + " /dev/zero | tr '\\0' b >&2; echo son >&2; exit 3"};
    istek.azami_cikti = SINIR;
    const SurecSonucu s = surec_calistir(istek);
    SCOPED_TRACE(std::to_string(d.cikti) + " / " + std::to_string(d.hata));
    ASSERT_EQ(s.tur, Tur::bitti);
    EXPECT_EQ(s.cikis_kodu, 3);  // it ran to its end
    EXPECT_EQ(s.cikti, std::string(std::min(d.cikti, SINIR), 'a'));
    EXPECT_EQ(s.cikti_kesildi, d.cikti > SINIR);
    EXPECT_EQ(s.hata_ciktisi.size(), std::min(d.hata + 4, SINIR));
    EXPECT_EQ(s.hata_ciktisi_kesildi, d.hata + 4 > SINIR);
  }
}

// The program's keys and tokens stay ours: a child sees neither the variables named as secrets
// nor any variable holding a secret's value, while the rest of the environment goes through.
TEST(Surec, ChildEnvironmentHoldsNoSecret) {
  const std::string deger = "gizli-deger-" + std::to_string(::getpid());
  gizli_ekle("ZEVRIN_SUREC_TEST_API_KEY", "");
  gizli_ekle("", deger);
  gizli_ekle("", "kisa");
  ::setenv("ZEVRIN_SUREC_TEST_API_KEY", "dosyadan-degil-ortamdan", 1);
  ::setenv("SUREC_TEST_KOPYA", deger.c_str(), 1);
  ::setenv("SUREC_TEST_ICINDE", ("Bearer " + deger).c_str(), 1);
  ::setenv("SUREC_TEST_KISA", "kisa", 1);
  ::setenv("SUREC_TEST_KISAYI_ICEREN", "kisaca", 1);
  ::setenv("SUREC_TEST_SIRADAN", "kalir", 1);
  const SurecSonucu s = calistir({"env"});
  ASSERT_EQ(s.tur, Tur::bitti);
  for (const char* ad : {"ZEVRIN_SUREC_TEST_API_KEY", "SUREC_TEST_KOPYA", "SUREC_TEST_ICINDE", "SUREC_TEST_KISA"}) {
    EXPECT_EQ(s.cikti.find(std::string(ad) + "="), std::string::npos) << ad;
    ::unsetenv(ad);
  }
  EXPECT_EQ(s.cikti.find(deger), std::string::npos);
  // A short secret only hides a variable equal to it, not every one that happens to contain it.
  EXPECT_NE(s.cikti.find("SUREC_TEST_KISAYI_ICEREN=kisaca\n"), std::string::npos);
  EXPECT_NE(s.cikti.find("SUREC_TEST_SIRADAN=kalir\n"), std::string::npos);
  EXPECT_NE(s.cikti.find(std::string("PATH=") + ::getenv("PATH") + "\n"), std::string::npos);
  ::unsetenv("SUREC_TEST_KISAYI_ICEREN");
  ::unsetenv("SUREC_TEST_SIRADAN");
}

}  // namespace
}  // namespace ostrevo
