// The quit signals of a run mode: one ignored at start stays ignored, one taken over gets its old
// handler back, and once the loop has stopped listening a quit signal ends a stuck shutdown.
#include "app/ortak/kesme.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <boost/asio/io_context.hpp>

#include <csignal>
#include <thread>

#include "app/ortak/gunluk.h"

namespace ostrevo {
namespace {

using namespace std::chrono_literals;

extern "C" void kendi_isleyicimiz(int) {}

void (*isleyici(int no))(int) {
  struct sigaction s {};
  ::sigaction(no, nullptr, &s);
  return s.sa_handler;
}

// Puts the dispositions back whatever the test did.
struct SinyalleriKoru {
  OncekiSinyaller onceki{{SIGINT, SIGTERM}};
};

TEST(Kesmeler, YoksayilanYoksayilirAlinanEskisineDoner) {
  SinyalleriKoru koru;
  std::signal(SIGTERM, SIG_IGN);
  std::signal(SIGINT, kendi_isleyicimiz);
  {
    boost::asio::io_context io;
    Kesmeler k(io, 0ms, [] {});
    EXPECT_EQ(isleyici(SIGTERM), SIG_IGN);
    EXPECT_NE(isleyici(SIGINT), kendi_isleyicimiz);
    ::raise(SIGTERM);  // dropped by the system on the spot
    io.poll();
    EXPECT_FALSE(k.kesildi());
    k.birak();
    EXPECT_EQ(isleyici(SIGTERM), SIG_IGN);
  }
  EXPECT_EQ(isleyici(SIGTERM), SIG_IGN);
  EXPECT_EQ(isleyici(SIGINT), kendi_isleyicimiz);
}

TEST(Kesmeler, IlkKesmeDurdururIkincisiDonguyuBitirir) {
  SinyalleriKoru koru;
  std::signal(SIGINT, SIG_DFL);
  boost::asio::io_context io;
  int durdurma = 0;
  Kesmeler k(io, 0ms, [&] { ++durdurma; });
  auto is = boost::asio::make_work_guard(io);
  ::raise(SIGINT);
  io.run_for(50ms);
  EXPECT_TRUE(k.kesildi());
  EXPECT_EQ(durdurma, 1);
  EXPECT_FALSE(k.acele());
  ::raise(SIGINT);
  io.restart();
  io.run_for(5s);  // returns once the second one has stopped the loop
  EXPECT_TRUE(k.acele());
  EXPECT_EQ(durdurma, 1);
}

// After the mode's tasks have ended the loop no longer listens; a quit signal then means the
// shutdown is stuck: status 1 at once, and a line in the log.
TEST(KesmelerOlum, BiraktiktanSonraSinyalHemenBirleCikar) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        gunluk_hedefleri({std::make_shared<spdlog::sinks::stderr_sink_mt>()}, spdlog::level::info);
        std::signal(SIGTERM, SIG_DFL);
        boost::asio::io_context io;
        Kesmeler k(io, 0ms, [] {});
        k.birak();
        ::raise(SIGTERM);
        for (int i = 0; i < 500; ++i) std::this_thread::sleep_for(10ms);
        std::_Exit(7);
      },
      ::testing::ExitedWithCode(1), "Kapanış sürerken sinyal 15 geldi: beklemeden çıkılıyor");
}

}  // namespace
}  // namespace ostrevo
