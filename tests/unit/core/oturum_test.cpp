/*
 * Drives a live session against a fake transport and a fake provider and checks what goes out to
 * each, what is transcribed, shown, logged and archived, and how the session ends. The fixture
 * owns one event loop, and a test has to turn it through bekle, so events pushed before that wait
 * in line. The usual path is yeniden for new fakes, optional setting changes, baslat, pushed
 * events, a wait, then kapat. State such as settings, test clock, tool registry and archive
 * directory lives in the fixture and carries over from one session to the next within a test.
 * Tools run on another thread, so data they share with a test needs a lock or an atomic.
 */
#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <thread>

#include "app/config/ayarlar.h"
#include "app/core/gunce_kurtarma.h"
#include "app/core/oturum.h"
#include "app/core/registry.h"
#include "app/hafiza/gunce.h"
#include "app/hafiza/hafiza.h"
#include "app/ortak/dosya.h"
#include "app/ortak/gunluk.h"
#include "app/ortak/havuz.h"
#include "tests/fakes/sahte_http.h"
#include "tests/fakes/sahte_saglayici.h"
#include "tests/fakes/sahte_tasima.h"
#include "tests/unit/core/dongu.h"

namespace ostrevo {
namespace {

namespace fs = std::filesystem;
namespace sg = saglayici;
using namespace std::chrono_literals;

using Bayt = std::vector<std::uint8_t>;

// n samples of a rising ramp, s16le.
Bayt rampa(std::size_t n) {
  Bayt b;
  for (std::size_t i = 0; i < n; ++i) {
    // The ramp gives neighbouring samples different values, so a lost or shifted byte shows up in
    // a comparison. The 1600 samples used here peak at 1599 * 7 = 11193, inside the 16-bit range;
    // from sample 4682 on the value would wrap to negative.
    auto v = static_cast<std::int16_t>(i * 7);
    // Low byte first: sample 40 is 280, or 0x0118, and is stored as 0x18, 0x01.
    b.push_back(static_cast<std::uint8_t>(v & 0xff));
    b.push_back(static_cast<std::uint8_t>((v >> 8) & 0xff));
  }
  return b;
}

// The temporary stream closes at the end of the statement, so the content is on disk when the
// function returns. An existing file is truncated, which lets a test replace the prompt file in
// the middle of its run.
void yaz(const fs::path& yol, const std::string& icerik) { std::ofstream(yol, std::ios::binary) << icerik; }

// Holds everything a session borrows or shares, so members have to outlive it. The session is
// created lazily: yeniden prepares the transport and provider, yap builds the session around them,
// and baslat puts it on the loop. The completion handler in baslat is what sets bitti, hata and
// the two bitince_ snapshots.
class OturumTest : public ::testing::Test {
 protected:
  // The random suffix gives each fixture its own directory, so archives of tests running side by
  // side do not mix. The clock starts at a fixed moment that the instruction test expects word for
  // word as "05.03.2026 14:07 (Thursday)".
  OturumTest()
      : dizin(fs::temp_directory_path() / ("ostrevo_oturum_" + std::to_string(std::random_device{}()))),
        saat(zaman::yerel_iso_coz("2026-03-05T14:07:00")) {
    fs::create_directories(dizin / "hafiza");
    yaz(dizin / "prompt.txt", "TABAN TALİMAT\n");
    // A new session speaks as the first entry, which is why tests expect the voice Puck and
    // transcript lines that start with "Ada: ". Bora serves as the one to hand over to.
    ayarlar.temsilciler = Json::array({Json{{"ad", "Ada"}, {"ses", "Puck"}, {"uslup", "Kısa."}},
                                       Json{{"ad", "Bora"}, {"ses", "Fenrir"}, {"uslup", "Net."}}});
    ayarlar.model = "gemini-modeli";
    ayarlar.openai_model = "openai-modeli";
    ayarlar.sessizlik_ms = 700;
    ayarlar.hizli_yanit = false;
    hafiza::ModelAyari model;
    model.taban_url = "http://127.0.0.1:9";
    model.anahtar = "";
    hafiza_ = std::make_shared<hafiza::Hafiza>(hafiza::HafizaAyarlari{dizin / "hafiza", model, 12}, nullptr,
                                               saat.saat());
    temsilciler = std::make_unique<temsilci::Temsilciler>([this] { return ayarlar.temsilciler; }, dizin / "hafiza");
    // The registry reads the same clock as the memory and the session, so moving saat forward ages
    // a held call without any real waiting.
    defter.saat_ayarla(saat.saat());
    yeniden();
  }
  ~OturumTest() override {
    // The fakes' timers must go before the loop they belong to; a session still running (a failed
    // test) is cancelled first.
    if (oturum && !bitti) {
      // The signal reaches the coroutine through the slot bound in baslat; the loop still has to
      // be turned for the session to go through its closing steps, hence the bounded wait that
      // follows.
      sinyal.emit(asio::cancellation_type::terminal);
      bitmesini_bekle(2s);
    }
    // The session goes before the provider and transport handles, since it uses both. hazir still
    // holds a provider here when no session ever took it.
    oturum.reset();
    hazir.reset();
    tasima.reset();
    std::error_code hk;
    // The error_code overload keeps a failed removal from throwing out of the destructor, which
    // would end the whole test program.
    fs::remove_all(dizin, hk);
  }

  // A fresh transport, provider and session (the previous session must have ended).
  void yeniden(std::string kaynak = std::string(KAYNAK_YEREL),
               std::unique_ptr<test::SahteSaglayici> s = test::SahteSaglayici::gemini()) {
    // Dropping the old session first also makes the next baslat build a new one, because baslat
    // creates a session when there is none. Settings changed before that point are in place when
    // the new session starts.
    oturum.reset();
    tasima = std::make_shared<test::SahteTasima>(std::move(kaynak));
    // The raw pointer is taken before ownership moves to hazir and later into the session. It
    // stays usable for pushing events and reading counters as long as that owner lives, also after
    // the session has ended.
    sag = s.get();
    hazir = std::move(s);
    bitti = false;
    hata = nullptr;
  }

  // Gathers the dependencies at the moment yap is called. Values such as gunce_dizini and hafiza_
  // are copied here, so a test has to set them before the session is built; the settings, registry
  // and personas are handed over as pointers into the fixture.
  OturumBagimliliklari bag() {
    OturumBagimliliklari b;
    b.saglayici_yap = [this]() -> std::unique_ptr<sg::Saglayici> {
      // The factory can deliver one provider per yeniden, because the move below leaves hazir
      // empty. A test that resets hazir beforehand takes this branch and sees how a session ends
      // when its provider cannot be made.
      if (!hazir) throw sg::SaglayiciHatasi("Sağlayıcı için anahtar yok");
      return std::move(hazir);
    };
    b.defter = &defter;
    b.hafiza = hafiza_;
    b.temsilciler = temsilciler.get();
    b.ayarlar = &ayarlar;
    b.prompt_yolu = dizin / "prompt.txt";
    b.saat = saat.saat();
    b.gunce_dizini = gunce_dizini;
    return b;
  }

  // Replaces any session held so far. Tests call it directly when they need the object before it
  // runs, for example to pass a mute flag or write into the transcript; baslat then keeps that
  // object.
  CanliOturum& yap(CanliOturum::SessizBayrak sessiz = nullptr) {
    oturum = std::make_unique<CanliOturum>(tasima, std::move(sessiz), bag());
    return *oturum;
  }

  void baslat() {
    // Builds a session when the test has not done so itself, with no mute flag.
    if (!oturum) yap();
    // Spawning from outside the loop just queues the coroutine; it begins when bekle turns the
    // loop. A test can therefore queue a whole conversation right after baslat and have it handled
    // in order.
    asio::co_spawn(io, oturum->calistir(), asio::bind_cancellation_slot(sinyal.slot(), [this](std::exception_ptr e) {
                     bitti = true;
                     hata = e;
                     // What the caller can already see when the session's end reaches it.
                     bitince_kapat = tasima->kapat_sayisi();
                     // Taken inside the completion handler, so it proves the record was on disk
                     // before the caller heard of the end, not shortly after. The text covers the
                     // whole archive, including records of earlier sessions in the same test.
                     bitince_arsiv = arsiv();
                   }));
  }

  // Runs the loop until the condition holds or the bound passes.
  bool bekle(const std::function<bool()>& kosul, std::chrono::milliseconds sinir = 3s) {
    // The bound is measured in real time and is independent of the test clock.
    auto son = std::chrono::steady_clock::now() + sinir;
    // The condition is checked before the first turn, so a condition that already holds returns
    // without running anything. Passing one that is always false turns the loop for the whole
    // bound, which some tests use to let late work show itself.
    while (!kosul()) {
      if (std::chrono::steady_clock::now() >= son) return false;
      // An io_context that runs out of work stops, and run_one_for would then return at once
      // without handling anything. Restarting it lets a completion posted later by another thread
      // still be processed.
      if (io.stopped()) io.restart();
      // Short slices make the condition get another look even when no handler runs, as when it
      // depends on a file or on another thread.
      io.run_one_for(5ms);
    }
    return true;
  }
  bool bitmesini_bekle(std::chrono::milliseconds sinir = 3s) {
    return bekle([this] { return bitti; }, sinir);
  }
  // Pushes an event and waits until the session has handled it.
  void islet(sg::Olay olay) {
    sag->olay_ekle(std::move(olay));
    sag->olay_ekle(sg::AsistanSozu{"<isaret>"});  // a tag only: handled, writes nothing
    // Events are handled in order, so once this chunk reaches the transport the event under test
    // has been dealt with. The chunk also counts as assistant audio, so tests where that matters
    // push their events directly.
    sag->olay_ekle(sg::SesParcasi{{9, 9}});
    // Counted after the pushes but before the loop turns, so the count cannot have moved yet and
    // the marker chunk is the next one to arrive.
    std::size_t hedef = tasima->gonder_sayisi() + 1;
    ASSERT_TRUE(bekle([&] { return tasima->gonder_sayisi() == hedef; }));
  }
  // Ends a running session through its input.
  void kapat() {
    // Ending the input is the orderly way out: the session closes with the reason "istekle" and
    // writes its records. The assertion inside returns from this helper, not from the calling
    // test.
    tasima->girdiyi_bitir();
    ASSERT_TRUE(bitmesini_bekle());
  }

  // The day archive files' whole content ("" when there is none).
  std::string arsiv() const {
    std::string t;
    std::error_code hk;
    // With the error_code overload a missing directory yields an empty range, so the result is ""
    // before anything has been archived. File order is unspecified, so tests parse the text as one
    // JSON value just where a single record exists.
    for (const auto& g : fs::directory_iterator(dizin / "hafiza" / "konusmalar", hk)) {
      if (auto icerik = dosya_oku(g.path())) t += *icerik;
    }
    return t;
  }

  // Builds a tool with a single text parameter, "metin". The permission decides whether a remote
  // call runs at once (OKU) or is held for the user's word (YAZ). fonk runs off the loop thread,
  // so whatever it captures must be guarded and must live until the session has ended.
  AracTanimi test_araci(std::string ad, std::string_view yetki, SenkronArac fonk) {
    AracTanimi t;
    t.ad = std::move(ad);
    t.aciklama = "Test aracı.";
    t.parametreler = nesne_semasi(Json{{"metin", parametre("STRING", "Metin")}});
    t.yetki = std::string(yetki);
    t.fonk = std::move(fonk);
    return t;
  }

  fs::path dizin;
  fs::path gunce_dizini;  // empty: sessions keep no journal
  test::SahteSaat saat;
  Ayarlar ayarlar;
  std::shared_ptr<hafiza::Hafiza> hafiza_;
  std::unique_ptr<temsilci::Temsilciler> temsilciler;
  AracDefteri defter;
  std::shared_ptr<test::SahteTasima> tasima;
  // Not owned: points at the provider last made by yeniden, first held by hazir and then by the
  // session.
  test::SahteSaglayici* sag = nullptr;
  std::unique_ptr<test::SahteSaglayici> hazir;
  std::unique_ptr<CanliOturum> oturum;
  bool bitti = false;
  std::exception_ptr hata;
  // Stays at -1 until a session has ended, so a handler that did not run cannot pass for a count
  // of zero closes.
  int bitince_kapat = -1;
  std::string bitince_arsiv;
  // Has to outlive the spawned coroutine, whose cancellation slot belongs to it.
  asio::cancellation_signal sinyal;
  asio::io_context io;  // last: destroyed first, with any frame still referring to the above
};

// Tells a cancelled session from one that ended normally (null pointer) or failed in another way.
// Other error codes and other exception types give false, so a test cannot mistake a real failure
// for a cancellation.
bool iptal_hatasi(const std::exception_ptr& e) {
  if (!e) return false;
  try {
    std::rethrow_exception(e);
  } catch (const boost::system::system_error& x) {
    return x.code() == asio::error::operation_aborted;
  } catch (...) {
    return false;
  }
}

// --- Microphone path and connection request per provider ---

struct SaglayiciSatiri {
  std::string ad;
  // The rate the fake provider asks for; the session has to convert microphone audio to it.
  int giris_hz;
  std::size_t beklenen_bayt;  // for a 1600-sample chunk at 16 kHz
  // The settings hold one model name per provider, and this is the one the session should pick for
  // the provider named in ad.
  std::string model;
};

// Adds a provider row to the common fixture, so the same microphone test runs once per provider.
// The name of a row becomes part of the test name and has to be unique and made of letters, digits
// or underscores.
class SesGirisiTest : public OturumTest, public ::testing::WithParamInterface<SaglayiciSatiri> {};

TEST_P(SesGirisiTest, ParcalarSaglayicininHizindaGider_GirisBitinceOturumKapanir) {
  const auto& p = GetParam();
  // Replaces the default fake made in the fixture's constructor; this has to happen before baslat,
  // which hands the provider over.
  yeniden(std::string(KAYNAK_YEREL), std::make_unique<test::SahteSaglayici>(p.ad, p.giris_hz, 24000));
  baslat();
  const Bayt parca = rampa(1600);
  tasima->ekle(parca);
  tasima->ekle(parca);
  ASSERT_TRUE(bekle([&] { return sag->gonder_sayisi() == 2; }));
  // A chunk of 1600 samples at 16 kHz lasts 100 ms. At 16 kHz it stays 1600 * 2 = 3200 bytes; at
  // 24 kHz it becomes 2400 samples, or 4800 bytes. Both chunks are checked, so a first chunk
  // shortened by resampler start-up would fail too.
  for (const auto& g : sag->gonderilen()) EXPECT_EQ(g.size(), p.beklenen_bayt);
  // At the microphone's own rate the bytes must pass through untouched, not merely keep their
  // length.
  if (p.giris_hz == MIKROFON_HZ) EXPECT_EQ(sag->gonderilen()[0], parca);

  // Stops the test here when no connection was requested, since the next line dereferences the
  // optional.
  ASSERT_TRUE(sag->ayar());
  const auto& ayar = *sag->ayar();
  EXPECT_EQ(ayar.model, p.model);
  EXPECT_EQ(ayar.ses, "Puck");  // the persona's voice
  EXPECT_EQ(ayar.sessizlik_ms, 700);
  EXPECT_FALSE(ayar.hizli_yanit);
  EXPECT_TRUE(ayar.konusmaci_ayrimi);
  EXPECT_FALSE(ayar.sozunu_kes);
  EXPECT_NE(ayar.sistem_talimati.find("TABAN TALİMAT"), std::string::npos);
  // The test registered no tool of its own, so this shows that the confirmation tool is offered to
  // the model regardless.
  EXPECT_NE(json::sikisik(ayar.araclar).find("\"onayla\""), std::string::npos);

  // A transport that can no longer speak ends the session promptly, not when the model hangs up.
  auto once = std::chrono::steady_clock::now();
  tasima->girdiyi_bitir();
  ASSERT_TRUE(bitmesini_bekle(1s));
  EXPECT_LT(std::chrono::steady_clock::now() - once, 1s);
  EXPECT_FALSE(hata);
  EXPECT_EQ(oturum->kapanma_sebebi(), "istekle");
  EXPECT_EQ(sag->ayril_sayisi(), 1);
  EXPECT_EQ(tasima->kapat_sayisi(), 1);
}

// The third argument turns the provider name into the suffix of the test name, so a failure names
// the provider instead of an index.
INSTANTIATE_TEST_SUITE_P(Saglayicilar, SesGirisiTest,
                         ::testing::Values(SaglayiciSatiri{"gemini", 16000, 3200, "gemini-modeli"},
                                           SaglayiciSatiri{"openai", 24000, 4800, "openai-modeli"}),
                         [](const auto& i) { return i.param.ad; });

// --- Events back from the model ---

TEST_F(OturumTest, SesVeDokum_SaglayiciKapatinca_HataVeKayit) {
  baslat();
  // Nothing has run yet, so the whole exchange queues up first and is then handled in one go, in
  // this order.
  sag->olay_ekle(sg::KullaniciSozu{"merhaba", std::nullopt});
  sag->olay_ekle(sg::KullaniciSozu{"nasılsın", std::nullopt});
  sag->olay_ekle(sg::AsistanSozu{"<gülüyor>"});
  sag->olay_ekle(sg::AsistanSozu{"İyiyim,"});
  sag->olay_ekle(sg::SesParcasi{{1, 2, 3, 4}});
  sag->olay_ekle(sg::AsistanSozu{"sen?"});
  sag->olay_ekle(sg::SesParcasi{{5, 6}});
  sag->olay_ekle(sg::KullaniciSozu{"  peki <noise> ", std::nullopt});
  // The third line comes from the last event pushed, so by now both audio chunks have been passed
  // on as well.
  ASSERT_TRUE(bekle([&] { return oturum->dokum().size() == 3; }));
  // Pieces of one side join with a space: "merhaba" and "nasılsın" become one line. The piece that
  // is just a tag leaves no line, and audio between "İyiyim," and "sen?" does not split the
  // sentence. "  peki <noise> " loses its tag and its outer spaces.
  EXPECT_EQ(oturum->dokum(), (std::vector<std::string>{"Sen: merhaba nasılsın", "Ada: İyiyim, sen?", "Sen: peki"}));
  EXPECT_EQ(tasima->gonderilen(), (std::vector<Bayt>{{1, 2, 3, 4}, {5, 6}}));
  EXPECT_FALSE(bitti);

  sag->olay_ekle(sg::Kapandi{"sunucu kapattı"});
  sag->olay_ekle(sg::SesParcasi{{7}});  // after the close: never handled
  ASSERT_TRUE(bitmesini_bekle());
  EXPECT_FALSE(hata);
  // A close by the provider counts as "hata" in the reason, yet no exception reaches the caller:
  // the reason, not hata, tells the two kinds of ending apart.
  EXPECT_EQ(oturum->kapanma_sebebi(), "hata");
  EXPECT_EQ(tasima->gonderilen().size(), 2u);
  EXPECT_EQ(sag->ayril_sayisi(), 1);
  EXPECT_EQ(bitince_kapat, 1);
  // One session has written one record, so the archive text parses as a single JSON value.
  auto kayit = json::coz(bitince_arsiv);
  ASSERT_TRUE(kayit) << bitince_arsiv;
  EXPECT_EQ((*kayit)["kaynak"], "yerel");
  EXPECT_EQ((*kayit)["oturum_id"], oturum->baglam()->oturum_id());
  EXPECT_EQ((*kayit)["dokum"], Json(oturum->dokum()));
}

// While the session runs its journal holds what the records need: taken as it stands (as after a
// crash), it gives the very transcript the session holds, merged pieces and dropped tags alike.
// The normal end writes the records and removes the journal.
TEST_F(OturumTest, GunceKonusmaSurerkenKayitlariTasirSonundaSilinir) {
  // Set before baslat, because the directory is copied into the session when it is built.
  gunce_dizini = dizin / "hafiza" / "gunce";
  baslat();
  for (sg::Olay o : std::vector<sg::Olay>{sg::KullaniciSozu{"merhaba", std::nullopt}, sg::KullaniciSozu{"nasılsın", std::nullopt},
                                          sg::AsistanSozu{"<gülüyor>"}, sg::AsistanSozu{"İyiyim,"}, sg::AsistanSozu{"sen?"},
                                          sg::KullaniciSozu{"  peki <noise> ", std::nullopt}}) {
    sag->olay_ekle(std::move(o));
  }
  ASSERT_TRUE(bekle([&] { return oturum->dokum().size() == 3; }));
  const fs::path yol = gunce_dizini / (oturum->baglam()->oturum_id() + ".jsonl");
  std::optional<hafiza::GunceIcerigi> okunan;
  // The file is polled because it may lag behind the transcript, and a text that cannot be parsed
  // simply means another try. It holds five pieces from six events: the bare tag is dropped, while
  // merging into three lines is left to the reader.
  ASSERT_TRUE(bekle([&] {
    auto icerik = dosya_oku(yol);
    okunan = icerik ? hafiza::gunce_coz(*icerik) : std::nullopt;
    return okunan && okunan->sozler.size() == 5;
  }));
  // A journal holds what was said, so the file is readable and writable by its owner alone and the
  // directory is closed to others.
  EXPECT_EQ(fs::status(yol).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(gunce_dizini).permissions() & fs::perms::all, fs::perms::owner_all);

  // The journal as a crash would leave it, recovered into an archive of its own.
  const fs::path baska = dizin / "kurtarilan";
  fs::create_directories(baska / "gunce");
  // Recovery removes the journal it has processed, so it works on a copy; the running session
  // keeps its own file for the second half of the test.
  fs::copy_file(yol, baska / "gunce" / yol.filename());
  auto h = std::make_shared<hafiza::Hafiza>(hafiza::HafizaAyarlari{baska, hafiza_->ayarlar().model, 12});
  // Runs on the same loop as the live session, which stays open in the meantime.
  const auto sonuc = test::bitir(io, yarim_kalanlari_kaydet(h, baska / "gunce"));
  EXPECT_EQ(sonuc.kaydedilen, 1);
  std::string kurtarilan;
  for (const auto& g : fs::directory_iterator(baska / "konusmalar")) kurtarilan += *dosya_oku(g.path());
  auto kayit = json::coz(kurtarilan);
  ASSERT_TRUE(kayit) << kurtarilan;
  EXPECT_EQ((*kayit)["dokum"], Json(oturum->dokum()));
  EXPECT_EQ((*kayit)["oturum_id"], oturum->baglam()->oturum_id());
  // Marks a record rebuilt from a journal. The record of the normal end, checked below, must not
  // carry this key.
  EXPECT_EQ((*kayit)["yarida_kesildi"], true);
  EXPECT_FALSE(fs::exists(baska / "gunce" / yol.filename()));

  kapat();
  // Waited for instead of checked at once, so the test does not demand that the file be gone at
  // the very moment the session's end is reported.
  ASSERT_TRUE(bekle([&] { return !fs::exists(yol); }));
  auto son = json::coz(arsiv());
  ASSERT_TRUE(son);
  EXPECT_EQ((*son)["dokum"], Json(oturum->dokum()));
  EXPECT_FALSE(son->contains("yarida_kesildi"));
  EXPECT_TRUE(fs::is_empty(gunce_dizini));
}

// Captions are the transcript's own pieces: joined by side, as the page joins them, they give
// exactly the transcript's lines.
TEST_F(OturumTest, AltyazilarDokumunParcalari) {
  // With this on, the first speaker label heard becomes the owner, so label "1" is kept and label
  // "2" is ignored from then on.
  ayarlar.sadece_sahibini_dinle = true;
  baslat();
  sag->olay_ekle(sg::KullaniciSozu{"merhaba", "1"});
  sag->olay_ekle(sg::KullaniciSozu{" nasılsın ", "1"});
  sag->olay_ekle(sg::KullaniciSozu{"ben de buradayım", "2"});  // another speaker: no caption, no line
  sag->olay_ekle(sg::AsistanSozu{"<gülüyor>"});
  sag->olay_ekle(sg::AsistanSozu{"İyiyim,"});
  sag->olay_ekle(sg::AsistanSozu{"sen? <nefes>"});
  sag->olay_ekle(sg::KullaniciSozu{"Dur!", "1"});
  // Seven events give five captions: the other speaker and the bare tag produce none.
  ASSERT_TRUE(bekle([&] { return tasima->bildirimler().size() == 5; }));
  const std::vector<OturumBildirimi> beklenen = {Altyazi{true, "Sen", "merhaba"}, Altyazi{true, "Sen", "nasılsın"},
                                                 Altyazi{false, "Ada", "İyiyim,"}, Altyazi{false, "Ada", "sen?"},
                                                 Altyazi{true, "Sen", "Dur!"}};
  EXPECT_EQ(tasima->bildirimler(), beklenen);
  std::vector<std::string> satirlar;
  // Starts empty, and an empty optional equals neither true nor false. The first caption therefore
  // opens a line, and back() is not called on an empty vector.
  std::optional<bool> onceki;
  for (const auto& b : tasima->bildirimler()) {
    const auto& a = std::get<Altyazi>(b);
    if (onceki == a.kullanici) {
      satirlar.back() += " " + a.metin;
    } else {
      satirlar.push_back(a.ad + ": " + a.metin);
    }
    onceki = a.kullanici;
  }
  EXPECT_EQ(satirlar, oturum->dokum());
  kapat();
}

// Checks which user utterances flush playback. A stop word has to stand as a word of its own, so
// "durumu" and "kesin" do not count. Trailing "!" and "." and upper case with the Turkish "İ" are
// accepted, while brackets and a semicolon stuck to the word prevent a match.
TEST_F(OturumTest, DurdurmaSozcuguSadeceSesiKeser) {
  struct Durum {
    std::string soz;
    bool keser;
  };
  const std::vector<Durum> durumlar = {{"Dur!", true},    {"tamam, dur.", true}, {"İPTAL", true}, {"sus", true},
                                       {"durumu", false}, {"kesin", false},      {"(sus)", false}, {"sus;", false}};
  baslat();
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.soz);
    // The counter runs on through the whole session, so each row compares the difference it
    // caused.
    int once = tasima->temizle_sayisi();
    islet(sg::KullaniciSozu{d.soz, std::nullopt});
    EXPECT_EQ(tasima->temizle_sayisi() - once, d.keser ? 1 : 0);
    // Still the user's last words and in the transcript; the session goes on.
    EXPECT_EQ(oturum->baglam()->son_kullanici_sozu(), d.soz);
    EXPECT_EQ(oturum->dokum().back(), "Sen: " + d.soz);
    EXPECT_FALSE(bitti);
    sag->olay_ekle(sg::AsistanSozu{"tamam"});  // keeps the next user line apart
  }
  kapat();
  EXPECT_EQ(oturum->kapanma_sebebi(), "istekle");
}

// Follows the owner lock through one conversation, then repeats the start with the setting off. A
// rejected utterance must leave no trace in the transcript or in the last user words, and must
// flush playback once.
TEST_F(OturumTest, SahipDenetimi) {
  struct Durum {
    std::string soz;
    std::optional<std::string> etiket;
    bool kabul;
  };
  // The first label locks; another label is dropped and flushes playback, once, even with a stop
  // word; no label is always taken.
  const std::vector<Durum> durumlar = {{"bir", "1", true},     {"iki", "2", false},  {"üç", std::nullopt, true},
                                       {"dört", "", true},     {"beş", "1", true},   {"dur", "2", false}};
  baslat();
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.soz);
    int once = tasima->temizle_sayisi();
    // Kept so that a rejected utterance can be shown to leave the earlier words in place.
    auto son_once = oturum->baglam()->son_kullanici_sozu();
    islet(sg::KullaniciSozu{d.soz, d.etiket});
    EXPECT_EQ(tasima->temizle_sayisi() - once, d.kabul ? 0 : 1);
    EXPECT_EQ(oturum->baglam()->son_kullanici_sozu(), d.kabul ? d.soz : son_once);
    islet(sg::AsistanSozu{"a"});
  }
  EXPECT_EQ(oturum->baglam()->sahip_etiketi(), "1");
  // The assistant says "a" after each row. After "iki" and "dur" no user line was added, so that
  // "a" joins the one before it and gives "Ada: a a"; the accepted rows start a new line for it.
  EXPECT_EQ(oturum->dokum(), (std::vector<std::string>{"Sen: bir", "Ada: a a", "Sen: üç", "Ada: a", "Sen: dört",
                                                        "Ada: a", "Sen: beş", "Ada: a a"}));
  kapat();

  // With the setting off everyone is heard and nobody is locked.
  ayarlar.sadece_sahibini_dinle = false;
  yeniden();
  baslat();
  islet(sg::KullaniciSozu{"bir", "1"});
  islet(sg::KullaniciSozu{"iki", "2"});
  EXPECT_EQ(tasima->temizle_sayisi(), 0);
  // Both speakers are taken as the user, and the marker events between them do not end the line,
  // so the two pieces merge.
  EXPECT_EQ(oturum->dokum(), (std::vector<std::string>{"Sen: bir iki"}));
  EXPECT_FALSE(oturum->baglam()->sahip_etiketi());
  kapat();
}

// The two similar names have opposite senses. With the setting sozunu_kesme on, the provider is
// asked for sozunu_kes = false and a Kesildi event leaves playback alone; with it off, the
// provider gets true and the event flushes playback once.
TEST_F(OturumTest, KesildiSadeceSozunuKesmeKapaliykenTemizler) {
  for (bool sozunu_kesme : {true, false}) {
    SCOPED_TRACE(sozunu_kesme);
    ayarlar.sozunu_kesme = sozunu_kesme;
    yeniden();
    baslat();
    islet(sg::Kesildi{});
    EXPECT_EQ(tasima->temizle_sayisi(), sozunu_kesme ? 0 : 1);
    ASSERT_TRUE(sag->ayar());
    EXPECT_EQ(sag->ayar()->sozunu_kes, !sozunu_kesme);
    kapat();
  }
}

// Catches the session's log lines for the test's lifetime.
struct GunlukYakala {
  // Redirects the log of the whole process, so one capture should be active at a time. The member
  // initialiser has already created hedef when this body runs.
  explicit GunlukYakala(spdlog::level::level_enum seviye = spdlog::level::info) { gunluk_hedefleri({hedef}, seviye); }
  // Puts back a stderr target at info level, whatever was set before the capture.
  ~GunlukYakala() { gunluk_hedefleri({std::make_shared<spdlog::sinks::stderr_sink_mt>()}, spdlog::level::info); }
  // The first line holding the text, "" when none does.
  std::string satir(std::string_view parca) const {
    for (const auto& s : hedef->last_formatted()) {
      if (s.find(parca) != std::string::npos) return s;
    }
    return "";
  }
  // Keeps the newest 1000 lines; older ones fall out and satir can no longer find them.
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> hedef = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(1000);
};

// --- Tools ---

TEST_F(OturumTest, KapiliArac_YalnizcaSorudanSonrakiYanitOnaylar) {
  // The tool writes from another thread while the test reads, so both sides take this lock.
  std::mutex kilit;
  std::vector<Json> calisan;
  // The function captures locals of the test by reference while the registry outlives them, so the
  // session has to be ended before the test body returns.
  defter.kaydet(test_araci("not_al", YAZ, [&](const AracIstegi& i) {
    std::lock_guard k(kilit);
    calisan.push_back(i.argumanlar());
    return sonuc_ok("Not alındı.");
  }));
  auto calisanlar = [&] {
    std::lock_guard k(kilit);
    return calisan;
  };
  // The remote source is what makes a YAZ tool wait for confirmation; from the local source it
  // would run at once under an empty yerelde_de_onay list.
  yeniden(std::string(KAYNAK_UZAK));
  baslat();
  // Holds the call and returns its code.
  auto beklet = [&](const std::string& id, const std::string& not_metni) {
    sag->olay_ekle(sg::AracCagrisi{id, "not_al", Json{{"metin", not_metni}}});
    // Read before the loop turns again, so the answer to the call just pushed is the one that
    // raises the count.
    const auto n = sag->arac_yanitlari().size() + 1;
    EXPECT_TRUE(bekle([&] { return sag->arac_yanitlari().size() == n; }));
    const Json bekliyor = sag->arac_yanitlari().back().sonuc;
    EXPECT_EQ(bekliyor["durum"], "onay_bekliyor") << bekliyor;
    // Falls back to "" when the answer has no code, after the check above has already recorded the
    // failure.
    return bekliyor.value("onay_kodu", "");
  };
  auto onayla = [&](const std::string& id, const std::string& kod) {
    sag->olay_ekle(sg::AracCagrisi{id, "onayla", Json{{"onay_kodu", kod}}});
    const auto n = sag->arac_yanitlari().size() + 1;
    EXPECT_TRUE(bekle([&] { return sag->arac_yanitlari().size() == n; }));
    EXPECT_EQ(sag->arac_yanitlari().back().cagri_id, id);
    return sag->arac_yanitlari().back().sonuc;
  };
  const Json sesli_onay_yok = Json{{"durum", "hata"},
                                   {"mesaj",
                                    "Kullanıcıdan sesli onay alınmadı. Önce ne yapacağını söyleyip onay iste, "
                                    "kullanıcı yanıtladıktan sonra tekrar dene."}};

  // The request's transcript arrives after the call was held: it approves nothing.
  std::string kod = beklet("c1", "süt al");
  sag->olay_ekle(sg::KullaniciSozu{"Süt al diye not ekler misin, olur mu?", std::nullopt});
  EXPECT_EQ(onayla("c2", kod), sesli_onay_yok);
  // The assistant's speech opens the answer; a refusal in running pieces is not undone by a later one.
  sag->olay_ekle(sg::SesParcasi{{1, 2}});
  sag->olay_ekle(sg::KullaniciSozu{"Hayır,", std::nullopt});
  // Both pieces are pushed directly. islet would put assistant audio between them, and they would
  // no longer follow each other as one running answer.
  sag->olay_ekle(sg::KullaniciSozu{" tamam", std::nullopt});
  EXPECT_EQ(onayla("c3", kod), (Json{{"durum", "hata"}, {"mesaj", "Kullanıcı reddetti; işlemi yapma."}}));

  // Its transcript opens the answer as well; the stored arguments run.
  kod = beklet("c4", "ekmek al");
  sag->olay_ekle(sg::AsistanSozu{"Ekmek notu ekleyeyim mi?"});
  sag->olay_ekle(sg::KullaniciSozu{"Evet.", std::nullopt});
  EXPECT_EQ(onayla("c5", kod), (Json{{"durum", "ok"}, {"mesaj", "Not alındı."}}));
  // One entry: the refused "süt al" did not run at any point, and the confirmed call ran once with
  // the arguments it was held with, although onayla itself carried just the code.
  EXPECT_EQ(calisanlar(), (std::vector<Json>{Json{{"metin", "ekmek al"}}}));
  kapat();
}

// The screen follows the gate: a card for each held call, its end as the gate decides it, a line
// while a tool really runs.
TEST_F(OturumTest, BekleyenIslemKartiVeAracEtkinligi) {
  using D = IslemDurumu::Durum;
  defter.kaydet(test_araci("not_al", YAZ, [](const AracIstegi&) { return sonuc_ok("Not alındı."); }));
  defter.kaydet(test_araci("hava_durumu", OKU, [](const AracIstegi&) { return sonuc_ok("Güneşli."); }));
  yeniden(std::string(KAYNAK_UZAK));
  baslat();
  int cagri = 0;
  std::string kod;
  // One call of the model; what it showed, in order.
  auto cagir = [&](const std::string& ad, Json argumanlar) {
    // Notifications pile up over the session, so the position before the call marks where this
    // call's own ones begin.
    const auto once = tasima->bildirimler().size();
    const auto n = sag->arac_yanitlari().size() + 1;
    sag->olay_ekle(sg::AracCagrisi{"c" + std::to_string(++cagri), ad, std::move(argumanlar)});
    EXPECT_TRUE(bekle([&] { return sag->arac_yanitlari().size() == n; }));
    // Keeps the earlier code when the answer carries none, so a call to onayla or a read tool does
    // not wipe the code of the call still being held.
    kod = sag->arac_yanitlari().back().sonuc.value("onay_kodu", kod);
    return std::vector<OturumBildirimi>(tasima->bildirimler().begin() + static_cast<long>(once),
                                        tasima->bildirimler().end());
  };
  using Liste = std::vector<OturumBildirimi>;
  auto bekliyor = [](std::uint64_t no, std::string ozet) {
    // A new card shows the full lifetime, and its number counts held calls in the session from 1.
    return Liste{IslemDurumu{.durum = D::bekliyor, .no = no, .ozet = std::move(ozet), .kalan_sn = ONAY_OMRU}};
  };
  // The user's answer after the assistant asked, then the model's onayla with the held code.
  auto yanitla = [&](const std::string& soz) {
    // The assistant has to speak between the held call and the user's reply; otherwise the reply
    // would not count as an answer to the question.
    islet(sg::AsistanSozu{"Yapayım mı?"});
    islet(sg::KullaniciSozu{soz, std::nullopt});
    return cagir("onayla", Json{{"onay_kodu", kod}});
  };
  auto onayda = [](D son, std::uint64_t no) {
    // onayla is a tool that runs as well, so its activity line appears and is cleared by an empty
    // one before the card gets its end.
    return Liste{AracEtkinligi{"onayla"}, AracEtkinligi{}, IslemDurumu{.durum = son, .no = no}};
  };

  // A read tool is not held even from the remote source: it shows activity but no card.
  EXPECT_EQ(cagir("hava_durumu", Json::object()), (Liste{AracEtkinligi{"hava_durumu"}, AracEtkinligi{}}));
  EXPECT_EQ(cagir("not_al", Json{{"metin", "süt al"}}), bekliyor(1, "not_al(metin=süt al)"));
  EXPECT_EQ(yanitla("Hayır."), onayda(D::reddedildi, 1));

  EXPECT_EQ(cagir("not_al", Json{{"metin", "ekmek al"}}), bekliyor(2, "not_al(metin=ekmek al)"));
  EXPECT_EQ(yanitla("Evet."), onayda(D::onaylandi, 2));

  EXPECT_EQ(cagir("not_al", Json{{"metin", "çay al"}}), bekliyor(3, "not_al(metin=çay al)"));
  // One second past the lifetime. The user's "Evet." still arrives, but the card ends as expired
  // instead of confirmed.
  saat.ilerle(ONAY_OMRU + 1);
  EXPECT_EQ(yanitla("Evet."), onayda(D::suresi_doldu, 3));

  // A replaced one gives way to the new card without an end of its own.
  EXPECT_EQ(cagir("not_al", Json{{"metin", "su al"}}), bekliyor(4, "not_al(metin=su al)"));
  // Thirty seconds pass on the old card, yet card 5 starts again with the full ONAY_OMRU.
  saat.ilerle(30);
  EXPECT_EQ(cagir("not_al", Json{{"metin", "un al"}}), bekliyor(5, "not_al(metin=un al)"));
  // iptal_et ends the card as refused without an activity line, unlike onayla. Its number is 5,
  // the call that replaced number 4.
  EXPECT_EQ(cagir("iptal_et", Json::object()), (Liste{IslemDurumu{.durum = D::reddedildi, .no = 5}}));
  kapat();
}

TEST_F(OturumTest, TemsilciDegisimiKapanmadanOnceGosterilir) {
  // Stands in for the real switching tool: it leaves the new name in the session's extra data and
  // asks for the close in the same step. The name has to reach the screen before the transport
  // closes.
  defter.kaydet(test_araci("temsilci_degistir", OKU, [](const AracIstegi& i) {
    i.oturum_al()->ekstra_yaz("temsilci_degisti", "Bora");
    i.oturum_al()->kapat();
    return sonuc_ok("Bora devraldı.");
  }));
  yeniden(std::string(KAYNAK_UZAK));
  baslat();
  sag->olay_ekle(sg::AracCagrisi{"c1", "temsilci_degistir", Json{{"metin", "Bora"}}});
  ASSERT_TRUE(bitmesini_bekle());
  // The transport keeps only what came while it was open.
  ASSERT_FALSE(tasima->bildirimler().empty());
  EXPECT_EQ(tasima->bildirimler().back(), OturumBildirimi(TemsilciDegisti{"Bora"}));
}

// At the default level a tool line says which tool, which call, how big each argument was, how it
// ended and how long it took, never what the arguments or the result say (a subscriber's ID number
// and name here); those are for debug level. Held calls name only the tool.
TEST_F(OturumTest, AracSatirlariVarsayilanDuzeydeIcerikTasimaz) {
  defter.kaydet(test_araci("abone_sorgula", OKU, [](const AracIstegi&) {
    return sonuc("ok", {{"ad", "Ayşe Yılmaz"}, {"borc", "1250 TL"}});
  }));
  defter.kaydet(test_araci("not_al", YAZ, [](const AracIstegi&) { return sonuc_ok("Not alındı."); }));
  const std::string tc = "12345678901";
  for (const auto seviye : {spdlog::level::info, spdlog::level::debug}) {
    SCOPED_TRACE(spdlog::level::to_string_view(seviye).data());
    // Created inside the loop, so each level begins with an empty buffer and the normal target
    // returns between rows.
    GunlukYakala gunluk(seviye);
    yeniden(std::string(KAYNAK_UZAK));
    baslat();
    sag->olay_ekle(sg::AracCagrisi{"c1", "abone_sorgula", Json{{"metin", tc}}});
    sag->olay_ekle(sg::AracCagrisi{"c2", "not_al", Json{{"metin", "Ayşe'yi ara"}}});
    ASSERT_TRUE(bekle([&] { return sag->arac_yanitlari().size() == 2; }));
    kapat();
    // The size is that of the value: the ID number has 11 digits, so 11 bytes.
    EXPECT_NE(gunluk.satir("Araç: abone_sorgula (çağrı c1; metin=11 bayt)"), "");
    // The duration differs from run to run, so the line is matched by pattern.
    EXPECT_TRUE(std::regex_search(gunluk.satir("Araç sonucu: abone_sorgula"),
                                  std::regex(R"(\(çağrı c1\): ok, [0-9]+ ms)")))
        << gunluk.satir("Araç sonucu: abone_sorgula");
    EXPECT_NE(gunluk.satir("Onay bekleniyor: not_al"), "");
    const bool icerik = seviye == spdlog::level::debug;
    for (const char* gizli : {"12345678901", "Ayşe"}) {
      // Both directions count: at debug level the texts must be found, which shows the search
      // would notice them at info level. "Ayşe" occurs in a tool result and in the argument of the
      // held call, so both places are covered.
      EXPECT_EQ(gunluk.satir(gizli) != "", icerik) << gizli;
    }
  }
}

// Runs one YAZ tool under three settings. Locally it runs at once unless its name is in
// yerelde_de_onay; from the remote source it is held even when that list is empty.
TEST_F(OturumTest, YereldeOnayAyariAracCagrisinaGecer) {
  defter.kaydet(test_araci("not_al", YAZ, [](const AracIstegi&) { return sonuc_ok("Not alındı."); }));
  struct Durum {
    std::string kaynak;
    Json yerelde_de_onay;
    std::string durum;
  };
  const std::vector<Durum> durumlar = {{"yerel", Json::array(), "ok"},
                                       {"yerel", Json::array({"not_al"}), "onay_bekliyor"},
                                       {"uzak", Json::array(), "onay_bekliyor"}};
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.kaynak + " " + d.yerelde_de_onay.dump());
    ayarlar.yerelde_de_onay = d.yerelde_de_onay;
    yeniden(d.kaynak);
    baslat();
    sag->olay_ekle(sg::AracCagrisi{"c1", "not_al", Json{{"metin", "x"}}});
    ASSERT_TRUE(bekle([&] { return sag->arac_yanitlari().size() == 1; }));
    EXPECT_EQ(sag->arac_yanitlari()[0].sonuc["durum"], d.durum);
    kapat();
  }
}

// A tool that asks for the close from inside its own step must still finish, and its result must
// still reach the provider before the session leaves.
TEST_F(OturumTest, AracinKapatIstegiAdiminiBitirir_SonucSaglayiciyaGider) {
  GunlukYakala gunluk;
  // Written on the tool's thread and read on the test's, hence atomic.
  std::atomic<bool> havuzda{false};
  const auto test_ipligi = std::this_thread::get_id();
  defter.kaydet(test_araci("dinlemeyi_birak", OKU, [&](const AracIstegi& i) {
    havuzda = std::this_thread::get_id() != test_ipligi;
    i.oturum_al()->kapat();
    // The stop request reaches the loop while the step is still running.
    std::this_thread::sleep_for(50ms);
    return sonuc_ok("Dinleme kapatıldı.");
  }));
  baslat();
  sag->olay_ekle(sg::AracCagrisi{"c1", "dinlemeyi_birak", Json::object()});
  ASSERT_TRUE(bitmesini_bekle(2s));
  EXPECT_TRUE(havuzda);
  EXPECT_FALSE(hata);
  // One answer, sent although the stop was requested before the tool had returned.
  ASSERT_EQ(sag->arac_yanitlari().size(), 1u);
  EXPECT_EQ(sag->arac_yanitlari()[0].cagri_id, "c1");
  EXPECT_EQ(sag->arac_yanitlari()[0].sonuc, (Json{{"durum", "ok"}, {"mesaj", "Dinleme kapatıldı."}}));
  EXPECT_NE(gunluk.satir("Araç sonucu: dinlemeyi_birak (çağrı c1): ok"), "");
  EXPECT_EQ(oturum->kapanma_sebebi(), "istekle");
  EXPECT_EQ(tasima->kapat_sayisi(), 1);
  EXPECT_EQ(sag->ayril_sayisi(), 1);
}

// --- Ways to end ---

TEST_F(OturumTest, BaglantiHatasiHataOlarakBiter) {
  struct Durum {
    std::string gonderme;  // empty: the microphone's send keeps working
    std::string metin, satir, seviye;
  };
  // The service's planned end is routine (info), also when the microphone's send fails before the
  // events report it; anything else is an error, logged with the first failure's text.
  const std::vector<Durum> durumlar = {
      {"", "1008 policy violation: GoAway", "Oturum süresi doldu (GoAway); yeniden bağlanılacak.", "INFO"},
      {"", "WebSocket bağlantısı koptu", "Oturum hatası: WebSocket bağlantısı koptu", "ERROR"},
      {"Yazılamadı: bağlantı kapalı", "Gemini Live bağlantısı kapandı: 1008 (GoAway sonrası)",
       "Oturum süresi doldu (GoAway); yeniden bağlanılacak.", "INFO"},
      {"Yazılamadı: bağlantı kapalı", "Okunamadı: bağlantı sıfırlandı", "Oturum hatası: Yazılamadı: bağlantı kapalı",
       "ERROR"}};
  for (const auto& [gonderme, metin, satir, seviye] : durumlar) {
    SCOPED_TRACE(gonderme + " / " + metin);
    GunlukYakala gunluk;
    yeniden();
    baslat();
    // Carries the row's own text, because records of earlier rows stay in the archive; a plain
    // "merhaba" would also be found when this row had written nothing.
    islet(sg::KullaniciSozu{"merhaba " + metin, std::nullopt});
    if (gonderme.empty()) {
      sag->hata_ver(metin);
    } else {
      // Sets two errors: the send fails with the first text and the events then report the second.
      // The chunk added next is what triggers the failing send.
      sag->gonderirken_kopsun(gonderme, metin);
      tasima->ekle(rampa(160));
    }
    ASSERT_TRUE(bitmesini_bekle());
    EXPECT_FALSE(hata);  // the caller decides about reconnecting
    EXPECT_EQ(oturum->kapanma_sebebi(), "hata");
    EXPECT_EQ(sag->ayril_sayisi(), 1);
    EXPECT_EQ(bitince_kapat, 1);
    EXPECT_NE(bitince_arsiv.find("Sen: merhaba " + metin), std::string::npos);
    // satir gives "" when the line is missing, in which case the level is not found either and the
    // check fails.
    EXPECT_NE(gunluk.satir(satir).find(seviye), std::string::npos) << gunluk.satir(satir);
    if (seviye == "INFO") EXPECT_EQ(gunluk.satir("Oturum hatası"), "");
  }
}

// A failure the user can act on reaches the screen as one Turkish sentence before the close; one
// that another attempt cannot fix closes with its own reason, so the peer does not retry.
TEST_F(OturumTest, HataNedeniEkranaVeKapanisaGider) {
  struct Durum {
    std::string metin;
    std::optional<OturumHatasi> beklenen;
    KapanisNedeni neden;
  };
  const std::vector<Durum> durumlar = {
      {"1007 API key not valid. Please pass a valid API key.",
       OturumHatasi{"API anahtarı geçersiz: ayarlardaki gemini_api_key'i denetle", true}, KapanisNedeni::kalici_hata},
      // A policy close is also how an unknown model is refused: it is no planned end then.
      {"1008 models/yok is not found for API version v1beta, or is not supported for bidiGenerateContent.",
       OturumHatasi{"Model bulunamadı: ayarlardaki model adını denetle (ostrevo --modeller listeler)", true},
       KapanisNedeni::kalici_hata},
      {"Adres çözülemedi (generativelanguage.googleapis.com): Host not found (authoritative)",
       OturumHatasi{"Hizmetin adresi bulunamadı (DNS): internet bağlantısını ve ağın ad sunucusunu denetle", false},
       KapanisNedeni::hata},
      {"WebSocket bağlantısı koptu", std::nullopt, KapanisNedeni::hata},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.metin);
    yeniden();
    baslat();
    islet(sg::KullaniciSozu{"merhaba", std::nullopt});
    sag->hata_ver(d.metin);
    ASSERT_TRUE(bitmesini_bekle());
    EXPECT_EQ(oturum->kapanma_sebebi(), "hata");
    EXPECT_EQ(oturum->hata(), d.beklenen);
    EXPECT_EQ(tasima->kapanis_nedeni(), d.neden);
    // Looks at the last notification and allows for an empty list, since an error without a
    // message for the user must show nothing.
    const bool gosterildi = !tasima->bildirimler().empty() && std::holds_alternative<OturumHatasi>(tasima->bildirimler().back());
    EXPECT_EQ(gosterildi, d.beklenen.has_value());
    if (d.beklenen && gosterildi) EXPECT_EQ(std::get<OturumHatasi>(tasima->bildirimler().back()), *d.beklenen);
  }
}

// The event stream simply ends, with neither an error nor a Kapandi event. The session must notice
// that, close the transport once and still write the record.
TEST_F(OturumTest, OlaylarBitince_OturumKapanir) {
  baslat();
  islet(sg::KullaniciSozu{"merhaba", std::nullopt});
  sag->olaylari_bitir();
  ASSERT_TRUE(bitmesini_bekle(1s));
  EXPECT_FALSE(hata);
  EXPECT_EQ(tasima->kapat_sayisi(), 1);
  EXPECT_NE(arsiv().find("Sen: merhaba"), std::string::npos);
}

// An outside cancellation must not skip the closing steps: the provider is left, the transport
// closed and the record written first, and then the caller gets the cancellation as an exception.
TEST_F(OturumTest, IptalKapanisAdimlarindanSonraCagirana_Ulasir) {
  baslat();
  islet(sg::KullaniciSozu{"merhaba", std::nullopt});
  sinyal.emit(asio::cancellation_type::terminal);
  ASSERT_TRUE(bitmesini_bekle());
  EXPECT_TRUE(iptal_hatasi(hata));
  EXPECT_EQ(oturum->kapanma_sebebi(), "istekle");
  EXPECT_EQ(sag->ayril_sayisi(), 1);
  EXPECT_EQ(bitince_kapat, 1);
  EXPECT_NE(bitince_arsiv.find("Sen: merhaba"), std::string::npos);
}

TEST_F(OturumTest, KapanirkenGelenIptalKayitlariKesmez) {
  // Stretches the transport's close to 150 ms, which opens a window in which the cancellation can
  // arrive while the session is already closing.
  tasima->kapat_gecikmesi(150);
  baslat();
  islet(sg::KullaniciSozu{"merhaba", std::nullopt});
  tasima->girdiyi_bitir();
  // The counter shows that the close has begun; cancelling earlier would test the running session
  // instead.
  ASSERT_TRUE(bekle([&] { return tasima->kapat_sayisi() == 1; }));
  sinyal.emit(asio::cancellation_type::terminal);  // e.g. the menu bar stops while the session closes
  ASSERT_TRUE(bitmesini_bekle());
  EXPECT_TRUE(iptal_hatasi(hata));
  EXPECT_NE(bitince_arsiv.find("Sen: merhaba"), std::string::npos);
}

TEST_F(OturumTest, KapanistaDamitmaPaydanSonraBirakilir_KayitOnceYazilir) {
  // Distillation against a model service that hangs.
  sahte::SahteHttp rest;
  // The 30 s delay is far longer than any wait in this test, so the session can end in time just
  // by giving up on the request.
  rest.yanitla("POST", "/v1beta/models/gemini-flash-latest:generateContent", sahte::yanit(200, "{}", 30s));
  hafiza::ModelAyari model;
  model.taban_url = rest.taban();
  model.anahtar = "anahtar";
  // Replaced before yap, because the session gets its memory when it is built.
  hafiza_ = std::make_shared<hafiza::Hafiza>(hafiza::HafizaAyarlari{dizin / "hafiza", model, 12}, nullptr,
                                             saat.saat());
  GunlukYakala gunluk;
  yap();
  oturum->_dokume_yaz("Sen", std::string(130, 'a'));  // long enough to be distilled
  baslat();
  tasima->girdiyi_bitir();
  // The request has arrived, so distillation is now hanging. The record checked next is already in
  // the archive, which shows it does not depend on that answer.
  ASSERT_TRUE(bekle([&] { return rest.istekler().size() == 1; }));
  EXPECT_NE(arsiv().find("Sen: aaa"), std::string::npos);

  // Starts the program-wide closing with a short allowance; once it runs out, the hanging work is
  // dropped and the session can finish.
  kapanisi_baslat(io.get_executor(), 100ms);
  ASSERT_TRUE(bitmesini_bekle());
  EXPECT_FALSE(hata);
  EXPECT_NE(gunluk.satir("Konuşmadan öğrenilemedi: kapanış payı doldu, iş bırakıldı"), "");
  EXPECT_NE(gunluk.satir("Yanıt gecikmesi (kullanıcının son sesinden ilk yanıt sesine): ölçülen tur yok"), "");
  EXPECT_NE(gunluk.satir("Oturum kapandı"), "");
}

TEST_F(OturumTest, SaglayiciYapilamazsa_TasimaKapanirKayitYazilmaz) {
  // Empties the slot the provider factory takes from, so it throws when the session asks for a
  // provider.
  hazir.reset();
  yap();
  oturum->_dokume_yaz("Sen", "önceden");  // would reach the archive if records were written
  baslat();
  ASSERT_TRUE(bitmesini_bekle());
  EXPECT_FALSE(hata);
  // A setting must change first: the peer is told why and does not retry.
  EXPECT_EQ(oturum->kapanma_sebebi(), "hata");
  ASSERT_TRUE(oturum->hata());
  EXPECT_TRUE(oturum->hata()->kalici);
  EXPECT_EQ(tasima->kapanis_nedeni(), KapanisNedeni::kalici_hata);
  EXPECT_EQ(tasima->kapat_sayisi(), 1);
  // Give a stray background write the chance to land.
  bekle([] { return false; }, 50ms);
  EXPECT_EQ(arsiv(), "");
}

TEST_F(OturumTest, SessizkenHicbirSeyGitmez_SesYineCalar) {
  auto sessiz = std::make_shared<std::atomic<bool>>(true);
  yap(sessiz);
  baslat();
  for (int i = 0; i < 3; ++i) tasima->ekle(rampa(160));
  sag->olay_ekle(sg::SesParcasi{{1, 2}});
  // The unread count shows that the microphone chunks were taken from the transport and not left
  // waiting there, while audio from the model still went out.
  ASSERT_TRUE(bekle([&] { return tasima->okunmamis() == 0 && tasima->gonder_sayisi() == 1; }));
  bekle([] { return false; }, 20ms);
  EXPECT_EQ(sag->gonder_sayisi(), 0u);

  // The session holds the same flag and looks at it while running, so the change works without a
  // restart.
  sessiz->store(false);
  tasima->ekle(rampa(160));
  // Exactly one send: the three muted chunks were dropped, not kept for later.
  ASSERT_TRUE(bekle([&] { return sag->gonder_sayisi() == 1; }));
  kapat();
}

// --- Instructions ---

TEST_F(OturumTest, SistemTalimati) {
  // The wake word is quoted in the always-listening paragraph, so the expected text below contains
  // it.
  ayarlar.uyandirma_sozcugu = "hey ada";
  const std::string uzak_satiri =
      "Uzaktasın: kullanıcı ekranı görmüyor, bu yüzden sonuçları sesle özetle. Kalıcı etkisi olan işlemler onay "
      "ister; onay akışını atlamaya çalışma.\n";
  const std::string surekli_satiri =
      "ÖNEMLİ — mikrofon sürekli açık. Duyduğun her şey sana söylenmiş değildir; odadaki başka konuşmaları da "
      "duyuyorsun.\nYalnızca sana 'hey ada' diye seslenildiğinde ya da açıkça senden bir şey istendiğinde konuş. "
      "Diğer her durumda SESSİZ KAL.\n";
#if defined(__APPLE__)
  const std::string sunucu_satiri =
      "Bu örnek sunucuda çalışıyor; Mac'e bağlı araçlar (uygulama açma, ekran, pano, takvim) burada YOK.\n";
  const std::string yerel_satiri = "Bu oturum MacBook başından yürütülüyor.\n";
#else
  const std::string sunucu_satiri =
      "Bu örnek sunucuda çalışıyor; masaüstüne bağlı araçlar (uygulama açma, ekran, pano) burada YOK.\n";
  const std::string yerel_satiri = "Bu oturum bilgisayarın başından yürütülüyor.\n";
#endif
  struct Durum {
    std::string kaynak;
    bool surekli;
    std::string kip;
    std::string ikinci_satir;
    bool uzak, surekli_var, sunucu_var;
  };
  // The first row has always-listening on but expects no such paragraph, since the remote source
  // leaves it out. The last row adds the server paragraph through kip while the source stays
  // local.
  const std::vector<Durum> durumlar = {
      {"uzak", true, "mac", "Bu oturum TELEFONDAN (uzaktan) yürütülüyor.\n", true, false, false},
      {"yerel", true, "mac", yerel_satiri, false, true, false},
      {"yerel", false, "sunucu", yerel_satiri, false, false, true},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.kaynak + " " + d.kip);
    ayarlar.surekli_dinle = d.surekli;
    ayarlar.kip = d.kip;
    yeniden(d.kaynak);
    // The session is built but not started; the instruction text can be made without a connection.
    yap();
    std::string t = oturum->_sistem_talimati("\nBELLEK");
    // The parts have a fixed order: time, place, the optional paragraphs, the base file, the
    // persona's addition and the memory text passed in. The comparison is exact, so a missing line
    // break fails as well.
    std::string beklenen = "Şu anki tarih ve saat: 05.03.2026 14:07 (Thursday).\n" + d.ikinci_satir +
                           (d.uzak ? uzak_satiri : "") + (d.surekli_var ? surekli_satiri : "") +
                           (d.sunucu_var ? sunucu_satiri : "") + "TABAN TALİMAT\n" +
                           temsilciler->prompt_eki(oturum->temsilcisi()) + "\nBELLEK";
    EXPECT_EQ(t, beklenen);
  }

  // The base file is read at every call, and missing it falls back to one sentence.
  yaz(dizin / "prompt.txt", "YENİ TALİMAT\n");
  // The same session object is asked again, so a copy of the file kept from the earlier call would
  // show up here.
  EXPECT_NE(oturum->_sistem_talimati("").find("YENİ TALİMAT\n"), std::string::npos);
  fs::remove(dizin / "prompt.txt");
  // The persona's part follows the fallback sentence directly, so losing the file does not lose
  // the name.
  EXPECT_NE(oturum->_sistem_talimati("").find("Sen Zevrin'sun, kullanıcının kişisel asistanısın. Türkçe konuş.\n"
                                               "SENİN ADIN: Ada"),
            std::string::npos);
}

// --- Transcript ---

TEST(Dokum, EtiketlerVeSinir) {
  const std::string kirk(40, 'x');
  struct Durum {
    std::string girdi, cikti;  // empty: no line
  };
  // A tag holds 1 to 40 characters between the brackets: 40 are removed, 41 stay, and so does the
  // empty "<>". Removing a tag in mid-sentence leaves the spaces on both sides, so "a <...> b"
  // becomes "a  b"; outer spaces are trimmed.
  const std::vector<Durum> durumlar = {
      {"<noise>", ""},
      {"a <" + kirk + "> b", "a  b"},
      {"a <" + kirk + "y> b", "a <" + kirk + "y> b"},
      {"<> a", "<> a"},
      {"<ğüşıöç> a", "a"},
      {"  iyi <laugh> ", "iyi"},
  };
  for (const auto& d : durumlar) {
    Dokum dk;
    dk.yaz("Sen", d.girdi);
    EXPECT_EQ(dk.satirlar(), d.cikti.empty() ? std::vector<std::string>{} : std::vector<std::string>{"Sen: " + d.cikti})
        << d.girdi;
  }

  Dokum dk;
  // The speaker alternates so that no two pieces merge, which makes 401 separate lines.
  for (int i = 1; i <= 401; ++i) dk.yaz(i % 2 ? "A" : "B", std::to_string(i));
  auto s = dk.satirlar();
  ASSERT_EQ(s.size(), 301u);
  EXPECT_EQ(s.front(), "A: 101");
  EXPECT_EQ(s.back(), "A: 401");
}

}  // namespace
}  // namespace ostrevo
