/*
 * Maps free-form error text to a cause by searching its lower-cased form for known fragments. The
 * groups are tried in a fixed order and the first match wins: key, quota and model are marked
 * permanent, the network causes after them are not. It keeps no state between calls.
 */
#include "app/saglayici/hata_nedeni.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace ostrevo::saglayici {

namespace {

// The unsigned char parameter matters because tolower is undefined for negative values, which
// UTF-8 bytes can be where char is signed. In the "C" locale only ASCII letters change, so Turkish
// letters in a message must already match the fragments' case.
std::string kucuk(std::string_view s) {
  std::string k(s);
  std::transform(k.begin(), k.end(), k.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return k;
}

// Plain substring search, with N deduced from each table. Since metin arrives lower-cased, a
// fragment containing an ASCII capital could never match.
template <std::size_t N>
bool herhangi(const std::string& metin, const std::array<std::string_view, N>& parcalar) {
  return std::any_of(parcalar.begin(), parcalar.end(),
                     [&](std::string_view p) { return metin.find(p) != std::string::npos; });
}

}  // namespace

std::optional<HataNedeni> hata_nedeni(std::string_view hata, std::string_view saglayici) {
  const std::string m = kucuk(hata);
  // Any name other than "openai" gets the Gemini setting names.
  const bool openai = saglayici == "openai";
  const std::string anahtar = openai ? "openai_api_key" : "gemini_api_key";
  const std::string model = openai ? "openai_model" : "model";
  using T = HataNedeni::Tur;

  // The service's own words first: they are the most precise, and a refusal can also carry an
  // HTTP status that the network checks below would misread.
  static constexpr std::array<std::string_view, 9> ANAHTAR = {
      "api key not valid", "api_key_invalid", "invalid api key", "invalid_api_key", "incorrect api key",
      "http 401", "http 403", "permission_denied", "unauthenticated"};
  // Being first, this group also takes texts that fit a later one: "HTTP 403: quota" gives
  // anahtar, not kota.
  if (herhangi(m, ANAHTAR)) {
    return HataNedeni{T::anahtar, "API anahtarı geçersiz: ayarlardaki " + anahtar + "'i denetle", true};
  }
  static constexpr std::array<std::string_view, 6> KOTA = {
      "quota", "resource_exhausted", "rate limit", "rate_limit", "http 429", "billing"};
  // For example "HTTP 429" is lower-cased to "http 429" and gives kota with kalici true.
  if (herhangi(m, KOTA)) {
    return HataNedeni{T::kota,
                      "Kullanım sınırı doldu: anahtarın kotası ya da ödeme planı bu isteği karşılamıyor; "
                      "sağlayıcının panelinden denetle",
                      true};
  }
  static constexpr std::array<std::string_view, 5> MODEL = {
      "is not found for api version", "model_not_found", "not supported for bidigeneratecontent",
      "does not exist", "http 404"};
  if (herhangi(m, MODEL)) {
    return HataNedeni{T::model,
                      "Model bulunamadı: ayarlardaki " + model + " adını denetle (ostrevo --modeller listeler)",
                      true};
  }

  static constexpr std::array<std::string_view, 3> AG_YOK = {"network is unreachable", "no route to host",
                                                             "ağa ulaşılamıyor"};
  if (herhangi(m, AG_YOK)) {
    return HataNedeni{T::internet_yok, "İnternet bağlantısı yok: bilgisayarın ağa bağlı olduğunu denetle", false};
  }
  static constexpr std::array<std::string_view, 6> DNS = {
      "host not found", "name or service not known", "temporary failure in name resolution",
      "could not resolve host", "no address associated", "adres çözülemedi"};
  if (herhangi(m, DNS)) {
    return HataNedeni{T::dns,
                      "Hizmetin adresi bulunamadı (DNS): internet bağlantısını ve ağın ad sunucusunu denetle",
                      false};
  }
  if (m.find("connection refused") != std::string::npos) {
    return HataNedeni{T::reddedildi,
                      "Hizmet bağlantıyı reddetti: adres ayarını (gemini_taban_url, openai_realtime_url) ya da "
                      "araya giren bir güvenlik duvarını denetle",
                      false};
  }
  static constexpr std::array<std::string_view, 3> ZAMAN = {"zaman aşımı", "timed out", "timeout"};
  // Tried last, so a text with both "host not found" and "timed out" is reported as dns. The
  // fragment "zaman aşımı" also matches inflected forms such as "zaman aşımına uğradı", the
  // wording GeminiApi uses.
  if (herhangi(m, ZAMAN)) {
    return HataNedeni{T::zaman_asimi, "Hizmet zamanında yanıt vermedi: internet bağlantısını denetle", false};
  }
  return std::nullopt;
}

}  // namespace ostrevo::saglayici
