/*
 * Turns each memory server operation into one JSON request through istek(), which holds the shared
 * error handling. Before sending, istek() checks that the client is configured and not shut off;
 * afterwards it updates a failure counter guarded by a mutex. Three failures in a row, or a single
 * 401, shut the client off for the rest of its life. The public methods only build the body and
 * pick their part out of the answer, so callers see nothing or false whatever went wrong.
 */
#include "app/hafiza/hafiza_istemci.h"

#include <boost/url/encode.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>
#include <chrono>
#include <exception>

#include "app/config/ayarlar.h"
#include "app/ortak/gunluk.h"

namespace ostrevo::hafiza {
namespace {

spdlog::logger& gunluk() { return log("hafiza.istemci"); }

// The answer's array under the key, or nothing.
std::optional<Json> dizi(const std::optional<Json>& cevap, std::string_view anahtar) {
  if (!cevap || !cevap->is_object()) return std::nullopt;
  // The pointer leads into the answer, which is often a temporary of the caller, so the array is
  // returned as a copy.
  if (const Json* d = json::dizi_al(*cevap, anahtar)) return *d;
  return std::nullopt;
}

// Ceiling of the failure counter, well above KAPANMA_ESIGI, so a client set to it counts as shut
// off at once.
constexpr int KAPALI = 99;

}  // namespace

// Request paths begin with "/", so a base ending in "//" loses both characters and the joined
// address gets exactly one.
HafizaIstemcisi::HafizaIstemcisi(std::string taban, std::string token, std::chrono::milliseconds sure)
    : taban_(std::move(taban)), token_(std::move(token)), sure_(sure) {
  while (!taban_.empty() && taban_.back() == '/') taban_.pop_back();
}

// The base and token do not change after construction and are read without the lock; only the
// counter needs it.
bool HafizaIstemcisi::acik() const {
  if (taban_.empty() || token_.empty()) return false;
  std::lock_guard kilit(sayac_kilidi_);
  return hata_sayisi_ < KAPANMA_ESIGI;
}

int HafizaIstemcisi::hata_sayisi() const {
  std::lock_guard kilit(sayac_kilidi_);
  return hata_sayisi_;
}

// Once shut off the client stays off for the run: a success that was already under way when the
// last failure came in does not switch it back on.
void HafizaIstemcisi::basarili_oldu() {
  std::lock_guard kilit(sayac_kilidi_);
  // A count of 2 goes back to 0, while 3 or more stays as it is.
  if (hata_sayisi_ < KAPANMA_ESIGI) hata_sayisi_ = 0;
}

// The new count is returned under the same lock, so the caller logs its own failure's number even
// when other threads fail at the same time.
int HafizaIstemcisi::basarisiz_oldu() {
  std::lock_guard kilit(sayac_kilidi_);
  if (hata_sayisi_ < KAPALI) ++hata_sayisi_;
  return hata_sayisi_;
}

void HafizaIstemcisi::token_gecersiz() {
  std::lock_guard kilit(sayac_kilidi_);
  hata_sayisi_ = KAPALI;
}

// Made at the first request, once even when several threads arrive together. If construction
// throws, call_once leaves the flag unset and the next request tries again; istek() catches the
// exception.
HttpIstemci& HafizaIstemcisi::http() {
  std::call_once(http_kuruldu_, [this] { http_ = std::make_unique<HttpIstemci>(); });
  return *http_;
}

std::optional<Json> HafizaIstemcisi::istek(const std::string& yontem, const std::string& yol,
                                           const Json* govde) {
  // Checked once per request: one already past this point runs to its end even if another thread
  // shuts the client off.
  if (!acik()) return std::nullopt;
  std::string hata;
  try {
    HttpIstek r;
    r.yontem = yontem;
    r.url = taban_ + yol;
    r.sure = sure_;
    r.basliklar.emplace_back("Authorization", "Bearer " + token_);
    r.basliklar.emplace_back("Content-Type", "application/json");
    // Invalid UTF-8 in the text becomes the replacement character; the default handler would throw
    // and the request would be lost.
    if (govde) r.govde = govde->dump(-1, ' ', false, Json::error_handler_t::replace);
    HttpYanit y = http().gonder(r);
    if (!y.hata.empty()) {
      hata = y.hata;
    } else if (y.durum == 401) {
      gunluk().error("Hafıza sunucusu token'ı geçersiz; yerel hafızaya düşülüyor.");
      token_gecersiz();
      return std::nullopt;
    } else if (y.durum >= 400) {
      // The server did answer, so the counter is neither raised nor cleared: two failures, a 500
      // and one more failure still add up to 3.
      gunluk().warn("Hafıza sunucusu {} {} -> {}", yontem, yol, y.durum);
      return std::nullopt;
    } else if (auto cevap = json::coz(y.govde)) {
      basarili_oldu();
      return cevap;
    } else {
      // The request itself went through, so this is the first failure in a row, not one more.
      basarili_oldu();
      hata = "yanıt JSON değil";
    }
  } catch (const std::exception& e) {
    hata = e.what();
  } catch (...) {
    hata = "bilinmeyen hata";
  }
  // Reached after a transport error, an answer that is not JSON, or an exception; the other
  // outcomes have returned above.
  const int sayi = basarisiz_oldu();
  gunluk().warn("Hafıza sunucusuna ulaşılamadı ({}): {}", sayi, hata);
  return std::nullopt;
}

std::optional<Json> HafizaIstemcisi::bellek() {
  return dizi(istek("GET", "/v1/bellek", nullptr), "bilgiler");
}

std::optional<Json> HafizaIstemcisi::bilgi_ekle(const std::string& bilgi, const std::string& kategori,
                                                const std::string& kapsam, const std::string& tur) {
  const Json govde = {{"bilgi", bilgi}, {"kategori", kategori}, {"kapsam", kapsam}, {"tur", tur}};
  auto cevap = istek("POST", "/v1/bellek", &govde);
  if (cevap && cevap->is_object()) return cevap;
  return std::nullopt;
}

// Without the encoding, a "/" or "?" in the identifier would change which address is asked: "a/b"
// is sent as "a%2Fb".
bool HafizaIstemcisi::bilgi_sil(const std::string& kimlik) {
  // The identifier is one path segment whatever it holds.
  const std::string yol = "/v1/bellek/" + boost::urls::encode(kimlik, boost::urls::unreserved_chars);
  auto cevap = istek("DELETE", yol, nullptr);
  // An answer without a boolean "silindi" counts as not removed.
  return cevap && cevap->is_object() && json::mantik_al(*cevap, "silindi").value_or(false);
}

std::optional<Json> HafizaIstemcisi::ozetler(long long adet) {
  return dizi(istek("GET", "/v1/ozetler?adet=" + std::to_string(adet), nullptr), "ozetler");
}

bool HafizaIstemcisi::oturum_kaydet(const std::string& cihaz, double basladi, double bitti,
                                    const std::string& ozet, const std::vector<std::string>& konular,
                                    const std::vector<Parca>& parcalar) {
  // Starts as an explicit array so that a session without pieces sends [] and not null.
  Json parca_listesi = Json::array();
  for (const auto& p : parcalar) {
    Json vektor = p.vektor ? Json(*p.vektor) : Json(nullptr);
    parca_listesi.push_back({{"metin", p.metin}, {"vektor", std::move(vektor)}});
  }
  const Json govde = {{"cihaz", cihaz},   {"basladi", basladi}, {"bitti", bitti},
                      {"ozet", ozet},     {"konular", konular}, {"parcalar", std::move(parca_listesi)}};
  // Any JSON answer below status 400 counts as success; its content is not looked at.
  return istek("POST", "/v1/oturum", &govde).has_value();
}

std::optional<Json> HafizaIstemcisi::ara(const std::string& sorgu, const std::optional<Vektor>& vektor,
                                         long long adet) {
  const Json govde = {{"sorgu", sorgu}, {"vektor", vektor ? Json(*vektor) : Json(nullptr)}, {"adet", adet}};
  return dizi(istek("POST", "/v1/ara", &govde), "sonuclar");
}

bool HafizaIstemcisi::kiraci_ayarla(const Json& alanlar) {
  // Anything but an object is replaced by {}, so the request is still sent.
  const Json govde = alanlar.is_object() ? alanlar : Json::object();
  return istek("POST", "/v1/kiraci", &govde).has_value();
}

std::optional<Json> HafizaIstemcisi::durum() { return istek("GET", "/v1/durum", nullptr); }

std::shared_ptr<HafizaIstemcisi> istemci_yap(const Ayarlar& ayarlar) {
  return std::make_shared<HafizaIstemcisi>(ayarlar.hafiza_sunucu, ayarlar.hafiza_sunucu_token);
}

// All users of this instance share one failure counter, so failures met by one caller shut the
// client off for the others too.
std::shared_ptr<HafizaIstemcisi> istemci() {
  static const std::shared_ptr<HafizaIstemcisi> tek = istemci_yap(settings());
  return tek;
}

// The answer holds only for the moment of the call; istek() checks again before sending. An
// exception from the check counts as not usable.
std::shared_ptr<HafizaIstemcisi> kullanilabilir(const std::shared_ptr<HafizaIstemcisi>& istemci) {
  try {
    if (istemci && istemci->acik()) return istemci;
  } catch (...) {
  }
  return nullptr;
}

}  // namespace ostrevo::hafiza
