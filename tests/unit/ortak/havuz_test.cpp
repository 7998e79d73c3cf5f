// The worker pools: short work is never queued behind slow work, a wait can be left (cancellation,
// shutdown grace), and a job that ends late never posts to a loop that is gone.
#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <atomic>
#include <future>
#include <stdexcept>

#include "app/ortak/havuz.h"
#include "tests/fakes/bekletici.h"
#include "tests/unit/core/dongu.h"

namespace ostrevo {
namespace {

using namespace std::chrono_literals;
using Saat = std::chrono::steady_clock;

struct Sonuc {
  bool bitti = false;
  std::exception_ptr hata;
  int deger = 0;
};

void baslat(asio::io_context& io, asio::awaitable<int> is, Sonuc& s, asio::cancellation_signal* iptal = nullptr) {
  auto son = [&s](std::exception_ptr e, int v) {
    s.bitti = true;
    s.hata = e;
    s.deger = v;
  };
  if (iptal) {
    asio::co_spawn(io, std::move(is), asio::bind_cancellation_slot(iptal->slot(), son));
  } else {
    asio::co_spawn(io, std::move(is), son);
  }
}

bool kos(asio::io_context& io, const std::function<bool()>& kosul, std::chrono::milliseconds sinir = 5s) {
  auto son = Saat::now() + sinir;
  while (!kosul() && Saat::now() < son) {
    io.restart();
    io.run_one_for(5ms);
  }
  return kosul();
}

TEST(Havuz, DegerVeHataCagiranaDoner) {
  asio::io_context io;
  EXPECT_EQ(test::bitir(io, havuzda([] { return 7; })), 7);
  EXPECT_EQ(test::bitir(io, yavas_havuzda([] { return 8; })), 8);
  EXPECT_THROW(test::bitir(io, havuzda([]() -> int { throw std::runtime_error("olmadı"); })), std::runtime_error);
}

TEST(Havuz, KisaIsYavasIslerinArkasindaBeklemez) {
  // More slow jobs than the slow pool has threads, all stuck like calls to a service that hangs.
  asio::io_context io;
  test::Bekletici kapi;
  std::vector<Sonuc> yavaslar(24);
  for (auto& s : yavaslar) baslat(io, yavas_havuzda(kapi.is(1)), s);
  Sonuc kisa;
  baslat(io, havuzda([] { return 2; }), kisa);
  ASSERT_TRUE(kos(io, [&] { return kisa.bitti; }));
  EXPECT_EQ(kisa.deger, 2);
  for (auto& s : yavaslar) EXPECT_FALSE(s.bitti);

  kapi.ac();
  ASSERT_TRUE(kos(io, [&] { return std::all_of(yavaslar.begin(), yavaslar.end(), [](auto& s) { return s.bitti; }); }));
  for (auto& s : yavaslar) EXPECT_EQ(s.deger, 1);
}

TEST(Havuz, IptalBeklemeyiHemenBirakir) {
  asio::io_context io;
  test::Bekletici kapi;
  for (IsTuru tur : {IsTuru::kisa, IsTuru::yavas}) {
    asio::cancellation_signal iptal;
    Sonuc s;
    baslat(io, havuzda(kapi.is(1), tur), s, &iptal);
    kos(io, [] { return false; }, 20ms);
    ASSERT_FALSE(s.bitti);
    iptal.emit(asio::cancellation_type::terminal);
    ASSERT_TRUE(kos(io, [&] { return s.bitti; }, 1s));
    EXPECT_TRUE(iptal_mi(s.hata));
  }
}

TEST(Havuz, KapanistaYavasIsPaydanSonraBirakilir_KisaIsBeklenir) {
  asio::io_context io;
  test::Bekletici kapi;
  Sonuc yavas, kisa;
  baslat(io, yavas_havuzda(kapi.is(1)), yavas);
  baslat(io, havuzda(kapi.is(2)), kisa);
  kos(io, [] { return false; }, 20ms);

  const auto bas = Saat::now();
  kapanisi_baslat(io.get_executor(), 100ms);
  ASSERT_TRUE(kos(io, [&] { return yavas.bitti; }));
  EXPECT_GE(Saat::now() - bas, 100ms);
  EXPECT_TRUE(birakildi_mi(yavas.hata));
  EXPECT_FALSE(kisa.bitti);

  // Slow work asked for after the grace period does not run at all.
  std::atomic<bool> calisti{false};
  Sonuc gec;
  baslat(io, yavas_havuzda([&calisti] {
           calisti = true;
           return 3;
         }),
         gec);
  ASSERT_TRUE(kos(io, [&] { return gec.bitti; }));
  EXPECT_TRUE(birakildi_mi(gec.hata));

  kapi.ac();
  ASSERT_TRUE(kos(io, [&] { return kisa.bitti; }));
  EXPECT_EQ(kisa.deger, 2);
  EXPECT_FALSE(calisti);
}

TEST(Havuz, KapanisBaskaDonguyuEtkilemez) {
  asio::io_context kapanan, diger;
  kapanisi_baslat(kapanan.get_executor(), 0ms);
  EXPECT_THROW(test::bitir(kapanan, yavas_havuzda([] { return 1; })), IsBirakildi);
  EXPECT_EQ(test::bitir(diger, yavas_havuzda([] { return 1; })), 1);
}

TEST(Havuz, GecBitenIsYokEdilmisDongeyeDokunmaz) {
  // The loop goes away (a second interrupt) while both kinds of job are still running; when they
  // end, their hand-back must not reach it. Under ASan a post into the freed loop is reported.
  test::Bekletici kapi;
  {
    asio::io_context io;
    std::vector<Sonuc> sonuclar(2);
    baslat(io, havuzda(kapi.is(1)), sonuclar[0]);
    baslat(io, yavas_havuzda(kapi.is(1)), sonuclar[1]);
    kos(io, [] { return false; }, 20ms);
    io.stop();
  }
  kapi.ac();
  EXPECT_TRUE(kapi.bitti(2));
}

}  // namespace
}  // namespace ostrevo
