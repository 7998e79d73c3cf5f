// Shared by the provider tests: running a coroutine to its end with a time bound, and finding the
// recorded realtime traffic.
#pragma once

#include <gtest/gtest.h>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "app/saglayici/temel.h"

// ASSERT_TRUE for coroutine bodies (which cannot `return`).
#define CO_ASSERT_TRUE(kosul)                       \
  if (!(kosul)) {                                   \
    ADD_FAILURE() << "Gerekli koşul: " #kosul;      \
    co_return;                                      \
  } else                                            \
    (void)0

namespace ostrevo::test {

namespace asio = boost::asio;

// Runs govde on io until it ends (at most sinir, then the test fails); its exception is rethrown.
inline void calistir(asio::io_context& io, const std::function<asio::awaitable<void>()>& govde,
                     std::chrono::milliseconds sinir = std::chrono::seconds(20)) {
  bool bitti = false;
  std::exception_ptr hata;
  asio::co_spawn(io, govde(), [&](std::exception_ptr e) {
    hata = e;
    bitti = true;
    io.stop();
  });
  io.restart();
  io.run_for(sinir);
  if (!bitti) {
    ADD_FAILURE() << "zaman sınırı aşıldı";
    return;
  }
  if (hata) std::rethrow_exception(hata);
}

// Waits (polling) until kosul holds, at most sinir; fails the test otherwise.
inline asio::awaitable<void> bekle_ki(std::function<bool()> kosul,
                                      std::chrono::milliseconds sinir = std::chrono::seconds(3)) {
  const auto son = std::chrono::steady_clock::now() + sinir;
  asio::steady_timer t(co_await asio::this_coro::executor);
  while (!kosul()) {
    if (std::chrono::steady_clock::now() > son) {
      ADD_FAILURE() << "beklenen durum gerçekleşmedi";
      co_return;
    }
    t.expires_after(std::chrono::milliseconds(5));
    co_await t.async_wait(asio::use_awaitable);
  }
}

// Recorded service traffic under tests/data/realtime (yardimci.cpp).
std::filesystem::path kayit(const std::string& ad);

// One line per event, for comparing event sequences in tables.
inline std::string ozet(const saglayici::Olay& olay) {
  using namespace saglayici;
  struct Ozetle {
    std::string operator()(const SesParcasi& o) const { return "ses:" + std::to_string(o.pcm.size()); }
    std::string operator()(const KullaniciSozu& o) const {
      return "kullanici:" + o.metin + (o.konusmaci ? "|" + *o.konusmaci : "");
    }
    std::string operator()(const AsistanSozu& o) const { return "asistan:" + o.metin; }
    std::string operator()(const AracCagrisi& o) const {
      return "arac:" + o.cagri_id + ":" + o.ad + ":" + o.argumanlar.dump();
    }
    std::string operator()(const Kesildi&) const { return "kesildi"; }
    std::string operator()(const Kapandi& o) const { return "kapandi:" + o.sebep; }
  };
  return std::visit(Ozetle{}, olay);
}

inline std::vector<std::string> ozetler(const std::vector<saglayici::Olay>& olaylar) {
  std::vector<std::string> s;
  for (const auto& o : olaylar) s.push_back(ozet(o));
  return s;
}

}  // namespace ostrevo::test
