/*
 * Tests how a provider is chosen from the settings and an optional name, and which providers are
 * offered at all. A name passed to olustur outranks the one in the settings; with neither, gemini
 * is used. A provider without a key can neither be created nor appear in the list from
 * kullanilabilir.
 */
#include "app/saglayici/secim.h"

#include <gtest/gtest.h>

namespace ostrevo::saglayici {
namespace {

Ayarlar ayarlar(std::string gemini, std::string openai, std::string secili = "gemini") {
  Ayarlar a;
  a.gemini_api_key = std::move(gemini);
  a.openai_api_key = std::move(openai);
  a.saglayici = std::move(secili);
  return a;
}

TEST(Secim, Olustur) {
  struct Durum {
    Ayarlar ayar;
    std::string ad;
    std::string beklenen;  // provider name, or the error text
  };
  // Names are trimmed and lowered before the lookup: "  OpenAI " selects openai, and " Claude " is
  // reported as 'claude'.
  const std::vector<Durum> tablo = {
      {ayarlar("g", "o"), "", "gemini"},
      {ayarlar("g", "o", "openai"), "", "openai"},
      {ayarlar("g", "o", ""), "", "gemini"},
      {ayarlar("g", "o"), "  OpenAI ", "openai"},
      {ayarlar("g", "o", "openai"), "GEMINI", "gemini"},
      {ayarlar("", "o"), "gemini",
       "Gemini seçili ama anahtar yok. config/ayarlar.json içine \"gemini_api_key\" yaz "
       "(https://aistudio.google.com/apikey)."},
      {ayarlar("g", ""), "openai",
       "OpenAI seçili ama anahtar yok. config/ayarlar.json içine \"openai_api_key\" yaz "
       "(https://platform.openai.com/api-keys)."},
      {ayarlar("g", "o"), " Claude ", "Bilinmeyen sağlayıcı: 'claude'. Seçenekler: gemini, openai"},
      {ayarlar("g", "o", "yok"), "", "Bilinmeyen sağlayıcı: 'yok'. Seçenekler: gemini, openai"},
  };
  for (const auto& d : tablo) {
    // No flag is needed for a missing exception: a provider created where an error was due has its
    // name compared with the error text, and that fails.
    try {
      auto s = olustur(d.ayar, d.ad);
      EXPECT_EQ(s->ad(), d.beklenen) << d.ad;
    } catch (const SaglayiciHatasi& e) {
      EXPECT_EQ(e.what(), d.beklenen) << d.ad;
    }
  }
}

TEST(Secim, Kullanilabilir) {
  EXPECT_EQ(kullanilabilir(ayarlar("g", "o", "openai")), (std::vector<std::string>{"gemini", "openai"}));
  EXPECT_EQ(kullanilabilir(ayarlar("", "o")), (std::vector<std::string>{"openai"}));
  EXPECT_EQ(kullanilabilir(ayarlar("g", "")), (std::vector<std::string>{"gemini"}));
  EXPECT_TRUE(kullanilabilir(ayarlar("", "")).empty());
}

}  // namespace
}  // namespace ostrevo::saglayici
