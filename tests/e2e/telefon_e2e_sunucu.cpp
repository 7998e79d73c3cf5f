// The phone server with a scripted session, for the browser test. It serves the real page from the
// given folder, records every microphone message a session receives, and on commands from stdin
// plays a tone into the latest session, clears its playback or ends it the way a real session ends.
//
//   telefon_e2e_sunucu <web folder> <record prefix>
//   stdout: "PORT <n>", "OTURUM", "TON_BITTI", "TEMIZLENDI", "BITTI"
//   stdin:  "ton <seconds> <hz>", "temizle", "son",
//           "bitir istekle|temsilci|hata"  end the latest session with that reason,
//           "sus"                          the latest session stops reading and answering,
//           "hatali <ms>"                  from now on every session fails after <ms> (-1: never)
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
#include <map>
#include <sstream>

#include "app/ortak/havuz.h"
#include "app/web/sunucu.h"

namespace asio = boost::asio;
using namespace std::chrono_literals;
using ostrevo::KapanisNedeni;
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
  const Tasima* susan = nullptr;  // the session that no longer reads or answers
  int hatali_ms = -1;             // >= 0: each new session fails after this long
};

asio::awaitable<void> uyu(std::chrono::milliseconds sure) {
  asio::steady_timer t(co_await asio::this_coro::executor, sure);
  co_await t.async_wait(asio::use_awaitable);
}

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
  if (d.hatali_ms >= 0) {  // like a provider refusing the key right after the handshake
    co_await uyu(std::chrono::milliseconds(d.hatali_ms));
    co_await kanal->bitir(KapanisNedeni::hata);
    yaz("BITTI");
    co_return;
  }
  std::ofstream ham(d.onek + ".raw", std::ios::binary | std::ios::trunc);
  std::ofstream liste(d.onek + ".txt", std::ios::trunc);
  auto bas = std::chrono::steady_clock::now();
  while (auto parca = co_await kanal->al()) {
    if (d.susan == kanal.get()) {  // a hung server: silent until the page gives up on it
      while (d.kanal == kanal) co_await uyu(50ms);
      d.susan = nullptr;
      break;
    }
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
    } else if (komut == "bitir") {
      static const std::map<std::string, KapanisNedeni> NEDENLER = {
          {"istekle", KapanisNedeni::istekle},
          {"temsilci", KapanisNedeni::temsilci_degisti},
          {"hata", KapanisNedeni::hata}};
      std::string ad;
      s >> ad;
      auto n = NEDENLER.find(ad);
      if (n != NEDENLER.end() && d.kanal) co_await d.kanal->bitir(n->second);
    } else if (komut == "sus") {
      d.susan = d.kanal.get();
    } else if (komut == "hatali") {
      s >> d.hatali_ms;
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
