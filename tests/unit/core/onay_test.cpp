/*
 * Checks that a tool with write permission is held until the user approves it by voice. The usual
 * path is beklet, which calls the tool and gets a code, then sorar for the assistant's question,
 * soyler for the user's answer, and onayla, which runs the held call or returns the reason it did
 * not. The registry and the tests share one session, which holds the pending operation and the
 * words spoken since the question. The order of these steps matters, as does the hand-moved clock
 * that dates them.
 */
#include <gtest/gtest.h>

#include <thread>

#include "app/core/registry.h"
#include "app/ortak/metin.h"
#include "tests/unit/core/dongu.h"

namespace ostrevo {
namespace {

using namespace std::chrono_literals;

// These texts are compared in full, so a change of wording in the registry must be made here too.
const char* YOK = "Onay bekleyen bir işlem yok.";
const char* ESLESMEDI = "Onay kodu eşleşmedi.";
const char* SURE_DOLDU = "Onay süresi doldu; işlemi baştan iste.";
const char* SESLI_ONAY_YOK =
    "Kullanıcıdan sesli onay alınmadı. Önce ne yapacağını söyleyip onay iste, kullanıcı yanıtladıktan sonra tekrar "
    "dene.";
const char* REDDETTI = "Kullanıcı reddetti; işlemi yapma.";

// Builds the entire error result, so a comparison with it also fails on an unexpected extra field.
Json hata(std::string_view mesaj) { return Json{{"durum", "hata"}, {"mesaj", mesaj}}; }

// Registers one write tool, not_al, which records the text it was given, so a test can tell
// whether it ran, how often and with which arguments.
class OnayTest : public ::testing::Test {
 protected:
  OnayTest() : uzak(std::make_shared<Oturum>(KAYNAK_UZAK, saat.saat())) {
    d.saat_ayarla(saat.saat());
    AracTanimi t;
    t.ad = "not_al";
    t.aciklama = "Not alır.";
    t.parametreler = nesne_semasi(Json{{"metin", parametre("STRING", "Not")}}, {"metin"});
    t.yetki = std::string(YAZ);
    t.fonk = SenkronArac([this](const AracIstegi& i) {
      // The tool body may run on another thread than the test, so the list is locked here and in
      // calisan.
      std::lock_guard k(kilit);
      calisanlar.push_back(i.metin("metin"));
      return sonuc_ok("Not alındı.");
    });
    d.kaydet(std::move(t));
  }

  // Drives one call to its end on the loop; if it does not finish within the default five real
  // seconds, bitir throws.
  Json cagir(const std::string& ad, Json argumanlar) {
    return test::bitir(io, d.calistir(ad, std::move(argumanlar), uzak));
  }
  // Makes a call that must be held and returns its approval code, or an empty string if the result
  // carries none.
  std::string beklet(const std::string& metin) {
    Json s = cagir("not_al", Json{{"metin", metin}});
    EXPECT_EQ(s["durum"], "onay_bekliyor");
    return s.value("onay_kodu", "");
  }
  Json onayla(const std::string& kod) { return cagir("onayla", Json{{"onay_kodu", kod}}); }
  // The assistant tells the user what it will do; the user's answer can begin.
  void sorar() { uzak->asistan_konustu(); }
  // Moves the clock a second before and after the words, so they never share a time with the step
  // before or after them. An utterance thus costs two seconds of the operation's lifetime.
  void soyler(const std::string& soz) {
    saat.ilerle(1);
    uzak->kullanici_konustu(soz);
    saat.ilerle(1);
  }
  // Puts an operation straight into the session, without a tool call, so the code is known in
  // advance. Stamping it with the current time starts its lifetime afresh.
  void bekleyen_koy(const std::string& kod) {
    uzak->bekleyen_ayarla(BekleyenIslem{
        .kod = kod, .arac = "not_al", .argumanlar = Json{{"metin", "x"}}, .ozet = "not_al(metin=x)", .ani = saat.simdi()});
  }
  std::vector<std::string> calisan() {
    std::lock_guard k(kilit);
    return calisanlar;
  }

  // Must stay declared before uzak: members are initialised in declaration order, and the session
  // is built from this clock.
  test::SahteSaat saat;
  asio::io_context io;
  AracDefteri d;
  std::shared_ptr<Oturum> uzak;
  std::mutex kilit;
  std::vector<std::string> calisanlar;
};

TEST_F(OnayTest, UcaUcOnay_SaklananArgumanlarlaBirKezCalisir) {
  std::string kod = beklet("süt al");
  EXPECT_TRUE(calisan().empty());

  saat.ilerle(1);
  // Nobody has spoken since the call was held. The attempt is refused, but the operation stays and
  // can be approved later.
  EXPECT_EQ(onayla(kod), hata(SESLI_ONAY_YOK));
  EXPECT_TRUE(uzak->bekleyen());

  // The request itself, transcribed only after the call was held, is no answer.
  soyler("Süt al diye not ekler misin, olur mu?");
  EXPECT_EQ(onayla(kod), hata(SESLI_ONAY_YOK));
  EXPECT_TRUE(uzak->bekleyen());

  // The model cannot slip other arguments in through the approval.
  EXPECT_EQ(cagir("onayla", Json{{"onay_kodu", kod}, {"metin", "başka"}})["durum"], "hata");
  EXPECT_TRUE(uzak->bekleyen());

  sorar();
  // Asking is not enough; the user must have said something after the question.
  EXPECT_EQ(onayla(kod), hata(SESLI_ONAY_YOK));
  soyler("Evet, ekle.");
  EXPECT_EQ(onayla(kod), (Json{{"durum", "ok"}, {"mesaj", "Not alındı."}}));
  EXPECT_EQ(calisan(), std::vector<std::string>{"süt al"});

  // The approval used up the operation, so repeating the same code finds nothing and the tool is
  // not run twice.
  EXPECT_EQ(onayla(kod), hata(YOK));
  EXPECT_EQ(calisan().size(), 1u);
}

TEST_F(OnayTest, EvetIslemdenOnceSoylendiyse_Sayilmaz) {
  soyler("evet");
  std::string kod = beklet("a");
  // The question comes after the yes, so the answer is still empty and the earlier word does not
  // count.
  sorar();
  EXPECT_EQ(onayla(kod), hata(SESLI_ONAY_YOK));
  EXPECT_TRUE(calisan().empty());
}

TEST_F(OnayTest, YanlisYaDaBuyukHarfliKod_IslemBeklemeyeDevam) {
  std::string kod = beklet("a");
  sorar();
  soyler("evet");
  std::string buyuk = kod;
  // The cast matters because toupper is undefined for negative values, which a plain char can
  // hold.
  for (auto& c : buyuk) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const std::string& yanlis : {std::string("00000000"), std::string(""), kod + "0", buyuk}) {
    if (yanlis == kod) continue;  // an all-digit code has no upper case
    EXPECT_EQ(onayla(yanlis), hata(ESLESMEDI)) << yanlis;
    EXPECT_TRUE(uzak->bekleyen());
  }
  // A code sent as a number is taken as its text.
  EXPECT_EQ(cagir("onayla", Json{{"onay_kodu", 12}}), hata(ESLESMEDI));
  // The wrong attempts above cost nothing: the right code still works.
  EXPECT_EQ(onayla(kod)["durum"], "ok");
}

TEST_F(OnayTest, IkinciCagriIlkininYerineGecer) {
  std::string ilk = beklet("ilk");
  std::string ikinci = beklet("ikinci");
  sorar();
  soyler("tamam");
  // Two generated codes could coincide, and then the first would rightly match, so the check is
  // made just when they differ.
  if (ilk != ikinci) EXPECT_EQ(onayla(ilk), hata(ESLESMEDI));
  EXPECT_EQ(onayla(ikinci)["durum"], "ok");
  EXPECT_EQ(calisan(), std::vector<std::string>{"ikinci"});
}

TEST_F(OnayTest, OmurSiniri) {
  std::string kod = beklet("a");
  sorar();
  saat.ilerle(5);
  uzak->kullanici_konustu("evet");
  saat.ilerle(115);  // exactly 120 s: still in time
  // onay_dogrula judges the answer without running or dropping the operation, so the same one can
  // be tried again a second later.
  EXPECT_TRUE(d.onay_dogrula(kod, uzak).gecerli);
  saat.ilerle(1);
  // Now 121 s after the call was held but 116 s after the yes: the limit counts from the holding,
  // not from the answer.
  EXPECT_EQ(onayla(kod), hata(SURE_DOLDU));
  EXPECT_FALSE(uzak->bekleyen());
  // The expired attempt dropped the operation, so the next one no longer hears about the time
  // limit.
  EXPECT_EQ(onayla(kod), hata(YOK));
  EXPECT_TRUE(calisan().empty());
}

TEST_F(OnayTest, KullanicininYaniti) {
  // A marker for the table, not a real message; the loop replaces it with the full text that
  // quotes the user's words.
  const std::string net_degil = "NET_DEGIL";
  struct Durum {
    std::vector<std::string> parcalar;  // transcript pieces, in order
    std::string sebep;                  // empty: valid
  };
  const std::vector<Durum> durumlar = {
      {{"evet"}, ""},
      {{"EVET!"}, ""},
      {{"TAMAMDIR"}, ""},
      {{"hı hı"}, ""},
      {{"peki, onaylıyorum"}, ""},
      {{"Evet, yoksa geç kalırız."}, ""},           // "yoksa" is "otherwise"
      {{"Evet, bunu yapmayı istiyorum"}, ""},       // a stem that also makes ordinary words
      {{"Ev", "et."}, ""},                          // running pieces may split a word
      {{"Bir saniye.", "Tamam, ekle."}, ""},
      {{"evet, yok, hayır"}, REDDETTI},
      {{"tamam ama dur"}, REDDETTI},
      {{"Hayir"}, REDDETTI},
      {{"HAYIR"}, REDDETTI},
      {{"Yok, tamam, gerek yok"}, REDDETTI},
      {{"Vazgeçtim, tamam"}, REDDETTI},
      {{"Tamam değil"}, REDDETTI},
      {{"Tamam, vazgeçelim."}, REDDETTI},
      {{"Hayır, istemiyorum"}, REDDETTI},
      {{"tamam yapmayalım"}, REDDETTI},
      {{"Yapmayın, tamam mı"}, REDDETTI},
      {{"etme"}, REDDETTI},
      {{"Evet, etmeyelim"}, REDDETTI},
      {{"tamam iptal et"}, REDDETTI},
      {{"Boş ver, tamam"}, REDDETTI},
      {{"boşver evet"}, REDDETTI},
      {{"Sakın ha, tamam"}, REDDETTI},
      {{"olmasın, tamam"}, REDDETTI},
      {{"istemem, evet"}, REDDETTI},
      {{"Hayır,", " tamam"}, REDDETTI},             // a refusal is not forgotten by a later piece
      {{"Evet, ekle.", "Yok."}, REDDETTI},          // whole utterances, no space between them
      {{"Evet, ekle", "yok"}, REDDETTI},
      {{"Hay", "ır, tamam"}, REDDETTI},
      {{"vazgec"}, REDDETTI},                       // compared folded: a missing cedilla still refuses
      {{"bilmiyorum"}, net_degil},
      {{"evettt"}, net_degil},
      {{"yapsana"}, net_degil},
      {{"durdur"}, net_degil},
      {{"okay"}, net_degil},
      {{"yoksa"}, net_degil},
      {{"Hmm,", "  bir düşüneyim "}, net_degil},
  };
  for (const auto& c : durumlar) {
    std::string ayrik;
    // Builds the quoted form: pieces trimmed and joined by one space, so "Hmm," and "  bir
    // düşüneyim " give "Hmm, bir düşüneyim". In the other rows it just labels failures.
    for (const auto& p : c.parcalar) ayrik += (ayrik.empty() ? "" : " ") + metin::kirp(p);
    SCOPED_TRACE(ayrik);
    // A row that is not a refusal leaves its operation waiting, so a fresh one is placed here and
    // the answer starts anew.
    bekleyen_koy("abcd1234");
    sorar();
    for (const auto& p : c.parcalar) soyler(p);
    // Checked rather than approved through onayla, so even the valid rows must leave the tool
    // unrun, as the end of the test verifies.
    OnayDenetimi sonuc = d.onay_dogrula("abcd1234", uzak);
    EXPECT_EQ(sonuc.gecerli, c.sebep.empty());
    if (c.sebep == net_degil) {
      EXPECT_EQ(sonuc.sebep, "Kullanıcının son sözü ('" + ayrik + "') net bir onay değil. Açık bir 'evet' al.");
    } else {
      EXPECT_EQ(sonuc.sebep, c.sebep);
    }
    // Only a refusal drops the operation.
    EXPECT_EQ(uzak->bekleyen().has_value(), c.sebep != REDDETTI);
    // A code in the wrong case fails whatever the user said, even in the rows whose answer is a
    // clear yes.
    EXPECT_FALSE(d.onay_dogrula("ABCD1234", uzak).gecerli);
  }
  EXPECT_TRUE(calisan().empty());
}

// What the model is told names what the user said, so it answers instead of asking again; only
// a refusal or a correction drops the operation.
TEST_F(OnayTest, OnaylamayanYanitinTuruModeleSoylenir) {
  struct Durum {
    std::string soz;
    std::string sebep;
    // True when the answer must also remove the operation; otherwise it keeps waiting for a
    // clearer answer.
    bool birakilir;
  };
  const std::vector<Durum> durumlar = {
      {"Hayır, onun yerine ekmek yaz.",
       "Kullanıcı reddetti, başka bir şey istiyor ('Hayır, onun yerine ekmek yaz.'). Bu işlemi yapma; ne istediğini "
       "sor.",
       true},
      {"Tamam ama sonra.",
       "Kullanıcı şimdi değil dedi ('Tamam ama sonra.'). İşlemi yapma; ne zaman istediğini sor ya da o zaman yeniden "
       "iste.",
       false},
      {"Listede yoksa ekle.",
       "Kullanıcı bir koşul söyledi ('Listede yoksa ekle.'). İşlemi yapma; koşulu konuşup onayını yeniden al.", false},
      {"Olur mu sence?",
       "Kullanıcı bir soru sordu ('Olur mu sence?'). İşlemi yapma; önce sorusunu yanıtla, sonra onayını yeniden iste.",
       false},
      {"Anne, tamam, geliyorum!",
       "Kullanıcının son sözü ('Anne, tamam, geliyorum!') net bir onay değil; başka biriyle konuşuyor olabilir. Açık "
       "bir 'evet' al.",
       false},
  };
  for (const auto& c : durumlar) {
    SCOPED_TRACE(c.soz);
    bekleyen_koy("abcd1234");
    sorar();
    soyler(c.soz);
    // Goes through onayla, since the point is the text the model receives, with the user's words
    // quoted as spoken.
    EXPECT_EQ(onayla("abcd1234"), hata(c.sebep));
    EXPECT_EQ(uzak->bekleyen().has_value(), !c.birakilir);
  }
  // The held action's own verb approves it.
  bekleyen_koy("abcd1234");
  sorar();
  soyler("Ekle.");
  EXPECT_EQ(onayla("abcd1234")["durum"], "ok");
  // The "x" comes from bekleyen_koy. A single entry also shows that none of the answers in the
  // loop ran the tool.
  EXPECT_EQ(calisan(), std::vector<std::string>{"x"});
}

TEST_F(OnayTest, YanitSorulduktanSonraBaslar_YeniIslemleSifirlanir) {
  std::string kod = beklet("a");
  // Words before the assistant speaks never join the answer, even a refusal in the request.
  soyler("yok, yarın olmaz, bugün ekle");
  sorar();
  soyler("evet");
  // The refusal spoken before sorar has no effect, and this check leaves the operation in place
  // until the next held call replaces it.
  EXPECT_TRUE(d.onay_dogrula(kod, uzak).gecerli);

  // A new held call starts a new answer: the yes above does not carry over.
  std::string yeni = beklet("b");
  EXPECT_EQ(d.onay_dogrula(yeni, uzak).sebep, SESLI_ONAY_YOK);
  sorar();
  soyler("bilmiyorum");
  soyler("peki, tamam");  // asked again, the answer goes on
  EXPECT_EQ(onayla(yeni)["durum"], "ok");
  // The first call was judged valid but never carried out, so just the second one's text appears.
  EXPECT_EQ(calisan(), std::vector<std::string>{"b"});
}

TEST_F(OnayTest, Reddedilen_SonrakiOnaylaBekleyenBulamaz) {
  std::string kod = beklet("a");
  sorar();
  soyler("evet, yok, hayır");
  EXPECT_EQ(onayla(kod), hata(REDDETTI));
  // The refusal removed the operation, so a second attempt cannot turn the same answer into an
  // approval.
  EXPECT_EQ(onayla(kod), hata(YOK));
}

TEST_F(OnayTest, IptalEt) {
  // Cancelling with nothing pending is a success, not an error.
  EXPECT_EQ(cagir("iptal_et", Json::object()), (Json{{"durum", "ok"}, {"mesaj", "Zaten bekleyen işlem yok."}}));
  std::string kod = beklet("süt al");
  EXPECT_EQ(cagir("iptal_et", Json::object()),
            (Json{{"durum", "ok"}, {"mesaj", "İptal edildi: not_al(metin=süt al)"}}));
  sorar();
  soyler("evet");
  // A clear yes after the cancellation has nothing left to approve.
  EXPECT_EQ(onayla(kod), hata(YOK));
  // A call without a session is treated like one with nothing pending.
  EXPECT_EQ(test::bitir(io, d.calistir("iptal_et", Json::object(), nullptr))["mesaj"], "Zaten bekleyen işlem yok.");
}

TEST_F(OnayTest, OturumsuzYaDaAracKalmamissa) {
  EXPECT_EQ(test::bitir(io, d.calistir("onayla", Json{{"onay_kodu", "abcd1234"}}, nullptr)), hata(YOK));
  EXPECT_EQ(test::bitir(io, d.bekleyeni_yurut(nullptr)), hata(YOK));
  // Holds a tool that was never registered, as if it had gone while waiting. The yes is accepted,
  // the run fails, and the operation is dropped all the same.
  uzak->bekleyen_ayarla(BekleyenIslem{.kod = "abcd1234", .arac = "silinmis_arac", .ozet = "x", .ani = saat.simdi()});
  sorar();
  soyler("evet");
  EXPECT_EQ(onayla("abcd1234"), hata("İşlem artık geçerli değil."));
  EXPECT_FALSE(uzak->bekleyen());
}

TEST_F(OnayTest, OnaylananAracSinirdaKesilir) {
  d.zaman_asimi_ayarla(100ms);
  // Shared and captured by value, so the flag stays alive if the tool is still running after the
  // test body ends.
  auto birak = std::make_shared<std::atomic<bool>>(false);
  AracTanimi t;
  t.ad = "yavas_yaz";
  t.parametreler = nesne_semasi();
  t.yetki = std::string(YAZ);
  t.fonk = SenkronArac([birak](const AracIstegi&) {
    // Runs for at least 500 ms unless released, well past the 100 ms limit. An answer within 400
    // ms therefore proves that the caller did not wait for the tool.
    for (int i = 0; i < 500 && !birak->load(); ++i) std::this_thread::sleep_for(1ms);
    return Json("geç");
  });
  d.kaydet(std::move(t));
  Json s = cagir("yavas_yaz", Json::object());
  sorar();
  soyler("evet");
  // The limit is measured in real time, so the hand-moved clock is no use here.
  auto basla = std::chrono::steady_clock::now();
  EXPECT_EQ(onayla(s["onay_kodu"].get<std::string>()), hata("İşlem zaman aşımına uğradı."));
  EXPECT_LT(std::chrono::steady_clock::now() - basla, 400ms);
  // A timed-out operation counts as used: it may still be running, so the same approval must not
  // start it again.
  EXPECT_FALSE(uzak->bekleyen());
  // Lets the tool leave its loop early instead of sleeping through the remaining rounds.
  birak->store(true);
}

}  // namespace
}  // namespace ostrevo
