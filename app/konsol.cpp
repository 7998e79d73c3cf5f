#include "app/konsol.h"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include <csignal>
#include <iostream>

#include "app/audio/portaudio_kullanimi.h"
#include "app/audio/yerel.h"
#include "app/core/oturum.h"
#include "app/ortak/gunluk.h"
#include "app/ortak/havuz.h"

namespace ostrevo {

namespace asio = boost::asio;

namespace {

asio::awaitable<void> yerel_oturum() {
  std::unique_ptr<ses::YerelSes> kanal = co_await ses::YerelSes::ac();
  std::shared_ptr<Tasima> tasima = std::move(kanal);
  CanliOturum oturum(tasima);
  std::cout << "\n  Zevrin dinliyor. Konuşabilirsin. (Ctrl+C ile çık)\n\n" << std::flush;
  co_await oturum.calistir();
}

}  // namespace

int konsol_kipini_calistir(web::SunucuAyari sunucu_ayari, web::OturumFabrikasi fabrika) {
  asio::io_context io(1);
  web::TelefonSunucusu sunucu(std::move(sunucu_ayari), std::move(fabrika));
  asio::signal_set sinyaller(io, SIGINT, SIGTERM);
  asio::cancellation_signal sunucu_dur, yerel_dur;
  int sonuc = 0;
  bool kesildi = false;
  int acik = 2;

  auto hepsini_durdur = [&] {
    sunucu_dur.emit(asio::cancellation_type::terminal);
    yerel_dur.emit(asio::cancellation_type::terminal);
  };
  auto bitti = [&](const char* ne) {
    return [&, ne](std::exception_ptr e) {
      if (--acik == 0) sinyaller.cancel();
      if (!e || iptal_mi(e)) return;
      // A microphone or a server that cannot start ends the whole run.
      std::cerr << ne << ": " << hata_metni(e) << "\n";
      sonuc = 1;
      hepsini_durdur();
    };
  };
  asio::co_spawn(io, sunucu.calistir(), asio::bind_cancellation_slot(sunucu_dur.slot(), bitti("Telefon sunucusu")));
  asio::co_spawn(io, yerel_oturum(), asio::bind_cancellation_slot(yerel_dur.slot(), bitti("Yerel ses kanalı")));

  std::function<void(const boost::system::error_code&, int)> sinyal_gelince;
  sinyal_gelince = [&](const boost::system::error_code& ec, int) {
    if (ec) return;
    if (!kesildi) {
      kesildi = true;
      hepsini_durdur();
      sinyaller.async_wait(sinyal_gelince);
    } else {
      io.stop();  // a second Ctrl+C does not wait for the closing steps
    }
  };
  sinyaller.async_wait(sinyal_gelince);
  io.run();
  if (kesildi && sonuc == 0) std::cout << "\nGörüşürüz.\n";
  return sonuc;
}

}  // namespace ostrevo
