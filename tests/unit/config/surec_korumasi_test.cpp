// The secrets leave the environment (also the start-up copy that /proc/<pid>/environ shows) and
// the process closes itself to dumps and same-user debuggers. The checks run in a fresh copy of
// this test program started with secrets in its environment, since the change is for good.
#include "app/config/surec_korumasi.h"

#include <gtest/gtest.h>

#if defined(__linux__)
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace ostrevo {
namespace {

constexpr const char* COCUK = "OSTREVO_KORUMA_COCUGU";

std::string oku(std::FILE* p) {
  std::string s;
  char tampon[4096];
  for (std::size_t n; (n = std::fread(tampon, 1, sizeof tampon, p)) > 0;) s.append(tampon, n);
  return s;
}

// The checks themselves, in the started copy only.
TEST(SurecKorumasi, Cocukta) {
  const char* kip = std::getenv(COCUK);
  if (!kip) GTEST_SKIP() << "yalnızca GizlilerSurectenCikar'ın başlattığı kopyada";
  ASSERT_NE(std::getenv("ZEVRIN_GEMINI_API_KEY"), nullptr);
  sureci_koru();
  EXPECT_EQ(std::getenv("ZEVRIN_GEMINI_API_KEY"), nullptr);
  EXPECT_EQ(std::getenv("ZEVRIN_TELEFON_TOKEN"), nullptr);
  EXPECT_STREQ(std::getenv("ZEVRIN_SES"), "Charon");  // not a secret
  std::ifstream f("/proc/self/environ");
  std::stringstream kendi;
  kendi << f.rdbuf();
  EXPECT_EQ(kendi.str().find("gizli-"), std::string::npos);
  EXPECT_NE(kendi.str().find("ZEVRIN_SES=Charon"), std::string::npos);
  // A shell child reading its parent, as a tool's command would.
  std::FILE* p = ::popen("cat /proc/$PPID/environ 2>/dev/null; env", "r");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(oku(p).find("gizli-"), std::string::npos);
  ::pclose(p);
  rlimit r{};
  ::getrlimit(RLIMIT_CORE, &r);
  if (std::string(kip) == "ayiklama") {
    EXPECT_EQ(::prctl(PR_GET_DUMPABLE), 1);
  } else {
    EXPECT_EQ(::prctl(PR_GET_DUMPABLE), 0);
    EXPECT_EQ(r.rlim_cur, 0u);
  }
}

int kopyada_calistir(const std::string& kip) {
  const std::string cocuk = std::string(COCUK) + "=" + kip;
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::vector<const char*> ortam = {cocuk.c_str(), "PATH=/usr/bin:/bin", "ZEVRIN_GEMINI_API_KEY=gizli-anahtar-123",
                                      "ZEVRIN_TELEFON_TOKEN=gizli-token-456", "ZEVRIN_SES=Charon"};
    if (kip == "ayiklama") ortam.push_back("OSTREVO_HATA_AYIKLAMA=1");
    ortam.push_back(nullptr);
    ::execle("/proc/self/exe", "surec_korumasi", "--gtest_filter=SurecKorumasi.Cocukta", nullptr,
             const_cast<char* const*>(ortam.data()));
    ::_exit(127);
  }
  int durum = 0;
  ::waitpid(pid, &durum, 0);
  return WIFEXITED(durum) ? WEXITSTATUS(durum) : 100;
}

TEST(SurecKorumasi, GizlilerSurectenCikarDokumYok) {
  EXPECT_EQ(kopyada_calistir("varsayilan"), 0);
  EXPECT_EQ(kopyada_calistir("ayiklama"), 0);
}

}  // namespace
}  // namespace ostrevo
#endif
