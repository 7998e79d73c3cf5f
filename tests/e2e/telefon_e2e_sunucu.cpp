// The phone server with a scripted session, for the browser test. It serves the real page from the
// given folder, records every microphone message a session receives, and on commands from stdin
// plays a tone into the latest session, clears its playback or ends it the way a real session ends.
// After "canli" each new phone gets the real session loop with a scripted provider instead, so
// captions, the held operation and the tool line come from the product's own code.
//
//   telefon_e2e_sunucu <web folder> <record prefix> [<ms a dropped phone's session is held>]
//   telefon_e2e_sunucu <web folder> <record prefix> <certificate> <key>  (HTTPS and WSS)
//   stdout: "PORT <n>", "OTURUM", "TON_BITTI", "TEMIZLENDI", "BITTI",
//           "YANIT <durum>" and "KOD <code>" (a tool call answered; the code of a held one), "TAKVIM"
//   stdin:  "ton <seconds> <hz>", "temizle", "son",
//           "konus <seconds>"              the live provider speaks a 440 Hz tone in real time,
//           "mikrofon"                     prints "MIKROFON <bytes>" the live provider has received,
//           "bitir istekle|temsilci|hata"  end the latest session with that reason,
//           "sus"                          the latest session stops reading and answering,
//           "hatali <ms>"                  from now on every session fails after <ms> (-1: never),
//           "canli"                        from now on sessions are live, and for the latest one:
//           "kullanici <text>", "asistan <text>"  a transcript piece of either side,
//           "arac <name> <json arguments>"     a tool call of the model,
//           "onayla"                       the model approves the held operation with its code,
//           "saat <seconds>"               the approval gate's clock moves on,
//           "takvim_bitti"                 the running takvim_gunluk call returns,
//           "saglayici_hatasi <text>"      the provider's connection fails with this error text
//   Live tools: not_al (gated from a phone), takvim_gunluk (runs until "takvim_bitti"),
//   temsilci_degistir (ends the session for another persona).
//   <prefix>.raw holds the received audio, <prefix>.txt one "<ms> <bytes>" line per message.
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

#include "app/config/ayarlar.h"
#include "app/core/oturum.h"
#include "app/core/registry.h"
#include "app/hafiza/hafiza.h"
#include "app/ortak/havuz.h"
#include "app/temsilci/temsilci.h"
#include "app/web/sunucu.h"
#include "app/web/sunucu_tls.h"
#include "tests/fakes/sahte_saglayici.h"
#include "tests/unit/core/dongu.h"

namespace asio = boost::asio;
using namespace std::chrono_literals;
using ostrevo::Json;
using ostrevo::KapanisNedeni;
using ostrevo::Tasima;

namespace {

constexpr int CIKIS_HZ = 24000;
constexpr int PARCA_ORNEK = CIKIS_HZ * 40 / 1000;  // 40 ms chunks
constexpr int ON_PARCA = 5;                        // sent at once, like a provider's first burst

void yaz(const std::string& satir) {
  std::cout << satir << std::endl;
}

// What a live session works with: its own data folder, the personas, a registry with the test's
// tools and a clock for the approval gate that the test moves.
struct CanliOrtam {
  explicit CanliOrtam(std::filesystem::path d) : dizin(std::move(d)) {
    std::filesystem::create_directories(dizin / "hafiza");
    ayarlar.temsilciler = Json::array({Json{{"ad", "Zevrin"}, {"ses", "Charon"}, {"uslup", "Kısa."}},
                                       Json{{"ad", "Bora"}, {"ses", "Fenrir"}, {"uslup", "Net."}}});
    ostrevo::hafiza::ModelAyari model;
    model.taban_url = "http://127.0.0.1:9";  // no key: distillation asks nothing
    hafiza = std::make_shared<ostrevo::hafiza::Hafiza>(ostrevo::hafiza::HafizaAyarlari{dizin / "hafiza", model, 12});
    temsilciler = std::make_unique<ostrevo::temsilci::Temsilciler>([this] { return ayarlar.temsilciler; }, dizin / "hafiza");
    defter.saat_ayarla(saat.saat());
  }
  std::filesystem::path dizin;
  ostrevo::Ayarlar ayarlar;
  std::shared_ptr<ostrevo::hafiza::Hafiza> hafiza;
  std::unique_ptr<ostrevo::temsilci::Temsilciler> temsilciler;
  ostrevo::AracDefteri defter;
  ostrevo::test::SahteSaat saat;
};

struct Durum {
  std::shared_ptr<Tasima> kanal;  // the latest session's transport
  std::uint64_t ton_no = 0;       // a newer tone or a clear stops the running one
  std::string onek;
  const Tasima* susan = nullptr;  // the session that no longer reads or answers
  int hatali_ms = -1;             // >= 0: each new session fails after this long
  std::unique_ptr<CanliOrtam> canli;             // set: new sessions are live
  ostrevo::test::SahteSaglayici* sag = nullptr;  // the latest live session's provider
  // Counts live sessions: a new provider may be allocated where the last one was, so a waiting
  // call compares this number, never the pointer.
  std::uint64_t sag_no = 0;
  int cagri = 0;
  std::string kod;                               // of the operation held last
  asio::steady_timer* takvim = nullptr;          // the running takvim_gunluk call
};

asio::awaitable<void> uyu(std::chrono::milliseconds sure) {
  asio::steady_timer t(co_await asio::this_coro::executor, sure);
  co_await t.async_wait(asio::use_awaitable);
}

// Straight onto the latest transport, or (saglayicidan) as the live provider's speech, which the
// session passes on to whichever phone it has then.
asio::awaitable<void> ton_cal(Durum& d, double saniye, double hz, bool saglayicidan = false) {
  auto kanal = d.kanal;
  auto no = ++d.ton_no;
  const auto sag_no = d.sag_no;
  if (!kanal || (saglayicidan && !d.sag)) co_return;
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
    if (!saglayicidan) {
      co_await kanal->gonder(std::move(pcm));
    } else if (d.sag && d.sag_no == sag_no) {
      d.sag->olay_ekle(ostrevo::saglayici::SesParcasi{std::move(pcm)});
    } else {
      co_return;
    }
  }
  yaz("TON_BITTI");
}

asio::awaitable<void> canli_oturum(Durum& d, std::shared_ptr<Tasima> kanal);

asio::awaitable<void> oturum(Durum& d, std::shared_ptr<Tasima> kanal) {
  if (d.canli) {
    co_await canli_oturum(d, std::move(kanal));
    co_return;
  }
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

asio::awaitable<Json> takvime_bak(Durum& d) {
  asio::steady_timer t(co_await asio::this_coro::executor, std::chrono::steady_clock::time_point::max());
  d.takvim = &t;
  yaz("TAKVIM");
  boost::system::error_code hk;
  co_await t.async_wait(asio::redirect_error(asio::use_awaitable, hk));
  d.takvim = nullptr;
  co_return ostrevo::sonuc_ok("Bugün saat onda toplantı var.");
}

void araclari_kaydet(Durum& d, ostrevo::AracDefteri& defter) {
  using namespace ostrevo;
  AracTanimi not_al;
  not_al.ad = "not_al";
  not_al.aciklama = "Not alır.";
  not_al.parametreler = nesne_semasi(Json{{"metin", parametre("STRING", "Not")}}, {"metin"});
  not_al.yetki = std::string(YAZ);
  not_al.ozetleyici = [](const Json& a) { return "Not ekle: " + ozet_degeri(a, "metin"); };
  not_al.fonk = SenkronArac([](const AracIstegi&) { return sonuc_ok("Not alındı."); });
  defter.kaydet(std::move(not_al));

  AracTanimi takvim;
  takvim.ad = "takvim_gunluk";
  takvim.aciklama = "Bugünün takvimi.";
  takvim.parametreler = nesne_semasi();
  takvim.fonk = AsenkronArac([&d](const AracIstegi&) { return takvime_bak(d); });
  defter.kaydet(std::move(takvim));

  AracTanimi temsilci;
  temsilci.ad = "temsilci_degistir";
  temsilci.aciklama = "Temsilciyi değiştirir.";
  temsilci.parametreler = nesne_semasi(Json{{"ad", parametre("STRING", "Temsilci")}}, {"ad"});
  temsilci.fonk = SenkronArac([](const AracIstegi& i) {
    i.oturum_al()->ekstra_yaz("temsilci_degisti", i.metin("ad"));
    i.oturum_al()->kapat();
    return sonuc_ok(i.metin("ad") + " devraldı.");
  });
  defter.kaydet(std::move(temsilci));
}

asio::awaitable<void> canli_oturum(Durum& d, std::shared_ptr<Tasima> kanal) {
  auto& o = *d.canli;
  auto sag = ostrevo::test::SahteSaglayici::gemini();
  sag->kayit_tut(false);
  auto* saglayici = sag.get();
  auto kutu = std::make_shared<std::unique_ptr<ostrevo::test::SahteSaglayici>>(std::move(sag));
  ostrevo::OturumBagimliliklari b;
  b.saglayici_yap = [kutu]() -> std::unique_ptr<ostrevo::saglayici::Saglayici> { return std::move(*kutu); };
  b.defter = &o.defter;
  b.hafiza = o.hafiza;
  b.temsilciler = o.temsilciler.get();
  b.ayarlar = &o.ayarlar;
  b.prompt_yolu = o.dizin / "prompt.txt";
  b.saat = ostrevo::zaman::sistem_saati();
  ostrevo::CanliOturum oturum(kanal, nullptr, std::move(b));
  d.kanal = kanal;
  d.sag = saglayici;
  const auto no = ++d.sag_no;
  yaz("OTURUM");
  co_await oturum.calistir();
  if (d.sag_no == no) d.sag = nullptr;
  if (d.kanal == kanal) d.kanal.reset();
  yaz("BITTI");
}

// One tool call of the model in the latest live session; says how it was answered.
asio::awaitable<void> arac_cagir(Durum& d, std::string ad, Json argumanlar) {
  auto* sag = d.sag;
  if (!sag) co_return;
  const auto no = d.sag_no;
  const auto n = sag->arac_yanitlari().size();
  sag->olay_ekle(ostrevo::saglayici::AracCagrisi{"c" + std::to_string(++d.cagri), std::move(ad), std::move(argumanlar)});
  while (d.sag_no == no && d.sag && sag->arac_yanitlari().size() == n) co_await uyu(10ms);
  if (d.sag_no != no || !d.sag) co_return;
  const Json& sonuc = sag->arac_yanitlari().back().sonuc;
  if (auto kod = ostrevo::json::metin_al(sonuc, "onay_kodu")) {
    d.kod = *kod;
    yaz("KOD " + d.kod);
  }
  yaz("YANIT " + ostrevo::json::metin_al(sonuc, "durum", "?"));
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
    } else if (komut == "konus") {
      double saniye = 1;
      s >> saniye;
      asio::co_spawn(ex, ton_cal(d, saniye, 440, true), ostrevo::HataGunlugu{"konuşma"});
    } else if (komut == "mikrofon") {
      yaz("MIKROFON " + std::to_string(d.sag ? d.sag->gonderilen_bayt() : 0));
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
    } else if (komut == "canli") {
      if (!d.canli) {
        d.canli = std::make_unique<CanliOrtam>(d.onek + "-veri");
        araclari_kaydet(d, d.canli->defter);
      }
    } else if (komut == "kullanici" || komut == "asistan") {
      std::string metin;
      std::getline(s >> std::ws, metin);
      if (!d.sag) continue;
      if (komut == "kullanici") {
        d.sag->olay_ekle(ostrevo::saglayici::KullaniciSozu{metin, std::nullopt});
      } else {
        d.sag->olay_ekle(ostrevo::saglayici::AsistanSozu{metin});
      }
    } else if (komut == "arac") {
      std::string ad, argumanlar;
      s >> ad;
      std::getline(s >> std::ws, argumanlar);
      auto j = ostrevo::json::coz(argumanlar);
      asio::co_spawn(ex, arac_cagir(d, ad, j ? *j : Json::object()), ostrevo::HataGunlugu{"araç"});
    } else if (komut == "onayla") {
      asio::co_spawn(ex, arac_cagir(d, "onayla", Json{{"onay_kodu", d.kod}}), ostrevo::HataGunlugu{"onay"});
    } else if (komut == "saat") {
      double saniye = 0;
      s >> saniye;
      if (d.canli) d.canli->saat.ilerle(saniye);
    } else if (komut == "saglayici_hatasi") {
      std::string metin;
      std::getline(s >> std::ws, metin);
      if (d.sag) d.sag->hata_ver(metin);
    } else if (komut == "takvim_bitti") {
      if (d.takvim) d.takvim->cancel();
    } else if (komut == "son") {
      break;
    }
  }
  durdur.emit(asio::cancellation_type::terminal);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 5) {
    std::cerr << "kullanım: telefon_e2e_sunucu <web klasörü> <kayıt öneki> [<devam ms> | <sertifika> <anahtar>]\n";
    return 2;
  }
  // Before the loop: frames still suspended when it is destroyed refer to it.
  Durum d;
  asio::io_context io(1);
  d.onek = argv[2];
  ostrevo::web::SunucuAyari ayar;
  ayar.port = 0;
  ayar.web_dizini = argv[1];
  if (argc == 4) ayar.devam_suresi = std::chrono::milliseconds(std::atoll(argv[3]));
  ayar.token = [] { return std::string("e2e-token"); };
  ayar.hazir = [](unsigned short port) { yaz("PORT " + std::to_string(port)); };
  if (argc == 5) {
    ayar.tls = std::make_shared<ostrevo::web::TlsBaglami>(argv[3], argv[4]);
  }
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
