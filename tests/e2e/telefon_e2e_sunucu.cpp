// The phone server with a scripted session, for the browser test. It serves the real page from the
// given folder, records every microphone message a session receives, and on commands from stdin
// plays a tone into the latest session or clears its playback.
//
//   telefon_e2e_sunucu <web folder> <record prefix>
//   stdout: "PORT <n>", "OTURUM", "TON_BITTI", "TEMIZLENDI", "BITTI"
//   stdin:  "ton <seconds> <hz>", "temizle", "son"
//   <prefix>.raw holds the received audio, <prefix>.txt one "<ms> <bytes>" line per message.
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "app/ortak/havuz.h"
#include "app/web/sunucu.h"

namespace asio = boost::asio;
using namespace std::chrono_literals;
using ostrevo::Tasima;

namespace {

constexpr int CIKIS_HZ = 24000;
constexpr int PARCA_ORNEK = CIKIS_HZ * 40 / 1000;  // 40 ms chunks
constexpr int ON_PARCA = 5;                        // sent at once, like a provider's first burst

void yaz(const std::string& satir) {
  std::cout << satir << std::endl;
}

struct Durum {
  std::shared_ptr<Tasima> kanal;  // the latest session's transport
  std::uint64_t ton_no = 0;       // a newer tone or a clear stops the running one
  std::string onek;
};

asio::awaitable<void> ton_cal(Durum& d, double saniye, double hz) {
  auto kanal = d.kanal;
  auto no = ++d.ton_no;
  if (!kanal) co_return;
  auto ex = co_await asio::this_coro::executor;
  asio::steady_timer t(ex);
  auto bas = std::chrono::steady_clock::now();
  const int toplam = static_cast<int>(std::lround(saniye * CIKIS_HZ / PARCA_ORNEK));
  for (int p = 0; p < toplam; ++p) {
    if (d.ton_no != no) co_return;
    if (p >= ON_PARCA) {
      t.expires_at(bas + std::chrono::milliseconds(40 * (p - ON_PARCA)));
      co_await t.async_wait(asio::use_awaitable);
      if (d.ton_no != no) co_return;
    }
    std::vector<std::uint8_t> pcm(PARCA_ORNEK * 2);
    for (int i = 0; i < PARCA_ORNEK; ++i) {
      double n = static_cast<double>(p * PARCA_ORNEK + i);
      auto s = static_cast<std::int16_t>(std::lround(12000.0 * std::sin(2 * M_PI * hz * n / CIKIS_HZ)));
      pcm[2 * i] = static_cast<std::uint8_t>(s & 0xff);
      pcm[2 * i + 1] = static_cast<std::uint8_t>((s >> 8) & 0xff);
    }
    co_await kanal->gonder(std::move(pcm));
  }
  yaz("TON_BITTI");
}

asio::awaitable<void> oturum(Durum& d, std::shared_ptr<Tasima> kanal) {
  d.kanal = kanal;
  yaz("OTURUM");
  std::ofstream ham(d.onek + ".raw", std::ios::binary | std::ios::trunc);
  std::ofstream liste(d.onek + ".txt", std::ios::trunc);
  auto bas = std::chrono::steady_clock::now();
  while (auto parca = co_await kanal->al()) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - bas);
    ham.write(reinterpret_cast<const char*>(parca->data()), static_cast<std::streamsize>(parca->size()));
    ham.flush();
    liste << ms.count() << " " << parca->size() << "\n";
    liste.flush();
  }
  co_await kanal->kapat();
  if (d.kanal == kanal) d.kanal.reset();
  yaz("BITTI");
}

asio::awaitable<void> komutlar(Durum& d, asio::cancellation_signal& durdur) {
  auto ex = co_await asio::this_coro::executor;
  asio::posix::stream_descriptor girdi(ex, ::dup(0));
  asio::streambuf tampon;
  for (;;) {
    auto [ec, n] = co_await asio::async_read_until(girdi, tampon, '\n', asio::as_tuple(asio::use_awaitable));
    if (ec) break;
    std::string satir(asio::buffers_begin(tampon.data()), asio::buffers_begin(tampon.data()) + n);
    tampon.consume(n);
    std::istringstream s(satir);
    std::string komut;
    s >> komut;
    if (komut == "ton") {
      double saniye = 1, hz = 440;
      s >> saniye >> hz;
      asio::co_spawn(ex, ton_cal(d, saniye, hz), ostrevo::HataGunlugu{"ton"});
    } else if (komut == "temizle") {
      ++d.ton_no;
      if (d.kanal) co_await d.kanal->temizle();
      yaz("TEMIZLENDI");
    } else if (komut == "son") {
      break;
    }
  }
  durdur.emit(asio::cancellation_type::terminal);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "kullanım: telefon_e2e_sunucu <web klasörü> <kayıt öneki>\n";
    return 2;
  }
  asio::io_context io(1);
  Durum d;
  d.onek = argv[2];
  ostrevo::web::SunucuAyari ayar;
  ayar.port = 0;
  ayar.web_dizini = argv[1];
  ayar.token = [] { return std::string("e2e-token"); };
  ayar.hazir = [](unsigned short port) { yaz("PORT " + std::to_string(port)); };
  ostrevo::web::TelefonSunucusu sunucu(ayar, [&d](std::shared_ptr<Tasima> k) { return oturum(d, std::move(k)); });

  asio::cancellation_signal durdur;
  int sonuc = 0;
  asio::co_spawn(io, sunucu.calistir(), asio::bind_cancellation_slot(durdur.slot(), [&](std::exception_ptr e) {
                   try {
                     if (e) std::rethrow_exception(e);
                   } catch (const boost::system::system_error& h) {
                     if (h.code() != asio::error::operation_aborted) {
                       std::cerr << h.what() << "\n";
                       sonuc = 1;
                     }
                   } catch (const std::exception& h) {
                     std::cerr << h.what() << "\n";
                     sonuc = 1;
                   }
                   io.stop();
                 }));
  asio::co_spawn(io, komutlar(d, durdur), ostrevo::HataGunlugu{"komutlar"});
  io.run();
  return sonuc;
}
