/*
 * Exercises AracDefteri from registration to the Json that calistir yields: declaration order,
 * argument binding, error results, approval, timeouts, cancellation and session isolation. A test
 * builds small tools with arac, registers them on the fixture's d and then calls them, usually
 * through cagir, which drives the io loop until the coroutine gives its result. Tests that need
 * several calls in flight, or a cancellation, spawn calistir on io themselves and run the loop for
 * a bounded time. Tools that may outlive their call share flags with the test through shared_ptr,
 * and io must be restarted before it is run again once it has stopped.
 */
#include "app/core/registry.h"

#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <condition_variable>
#include <future>
#include <mutex>
#include <regex>
#include <thread>

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <sstream>

#include "app/core/uzaktan_okuma.h"
#include "app/ortak/gunluk.h"
#include "tests/unit/core/dongu.h"

namespace ostrevo {
namespace {

using namespace std::chrono_literals;

// Fields not set here, such as mac_gerekir and ozetleyici, keep their defaults; a test that needs
// them changes the returned value before passing it to kaydet. Without further arguments the tool
// is a read-level one that takes no parameters.
AracTanimi arac(std::string ad, AracFonk fonk, std::string_view yetki = OKU, Json parametreler = nesne_semasi()) {
  AracTanimi t;
  t.ad = std::move(ad);
  t.aciklama = "açıklama";
  t.parametreler = std::move(parametreler);
  t.fonk = std::move(fonk);
  t.yetki = std::string(yetki);
  return t;
}

// One-shot flag another thread can wait for with a bound.
class Isaret {
 public:
  // The flag changes under the lock, so a waiter cannot check it, miss the notification and then
  // sleep. It is not cleared again: a bekle that starts after ver returns at once.
  void ver() {
    std::lock_guard k(m_);
    verildi_ = true;
    cv_.notify_all();
  }
  // Returns the state of the flag, so false means the time ran out. The predicate absorbs spurious
  // wakeups.
  bool bekle(std::chrono::milliseconds sure) {
    std::unique_lock k(m_);
    return cv_.wait_for(k, sure, [&] { return verildi_; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool verildi_ = false;
};

// gtest builds a new fixture for each test, so tools, the time limit and the token source set on d
// do not carry over to the next one.
class DefterTest : public ::testing::Test {
 protected:
  // The defaults stand for a call without arguments, outside any session and with no list of tools
  // that need approval locally.
  Json cagir(const std::string& ad, Json argumanlar = Json::object(), std::shared_ptr<Oturum> oturum = nullptr,
             Json yerelde = nullptr) {
    return test::bitir(io, d.calistir(ad, std::move(argumanlar), std::move(oturum), std::move(yerelde)));
  }

  asio::io_context io;
  AracDefteri d;
};

// Registering "a" a second time replaces its description and its function but keeps its place
// before "m" and "b". The two approval tools come first although the test does not register them.
TEST_F(DefterTest, OnayAraclariIlkSirada_YenidenKayitYeriniKorur_MacAraclariAyiklanir) {
  d.kaydet(arac("a", SenkronArac([](const AracIstegi&) { return Json(1); })));
  auto mac = arac("m", SenkronArac([](const AracIstegi&) { return Json(2); }));
  mac.mac_gerekir = true;
  d.kaydet(std::move(mac));
  d.kaydet(arac("b", SenkronArac([](const AracIstegi&) { return Json(3); })));
  auto yeni_a = arac("a", SenkronArac([](const AracIstegi&) { return Json(4); }));
  yeni_a.aciklama = "yeni";
  d.kaydet(std::move(yeni_a));

  auto adlar = [](const Json& liste) {
    std::vector<std::string> a;
    for (const auto& b : liste) a.push_back(b["name"]);
    return a;
  };
  EXPECT_EQ(adlar(d.bildirimler()), (std::vector<std::string>{"onayla", "iptal_et", "a", "m", "b"}));
  // Passing false leaves out tools with mac_gerekir set, so only "m" drops out and the rest keep
  // their order.
  EXPECT_EQ(adlar(d.bildirimler(false)), (std::vector<std::string>{"onayla", "iptal_et", "a", "b"}));
  EXPECT_EQ(d.bildirimler()[2]["description"], "yeni");
  EXPECT_EQ(cagir("a"), (Json{{"durum", "ok"}, {"veri", 4}}));

  Json onayla = d.bildirimler()[0];
  // Comparing dumps pins the key order as well as the values. The expectation for iptal_et below
  // puts "type" before "properties", which is not alphabetical, so Json has to keep insertion
  // order.
  EXPECT_EQ(onayla.dump(),
            Json({{"name", "onayla"},
                  {"description",
                   "Onay bekleyen bir işlemi yürütür. YALNIZCA kullanıcıya ne yapacağını söyleyip sesli onayını "
                   "aldıktan SONRA çağır. Kullanıcı onaylamadıysa çağırma."},
                  {"parameters",
                   {{"type", "OBJECT"},
                    {"properties", {{"onay_kodu", {{"type", "STRING"}, {"description", "Bekleyen işlemin onay kodu"}}}}},
                    {"required", {"onay_kodu"}}}}})
                .dump());
  EXPECT_EQ(d.bildirimler()[1]["parameters"].dump(), R"({"type":"OBJECT","properties":{}})");
  EXPECT_TRUE(d.tanim("onayla")->asenkron());
  EXPECT_FALSE(d.tanim("iptal_et")->asenkron());
  // An unknown name gives null, so the result of tanim must be checked before use when the name is
  // not known to exist.
  EXPECT_EQ(d.tanim("yok"), nullptr);
}

// A value without "durum" is wrapped as {"durum": "ok", "veri": value}, and a null result counts
// as success. An object that brings its own "durum" passes through unchanged. An unknown tool
// gives an error result, not an exception.
TEST_F(DefterTest, SonucBicimleri) {
  d.kaydet(arac("liste", SenkronArac([](const AracIstegi&) { return Json::array({1, 2}); })));
  d.kaydet(arac("bulunamadi", SenkronArac([](const AracIstegi&) {
                  return Json{{"durum", "bulunamadi"}, {"mesaj", "Kayıt yok."}};
                })));
  d.kaydet(arac("bos", SenkronArac([](const AracIstegi&) { return Json(); })));
  d.kaydet(arac("async", AsenkronArac([](const AracIstegi&) -> asio::awaitable<Json> { co_return "tamam"; })));

  EXPECT_EQ(cagir("liste"), (Json{{"durum", "ok"}, {"veri", {1, 2}}}));
  EXPECT_EQ(cagir("bulunamadi"), (Json{{"durum", "bulunamadi"}, {"mesaj", "Kayıt yok."}}));
  EXPECT_EQ(cagir("bos"), (Json{{"durum", "ok"}, {"veri", nullptr}}));
  EXPECT_EQ(cagir("async"), (Json{{"durum", "ok"}, {"veri", "tamam"}}));
  EXPECT_EQ(cagir("olmayan_arac"), (Json{{"durum", "hata"}, {"mesaj", "Bilinmeyen araç: olmayan_arac"}}));
}

TEST_F(DefterTest, ArgumanHatalari) {
  // "ad" is required and "adet" optional, which lets the rows below tell a missing parameter from
  // a badly typed one.
  Json sema = nesne_semasi(Json{{"ad", parametre("STRING", "ad")}, {"adet", parametre("INTEGER", "adet")}}, {"ad"});
  auto oku = [](const AracIstegi& i) { return Json{{"ad", i.metin("ad")}, {"adet", i.tamsayi("adet", 1)}}; };
  d.kaydet(arac("senkron", SenkronArac(oku), OKU, sema));
  // The coroutine reuses a copy of oku, so the synchronous and asynchronous paths are checked
  // against the same reading of arguments.
  d.kaydet(arac("asenkron", AsenkronArac([oku](const AracIstegi& i) -> asio::awaitable<Json> { co_return oku(i); }),
                OKU, sema));
  // A string satisfies the schema for "ad", so this call gets as far as the tool body, where
  // get<int>() throws a Json type error. That too must be reported as a parameter error, hence the
  // expected word "type".
  d.kaydet(arac("json_turu", SenkronArac([](const AracIstegi& i) { return Json(i.argumanlar()["ad"].get<int>()); }),
                OKU, sema));

  const std::string on = "Eksik ya da hatalı parametre: ";
  struct Durum {
    std::string arac;
    Json argumanlar;
    std::string icermeli;  // the parameter the message must name
  };
  // Null arguments behave like an empty object, so the message names the missing 'ad', while an
  // array is refused for not being an object. Unknown keys are refused as well. For "adet", 2.5
  // fails here while 3.0 passes below, because only a whole number can be bound as an integer.
  std::vector<Durum> durumlar = {
      {"senkron", Json::object(), "'ad'"},
      {"senkron", nullptr, "'ad'"},
      {"senkron", Json{{"ad", "x"}, {"renk", "mavi"}}, "'renk'"},
      {"senkron", Json{{"ad", 5}}, "'ad'"},
      {"senkron", Json{{"ad", "x"}, {"adet", "üç"}}, "'adet'"},
      {"senkron", Json{{"ad", "x"}, {"adet", 2.5}}, "'adet'"},
      {"senkron", Json::array({"x"}), "nesne"},
      {"asenkron", Json{{"ad", nullptr}}, "'ad'"},
      {"json_turu", Json{{"ad", "metin"}}, "type"},
  };
  for (const auto& c : durumlar) {
    SCOPED_TRACE(c.arac + " " + c.argumanlar.dump());
    Json s = cagir(c.arac, c.argumanlar);
    EXPECT_EQ(s["durum"], "hata");
    std::string mesaj = s["mesaj"];
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(mesaj.rfind(on, 0), 0u) << mesaj;
    EXPECT_NE(mesaj.find(c.icermeli), std::string::npos) << mesaj;
  }
  // The model's values are bound as sent; an integral float is accepted as an integer.
  EXPECT_EQ(cagir("senkron", Json{{"ad", "x"}, {"adet", 3.0}}), (Json{{"durum", "ok"}, {"veri", {{"ad", "x"}, {"adet", 3}}}}));
  // "adet" is left out, so tamsayi falls back to the default of 1 given in oku.
  EXPECT_EQ(cagir("asenkron", Json{{"ad", "y"}}), (Json{{"durum", "ok"}, {"veri", {{"ad", "y"}, {"adet", 1}}}}));
}

// Whatever a tool throws ends up as a result with "durum" set to "hata". The text of a
// std::exception becomes the message, except that a timeout raised by the tool itself gets the
// general timeout text, not its own "curl". The thrown int has no text, so only its status is
// checked.
TEST_F(DefterTest, AracHatalariSonucaDoner) {
  d.kaydet(arac("patlar", SenkronArac([](const AracIstegi&) -> Json { throw std::runtime_error("Disk dolu"); })));
  d.kaydet(arac("apatlar", AsenkronArac([](const AracIstegi&) -> asio::awaitable<Json> {
                  throw std::runtime_error("Bağlantı koptu");
                  // Not reached, but the co_return is what makes this lambda a coroutine. Without
                  // it the exception would leave the plain call instead of surfacing when the
                  // awaitable is awaited.
                  co_return nullptr;
                })));
  d.kaydet(arac("kendi_zaman_asimi", SenkronArac([](const AracIstegi&) -> Json { throw ZamanAsimiHatasi("curl"); })));
  d.kaydet(arac("tuhaf", SenkronArac([](const AracIstegi&) -> Json { throw 42; })));

  EXPECT_EQ(cagir("patlar"), (Json{{"durum", "hata"}, {"mesaj", "Disk dolu"}}));
  EXPECT_EQ(cagir("apatlar"), (Json{{"durum", "hata"}, {"mesaj", "Bağlantı koptu"}}));
  EXPECT_EQ(cagir("kendi_zaman_asimi"), (Json{{"durum", "hata"}, {"mesaj", "İşlem zaman aşımına uğradı."}}));
  EXPECT_EQ(cagir("tuhaf")["durum"], "hata");
}

// A name or text from the model cannot forge a log line: the tool path escapes it at every level.
TEST_F(DefterTest, ModeldenGelenMetinGunlukteTekSatir) {
  std::ostringstream yakalanan;
  // The sink keeps a reference to yakalanan, so it has to be swapped out before that stream goes
  // out of scope. The checks up to the swap are EXPECTs, which carry on after a failure; an ASSERT
  // there could return with the sink still installed.
  gunluk_hedefleri({std::make_shared<spdlog::sinks::ostream_sink_mt>(yakalanan)}, spdlog::level::debug);
  d.kaydet(arac("a", SenkronArac([](const AracIstegi&) { return Json(1); }), OKU,
                nesne_semasi(Json{{"x", parametre("STRING", "x")}})));
  d.kaydet(arac("patlar", SenkronArac([](const AracIstegi& i) -> Json { throw std::runtime_error(i.metin("x")); }), OKU,
                nesne_semasi(Json{{"x", parametre("STRING", "x")}})));
  // Shaped like the start of a log line, so a raw line break before it would look like a separate
  // entry.
  const std::string sahte = "10:00:00 ERROR   core.registry      SAHTE SATIR";
  // The text arrives here as a parameter name and takes the argument error path. The next call
  // sends it as a value that comes back in the tool's exception, which covers the other logging
  // path.
  EXPECT_EQ(cagir("a", Json{{"x\n" + sahte, 1}})["durum"], "hata");
  EXPECT_EQ(cagir("patlar", Json{{"x", "bozuk\r\n" + sahte}})["mesaj"], "bozuk\r\n" + sahte);  // the model sees it as is
  // Puts a stderr sink back before the captured text is read, so nothing more is written to the
  // stream.
  gunluk_hedefleri({std::make_shared<spdlog::sinks::stderr_sink_mt>()}, spdlog::level::info);
  const std::string m = yakalanan.str();
  EXPECT_EQ(m.find("\n" + sahte), std::string::npos) << m;
  // The doubled backslash in the source stands for one in the log: the line feed must show up as
  // the four characters \x0A.
  EXPECT_NE(m.find("'x\\x0A10:00:00 ERROR"), std::string::npos) << m;
  EXPECT_NE(m.find("bozuk\\x0D\\x0A10:00:00"), std::string::npos) << m;
  // Only the first of the two calls is an argument error, so exactly one line may carry that text.
  std::size_t arguman_satiri = 0;
  std::istringstream satirlar(m);
  for (std::string satir; std::getline(satirlar, satir);) {
    if (satir.find("Araç argüman hatası") != std::string::npos) ++arguman_satiri;
    EXPECT_FALSE(satir.starts_with("10:00:00")) << satir;
  }
  EXPECT_EQ(arguman_satiri, 1u);
}

// The phone token never reaches the model in a tool's result, wherever in the result it sits.
TEST_F(DefterTest, SonuctakiTelefonTokeniGizlenir) {
  const std::string token = "Tk_0123456789abcdefghij";
  // The source returns the token with spaces and a line feed around it, yet the bare token must be
  // found in the result, so the surrounding whitespace cannot be part of the match.
  d.token_kaynagi_ayarla([&] { return "  " + token + "\n"; });
  d.kaydet(arac("pano", SenkronArac([&](const AracIstegi&) {
    return Json{{"durum", "ok"}, {"icerik", "http://127.0.0.1:8765/telefon?t=" + token + " ve " + token},
                {"liste", {token, 5}}};
  })));
  // Both occurrences inside one string are replaced, as is the one nested in the array, while the
  // number 5 stays as it is.
  EXPECT_EQ(cagir("pano"), (Json{{"durum", "ok"},
                                 {"icerik", "http://127.0.0.1:8765/telefon?t=[telefon token'ı] ve [telefon token'ı]"},
                                 {"liste", {"[telefon token'ı]", 5}}}));
  // A hand-set short token would blank ordinary words: left alone (it is warned about at start).
  d.token_kaynagi_ayarla([] { return std::string("ok"); });
  // If a two-letter token were replaced, the status "ok" itself would be blanked.
  EXPECT_EQ(cagir("pano")["durum"], "ok");
}

// A phone session's clipboard or screen read is shown at the computer; a local one is not.
TEST(UzaktanOkuma, YalnizcaTelefonOturumundaBildirilir) {
  std::vector<std::string> basliklar;
  // The notifier is set through a free function and outlives this test unless removed. It captures
  // basliklar by reference, so it is set back to null before the test ends.
  uzaktan_okuma_bildiricisi([&](const std::string& b) { basliklar.push_back(b); });
  uzaktan_okundu(AracIstegi(Json::object(), std::make_shared<Oturum>(KAYNAK_YEREL)), "yerel");
  // A request without a session counts as local, so it adds no title.
  uzaktan_okundu(AracIstegi(Json::object()), "oturumsuz");
  uzaktan_okundu(AracIstegi(Json::object(), std::make_shared<Oturum>(KAYNAK_UZAK)), "Telefondaki oturum panoyu okudu");
  uzaktan_okuma_bildiricisi(nullptr);
  // With no notifier set, even a remote read must pass quietly and leave the list at one entry.
  uzaktan_okundu(AracIstegi(Json::object(), std::make_shared<Oturum>(KAYNAK_UZAK)), "bildirici yok");
  EXPECT_EQ(basliklar, std::vector<std::string>{"Telefondaki oturum panoyu okudu"});
}

TEST_F(DefterTest, OnayGerekliMi) {
  // Atomic because synchronous tools run off the loop thread. The three tools share this one
  // counter through copies of say.
  std::atomic<int> calisti{0};
  auto say = SenkronArac([&](const AracIstegi&) {
    ++calisti;
    return Json("yapıldı");
  });
  d.kaydet(arac("not_al", say, YAZ));
  d.kaydet(arac("komut_calistir", say, TEHLIKELI));
  d.kaydet(arac("saat", say, OKU));
  auto yerel = std::make_shared<Oturum>(KAYNAK_YEREL);
  auto uzak = std::make_shared<Oturum>(KAYNAK_UZAK);
  const Json liste = Json::array({"not_al"});

  struct Durum {
    std::string arac;
    std::shared_ptr<Oturum> oturum;
    Json yerelde;
    bool bekler;
  };
  // A write tool waits for approval in a remote session. In a local session, or without one, it
  // waits only when yerelde names it; null and an empty list name nothing. A dangerous tool waits
  // even locally with an empty list, and the read tool runs at once even in a remote session.
  std::vector<Durum> durumlar = {
      {"not_al", uzak, nullptr, true},
      {"not_al", yerel, nullptr, false},
      {"not_al", yerel, Json::array(), false},
      {"not_al", yerel, liste, true},
      {"not_al", nullptr, nullptr, false},
      {"not_al", nullptr, liste, true},
      // An environment override arrives as text: the name is searched in it.
      {"not_al", yerel, "komut_calistir,not_al", true},
      {"not_al", yerel, "dosya_sil", false},
      {"komut_calistir", yerel, Json::array(), true},
      {"komut_calistir", nullptr, nullptr, true},
      {"saat", uzak, liste, false},
  };
  for (const auto& c : durumlar) {
    SCOPED_TRACE(c.arac + " " + (c.oturum ? c.oturum->kaynak() : "oturumsuz") + " " + c.yerelde.dump());
    // Comparing with the count before the call shows that a held call did not run its tool and an
    // allowed one ran it exactly once.
    int once = calisti.load();
    Json s = cagir(c.arac, Json::object(), c.oturum, c.yerelde);
    EXPECT_EQ(s["durum"], c.bekler ? "onay_bekliyor" : "ok");
    EXPECT_EQ(calisti.load(), once + (c.bekler ? 0 : 1));
  }
}

TEST_F(DefterTest, BekletilenCagri_KodOzetVeKayit) {
  d.kaydet(arac("not_al", SenkronArac([](const AracIstegi&) { return Json("x"); }), YAZ,
                nesne_semasi(Json{{"metin", parametre("STRING", "")}, {"adet", parametre("INTEGER", "")},
                                  {"bos", parametre("STRING", "")}, {"yok", parametre("STRING", "")}})));
  auto uzak = std::make_shared<Oturum>(KAYNAK_UZAK);
  // The empty string and the null are there for the summary: it leaves both out and gives
  // "not_al(metin=süt al, adet=2)".
  Json args = {{"metin", "süt al"}, {"adet", 2}, {"bos", ""}, {"yok", nullptr}};
  Json s = cagir("not_al", args, uzak);
  // An ASSERT, because the code and summary read below exist only in a result that waits for
  // approval.
  ASSERT_EQ(s["durum"], "onay_bekliyor");
  std::string kod = s["onay_kodu"];
  EXPECT_TRUE(std::regex_match(kod, std::regex("[0-9a-f]{8}"))) << kod;
  EXPECT_EQ(s["ozet"], "not_al(metin=süt al, adet=2)");
  EXPECT_EQ(s["mesaj"],
            "Bu işlem onay gerektiriyor. Kullanıcıya şunu yapacağını söyle: not_al(metin=süt al, adet=2). Onay "
            "verirse 'onayla' aracını bu kodla çağır.");
  auto b = uzak->bekleyen();
  ASSERT_TRUE(b);
  EXPECT_EQ(b->kod, kod);
  EXPECT_EQ(b->arac, "not_al");
  // The session stores the arguments complete, including the empty and null ones that the summary
  // drops.
  EXPECT_EQ(b->argumanlar, args);

  // Outside any session the answer still carries a code, but nothing can be stored.
  auto t = d.tanim("not_al");
  // Works on a copy, so the registered not_al keeps its name and level and a second tool is added
  // beside it.
  auto tehlikeli = *t;
  tehlikeli.ad = "dosya_sil";
  // The level has to be raised: outside a session a write tool would simply run, and no approval
  // would be asked for.
  tehlikeli.yetki = std::string(TEHLIKELI);
  d.kaydet(tehlikeli);
  EXPECT_EQ(cagir("dosya_sil", Json{{"metin", "a"}})["durum"], "onay_bekliyor");
}

TEST_F(DefterTest, Ozetleyici_HataVerirseVarsayilanOzet) {
  auto iyi = arac("iyi", SenkronArac([](const AracIstegi&) { return Json(); }), TEHLIKELI,
                  nesne_semasi(Json{{"yol", parametre("STRING", "")}}));
  // Replaces the default "name(key=value)" summary with the tool's own wording.
  iyi.ozetleyici = [](const Json& a) { return "Çöpe taşı: " + a["yol"].get<std::string>(); };
  d.kaydet(iyi);
  auto kotu = iyi;
  // iyi was passed to kaydet without a move, so it can still be copied here.
  kotu.ad = "kotu";
  kotu.ozetleyici = [](const Json& a) { return a["olmayan"].get<std::string>(); };
  d.kaydet(kotu);
  EXPECT_EQ(cagir("iyi", Json{{"yol", "/tmp/a"}})["ozet"], "Çöpe taşı: /tmp/a");
  EXPECT_EQ(cagir("kotu", Json{{"yol", "/tmp/a"}})["ozet"], "kotu(yol=/tmp/a)");
  // Approval comes before binding: unusable arguments wait for approval too.
  EXPECT_EQ(cagir("kotu", Json{{"renk", true}})["ozet"], "kotu(renk=true)");
}

TEST_F(DefterTest, YavasSenkronAracZamanAsimi_DonguDigerOturumaHizmetEder) {
  // Long enough that the other session's five calls fit inside it on a busy machine too.
  d.zaman_asimi_ayarla(1000ms);
  // Held through shared_ptr and captured by value, because the worker thread goes on using both
  // flags after the call has timed out.
  auto bitti = std::make_shared<Isaret>();
  auto birak = std::make_shared<Isaret>();
  d.kaydet(arac("yavas", SenkronArac([bitti, birak](const AracIstegi& i) {
                  // Holds the worker for up to 5 s, well past the 1000 ms limit, so the timeout
                  // has to come first. If the tool ran on the loop thread, the "hizli" calls could
                  // not finish in the meantime.
                  birak->bekle(5s);
                  // Runs after the caller gave up: the session must still be valid here.
                  i.oturum_al()->ekstra_yaz("gec", true);
                  bitti->ver();
                  return Json("geç sonuç");
                })));
  d.kaydet(arac("hizli", SenkronArac([](const AracIstegi& i) { return Json(i.oturum_al()->oturum_id()); })));

  auto a = std::make_shared<Oturum>(KAYNAK_UZAK);
  auto b = std::make_shared<Oturum>(KAYNAK_YEREL);
  std::optional<Json> a_sonuc;
  std::vector<std::chrono::steady_clock::time_point> b_zamanlari;
  auto basla = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point a_bitti;

  asio::co_spawn(io, d.calistir("yavas", Json::object(), a), [&](std::exception_ptr e, Json j) {
    ASSERT_FALSE(e);
    a_sonuc = std::move(j);
    a_bitti = std::chrono::steady_clock::now();
  });
  // Makes five calls with 5 ms pauses, about 25 ms in all when the loop is free, which fits easily
  // inside the 1000 ms that the slow call takes to fail.
  auto b_isi = [&]() -> asio::awaitable<void> {
    asio::steady_timer t(co_await asio::this_coro::executor);
    for (int i = 0; i < 5; ++i) {
      Json s = co_await d.calistir("hizli", Json::object(), b);
      EXPECT_EQ(s["veri"], b->oturum_id());
      b_zamanlari.push_back(std::chrono::steady_clock::now());
      t.expires_after(5ms);
      co_await t.async_wait(asio::use_awaitable);
    }
  };
  asio::co_spawn(io, b_isi, [](std::exception_ptr e) { ASSERT_FALSE(e); });
  // The 4 s is a ceiling that leaves room for the timeout; run_for returns earlier if the loop
  // runs out of work.
  io.run_for(4s);

  ASSERT_TRUE(a_sonuc);
  EXPECT_EQ(*a_sonuc, (Json{{"durum", "hata"}, {"mesaj", "İşlem zaman aşımına uğradı."}}));
  // Below the 5 s the tool may block, so an answer this early comes from the time limit and not
  // from the tool finishing.
  EXPECT_LT(a_bitti - basla, 3s);
  ASSERT_EQ(b_zamanlari.size(), 5u);
  // The last of the five calls ended before the slow one gave up, which shows the loop was serving
  // the other session while the tool blocked.
  EXPECT_LT(b_zamanlari.back(), a_bitti);

  // The abandoned thread finishes later on objects it shares; nothing of the loop is touched.
  std::weak_ptr<Oturum> a_zayif = a;
  // Drops the test's own reference before the worker is released, so from here the session lives
  // only as long as the call's side still holds it.
  a.reset();
  birak->ver();
  ASSERT_TRUE(bitti->bekle(5s));
  // A stopped io_context returns from run_for at once unless it is restarted. The short run lets
  // anything the late worker posted be handled.
  io.restart();
  io.run_for(20ms);
  // Either outcome is accepted: the session has already gone with its last owner, or it is still
  // alive and holds the late write.
  EXPECT_TRUE(a_zayif.expired() || a_zayif.lock()->ekstra("gec"));
}

TEST_F(DefterTest, AsenkronAracSinirdaIptalEdilir) {
  d.zaman_asimi_ayarla(100ms);
  // Shared ownership, since the tool's coroutine may still be unwinding after cagir has returned.
  auto iptal_goruldu = std::make_shared<std::atomic<bool>>(false);
  d.kaydet(arac("uyur", AsenkronArac([iptal_goruldu](const AracIstegi&) -> asio::awaitable<Json> {
                  asio::steady_timer t(co_await asio::this_coro::executor, 10s);
                  try {
                    co_await t.async_wait(asio::use_awaitable);
                  } catch (const boost::system::system_error&) {
                    // Cancelling the timer wait makes it throw operation_aborted, so reaching this
                    // line proves that the time limit was passed on into the tool. Rethrowing ends
                    // the coroutine with that error instead of "uyandı".
                    iptal_goruldu->store(true);
                    throw;
                  }
                  co_return "uyandı";
                })));
  auto basla = std::chrono::steady_clock::now();
  EXPECT_EQ(cagir("uyur"), (Json{{"durum", "hata"}, {"mesaj", "İşlem zaman aşımına uğradı."}}));
  // Far below the tool's 10 s timer, so the call did not wait for the tool to wake by itself.
  EXPECT_LT(std::chrono::steady_clock::now() - basla, 1s);
  // The result may arrive before the tool has seen its cancellation. Running the loop a little
  // longer lets the catch block execute before the flag is read.
  io.restart();
  io.run_for(50ms);
  EXPECT_TRUE(iptal_goruldu->load());
}

// Unlike a tool's own failure or a timeout, cancelling the caller must come out of calistir as an
// exception. Turning it into an error result would let a cancelled session carry on. Both kinds of
// tool are tried, one blocked in a worker thread and one suspended on a timer.
TEST_F(DefterTest, OturumIptaliAractanGecer_HataSonucuOlmaz) {
  auto birak = std::make_shared<Isaret>();
  d.kaydet(arac("bekler", SenkronArac([birak](const AracIstegi&) {
                  birak->bekle(5s);
                  return Json();
                })));
  d.kaydet(arac("abekler", AsenkronArac([](const AracIstegi&) -> asio::awaitable<Json> {
                  asio::steady_timer t(co_await asio::this_coro::executor, 10s);
                  co_await t.async_wait(asio::use_awaitable);
                  co_return nullptr;
                })));
  for (std::string ad : {"bekler", "abekler"}) {
    SCOPED_TRACE(ad);
    // A fresh signal for each tool, declared before the spawn because the coroutine's slot refers
    // to it until the call has ended.
    asio::cancellation_signal iptal;
    std::exception_ptr hata;
    std::optional<Json> sonuc;
    asio::co_spawn(io, d.calistir(ad, Json::object(), std::make_shared<Oturum>()),
                   asio::bind_cancellation_slot(iptal.slot(), [&](std::exception_ptr e, Json j) {
                     hata = e;
                     if (!e) sonuc = std::move(j);
                   }));
    asio::steady_timer t(io, 30ms);
    // Emitted from a handler on io, the thread that runs the coroutine, because a
    // cancellation_signal must not be used from two threads at once. Terminal is the type that
    // co_spawn coroutines react to by default.
    t.async_wait([&](boost::system::error_code) { iptal.emit(asio::cancellation_type::terminal); });
    // Needed for the second tool: the first pass may have left io stopped.
    io.restart();
    // Shorter than the 5 s block in "bekler", so the cancellation has to arrive without waiting
    // for the worker to come free.
    io.run_for(2s);
    // The streamed part is evaluated only when the check fails, which is when sonuc holds a value.
    EXPECT_FALSE(sonuc) << sonuc->dump();
    // Rethrowing a null exception_ptr is undefined, so the test stops here if no error arrived.
    ASSERT_TRUE(hata);
    try {
      std::rethrow_exception(hata);
    } catch (const boost::system::system_error& e) {
      EXPECT_EQ(e.code(), asio::error::operation_aborted);
    }
  }
  // Frees the worker that "bekler" left blocked, which would otherwise sit out the rest of its 5
  // s.
  birak->ver();
}

TEST_F(DefterTest, IkiOturumHerBiriKendiKaydiniGorur_IsciIpliklerindeDe) {
  d.kaydet(arac("kimim", SenkronArac([](const AracIstegi& i) {
                  // The pause makes calls from the two sessions overlap, so a session kept in
                  // shared state instead of in the request would show up as a wrong id.
                  std::this_thread::sleep_for(2ms);
                  const auto& o = i.oturum_al();
                  // Without a session the pointer is null; the last check of this test takes this
                  // branch.
                  if (!o) return Json("oturum yok");
                  o->ekstra_yaz("goruldu", o->oturum_id());
                  return Json(o->oturum_id());
                })));
  d.kaydet(arac("akimim", AsenkronArac([](const AracIstegi& i) -> asio::awaitable<Json> {
                  asio::steady_timer t(co_await asio::this_coro::executor, 1ms);
                  co_await t.async_wait(asio::use_awaitable);
                  co_return i.oturum_al()->oturum_id();
                })));
  auto a = std::make_shared<Oturum>(KAYNAK_YEREL);
  auto b = std::make_shared<Oturum>(KAYNAK_UZAK);
  int tamam = 0;
  // Session and name are taken by value and so live in the coroutine frame. The loop variables
  // below are gone by the time the coroutines run.
  auto dongu = [&](std::shared_ptr<Oturum> o, std::string ad) -> asio::awaitable<void> {
    for (int i = 0; i < 20; ++i) {
      Json s = co_await d.calistir(ad, Json::object(), o);
      EXPECT_EQ(s["veri"], o->oturum_id());
    }
    // A plain int is enough, because these coroutines run only on the thread that calls run_for.
    ++tamam;
  };
  for (auto o : {a, b}) {
    for (std::string ad : {"kimim", "akimim"}) {
      asio::co_spawn(io, dongu(o, ad), [](std::exception_ptr e) { ASSERT_FALSE(e); });
    }
  }
  io.run_for(5s);
  // Two sessions times two tools; a coroutine that stalled or threw would leave the count short.
  EXPECT_EQ(tamam, 4);
  // Written from worker threads, so this checks that the writes too landed in the right session.
  EXPECT_EQ(a->ekstra("goruldu"), Json(a->oturum_id()));
  EXPECT_EQ(b->ekstra("goruldu"), Json(b->oturum_id()));
  EXPECT_EQ(cagir("kimim"), (Json{{"durum", "ok"}, {"veri", "oturum yok"}}));
}

// A NUL in the model's text would cut a path or a command short where the system reads it (the
// folder instead of the file in it): the call is refused before it runs or waits for approval,
// wherever in the arguments the NUL hides.
TEST_F(DefterTest, NulIcerenArgumanHicbirSeyYapmadanReddedilir) {
  std::atomic<int> calisti{0};
  auto say = SenkronArac([&](const AracIstegi&) {
    ++calisti;
    return Json("yapıldı");
  });
  const Json sema = nesne_semasi(Json{{"yol", parametre("STRING", "")}, {"liste", parametre("STRING", "")}});
  d.kaydet(arac("dosya_sil", say, TEHLIKELI, sema));
  d.kaydet(arac("dosya_oku", say, OKU, sema));
  // The length is given because the literal read as a C string would end at its first character
  // and give an empty string.
  const std::string nul("\0", 1);
  struct Durum {
    std::string arac;
    Json argumanlar;
    std::string mesaj;
  };
  // The message names the top-level parameter even when the NUL sits deeper: in the third row it
  // is inside an object in the array, yet 'liste' is reported. That array would also fail the
  // STRING type, so the NUL check has to come first. When the key itself holds the NUL, the
  // message gives no name.
  const std::vector<Durum> durumlar = {
      {"dosya_sil", Json{{"yol", "/ev/Projeler" + nul + "/eski.txt"}}, "'yol' parametresinde NUL karakteri var; işlem yapılmadı."},
      {"dosya_oku", Json{{"yol", nul}}, "'yol' parametresinde NUL karakteri var; işlem yapılmadı."},
      {"dosya_oku", Json{{"yol", "a"}, {"liste", Json::array({"b", Json{{"c", "d" + nul}}})}},
       "'liste' parametresinde NUL karakteri var; işlem yapılmadı."},
      {"dosya_oku", Json{{"yol" + nul, "a"}}, "Argümanlarda NUL karakteri var; işlem yapılmadı."},
  };
  // A remote session, where dosya_sil would normally be stored for approval, so a refusal that
  // came too late would leave a pending call behind.
  auto uzak = std::make_shared<Oturum>(KAYNAK_UZAK);
  for (const auto& c : durumlar) {
    SCOPED_TRACE(c.argumanlar.dump());
    EXPECT_EQ(cagir(c.arac, c.argumanlar, uzak), (Json{{"durum", "hata"}, {"mesaj", c.mesaj}}));
  }
  EXPECT_EQ(calisti.load(), 0);
  EXPECT_FALSE(uzak->bekleyen());
  // The same call without the NUL goes its usual way.
  EXPECT_EQ(cagir("dosya_sil", Json{{"yol", "/ev/Projeler/eski.txt"}}, uzak)["durum"], "onay_bekliyor");
}

}  // namespace
}  // namespace ostrevo
