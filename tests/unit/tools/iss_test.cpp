/*
 * Checks the subscriber tools and their HTTP client against a fake service that issues tokens,
 * keeps subscribers and records requests. Most tests go through the registry and compare the JSON
 * a tool returns; others call the client directly to see its exceptions and token handling. A
 * scripted answer is used up by the next matching request, so it is set just before the call it is
 * meant for. Time is a fake clock moved by hand, and the log is captured so that its lines can be
 * counted and searched.
 */
#include "app/tools/iss_araclari.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <latch>
#include <sstream>
#include <thread>

#include "app/core/arac.h"
#include "app/ortak/gunluk.h"
#include "app/ortak/metin.h"
#include "tests/fakes/sahte_iss.h"
#include "tests/unit/core/dongu.h"

namespace ostrevo {
namespace {

using namespace std::chrono_literals;
using iss::IssAyari;
using iss::IssHatasi;
using iss::IssIstemcisi;

// What a tool tells the user for an error code that has no text of its own. The code itself is
// still returned beside it.
const char* const ULASILAMIYOR = "Servadin'a şu an ulaşılamıyor.";

Json abone(const std::string& no, const std::string& isim, const std::string& telefon) {
  // Fields in the simplifier's order, so a simplified copy compares equal.
  return {{"abone_no", no}, {"isim", isim}, {"soyisim", "Yılmaz"}, {"toplam_borc", 0}, {"telefon_1", telefon}};
}

// The shape of an error the service itself reported. Failures below that level, such as a lost
// connection, come back without "kod".
Json hata_sonucu(const std::string& kod, const std::string& mesaj) {
  return {{"durum", "hata"}, {"kod", kod}, {"mesaj", mesaj}};
}

// A scripted answer and the failure the client reports for it.
struct BeklenenHata {
  sahte::Yanit yanit;
  const char* kod;
  const char* mesaj;
};

class Iss : public ::testing::Test {
 protected:
  // The log capture is set up before the tools are registered, because a later test counts the
  // line that registration writes. Debug level is needed for the test that looks for the service's
  // own error text.
  Iss() {
    gunluk_hedefleri({std::make_shared<spdlog::sinks::ostream_sink_mt>(gunluk_)}, spdlog::level::debug);
    istemci = std::make_shared<IssIstemcisi>(ayar(), saat.saat());
    iss::araclari_kaydet(d, istemci);
    api.aboneler({abone("1001", "Ayşe", "5321234567"), abone("1002", "Mehmet", "5429876543")});
  }
  ~Iss() override {
    // Whatever happened in the test, neither the secret nor a token reached a log line.
    const std::string g = gunluk_.str();
    EXPECT_EQ(g.find(api.sir()), std::string::npos) << g;
    for (const auto& t : api.tokenlar()) EXPECT_EQ(g.find(t), std::string::npos) << g;
    // The sink writes into gunluk_, which is destroyed right after this body, so it has to be
    // detached here.
    gunluk_hedefleri({}, spdlog::level::info);
  }

  // An empty argument means the secret the fake accepts; the token tests pass another one to be
  // refused.
  IssAyari ayar(std::string sir = "") const {
    return IssAyari{api.taban(), api.istemci(), sir.empty() ? api.sir() : sir, 2s};
  }
  Json cagir(const std::string& ad, Json argumanlar, std::shared_ptr<Oturum> oturum = nullptr) {
    return test::bitir(io, d.calistir(ad, std::move(argumanlar), std::move(oturum)));
  }
  // For tests that build a second registry around a client with other settings.
  Json cagir(AracDefteri& defter, const std::string& ad, Json argumanlar) {
    return test::bitir(io, defter.calistir(ad, std::move(argumanlar), nullptr));
  }
  // Counts occurrences, so a test can demand that a line was written exactly once and not merely
  // that it exists.
  std::size_t gunlukte(const std::string& parca) const {
    std::size_t n = 0;
    const std::string g = gunluk_.str();
    for (auto i = g.find(parca); i != std::string::npos; i = g.find(parca, i + 1)) ++n;
    return n;
  }
  // The IssHatasi the client raises for the next search, as (code, message).
  std::pair<std::string, std::string> istemci_hatasi() {
    // Other exception types are not caught and fail the test by themselves. Returning normally is
    // a failure too, and the empty pair then matches no expected row.
    try {
      istemci->abone_ara("1001");
    } catch (const IssHatasi& e) {
      return {e.kod(), e.mesaj()};
    }
    ADD_FAILURE() << "no IssHatasi";
    return {};
  }

  std::ostringstream gunluk_;
  sahte::SahteIss api;
  test::SahteSaat saat;
  std::shared_ptr<IssIstemcisi> istemci;
  asio::io_context io;
  AracDefteri d;
};

TEST(IssSaf, TelefonNormalize) {
  // Twelve digits starting with 90 and eleven starting with 0 are cut to the last ten. Anything
  // else is just trimmed, so names, user names and identity numbers reach the search as typed.
  const std::pair<const char*, const char*> durumlar[] = {
      {"+90 532 123 45 67", "5321234567"},
      {"90 (532) 123-45-67", "5321234567"},
      {"0532-123-45-67", "5321234567"},
      {" 05321234567 ", "5321234567"},
      {"5321234567", "5321234567"},
      {"532 123 45 67", "532 123 45 67"},    // ten digits with spaces pass as typed
      {"12345678901", "12345678901"},        // an identity number never begins with 0
      {"  Ayşe Yılmaz ", "Ayşe Yılmaz"},
      {"ayse.yilmaz@pppoe", "ayse.yilmaz@pppoe"},
      {"+1 555 123 45 67 8", "+1 555 123 45 67 8"},  // twelve digits, but not Turkey's
  };
  for (const auto& [girdi, beklenen] : durumlar) EXPECT_EQ(iss::telefon_normalize(girdi), beklenen) << girdi;
}

TEST(IssSaf, Sadelestir) {
  // Four invoices count as unpaid: F1 ("0"), F2 (the number 0), F3 and F4. The count says 4 while
  // the list stops at three, so F4 is counted but not shown. The entry that is not an object is
  // skipped, and gizli_alan is dropped because it is not among the fields passed on.
  const Json kayit = Json::parse(R"({
    "telefon_1": "5321234567", "isim": "", "soyisim": "Yılmaz", "tarife_fiyat": null, "abone_no": "1001",
    "toplam_borc": 742.5, "online_mi": false, "gizli_alan": "x", "tarife_hiz": 0,
    "faturalar": [
      {"durum": "1", "fatura_no": "F0", "kalan": 0},
      {"durum": "0", "fatura_no": "F1", "kalan": 100, "son_odeme_tarihi": "2026-10-01"},
      {"durum": 0, "fatura_no": "F2", "kalan": null, "son_odeme_tarihi": "2026-11-01"},
      {"durum": "ÖDENMEDİ", "fatura_no": "FX"},
      {"durum": "Ödenmedi", "fatura_no": "F3", "kalan": 200},
      "bozuk",
      {"durum": "UNPAID", "fatura_no": "F4"},
      {"durum": "odendi", "fatura_no": "F5"}
    ]})");
  // Field order is the list's, not the record's; empty texts and nulls are gone, 0 and false stay.
  // "ÖDENMEDİ" lower-cases with a combining dot, so it does not count as unpaid.
  EXPECT_EQ(iss::_sadelestir(kayit).dump(),
            R"({"abone_no":"1001","soyisim":"Yılmaz","tarife_hiz":0,"toplam_borc":742.5,"online_mi":false,)"
            R"("telefon_1":"5321234567","odenmemis_fatura_adedi":4,"odenmemis_faturalar":[)"
            R"({"fatura_no":"F1","kalan":100,"son_odeme_tarihi":"2026-10-01"},)"
            R"({"fatura_no":"F2","son_odeme_tarihi":"2026-11-01"},{"fatura_no":"F3","kalan":200}]})");
  // With no unpaid invoice both invoice fields are left out, instead of a zero and an empty list.
  EXPECT_EQ(iss::_sadelestir(Json::parse(R"({"abone_no": "7", "faturalar": [{"durum": "1"}]})")).dump(),
            R"({"abone_no":"7"})");
  // A record that is not an object gives an empty object and does not throw.
  EXPECT_EQ(iss::_sadelestir(Json("metin")), Json::object());
}

TEST_F(Iss, AyarlarEksikseAracYokVeBirKezSoylenir) {
  for (int eksik = 0; eksik < 3; ++eksik) {
    // Each round blanks a different one of the three settings. The conditional below yields the
    // field itself and not a copy, so clear() changes a.
    IssAyari a = ayar();
    (eksik == 0 ? a.taban_url : eksik == 1 ? a.istemci_kimligi : a.istemci_sirri).clear();
    AracDefteri bos;
    EXPECT_FALSE(iss::araclari_kaydet(bos, std::make_shared<IssIstemcisi>(a)));
    EXPECT_EQ(bos.bildirimler().size(), 2u);  // the approval tools only
    EXPECT_FALSE(bos.tanim("abone_ara"));
  }
  // One line for each of the three rounds, so a missing setting is reported once per registration.
  EXPECT_EQ(gunlukte("INFO    tools.servadin     Servadin yapılandırılmamış; iş araçları kapalı."), 3u);
  EXPECT_EQ(gunlukte("Servadin iş araçları kaydedildi."), 1u);  // the fixture's registration
}

TEST_F(Iss, DortAracSirayla) {
  const Json b = d.bildirimler(false);
  ASSERT_EQ(b.size(), 6u);
  const char* adlar[] = {"abone_ara", "abone_borcu", "abone_hat_durumu", "ariza_kaydi_ac"};
  // The approval tools take the first two places, hence i + 2. The last tool is the one that
  // writes, and it alone has a summary function, used when a call has to be approved.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(b[i + 2]["name"], adlar[i]);
    auto t = d.tanim(adlar[i]);
    EXPECT_EQ(t->yetki, i == 3 ? "yaz" : "oku");
    EXPECT_EQ(static_cast<bool>(t->ozetleyici), i == 3);
    EXPECT_FALSE(t->mac_gerekir);
    EXPECT_FALSE(t->asenkron());
  }
  // Comparing the dumped text checks the order of the keys as well as their values.
  EXPECT_EQ(b[2].dump(),
            R"({"name":"abone_ara","description":"Servadin'da abone arar. Telefon, abone numarası, TC kimlik no, )"
            R"(PPPoE kullanıcı adı ya da ad-soyad ile arama yapılabilir.","parameters":{"type":"OBJECT","properties":)"
            R"({"sorgu":{"type":"STRING","description":"Telefon / abone no / TC / ad-soyad"}},"required":["sorgu"]}})");
  EXPECT_EQ(b[3]["description"], "Abonenin güncel borcunu ve ödenmemiş faturalarını getirir.");
  EXPECT_EQ(b[4]["description"], "Abonenin internet bağlantısını canlı sorgular (hat aktif mi, modem bağlı mı).");
  EXPECT_EQ(b[4]["parameters"], b[3]["parameters"]);
  EXPECT_EQ(b[3]["parameters"].dump(),
            R"({"type":"OBJECT","properties":{"abone_no":{"type":"STRING","description":"Abone numarası"}},)"
            R"("required":["abone_no"]})");
  EXPECT_EQ(b[5].dump(),
            R"({"name":"ariza_kaydi_ac","description":"Abone için Servadin'da arıza kaydı açar. Açık kayıt varsa )"
            R"(yenisi açılmaz.","parameters":{"type":"OBJECT","properties":{"abone_no":{"type":"STRING",)"
            R"("description":"Abone numarası"},"aciklama":{"type":"STRING","description":"Sorunun kısa açıklaması"}},)"
            R"("required":["abone_no","aciklama"]}})");
}

TEST_F(Iss, AboneAra_AramaMetniVeBasliklar) {
  // Phone numbers are normalised before the search. The name is trimmed and then percent-encoded,
  // with %20 for a space, so "&", "#" and "+" remain part of the find value.
  const std::pair<const char*, const char*> durumlar[] = {
      {"+90 532 123 45 67", "find=5321234567&records=5&page=0"},
      {"0532-123-45-67", "find=5321234567&records=5&page=0"},
      // A name goes as typed, and nothing in it can add a parameter or end the query.
      {" Ayşe & Mehmet#1+2 ", "find=Ay%C5%9Fe%20%26%20Mehmet%231%2B2&records=5&page=0"},
  };
  for (const auto& durum : durumlar) cagir("abone_ara", {{"sorgu", durum.first}});
  auto istekler = api.api_istekleri();
  ASSERT_EQ(istekler.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(istekler[i].yontem, "GET");
    EXPECT_EQ(istekler[i].yol, std::string("/api/iss/v2/customers/find?") + durumlar[i].second);
    EXPECT_EQ(istekler[i].basliklar["authorization"], "Bearer " + api.tokenlar().at(0));
    EXPECT_EQ(istekler[i].basliklar["accept"], "application/json");
    // 36 characters is the length of a UUID in text form. The next check shows that each request
    // gets a new one.
    EXPECT_EQ(istekler[i].basliklar["x-request-id"].size(), 36u);
  }
  EXPECT_NE(istekler[0].basliklar["x-request-id"], istekler[1].basliklar["x-request-id"]);
  // Three searches, one token: the client keeps it between calls.
  EXPECT_EQ(api.token_istegi(), 1u);

  EXPECT_EQ(cagir("abone_ara", {{"sorgu", "0532 123 45 67"}}),
            (Json{{"durum", "ok"},
                  {"eslesme", 1},
                  {"aboneler", Json::array({abone("1001", "Ayşe", "5321234567")})}}));
  // Finding nobody has a status of its own and is not reported as an error.
  EXPECT_EQ(cagir("abone_ara", {{"sorgu", "Zeynep"}}), (Json{{"durum", "bulunamadi"}, {"mesaj", "Eşleşen abone yok."}}));
}

TEST_F(Iss, AboneAra_BesKayittanUcu) {
  Json bes = Json::array();
  for (int i = 1; i <= 5; ++i) {
    Json a = abone("20" + std::to_string(i), "Ali", "555000000" + std::to_string(i));
    // The second record gets an empty name, which must vanish from the answer instead of appearing
    // as an empty text.
    a["isim"] = i == 2 ? Json("") : Json("Ali");
    bes.push_back(a);
  }
  api.aboneler(bes);
  Json r = cagir("abone_ara", {{"sorgu", "Yılmaz"}});
  // All five matches are counted although three are passed on, so the caller can tell that the
  // search was too broad.
  EXPECT_EQ(r["eslesme"], 5);
  ASSERT_EQ(r["aboneler"].size(), 3u);
  EXPECT_EQ(r["aboneler"][2]["abone_no"], "203");
  EXPECT_FALSE(r["aboneler"][1].contains("isim"));
}

// The payload of a search may be the list itself or an object holding it under one of three names.
TEST_F(Iss, AboneAra_YukBicimleri) {
  const Json kayit = abone("1001", "Ayşe", "5321234567");
  // A name that holds something other than a list is passed over, and so is an empty list when a
  // later name has records. No list at all means no match, not a failure. The last row shows that
  // a record without fields is still counted.
  const std::pair<std::string, std::size_t> durumlar[] = {
      {sahte::zarf({{"records", Json::array({kayit})}}), 1},
      {sahte::zarf({{"rows", Json::array()}, {"customers", Json::array({kayit, kayit})}}), 2},
      {sahte::zarf({{"records", "bozuk"}, {"rows", Json::array({kayit})}}), 1},
      {sahte::zarf(Json::object()), 0},
      {sahte::zarf(nullptr), 0},
      {R"({"meta": {}})", 0},                 // no data at all
      {R"({"errors": [], "data": [{}]})", 1},  // an empty error list is no error
  };
  for (const auto& [govde, adet] : durumlar) {
    api.sonraki(sahte::yanit(200, govde));
    Json r = cagir("abone_ara", {{"sorgu", "1001"}});
    if (adet == 0) {
      EXPECT_EQ(r, (Json{{"durum", "bulunamadi"}, {"mesaj", "Eşleşen abone yok."}})) << govde;
    } else {
      EXPECT_EQ(r["eslesme"], adet) << govde;
    }
  }
}

TEST_F(Iss, AboneBorcu) {
  Json borclu = abone("1001", "Ayşe", "5321234567");
  // The service may send amounts as text; "350.00" is passed on unchanged and not turned into a
  // number.
  borclu["toplam_borc"] = "350.00";
  borclu["faturalar"] = Json::parse(R"([{"durum": "0", "fatura_no": "F9", "kalan": "350.00", "son_odeme_tarihi": null}])");
  Json borcsuz = abone("1002", "Mehmet", "5429876543");
  // Without a total the answer says 0 with an empty list, so the three debt fields are present
  // whether or not anything is owed.
  borcsuz.erase("toplam_borc");
  api.aboneler({borclu, borcsuz});

  EXPECT_EQ(cagir("abone_borcu", {{"abone_no", " 1001 "}}),
            (Json{{"durum", "ok"},
                  {"toplam_borc", "350.00"},
                  {"odenmemis_fatura_adedi", 1},
                  {"odenmemis_faturalar", Json::array({{{"fatura_no", "F9"}, {"kalan", "350.00"}}})}}));
  EXPECT_EQ(cagir("abone_borcu", {{"abone_no", "1002"}}),
            (Json{{"durum", "ok"}, {"toplam_borc", 0}, {"odenmemis_fatura_adedi", 0}, {"odenmemis_faturalar", Json::array()}}));
  EXPECT_EQ(cagir("abone_borcu", {{"abone_no", "9999"}}), (Json{{"durum", "bulunamadi"}, {"mesaj", "Abone bulunamadı."}}));
  const auto istekler = api.api_istekleri();
  // The subscriber is looked up through the same search, with the trimmed number and a limit of
  // one record.
  EXPECT_EQ(istekler[0].yol, "/api/iss/v2/customers/find?find=1001&records=1&page=0");
}

TEST_F(Iss, AboneHatDurumu) {
  // The status may sit under "result" or at the top. An unfamiliar status is passed on with a
  // general explanation, and an answer holding no status becomes "unknown". abonelik_bitis stays
  // in the result as null when no date is known.
  const std::pair<const char*, const char*> durumlar[] = {
      {R"({"result": {"status": "online", "bitis_tarihi": "2027-01-31"}})",
       R"({"hat_durumu": "online", "aciklama": "Hat aktif ve internete bağlı.", "abonelik_bitis": "2027-01-31"})"},
      {R"({"status": "expired"})",
       R"({"hat_durumu": "expired", "aciklama": "Abonelik süresi dolmuş; ödeme/yenileme gerekiyor.", "abonelik_bitis": null})"},
      {R"({"result": {"status": "bakimda"}})",
       R"({"hat_durumu": "bakimda", "aciklama": "Durum belirlenemedi.", "abonelik_bitis": null})"},
      {R"({"result": null})", R"({"hat_durumu": "unknown", "aciklama": "Durum belirlenemedi.", "abonelik_bitis": null})"},
      {R"([1, 2])", R"({"hat_durumu": "unknown", "aciklama": "Durum belirlenemedi.", "abonelik_bitis": null})"},
  };
  for (const auto& [veri, beklenen] : durumlar) {
    api.hat("1001", Json::parse(veri));
    // durum goes in first because the order of keys counts when these objects are compared.
    Json b = {{"durum", "ok"}};
    b.update(Json::parse(beklenen));
    EXPECT_EQ(cagir("abone_hat_durumu", {{"abone_no", "1001 "}}), b) << veri;
  }
  const auto istekler = api.api_istekleri();
  EXPECT_EQ(istekler[0].yontem, "POST");
  EXPECT_EQ(istekler[0].govde, R"({"abone_no":"1001"})");
  // 404 is a subscriber number here, not an HTTP status; the fake knows no such subscriber.
  EXPECT_EQ(cagir("abone_hat_durumu", {{"abone_no", "404"}}),
            hata_sonucu("CUSTOMER_NOT_FOUND", "Bu bilgiyle eşleşen abone bulunamadı."));
  // The service's own text may name the subscriber: the warning carries the code, the text only
  // a debug line.
  EXPECT_EQ(gunlukte("WARNING tools.servadin     Servadin hatası: CUSTOMER_NOT_FOUND\n"), 1u);
  EXPECT_EQ(gunlukte("DEBUG   tools.servadin     Servadin hata iletisi: Abone yok: 404\n"), 1u);
}

TEST_F(Iss, ArizaKaydi) {
  std::string uzun;
  for (int i = 0; i < 30; ++i) uzun += "Modem ışığı";  // 11 code points each, 330 in all
  EXPECT_EQ(cagir("ariza_kaydi_ac", {{"abone_no", " 1001"}, {"aciklama", "  " + uzun + " \n"}}),
            (Json{{"durum", "ok"}, {"kayit_no", 5001}, {"mesaj", "Arıza kaydı açıldı."}}));
  const auto kayitlar = api.kayitlar();
  ASSERT_EQ(kayitlar.size(), 1u);
  // The limit of 255 applies to the user's text alone. The prefix is put in front afterwards, so
  // the stored description is longer than 255.
  EXPECT_EQ(kayitlar[0], (Json{{"abone_no", "1001"}, {"type_id", 0}, {"description", "[Zevrin] " + metin::bas(uzun, 255)}}));

  // The first ticket for 1001 is still open, so the service refuses a second one and its code is
  // turned into a readable sentence.
  EXPECT_EQ(cagir("ariza_kaydi_ac", {{"abone_no", "1001"}, {"aciklama", "Yine internet yok"}}),
            hata_sonucu("OPEN_TICKET_EXISTS", "Bu abone için zaten açık bir arıza kaydı var."));
  // Three characters remain once the blanks are trimmed, too few for a description.
  EXPECT_EQ(cagir("ariza_kaydi_ac", {{"abone_no", "1002"}, {"aciklama", "  ağ? \t"}}),
            (Json{{"durum", "hata"}, {"mesaj", "Açıklama çok kısa."}}));
  EXPECT_EQ(api.api_istekleri().size(), 2u);  // the short one asked nothing
  EXPECT_EQ(api.kayitlar().size(), 1u);

  // From a phone the call waits for approval and sends nothing.
  auto telefon = std::make_shared<Oturum>(KAYNAK_UZAK);
  Json r = cagir("ariza_kaydi_ac", {{"abone_no", "1002"}, {"aciklama", "Hat kopuyor"}}, telefon);
  EXPECT_EQ(r["durum"], "onay_bekliyor");
  EXPECT_EQ(r["ozet"], "1002 numaralı abone için şu açıklamayla arıza kaydı açacağım: Hat kopuyor");
  // Still the two earlier requests, so nothing left the program while the call waits.
  EXPECT_EQ(api.api_istekleri().size(), 2u);
  // Without both arguments the registry's own summary stands in.
  EXPECT_EQ(d._ozet(*d.tanim("ariza_kaydi_ac"), {{"abone_no", "1002"}}), "ariza_kaydi_ac(abone_no=1002)");
}

// The envelope decides before the status; each failure has its code and its text.
TEST_F(Iss, ZarfKurallari) {
  // A body that is not a JSON object is a bad response whatever the status. Otherwise the first
  // error entry decides, even with HTTP 200: its text is the message, then the detail, then the
  // code, and a missing code becomes UNKNOWN. A failing status without any error entry gives
  // HTTP_ERROR.
  const BeklenenHata durumlar[] = {
      {sahte::yanit(200, "<html>bakım</html>"), "BAD_RESPONSE", "Geçersiz yanıt (HTTP 200)"},
      {sahte::yanit(502, ""), "BAD_RESPONSE", "Geçersiz yanıt (HTTP 502)"},
      {sahte::yanit(200, "[1, 2]"), "BAD_RESPONSE", "Geçersiz yanıt (HTTP 200)"},
      {sahte::yanit(200, sahte::hata_zarfi("CUSTOMER_NOT_FOUND", "Kayıt yok", "Bulunamadı")), "CUSTOMER_NOT_FOUND",
       "Kayıt yok"},
      {sahte::yanit(200, sahte::hata_zarfi("NO_PHONE", "", "Telefon yok")), "NO_PHONE", "Telefon yok"},
      {sahte::yanit(422, sahte::hata_zarfi("RATE_LIMIT")), "RATE_LIMIT", "RATE_LIMIT"},
      {sahte::yanit(200, R"({"errors": [{"detail": "?"}, {"code": "X"}]})"), "UNKNOWN", "?"},
      {sahte::yanit(200, R"({"errors": ["bozuk"]})"), "UNKNOWN", "UNKNOWN"},
      {sahte::yanit(500, R"({"data": null})"), "HTTP_ERROR", "HTTP 500"},
      {sahte::yanit(404, R"({"errors": []})"), "HTTP_ERROR", "HTTP 404"},
  };
  for (const auto& [yanit, kod, mesaj] : durumlar) {
    api.sonraki(yanit);
    EXPECT_EQ(istemci_hatasi(), std::make_pair(std::string(kod), std::string(mesaj))) << yanit.govde;
  }
  // In a tool, a known code gets its friendly text and any other the general one.
  api.sonraki(sahte::yanit(200, sahte::hata_zarfi("NO_PHONE")));
  EXPECT_EQ(cagir("abone_ara", {{"sorgu", "1001"}}), hata_sonucu("NO_PHONE", "Abonenin kayıtlı telefon numarası yok."));
  api.sonraki(sahte::yanit(200, "bozuk"));
  EXPECT_EQ(cagir("abone_borcu", {{"abone_no", "1001"}}), hata_sonucu("BAD_RESPONSE", ULASILAMIYOR));
  api.sonraki(sahte::yanit(503, "{}"));
  EXPECT_EQ(cagir("ariza_kaydi_ac", {{"abone_no", "1001"}, {"aciklama", "Bağlantı yok"}}), hata_sonucu("HTTP_ERROR", ULASILAMIYOR));
  // All these failures were met with the same token. None of them makes the client ask for a new
  // one; a refused token does, as the next test shows.
  EXPECT_EQ(api.token_istegi(), 1u);
}

TEST_F(Iss, GecersizTokenBirKezYenilenir) {
  cagir("abone_ara", {{"sorgu", "1001"}});
  // The client still holds the first token and cannot know that the service has dropped it, so it
  // finds out from the refusal of its next request.
  api.tokenlari_gecersiz_kil();
  EXPECT_EQ(cagir("abone_ara", {{"sorgu", "1001"}})["durum"], "ok");
  auto istekler = api.api_istekleri();
  // One request from the first call and two from the second: the refused one and its repetition
  // with the new token.
  ASSERT_EQ(istekler.size(), 3u);
  const auto tokenlar = api.tokenlar();
  ASSERT_EQ(tokenlar.size(), 2u);
  EXPECT_EQ(istekler[1].basliklar["authorization"], "Bearer " + tokenlar[0]);
  EXPECT_EQ(istekler[2].basliklar["authorization"], "Bearer " + tokenlar[1]);
  EXPECT_NE(istekler[1].basliklar["x-request-id"], istekler[2].basliklar["x-request-id"]);

  // A second refusal in a row is not retried again.
  api.sonraki(sahte::yanit(401, sahte::hata_zarfi("INVALID_TOKEN")));
  api.sonraki(sahte::yanit(200, sahte::hata_zarfi("INVALID_TOKEN", "Token süresi doldu")));
  // The refusal is recognised by its code, once with status 401 and once with 200. The second one
  // ends the call: two more requests make five, and one more token makes three.
  EXPECT_EQ(cagir("abone_hat_durumu", {{"abone_no", "1001"}}), hata_sonucu("INVALID_TOKEN", ULASILAMIYOR));
  EXPECT_EQ(api.api_istekleri().size(), 5u);
  EXPECT_EQ(api.token_istegi(), 3u);
}

TEST_F(Iss, TokenSonDakikasinaKadarKullanilir) {
  // The second round sends no lifetime at all and must behave like 3600 seconds.
  for (std::optional<double> omur : {std::optional<double>(3600), std::optional<double>()}) {
    api.token_omru(omur);
    // A new client starts without a token, so each round begins with a request for one.
    auto c = std::make_shared<IssIstemcisi>(ayar(), saat.saat());
    const std::size_t once = api.token_istegi();
    c->abone_ara("1001");
    saat.ilerle(3539);  // 59 minutes less a second
    c->abone_ara("1001");
    EXPECT_EQ(api.token_istegi(), once + 1);
    // A token is given up 60 seconds before it ends, at 3540 of its 3600 seconds. The call at 3539
    // still used it; at 3541 a new one is fetched, and the call after that shares it.
    saat.ilerle(2);
    c->abone_ara("1001");
    c->abone_ara("1001");
    EXPECT_EQ(api.token_istegi(), once + 2);
  }
}

TEST_F(Iss, TokenReddi) {
  // The code and message of a refusal are kept when present. If there is no error entry, or its
  // fields are empty, AUTH_FAILED and a fixed text stand in.
  const BeklenenHata durumlar[] = {
      {sahte::yanit(401, sahte::hata_zarfi("invalid_client", "İstemci bilinmiyor")), "invalid_client", "İstemci bilinmiyor"},
      {sahte::yanit(403, "{}"), "AUTH_FAILED", "Token alınamadı"},
      {sahte::yanit(400, sahte::hata_zarfi("", "")), "AUTH_FAILED", "Token alınamadı"},
  };
  for (const auto& [yanit, kod, mesaj] : durumlar) {
    api.token_yaniti(yanit);
    EXPECT_EQ(istemci_hatasi(), std::make_pair(std::string(kod), std::string(mesaj))) << yanit.govde;
  }
  // The fake checks the Basic credentials itself.
  AracDefteri yanlis;
  iss::araclari_kaydet(yanlis, std::make_shared<IssIstemcisi>(ayar("yanlis-sir")));
  EXPECT_EQ(cagir(yanlis, "abone_ara", {{"sorgu", "1001"}}), hata_sonucu("AUTH_FAILED", ULASILAMIYOR));
  // Without a token the client sends nothing to the API itself.
  EXPECT_TRUE(api.api_istekleri().empty());
}

// A broken token answer, a lost connection and a time-out are not the API's errors: the registry
// answers them, and its text holds neither the secret nor a token.
TEST_F(Iss, BaglantiVeTokenYanitiBozuklari) {
  api.token_yaniti(sahte::yanit(200, "token yok"));
  Json r = cagir("abone_ara", {{"sorgu", "1001"}});
  EXPECT_EQ(r, (Json{{"durum", "hata"}, {"mesaj", "Servadin token yanıtı okunamadı (HTTP 200)"}}));
  // The status is a success but the answer holds no access token, so the client must not go on
  // with an empty one.
  api.token_yaniti(sahte::yanit(201, sahte::zarf({{"token_type", "Bearer"}})));
  r = cagir("abone_ara", {{"sorgu", "1001"}});
  EXPECT_EQ(r, (Json{{"durum", "hata"}, {"mesaj", "Servadin token yanıtında erişim anahtarı yok (HTTP 201)"}}));

  IssAyari kapali = ayar();
  {
    // The fake lends an address that was just in use. Its server closes at the end of the block,
    // and connecting there then fails.
    sahte::SahteHttp gecici;
    kapali.taban_url = gecici.taban();
  }  // nothing listens there any more
  AracDefteri d2;
  iss::araclari_kaydet(d2, std::make_shared<IssIstemcisi>(kapali));
  r = cagir(d2, "abone_hat_durumu", {{"abone_no", "1001"}});
  EXPECT_EQ(r["durum"], "hata");
  // Just the beginning is compared, since the rest is the system's own wording.
  EXPECT_TRUE(r["mesaj"].get<std::string>().starts_with("Servadin'a bağlanılamadı: ")) << r;

  IssAyari sabirsiz = ayar();
  sabirsiz.sure = 200ms;
  AracDefteri d3;
  iss::araclari_kaydet(d3, std::make_shared<IssIstemcisi>(sabirsiz));
  // The answer is held back for 1500 ms while this client waits 200 ms. The registry turns the
  // time-out into its own message and logs the tool's name.
  api.sonraki(sahte::yanit(200, sahte::zarf(Json::array()), 1500ms));
  EXPECT_EQ(cagir(d3, "abone_ara", {{"sorgu", "1001"}}), (Json{{"durum", "hata"}, {"mesaj", "İşlem zaman aşımına uğradı."}}));
  EXPECT_EQ(gunlukte("Araç zaman aşımı: abone_ara"), 1u);
}

// Two tool threads that find no token make one token request and share its answer.
TEST_F(Iss, IkiIsParcacigiTekTokenIster) {
  // The delay keeps the first token request open long enough for the second thread to arrive while
  // it is still running.
  api.token_gecikmesi(300ms);
  // Releases both threads at the same moment, once each has arrived.
  std::latch basla(2);
  // Each thread writes to its own element, so no lock is needed, and the values are read after the
  // joins.
  std::vector<std::size_t> bulunan(2);
  std::vector<std::thread> ipler;
  for (std::size_t i = 0; i < 2; ++i) {
    ipler.emplace_back([&, i] {
      basla.arrive_and_wait();
      // An exception leaving a thread's function would end the whole test program, so it is turned
      // into an ordinary failure.
      try {
        bulunan[i] = istemci->abone_ara(i == 0 ? "1001" : "1002").size();
      } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
      }
    });
  }
  for (auto& t : ipler) t.join();
  EXPECT_EQ(bulunan, (std::vector<std::size_t>{1, 1}));
  EXPECT_EQ(api.token_istegi(), 1u);
  const auto istekler = api.api_istekleri();
  ASSERT_EQ(istekler.size(), 2u);
  // Both requests carry the same token, so the waiting thread used the answer fetched by the other
  // one.
  EXPECT_EQ(istekler[0].basliklar.at("authorization"), istekler[1].basliklar.at("authorization"));
}

}  // namespace
}  // namespace ostrevo
