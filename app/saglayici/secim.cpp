/*
 * Turns a provider name into a new provider object filled from the settings, or into an error that
 * tells the user what to put right. The overloads without settings pass settings() on to the full
 * ones, so each rule exists once. A key is tested only for being empty; a wrong one shows up
 * later, when connecting.
 */
#include "app/saglayici/secim.h"

#include "app/ortak/metin.h"
#include "app/saglayici/gemini.h"
#include "app/saglayici/openai.h"

namespace ostrevo::saglayici {

namespace {

std::string anahtar_yok(std::string_view saglayici, std::string_view anahtar, std::string_view sayfa) {
  return std::string(saglayici) + " seçili ama anahtar yok. config/ayarlar.json içine \"" +
         std::string(anahtar) + "\" yaz (" + std::string(sayfa) + ").";
}

}  // namespace

std::unique_ptr<Saglayici> olustur(const Ayarlar& ayarlar, std::string_view ad) {
  // A name of spaces only is not empty, so it does not fall back: it is trimmed to "" and ends in
  // the unknown-name error.
  std::string secim(!ad.empty() ? ad : !ayarlar.saglayici.empty() ? std::string_view(ayarlar.saglayici)
                                                                    : std::string_view("gemini"));
  secim = metin::kucult(metin::kirp(secim));
  if (secim == "gemini") {
    if (ayarlar.gemini_api_key.empty()) {
      throw SaglayiciHatasi(
          anahtar_yok("Gemini", "gemini_api_key", "https://aistudio.google.com/apikey"));
    }
    return std::make_unique<GeminiSaglayici>(ayarlar.gemini_api_key, ayarlar.model,
                                             ayarlar.gemini_taban_url);
  }
  if (secim == "openai") {
    if (ayarlar.openai_api_key.empty()) {
      throw SaglayiciHatasi(
          anahtar_yok("OpenAI", "openai_api_key", "https://platform.openai.com/api-keys"));
    }
    return std::make_unique<OpenAISaglayici>(ayarlar.openai_api_key, ayarlar.openai_model,
                                             ayarlar.openai_realtime_url);
  }
  // Gives "gemini, openai". A name added to SAGLAYICILAR also needs its own branch above, or it is
  // offered here and still refused.
  std::string secenekler;
  for (const auto& s : SAGLAYICILAR) secenekler += (secenekler.empty() ? "" : ", ") + s;
  throw SaglayiciHatasi("Bilinmeyen sağlayıcı: '" + secim + "'. Seçenekler: " + secenekler);
}

std::unique_ptr<Saglayici> olustur(std::string_view ad) { return olustur(settings(), ad); }

std::vector<std::string> kullanilabilir(const Ayarlar& ayarlar) {
  std::vector<std::string> adlar;
  if (!ayarlar.gemini_api_key.empty()) adlar.emplace_back("gemini");
  if (!ayarlar.openai_api_key.empty()) adlar.emplace_back("openai");
  return adlar;
}

std::vector<std::string> kullanilabilir() { return kullanilabilir(settings()); }

}  // namespace ostrevo::saglayici
