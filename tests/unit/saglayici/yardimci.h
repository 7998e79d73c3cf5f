// Shared by the provider tests: running a coroutine to its end with a time bound, and finding the
// recorded realtime traffic.
#pragma once

#include <gtest/gtest.h>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>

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

inline std::filesystem::path kayit(const std::string& ad) {
  return std::filesystem::path(OSTREVO_PAYLASILAN_DIZIN) / "data" / "realtime" / ad;
}

}  // namespace ostrevo::test
