#include "app/web/sunucu_kipi.h"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <iostream>

#include "app/ortak/havuz.h"
#include "app/ortak/servis.h"

namespace ostrevo::web {

namespace asio = boost::asio;

namespace {

// A service manager hears that the server is ready once it listens.
void servise_bildir(SunucuAyari& ayar) {
  ayar.hazir = [onceki = std::move(ayar.hazir)](unsigned short port) {
    servis::hazir("Telefon sunucusu dinliyor (port " + std::to_string(port) + ")");
    if (onceki) onceki(port);
  };
}

}  // namespace

int sunucu_kipini_calistir(SunucuAyari ayar, OturumFabrikasi fabrika, std::chrono::milliseconds kapanis_payi) {
  // Declared before the loop: after a second signal the loop is destroyed with the server's task
  // still suspended, and that task holds a slot of this signal.
  asio::cancellation_signal durdur, bekci_dur;
  int sonuc = 0;
  asio::io_context io(1);
  servise_bildir(ayar);
  TelefonSunucusu sunucu(std::move(ayar), std::move(fabrika));
  Kesmeler kesmeler(io, kapanis_payi, [&] {
    servis::duruyor();
    durdur.emit(asio::cancellation_type::terminal);
  });

  auto bitince = [&](std::exception_ptr e) {
    kesmeler.birak();
    bekci_dur.emit(asio::cancellation_type::terminal);
    if (!e || iptal_mi(e)) return;  // stopped by a signal
    try {
      std::rethrow_exception(e);
    } catch (const boost::system::system_error& h) {
      std::cerr << "Telefon sunucusu durdu: " << h.what() << "\n";
    } catch (...) {
      std::cerr << hata_metni(std::current_exception()) << "\n";
    }
    sonuc = 1;
  };
  asio::co_spawn(io, sunucu.calistir(), asio::bind_cancellation_slot(durdur.slot(), bitince));
  // The watchdog beats from the loop that serves the phones, so a stuck loop is noticed.
  if (auto aralik = servis::bekci_araligi()) {
    asio::co_spawn(io, servis::bekci(*aralik), asio::bind_cancellation_slot(bekci_dur.slot(), asio::detached));
  }
  io.run();
  if (kesmeler.acele()) sonuc = 1;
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
