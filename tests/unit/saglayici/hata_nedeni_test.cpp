#include "app/saglayici/hata_nedeni.h"

#include <gtest/gtest.h>

namespace ostrevo::saglayici {
namespace {

using T = HataNedeni::Tur;

// The error texts as the layers below write them: a refused upgrade with the service's reason, a
// close frame's code and reason, the resolver's and the socket's own words.
TEST(HataNedeni, ServisinVeAginNedeniTurkceCumleyeDoner) {
  struct Durum {
    std::string hata;
    T tur;
    bool kalici;
  } durumlar[] = {
      {"WebSocket yükseltmesi reddedildi: HTTP 400: API key not valid. Please pass a valid API key.", T::anahtar, true},
      {"1007 API key not valid. Please pass a valid API key.", T::anahtar, true},
      {"WebSocket yükseltmesi reddedildi: HTTP 401: Incorrect API key provided: sk-…", T::anahtar, true},
      {"1011 You exceeded your current quota, please check your plan and billing details.", T::kota, true},
      {"WebSocket yükseltmesi reddedildi: HTTP 429: Resource has been exhausted", T::kota, true},
      {"1008 models/gemini-yok is not found for API version v1beta, or is not supported for bidiGenerateContent.",
       T::model, true},
      {"Adres çözülemedi (generativelanguage.googleapis.com): Host not found (authoritative)", T::dns, false},
      {"Adres çözülemedi (api.openai.com): Host not found (non-authoritative), try again later", T::dns, false},
      {"Bağlanılamadı (127.0.0.1:9): Connection refused", T::reddedildi, false},
      {"Bağlanılamadı (10.0.0.1:443): Network is unreachable", T::internet_yok, false},
      {"Gemini Live kurulumu 15000 ms içinde tamamlanmadı (zaman aşımı)", T::zaman_asimi, false},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.hata);
    const auto n = hata_nedeni(d.hata, "gemini");
    ASSERT_TRUE(n);
    EXPECT_EQ(n->tur, d.tur);
    EXPECT_EQ(n->kalici, d.kalici);
    EXPECT_FALSE(n->metin.empty());
  }
  EXPECT_EQ(hata_nedeni(durumlar[0].hata, "gemini")->metin, "API anahtarı geçersiz: ayarlardaki gemini_api_key'i denetle");
  // The sentence points at the setting of the provider in use.
  EXPECT_EQ(hata_nedeni(durumlar[2].hata, "openai")->metin, "API anahtarı geçersiz: ayarlardaki openai_api_key'i denetle");
  EXPECT_NE(hata_nedeni(durumlar[5].hata, "openai")->metin.find("openai_model"), std::string::npos);
  // What is none of these stays the generic failure.
  EXPECT_FALSE(hata_nedeni("1011 Internal error encountered.", "gemini"));
  EXPECT_FALSE(hata_nedeni("WebSocket bağlantısı kapandı", "gemini"));
}

}  // namespace
}  // namespace ostrevo::saglayici
