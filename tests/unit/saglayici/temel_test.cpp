/*
 * Tests baglantida, which connects a provider, runs a body and disconnects again. A recording
 * provider notes its calls in order, and the tests compare that list after a normal end, a failing
 * body, a failing connect and a cancellation. In each case ayril must have run to its end and the
 * original error must reach the caller.
 */
#include "app/saglayici/temel.h"

#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include "tests/unit/saglayici/yardimci.h"

namespace ostrevo::saglayici {
namespace {

using namespace std::chrono_literals;

// Records the calls; its ayril awaits a timer, as a real close does.
class KayitciSaglayici final : public Saglayici {
 public:
  std::vector<std::string> cagrilar;
  bool baglanti_hatasi = false;

  std::string_view ad() const override { return "kayitci"; }
  int giris_hz() const override { return 16000; }
  int cikis_hz() const override { return 24000; }
  asio::awaitable<void> baglan(OturumAyari ayar) override {
    // Noted before the throw, so a failed attempt appears in the list as well.
    cagrilar.push_back("baglan:" + ayar.ses);
    if (baglanti_hatasi) throw std::runtime_error("bağlanamadı");
    co_return;
  }
  asio::awaitable<void> ayril() override {
    // The entry is written only after the wait. An ayril that is started but cut short by a
    // pending cancellation therefore leaves no trace, and the list comparison fails.
    asio::steady_timer t(co_await asio::this_coro::executor, 1ms);
    co_await t.async_wait(asio::use_awaitable);
    cagrilar.push_back("ayril");
  }
  asio::awaitable<void> ses_gonder(const Pcm&) override { co_return; }
  asio::awaitable<void> arac_yaniti(std::string, std::string, Json) override { co_return; }
  asio::awaitable<std::optional<Olay>> sonraki_olay() override { co_return std::nullopt; }
};

OturumAyari ayar() {
  OturumAyari a;
  a.ses = "Charon";
  return a;
}

TEST(Baglantida, HerCikistaAyrilirVeHatayiIletir) {
  struct Durum {
    const char* ad;
    bool baglanti_hatasi;
    bool govde_hatasi;
    std::vector<std::string> cagrilar;
    const char* hata;  // nullptr: none
  };
  // In the last row the body is missing but ayril is not: a connect that fails halfway still has
  // to be cleaned up.
  const std::vector<Durum> tablo = {
      {"olağan", false, false, {"baglan:Charon", "govde", "ayril"}, nullptr},
      {"gövde hatası", false, true, {"baglan:Charon", "govde", "ayril"}, "gövde bozuldu"},
      {"bağlantı hatası", true, false, {"baglan:Charon", "ayril"}, "bağlanamadı"},
  };
  for (const auto& d : tablo) {
    asio::io_context io;
    KayitciSaglayici s;
    s.baglanti_hatasi = d.baglanti_hatasi;
    // A lambda coroutine reaches its captures through the closure object, so govde is kept in a
    // local variable that outlives the run.
    auto govde = [&]() -> asio::awaitable<void> {
      s.cagrilar.push_back("govde");
      if (d.govde_hatasi) throw std::runtime_error("gövde bozuldu");
      co_return;
    };
    try {
      test::calistir(io, [&] { return baglantida(s, ayar(), govde); });
      EXPECT_EQ(d.hata, nullptr) << d.ad;
    } catch (const std::runtime_error& e) {
      ASSERT_NE(d.hata, nullptr) << d.ad << ": " << e.what();
      EXPECT_STREQ(e.what(), d.hata) << d.ad;
    }
    EXPECT_EQ(s.cagrilar, d.cagrilar) << d.ad;
  }
}

// The body waits an hour on a timer, so within the test's time only the cancellation can end it.
// It records nothing, which is why the expected list has no "govde".
TEST(Baglantida, IptalEdilinceDeAyrilirVeIptalIletilir) {
  asio::io_context io;
  KayitciSaglayici s;
  asio::cancellation_signal sinyal;
  std::exception_ptr hata;
  bool bitti = false;
  auto govde = [&]() -> asio::awaitable<void> {
    asio::steady_timer t(co_await asio::this_coro::executor, 1h);
    co_await t.async_wait(asio::use_awaitable);
  };
  asio::co_spawn(io, baglantida(s, ayar(), govde),
                 asio::bind_cancellation_slot(sinyal.slot(), [&](std::exception_ptr e) {
                   hata = e;
                   bitti = true;
                 }));
  // Gives the coroutine time to connect and settle in the body's wait. Work is still pending when
  // the 20 ms are over, so the io_context is not stopped and can run on without a restart.
  io.run_for(20ms);
  sinyal.emit(asio::cancellation_type::terminal);
  // The second run lets the aborted wait unwind and gives the 1 ms timer in ayril time to finish.
  io.run_for(1s);
  ASSERT_TRUE(bitti);
  EXPECT_EQ(s.cagrilar, (std::vector<std::string>{"baglan:Charon", "ayril"}));
  try {
    std::rethrow_exception(hata);
  } catch (const boost::system::system_error& e) {
    EXPECT_EQ(e.code(), asio::error::operation_aborted);
  }
}

}  // namespace
}  // namespace ostrevo::saglayici
