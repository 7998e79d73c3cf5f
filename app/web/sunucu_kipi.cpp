#include "app/web/sunucu_kipi.h"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include <csignal>
#include <iostream>

#include "app/ortak/gunluk.h"

namespace ostrevo::web {

namespace asio = boost::asio;

int sunucu_kipini_calistir(SunucuAyari ayar, OturumFabrikasi fabrika) {
  asio::io_context io(1);
  TelefonSunucusu sunucu(std::move(ayar), std::move(fabrika));
  asio::signal_set sinyaller(io, SIGINT, SIGTERM);
  asio::cancellation_signal durdur;
  int sonuc = 0;

  auto bitince = [&](std::exception_ptr e) {
    sinyaller.cancel();
    if (!e) return;
    try {
      std::rethrow_exception(e);
    } catch (const boost::system::system_error& h) {
      if (h.code() == asio::error::operation_aborted) return;  // stopped by a signal
      std::cerr << "Telefon sunucusu durdu: " << h.what() << "\n";
      sonuc = 1;
    } catch (const std::exception& h) {
      std::cerr << h.what() << "\n";
      sonuc = 1;
    }
  };
  asio::co_spawn(io, sunucu.calistir(), asio::bind_cancellation_slot(durdur.slot(), bitince));

  std::function<void(const boost::system::error_code&, int)> sinyal_gelince;
  bool ilk = true;
  sinyal_gelince = [&](const boost::system::error_code& ec, int) {
    if (ec) return;
    if (ilk) {
      ilk = false;
      log("web.sunucu").info("Kapatılıyor; açık oturumlar kapanış adımlarını bitiriyor");
      durdur.emit(asio::cancellation_type::terminal);
      sinyaller.async_wait(sinyal_gelince);
    } else {
      log("web.sunucu").warn("İkinci sinyal: beklemeden çıkılıyor");
      sonuc = 1;
      io.stop();
    }
  };
  sinyaller.async_wait(sinyal_gelince);
  io.run();
  return sonuc;
}

int sunucu_kipini_calistir(OturumFabrikasi fabrika) {
  SunucuAyari ayar;
  try {
    ayar = ayarlardan_sunucu_ayari();
  } catch (const SunucuHatasi& h) {
    std::cerr << h.what() << "\n";
    return 1;
  }
  return sunucu_kipini_calistir(std::move(ayar), std::move(fabrika));
}

}  // namespace ostrevo::web
