// Test helpers: run a coroutine on a loop with a bound, and a clock the test moves by hand.
#pragma once

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>

#include "app/ortak/zaman.h"

namespace ostrevo::test {

namespace asio = boost::asio;

// Runs the loop until the coroutine is done or the bound passes; a bound that passes fails the
// test instead of hanging it.
template <typename T>
T bitir(asio::io_context& io, asio::awaitable<T> is, std::chrono::milliseconds sinir = std::chrono::seconds(5)) {
  std::optional<T> sonuc;
  std::exception_ptr hata;
  asio::co_spawn(io, std::move(is), [&](std::exception_ptr e, T t) {
    hata = e;
    if (!e) sonuc = std::move(t);
  });
  io.restart();
  auto son = std::chrono::steady_clock::now() + sinir;
  while (!sonuc && !hata && std::chrono::steady_clock::now() < son) io.run_one_until(son);
  if (hata) std::rethrow_exception(hata);
  if (!sonuc) throw std::runtime_error("döngü süresi içinde bitmedi");
  return std::move(*sonuc);
}

class SahteSaat {
 public:
  explicit SahteSaat(double baslangic = 1000.0) : an_(std::make_shared<std::atomic<double>>(baslangic)) {}
  zaman::Saat saat() const {
    return [an = an_] { return an->load(); };
  }
  void ilerle(double saniye) { an_->store(an_->load() + saniye); }
  double simdi() const { return an_->load(); }

 private:
  std::shared_ptr<std::atomic<double>> an_;
};

}  // namespace ostrevo::test
