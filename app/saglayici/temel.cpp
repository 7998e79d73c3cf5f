/*
 * Decides which close codes justify a new connection, and wraps a session's work so that its
 * connection is closed on every way out.
 */
#include "app/saglayici/temel.h"

#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/this_coro.hpp>
#include <exception>

namespace ostrevo::saglayici {

bool yenilenebilir_kapanis(int kod) {
  switch (kod) {
    case 0:
    case 1001:
    case 1006:
    case 1008:
    case 1011:
    case 1012:
    case 1013:
    case 1014:
      return true;
    default:
      return false;
  }
}

asio::awaitable<void> baglantida(Saglayici& saglayici, OturumAyari ayar,
                                 std::function<asio::awaitable<void>()> govde) {
  // A catch handler cannot contain co_await, so the exception is kept here and thrown again after
  // ayril.
  std::exception_ptr hata;
  try {
    // Inside the try, so a failed opening passes through ayril as well.
    co_await saglayici.baglan(std::move(ayar));
    co_await govde();
  } catch (...) {
    hata = std::current_exception();
  }
  // After a cancellation every further await would be cancelled too; the close must still run.
  auto durum = co_await asio::this_coro::cancellation_state;
  if (durum.cancelled() != asio::cancellation_type::none) {
    co_await asio::this_coro::reset_cancellation_state();
  }
  co_await saglayici.ayril();
  if (hata) std::rethrow_exception(hata);
}

}  // namespace ostrevo::saglayici
