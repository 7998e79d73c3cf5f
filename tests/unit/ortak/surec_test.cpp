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
  auto s = kabuk_calistir("head -c 5000000 /dev/zero | tr '\\0' e >&2; cat", 20s, girdi);
  ASSERT_EQ(s.tur, Tur::bitti);
  EXPECT_EQ(s.cikis_kodu, 0);
  EXPECT_EQ(s.cikti.size(), girdi.size());
  EXPECT_TRUE(s.cikti == girdi);
  EXPECT_EQ(s.hata_ciktisi, std::string(5'000'000, 'e'));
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

}  // namespace
}  // namespace ostrevo
