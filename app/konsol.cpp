#include "app/konsol.h"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/cancellation_signal.hpp>

#include <iostream>

#include "app/audio/portaudio_kullanimi.h"
#include "app/audio/yerel.h"
#include "app/config/ayarlar.h"
#include "app/core/oturum.h"
#include "app/ortak/gunluk.h"
#include "app/ortak/havuz.h"
#include "app/ortak/kesme.h"

namespace ostrevo {

namespace asio = boost::asio;

namespace {

#if defined(__APPLE__)
constexpr const char* MIKROFON_IPUCU = "Sistem Ayarları > Gizlilik > Mikrofon iznini kontrol et.";
#else
constexpr const char* MIKROFON_IPUCU =
    "Bir mikrofon takılı ve ses ayarlarında giriş aygıtı seçili mi, PipeWire ya da PulseAudio çalışıyor mu "
    "kontrol et (ostrevo --izinler).";
#endif

asio::awaitable<void> yerel_oturum() {
  std::unique_ptr<ses::YerelSes> kanal = co_await ses::YerelSes::ac(settings().yanki_giderme);
  std::shared_ptr<Tasima> tasima = std::move(kanal);
  CanliOturum oturum(tasima);
  std::cout << "\n  Zevrin dinliyor. Konuşabilirsin. (Ctrl+C ile çık)\n\n" << std::flush;
  co_await oturum.calistir();
}

}  // namespace

int konsol_kipini_calistir(web::SunucuAyari sunucu_ayari, web::OturumFabrikasi fabrika) {
  // Declared before the loop: after a second Ctrl+C the loop is destroyed with the tasks still
  // suspended, and they hold slots of these signals.
  asio::cancellation_signal sunucu_dur, yerel_dur;
  int sonuc = 0;
  int acik = 2;
  asio::io_context io(1);
  web::TelefonSunucusu sunucu(std::move(sunucu_ayari), std::move(fabrika));

  auto hepsini_durdur = [&] {
    sunucu_dur.emit(asio::cancellation_type::terminal);
    yerel_dur.emit(asio::cancellation_type::terminal);
  };
  Kesmeler kesmeler(io, KAPANIS_PAYI, hepsini_durdur);
  // A server that cannot start ends the whole run (its errors name it themselves). A microphone
  // that does not open leaves the phone server running: the phone can still be used.
  auto sunucu_bitti = [&](std::exception_ptr e) {
    if (--acik == 0) kesmeler.birak();
    if (!e || iptal_mi(e)) return;
    std::cerr << hata_metni(e) << "\n";
    sonuc = 1;
    hepsini_durdur();
  };
  auto yerel_bitti = [&](std::exception_ptr e) {
    if (--acik == 0) kesmeler.birak();
    if (!e || iptal_mi(e)) return;
    std::cerr << "Yerel ses kanalı: " << hata_metni(e) << " " << MIKROFON_IPUCU << "\n"
              << "Telefon sunucusu çalışmayı sürdürüyor (Ctrl+C ile çık).\n";
  };
  asio::co_spawn(io, sunucu.calistir(), asio::bind_cancellation_slot(sunucu_dur.slot(), sunucu_bitti));
  asio::co_spawn(io, yerel_oturum(), asio::bind_cancellation_slot(yerel_dur.slot(), yerel_bitti));
  // A second Ctrl+C does not wait for the closing steps.
  io.run();
  if (kesmeler.acele()) sonuc = 1;
  if (kesmeler.kesildi() && sonuc == 0) std::cout << "\nGörüşürüz.\n";
  return sonuc;
}

}  // namespace ostrevo
