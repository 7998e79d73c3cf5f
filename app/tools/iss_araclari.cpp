/*
 * Offers subscriber tools on top of a Servadin client: search, debt, line status and opening a
 * fault record. Each handler trims its arguments, makes one client call inside iss_cagrisi and
 * reduces the answer to a small result object. An IssHatasi from that call is turned into an error
 * result by _hata, which logs it and picks a readable message from a table. Registration happens
 * only with a configured client, which the tools then share.
 */
#include "app/tools/iss_araclari.h"

#include <span>

#include "app/hafiza/yardimci.h"
#include "app/ortak/gunluk.h"
#include "app/ortak/metin.h"

namespace ostrevo::iss {
namespace {

spdlog::logger& gunluk() { return log("tools.servadin"); }

// The number of records requested is larger than the number shown, so the result can reveal that
// more subscribers match than it lists.
constexpr long long ARAMA_ADEDI = 5;
constexpr std::size_t GOSTERILEN_ABONE = 3;
// The upper limit cuts a description, while the lower one refuses it.
constexpr std::size_t ACIKLAMA_SINIRI = 255;
constexpr std::size_t ACIKLAMA_ALTI = 5;
const char* const KAYIT_ONEKI = "[Zevrin] ";

struct Karsilik {
  const char* kod;
  const char* metin;
};

// Status codes of the connection check with the sentence returned beside them. A code not listed
// here gets the fallback text, and the raw code is still returned in hat_durumu.
const Karsilik BAGLANTI_DURUMLARI[] = {
    {"online", "Hat aktif ve internete bağlı."},
    {"offline", "Abonelik aktif ama modem şu anda bağlı değil."},
    {"inactive", "Abonelik pasif."},
    {"expired", "Abonelik süresi dolmuş; ödeme/yenileme gerekiyor."},
    {"radacct_only", "Kayıtlarda bağlantı görünüyor ama aktif oturum yok; kararsız olabilir."},
    {"inconsistent", "Bağlantı kayıtları tutarsız; teknik inceleme gerekiyor."},
    {"mikrotik_unreachable", "Bölge cihazına ulaşılamıyor; bölgesel sorun olabilir."},
};

// Error codes that deserve a specific message; the others are reported as the service being
// unreachable.
const Karsilik DOSTCA_MESAJLAR[] = {
    {"CUSTOMER_NOT_FOUND", "Bu bilgiyle eşleşen abone bulunamadı."},
    {"OPEN_TICKET_EXISTS", "Bu abone için zaten açık bir arıza kaydı var."},
    {"NO_PHONE", "Abonenin kayıtlı telefon numarası yok."},
};

// Linear search where the first match wins. Comparing with a std::string compares the characters,
// not the pointers. The fallback is returned as given, so it must live as long as the result is
// used; the callers pass literals.
const char* karsilik(std::span<const Karsilik> tablo, const std::string& kod, const char* varsayilan) {
  for (const auto& k : tablo) {
    if (kod == k.kod) return k.metin;
  }
  return varsayilan;
}

// Runs one client call; what the API reports becomes the error result, anything else goes on to
// the registry.
template <typename F>
Json iss_cagrisi(F&& f) {
  try {
    return f();
  } catch (const IssHatasi& e) {
    return _hata(e);
  }
}

// No match is an ordinary outcome with its own status, kept apart from "hata", which stands for a
// failed call.
Json bulunamadi(const char* mesaj) { return sonuc("bulunamadi", {{"mesaj", mesaj}}); }

// Five returned records give eslesme 5 and three entries in aboneler. The count covers what this
// call returned, which the requested limit bounds, so it is not a total of all matches.
Json abone_ara(IssIstemcisi& c, const AracIstegi& istek) {
  const std::string sorgu = metin::kirp(istek.metin("sorgu"));
  return iss_cagrisi([&] {
    const Json kayitlar = c.abone_ara(sorgu, ARAMA_ADEDI);
    if (kayitlar.empty()) return bulunamadi("Eşleşen abone yok.");
    Json aboneler = Json::array();
    // Records pass through _sadelestir before they leave the tool, and those beyond the third are
    // dropped.
    for (std::size_t i = 0; i < kayitlar.size() && i < GOSTERILEN_ABONE; ++i) aboneler.push_back(_sadelestir(kayitlar[i]));
    return sonuc("ok", {{"eslesme", kayitlar.size()}, {"aboneler", std::move(aboneler)}});
  });
}

// The member, or the fallback when the simplified record left it out.
Json ya_da(const Json& j, const char* anahtar, Json varsayilan) {
  // A member that is present but null is returned as null; the fallback covers absence alone.
  const auto it = j.find(anahtar);
  return it == j.end() ? std::move(varsayilan) : *it;
}

// Looks the subscriber up through the same search as abone_ara, asking for one record, and takes
// the debt fields from its simplified form. Fields missing there are reported as 0 or an empty
// list, so the result has the same three members each time.
Json abone_borcu(IssIstemcisi& c, const AracIstegi& istek) {
  const std::string abone_no = metin::kirp(istek.metin("abone_no"));
  return iss_cagrisi([&] {
    const Json kayitlar = c.abone_ara(abone_no, 1);
    if (kayitlar.empty()) return bulunamadi("Abone bulunamadı.");
    const Json s = _sadelestir(kayitlar.front());
    return sonuc("ok", {{"toplam_borc", ya_da(s, "toplam_borc", 0)},
                        {"odenmemis_fatura_adedi", ya_da(s, "odenmemis_fatura_adedi", 0)},
                        {"odenmemis_faturalar", ya_da(s, "odenmemis_faturalar", Json::array())}});
  });
}

Json abone_hat_durumu(IssIstemcisi& c, const AracIstegi& istek) {
  const std::string abone_no = metin::kirp(istek.metin("abone_no"));
  return iss_cagrisi([&] {
    const Json veri = c.baglanti_kontrol(abone_no);
    // The check's result sits under "result", or is the payload itself.
    Json kontrol = veri.is_object() ? ya_da(veri, "result", veri) : Json::object();
    // Catches a "result" that is null or another non-object, so the lookups below work on an
    // object. Such an answer ends as status "unknown" with the fallback explanation.
    if (!kontrol.is_object()) kontrol = Json::object();
    const std::string durum = json::metin_al(kontrol, "status").value_or("unknown");
    return sonuc("ok", {{"hat_durumu", durum},
                        {"aciklama", karsilik(BAGLANTI_DURUMLARI, durum, "Durum belirlenemedi.")},
                        {"abonelik_bitis", ya_da(kontrol, "bitis_tarihi", nullptr)}});
  });
}

Json ariza_kaydi_ac(IssIstemcisi& c, const AracIstegi& istek) {
  const std::string abone_no = metin::kirp(istek.metin("abone_no"));
  // Trimmed first and cut second, so leading blanks do not use up the limit. The prefix is added
  // later and is not counted in it.
  const std::string aciklama = metin::bas(metin::kirp(istek.metin("aciklama")), ACIKLAMA_SINIRI);
  // Blanks around the text do not help to reach the minimum: "  ab  " counts as 2 and is refused
  // without a call to the service.
  if (metin::uzunluk(aciklama) < ACIKLAMA_ALTI) return sonuc_hata("Açıklama çok kısa.");
  return iss_cagrisi([&] {
    const Json veri = c.ariza_kaydi_ac(abone_no, KAYIT_ONEKI + aciklama);
    // An answer without a ticket number still reports success, with kayit_no null.
    const Json kayit_no = veri.is_object() ? ya_da(veri, "ticket_id", nullptr) : Json(nullptr);
    return sonuc("ok", {{"kayit_no", kayit_no}, {"mesaj", "Arıza kaydı açıldı."}});
  });
}

// A missing argument leaves the summary to the registry's default form.
std::string ariza_ozeti(const Json& a) {
  for (const char* ad : {"abone_no", "aciklama"}) {
    // The test order matters: contains guards the index operator, which on a const object must not
    // be used with a missing key. The two uses after the loop rely on the same check.
    if (!a.is_object() || !a.contains(ad) || a[ad].is_null()) throw std::invalid_argument(ad);
  }
  return hafiza::metin_bicimi(a["abone_no"]) + " numaralı abone için şu açıklamayla arıza kaydı açacağım: " +
         hafiza::metin_bicimi(a["aciklama"]);
}

// Builds the definition that the four tools have in common. Fields not set here keep the defaults
// of AracTanimi; ariza_kaydi_ac gets two of them from its caller.
AracTanimi arac(std::string ad, std::string aciklama, Json parametreler, std::shared_ptr<IssIstemcisi> c,
                Json (*fonk)(IssIstemcisi&, const AracIstegi&)) {
  AracTanimi t;
  t.ad = std::move(ad);
  t.aciklama = std::move(aciklama);
  t.parametreler = std::move(parametreler);
  // The client is shared, so a call that outlives its time-out still has it.
  t.fonk = SenkronArac([c = std::move(c), fonk](const AracIstegi& istek) { return fonk(*c, istek); });
  return t;
}

Json abone_no_semasi() { return nesne_semasi({{"abone_no", parametre("STRING", "Abone numarası")}}, {"abone_no"}); }

}  // namespace

// The result carries the service's code unchanged but replaces its message with one from the
// table, so the original text goes to the log alone.
Json _hata(const IssHatasi& hata) {
  // The service's own message may name the subscriber: kept for debug level.
  gunluk().warn("Servadin hatası: {}", metin::gunluk_icin(hata.kod(), 100));
  gunluk().debug("Servadin hata iletisi: {}", metin::gunluk_icin(hata.mesaj(), 300));
  return sonuc("hata", {{"kod", hata.kod()},
                        {"mesaj", karsilik(DOSTCA_MESAJLAR, hata.kod(), "Servadin'a şu an ulaşılamıyor.")}});
}

// Returns whether the tools were registered; on false the registry is untouched. The null test
// comes first because the second test dereferences the client.
bool araclari_kaydet(AracDefteri& defter, std::shared_ptr<IssIstemcisi> c) {
  if (!c || !c->yapilandirilmis()) {
    gunluk().info("Servadin yapılandırılmamış; iş araçları kapalı.");
    return false;
  }
  defter.kaydet(arac("abone_ara",
                     "Servadin'da abone arar. Telefon, abone numarası, TC kimlik no, PPPoE kullanıcı adı ya da "
                     "ad-soyad ile arama yapılabilir.",
                     nesne_semasi({{"sorgu", parametre("STRING", "Telefon / abone no / TC / ad-soyad")}}, {"sorgu"}), c,
                     abone_ara));
  defter.kaydet(arac("abone_borcu", "Abonenin güncel borcunu ve ödenmemiş faturalarını getirir.", abone_no_semasi(),
                     c, abone_borcu));
  defter.kaydet(arac("abone_hat_durumu",
                     "Abonenin internet bağlantısını canlı sorgular (hat aktif mi, modem bağlı mı).",
                     abone_no_semasi(), c, abone_hat_durumu));
  // Kept in a variable because it is the one tool here that writes: permission and summary
  // function have to be set before the definition is moved into the registry.
  AracTanimi ariza =
      arac("ariza_kaydi_ac", "Abone için Servadin'da arıza kaydı açar. Açık kayıt varsa yenisi açılmaz.",
           nesne_semasi({{"abone_no", parametre("STRING", "Abone numarası")},
                         {"aciklama", parametre("STRING", "Sorunun kısa açıklaması")}},
                        {"abone_no", "aciklama"}),
           c, ariza_kaydi_ac);
  ariza.yetki = std::string(YAZ);
  ariza.ozetleyici = ariza_ozeti;
  defter.kaydet(std::move(ariza));
  gunluk().info("Servadin iş araçları kaydedildi.");
  return true;
}

bool araclari_kaydet() { return araclari_kaydet(defter(), istemci()); }

}  // namespace ostrevo::iss
