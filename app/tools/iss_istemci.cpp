/*
 * Turns tool requests into authorised HTTP calls and the answers into plain JSON or exceptions.
 * The search, line check and ticket methods only build parameters or a body; istek adds a token
 * from _token_al, sends through gonder and lets zarfi_ac decide between data and an IssHatasi. The
 * token and its expiry are shared by all callers and are read and written only under kilit_. A
 * search text passes through telefon_normalize before it is sent, while _sadelestir is a separate
 * step for a record already received.
 */
#include "app/tools/iss_istemci.h"

#include <boost/url/encode.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>
#include <cmath>
#include <fmt/format.h>

#include "app/config/ayarlar.h"
#include "app/core/arac.h"
#include "app/ortak/gunluk.h"
#include "app/ortak/kodlama.h"
#include "app/ortak/metin.h"

namespace ostrevo::iss {
namespace {

spdlog::logger& gunluk() { return log("tools.servadin"); }

const char* const TOKEN_YOLU = "/api/iss/v2/auth/token";

// Kept in this order by the simplifier.
const char* const ABONE_ALANLARI[] = {"abone_no",     "isim",        "soyisim",   "firma_unvan",       "durum",
                                       "bitis_tarihi", "tarife",      "tarife_hiz", "tarife_fiyat",     "toplam_borc",
                                       "online_mi",    "tesis_adres_satir", "telefon_1"};
constexpr std::size_t GOSTERILEN_FATURA = 3;

// The first member of the answer's "errors" list, or nothing when the list is missing or empty.
// A member that is not an object reads as one without fields.
std::optional<Json> ilk_hata(const Json& cevap) {
  const Json* hatalar = json::dizi_al(cevap, "errors");
  if (!hatalar || hatalar->empty()) return std::nullopt;
  const Json& ilk = hatalar->front();
  return ilk.is_object() ? ilk : Json::object();
}

// An empty string counts as missing, so the callers' fallbacks also replace blank codes and
// messages, and an empty access_token is refused instead of being cached.
std::optional<std::string> dolu_metin(const Json& j, std::string_view anahtar) {
  auto m = json::metin_al(j, anahtar);
  if (m && m->empty()) return std::nullopt;
  return m;
}

// Every character outside the unreserved set is percent-encoded, so a search text can only ever
// be a value of its own parameter.
std::string sorgu_metni(const Sorgu& params) {
  std::string s;
  for (const auto& [ad, deger] : params) {
    // The first parameter gets '?' and later ones '&': find = "ali veli" and page = "0" give
    // ?find=ali%20veli&page=0. An empty list gives an empty string, which leaves the path bare.
    s += s.empty() ? '?' : '&';
    s += boost::urls::encode(ad, boost::urls::unreserved_chars);
    s += '=';
    s += boost::urls::encode(deger, boost::urls::unreserved_chars);
  }
  return s;
}

// Only null and "" are empty. A debt of 0 or an online flag of false is information and stays in
// the simplified record.
bool bos_deger(const Json& d) { return d.is_null() || (d.is_string() && d.get_ref<const std::string&>().empty()); }

// Python-like text form of an invoice state: numbers as written, booleans capitalised.
std::string durum_metni(const Json& d) {
  if (d.is_string()) return d.get<std::string>();
  if (d.is_boolean()) return d.get<bool>() ? "True" : "False";
  if (d.is_null()) return "None";
  return d.dump();
}

// The state may arrive as a number or as text: 0 and "0" both compare as "0". An entry that is not
// an object, or has no durum, is not counted as unpaid.
bool odenmemis(const Json& fatura) {
  if (!fatura.is_object() || !fatura.contains("durum")) return false;
  const std::string d = metin::kucult(durum_metni(fatura["durum"]));
  return d == "0" || d == "odenmedi" || d == "ödenmedi" || d == "unpaid";
}

}  // namespace

bool IssAyari::tamam() const { return !taban_url.empty() && !istemci_kimligi.empty() && !istemci_sirri.empty(); }

IssAyari ayarlardan(const Ayarlar& a) {
  IssAyari ayar;
  ayar.taban_url = a.servadin_base_url;
  ayar.istemci_kimligi = a.servadin_client_id;
  ayar.istemci_sirri = a.servadin_client_secret;
  const double ms = a.servadin_timeout * 1000.0;
  // Seconds become whole milliseconds, so 2.5 gives 2500. An infinite or NaN setting falls back to
  // 15000, because llround has no meaningful result for it.
  ayar.sure = std::chrono::milliseconds(std::isfinite(ms) ? std::llround(ms) : 15000);
  return ayar;
}

IssHatasi::IssHatasi(std::string kod, const std::string& mesaj) : std::runtime_error(mesaj), kod_(std::move(kod)) {}

IssIstemcisi::IssIstemcisi(IssAyari ayar, zaman::Saat saat) : ayar_(std::move(ayar)), saat_(std::move(saat)) {}

HttpIstemci& IssIstemcisi::http() {
  // Several threads may send the first request together; one builds the client while the others
  // wait. If the construction throws, the flag stays unset and a later call tries again.
  std::call_once(http_kuruldu_, [this] { http_ = std::make_unique<HttpIstemci>(); });
  return *http_;
}

// An answer of any status, or an error for a request that got none.
HttpYanit IssIstemcisi::gonder(const HttpIstek& istek) {
  HttpYanit y = http().gonder(istek);
  // Tested before hata, so a time-out keeps its own exception type even when an error text is
  // present too.
  if (y.zaman_asimi) throw ZamanAsimiHatasi("Servadin zaman aşımına uğradı");
  if (!y.hata.empty()) throw std::runtime_error("Servadin'a bağlanılamadı: " + metin::gunluk_icin(y.hata, 200));
  return y;
}

std::string IssIstemcisi::_token_al(bool zorla) {
  std::lock_guard kilit(kilit_);
  // zorla passes over a token that still looks good by the clock, which a retry after
  // INVALID_TOKEN needs. With an expiry at 10000 and the margin of 60, the cached token is handed
  // out while the clock is below 9940.
  if (!zorla && token_ && saat_() < token_biter_ - TOKEN_YENILEME_PAYI) return *token_;

  HttpIstek r;
  r.yontem = "POST";
  r.url = ayar_.taban_url + TOKEN_YOLU;
  r.temel_kimlik = std::make_pair(ayar_.istemci_kimligi, ayar_.istemci_sirri);
  r.sure = ayar_.sure;
  json_govde(r, R"({"grant_type": "client_credentials"})");
  const HttpYanit y = gonder(r);

  // Parsed before the status is checked, since a refusal's code and detail come from the body. An
  // unparsable body therefore gives the plain error, whatever the status.
  const auto cevap = json::coz(y.govde);
  if (!cevap) throw std::runtime_error(fmt::format("Servadin token yanıtı okunamadı (HTTP {})", y.durum));
  if (y.durum != 200 && y.durum != 201) {
    const Json hata = ilk_hata(*cevap).value_or(Json::object());
    throw IssHatasi(dolu_metin(hata, "code").value_or("AUTH_FAILED"),
                    dolu_metin(hata, "detail").value_or("Token alınamadı"));
  }
  const Json* veri = json::nesne_al(*cevap, "data");
  auto token = veri ? dolu_metin(*veri, "access_token") : std::nullopt;
  if (!token) throw std::runtime_error(fmt::format("Servadin token yanıtında erişim anahtarı yok (HTTP {})", y.durum));
  // Without a numeric expires_in the token is taken as good for 3600 seconds. A lifetime of 60 or
  // less fails the margin test above, so the next call requests another token.
  double omur = 3600;
  if (const auto it = veri->find("expires_in"); it != veri->end() && it->is_number()) omur = it->get<double>();
  // The cache changes only after the checks have passed, so a failed renewal leaves the previous
  // token and expiry in place.
  token_ = std::move(*token);
  token_biter_ = saat_() + omur;
  gunluk().debug("Servadin token'ı alındı ({} sn geçerli).", omur);
  return *token_;
}

Json IssIstemcisi::istek(const std::string& metot, const std::string& yol, const Sorgu& params, const Json* govde) {
  // Pass 1 may use the cached token, pass 2 forces a new one, and a second INVALID_TOKEN goes to
  // the caller. The request is rebuilt in each pass, so a retry also carries its own X-Request-Id.
  for (int deneme = 1;; ++deneme) {
    HttpIstek r;
    r.yontem = metot;
    r.url = ayar_.taban_url + yol + sorgu_metni(params);
    r.sure = ayar_.sure;
    r.basliklar = {{"Authorization", "Bearer " + _token_al(deneme > 1)},
                   {"Accept", "application/json"},
                   {"X-Request-Id", kodlama::uuid4()}};
    // dump would throw on invalid UTF-8 in a text such as a fault description; with replace the
    // bad bytes become replacement characters and the request still goes out.
    if (govde) json_govde(r, govde->dump(-1, ' ', false, Json::error_handler_t::replace));
    const HttpYanit y = gonder(r);
    gunluk().debug("Servadin {} {} -> {}", metot, yol, y.durum);
    // Only the envelope is covered by the retry. A refusal from _token_al or a time-out in gonder
    // leaves at once, so a ticket that may already have been opened is not sent again after a
    // time-out.
    try {
      return zarfi_ac(y.durum, y.govde);
    } catch (const IssHatasi& e) {
      if (e.kod() != "INVALID_TOKEN" || deneme > 1) throw;
      gunluk().debug("Servadin token'ı geçersiz sayıldı; yeni token ile yeniden deneniyor.");
    }
  }
}

Json zarfi_ac(long durum, std::string_view govde) {
  const auto cevap = json::coz(govde);
  // The envelope is always an object; anything else is as unreadable as a page of HTML.
  if (!cevap || !cevap->is_object()) throw IssHatasi("BAD_RESPONSE", fmt::format("Geçersiz yanıt (HTTP {})", durum));
  // Errors decide before the status: the API also reports them with status 200.
  if (const auto hata = ilk_hata(*cevap)) {
    const std::string kod = dolu_metin(*hata, "code").value_or("UNKNOWN");
    // The text falls back from detail to title to the code, so an error without fields gives
    // UNKNOWN as both code and message.
    throw IssHatasi(kod, dolu_metin(*hata, "detail").value_or(dolu_metin(*hata, "title").value_or(kod)));
  }
  if (durum >= 400) throw IssHatasi("HTTP_ERROR", fmt::format("HTTP {}", durum));
  const auto veri = cevap->find("data");
  // Missing data is not a failure: the null returned here becomes an empty list in
  // arama_kayitlari.
  return veri == cevap->end() ? Json(nullptr) : *veri;
}

Json arama_kayitlari(const Json& veri) {
  if (veri.is_array()) return veri;
  if (veri.is_object()) {
    // An empty list does not end the search: with records = [] and customers = [x] the result is
    // [x].
    for (const char* anahtar : {"records", "rows", "customers"}) {
      const Json* liste = json::dizi_al(veri, anahtar);
      if (liste && !liste->empty()) return *liste;
    }
  }
  return Json::array();
}

Json IssIstemcisi::abone_ara(const std::string& sorgu, long long adet) {
  const Sorgu params = {{"find", telefon_normalize(sorgu)}, {"records", std::to_string(adet)}, {"page", "0"}};
  return arama_kayitlari(istek("GET", "/api/iss/v2/customers/find", params));
}

Json IssIstemcisi::baglanti_kontrol(const std::string& abone_no) {
  const Json govde = {{"abone_no", abone_no}};
  return istek("POST", "/api/iss/v2/customers/connection-check", {}, &govde);
}

Json IssIstemcisi::ariza_kaydi_ac(const std::string& abone_no, const std::string& aciklama) {
  const Json govde = {{"abone_no", abone_no}, {"type_id", 0}, {"description", aciklama}};
  return istek("POST", "/api/iss/v2/tickets", {}, &govde);
}

std::shared_ptr<IssIstemcisi> istemci() {
  // The static is initialised once even when threads race here. The settings are read at that
  // moment only, so later changes to them do not reach this client.
  static const auto tek = std::make_shared<IssIstemcisi>(ayarlardan(settings()));
  return tek;
}

std::string telefon_normalize(std::string_view sorgu) {
  std::string kirpik = metin::kirp(sorgu);
  std::string rakamlar;
  for (char c : kirpik) {
    if (c >= '0' && c <= '9') rakamlar += c;
  }
  // "+90 532 111 22 33" leaves 12 digits starting with 90 and "0532 111 22 33" leaves 11 starting
  // with 0; both become 5321112233. Requiring the length as well as the prefix keeps other numbers
  // that start with 90 or 0 unchanged.
  const bool ulke_kodlu = rakamlar.size() == 12 && rakamlar.starts_with("90");
  const bool sifirli = rakamlar.size() == 11 && rakamlar.starts_with("0");
  if (ulke_kodlu || sifirli) return rakamlar.substr(rakamlar.size() - 10);
  return kirpik;
}

Json _sadelestir(const Json& kayit) {
  Json s = Json::object();
  if (!kayit.is_object()) return s;
  for (const char* alan : ABONE_ALANLARI) {
    const auto it = kayit.find(alan);
    if (it != kayit.end() && !bos_deger(*it)) s[alan] = *it;
  }
  const Json* faturalar = json::dizi_al(kayit, "faturalar");
  if (!faturalar) return s;
  std::size_t adet = 0;
  Json liste = Json::array();
  for (const auto& f : *faturalar) {
    if (!odenmemis(f)) continue;
    // Counting goes on past the limit: with five unpaid invoices the count says 5 while the list
    // holds the first three in the record's order.
    if (++adet > GOSTERILEN_FATURA) continue;
    Json kisa = Json::object();
    for (const char* alan : {"fatura_no", "kalan", "son_odeme_tarihi"}) {
      if (f.contains(alan) && !f[alan].is_null()) kisa[alan] = f[alan];
    }
    liste.push_back(std::move(kisa));
  }
  // With nothing unpaid both keys are left out, rather than given as 0 and an empty list.
  if (adet > 0) {
    s["odenmemis_fatura_adedi"] = adet;
    s["odenmemis_faturalar"] = std::move(liste);
  }
  return s;
}

}  // namespace ostrevo::iss
