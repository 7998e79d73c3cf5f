/*
 * Drives the Gemini REST client against a local fake HTTP server. A test scripts a reply for a
 * method and path, calls the client, then inspects either the parsed result or the request the
 * server recorded. Between them the tests cover content generation, batch embeddings and the ways
 * a call can fail, which must surface as GeminiHatasi rather than as a partial result.
 */
#include "app/saglayici/gemini_api.h"

#include <gtest/gtest.h>

#include "tests/fakes/sahte_http.h"

namespace ostrevo {
namespace {

using namespace std::chrono_literals;

// The part marked as a thought must be dropped and the remaining texts joined in order: "{\"a\": "
// and "1}" become {"a": 1}.
TEST(GeminiApi, IcerikUretGorselVeMetinParcalari) {
  sahte::SahteHttp s;
  s.yanitla("POST", "/v1beta/models/gemini-flash-latest:generateContent", sahte::yanit(200, R"({
    "candidates": [{"content": {"parts": [
      {"text": "düşünce", "thought": true}, {"text": "{\"a\": "}, {"text": "1}"}]}}]})"));
  // The base address ends in a slash here; the request must still reach the scripted path, without
  // a doubled slash.
  GeminiApi api(s.taban() + "/", "anahtar");
  std::string jpeg = std::string("\xff\xd8\xff\xe0", 4) + "veri";
  EXPECT_EQ(api.icerik_uret("models/gemini-flash-latest", {{"", jpeg}, {"Ekranda ne var?", ""}}, true), "{\"a\": 1}");

  auto istek = s.istekler().at(0);
  EXPECT_EQ(istek.basliklar["x-goog-api-key"], "anahtar");
  EXPECT_EQ(istek.basliklar["content-type"], "application/json");
  auto govde = nlohmann::json::parse(istek.govde);
  auto parts = govde["contents"][0]["parts"];
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0]["inlineData"]["mimeType"], "image/jpeg");
  // Base64 of the eight bytes sent: FF D8 FF gives "/9j/", E0 and "ve" give "4HZl", and "ri" gives
  // "cmk=".
  EXPECT_EQ(parts[0]["inlineData"]["data"], "/9j/4HZlcmk=");
  EXPECT_EQ(parts[1]["text"], "Ekranda ne var?");
  EXPECT_EQ(govde["contents"][0]["role"], "user");
  EXPECT_EQ(govde["generationConfig"]["responseMimeType"], "application/json");
}

TEST(GeminiApi, TopluGommeSiraylaVeEksikYanitHata) {
  sahte::SahteHttp s;
  s.yanitla("POST", "/v1beta/models/gemini-embedding-001:batchEmbedContents",
            sahte::yanit(200, R"({"embeddings": [{"values": [0.5, -1]}, {"values": [2]}]})"));
  GeminiApi api(s.taban(), "k");
  auto v = api.toplu_gomme("gemini-embedding-001", {"bir", "iki"});
  EXPECT_EQ(v, (std::vector<std::vector<double>>{{0.5, -1}, {2}}));
  auto govde = nlohmann::json::parse(s.istekler().at(0).govde);
  EXPECT_EQ(govde["requests"][1]["model"], "models/gemini-embedding-001");
  EXPECT_EQ(govde["requests"][1]["content"]["parts"][0]["text"], "iki");

  // The fake still returns two vectors, so three texts cannot be matched to their results and the
  // call must fail.
  EXPECT_THROW(api.toplu_gomme("gemini-embedding-001", {"bir", "iki", "üç"}), GeminiHatasi);

  // An entry that is not an object holding numbers is an error, never an empty or short vector.
  for (const char* bozuk : {R"({"embeddings": [{"values": [1]}, 7]})", R"({"embeddings": [{"values": [1]}, {}]})",
                            R"({"embeddings": [{"values": [1]}, {"values": []}]})",
                            R"({"embeddings": [{"values": [1]}, {"values": [1, "2"]}]})",
                            R"({"embeddings": [{"values": [1]}, {"values": "1,2"}]})"}) {
    // Scripting the same path again has to replace the earlier reply, which was valid for two
    // texts and would make this check fail.
    s.yanitla("POST", "/v1beta/models/gemini-embedding-001:batchEmbedContents", sahte::yanit(200, bozuk));
    EXPECT_THROW(api.toplu_gomme("gemini-embedding-001", {"bir", "iki"}), GeminiHatasi) << bozuk;
  }
}

TEST(GeminiApi, HatalarServisinMesajiniTasir) {
  sahte::SahteHttp s;
  s.yanitla("POST", "/v1beta/models/yok:generateContent",
            sahte::yanit(404, R"({"error": {"code": 404, "message": "models/yok is not found", "status": "NOT_FOUND"}})"));
  s.yanitla("POST", "/v1beta/models/cop:generateContent", sahte::yanit(200, "<html>"));
  s.yanitla("POST", "/v1beta/models/bos:generateContent", sahte::yanit(200, R"({"candidates": []})"));
  sahte::Yanit yavas = sahte::yanit(200, "{}");
  // The reply takes 2 s while the client below allows 300 ms, so the time limit must fire first.
  yavas.gecikme = 2s;
  s.yanitla("POST", "/v1beta/models/yavas:generateContent", yavas);

  GeminiApi api(s.taban(), "k", 300ms);
  try {
    api.icerik_uret("yok", {{"x", ""}});
    FAIL();
  } catch (const GeminiHatasi& e) {
    EXPECT_EQ(e.durum, 404);
    EXPECT_NE(std::string(e.what()).find("models/yok is not found"), std::string::npos);
  }
  EXPECT_THROW(api.icerik_uret("cop", {{"x", ""}}), GeminiHatasi);
  EXPECT_THROW(api.icerik_uret("bos", {{"x", ""}}), GeminiHatasi);
  try {
    api.icerik_uret("yavas", {{"x", ""}});
    FAIL();
  } catch (const GeminiHatasi& e) {
    EXPECT_NE(std::string(e.what()).find("zaman aşımı"), std::string::npos);
  }
  EXPECT_THROW(GeminiApi("http://127.0.0.1:1", "k", 300ms).modeller(), GeminiHatasi);
  EXPECT_THROW(GeminiApi(s.taban(), "").modeller(), GeminiHatasi);
}

// The model name is put into the URL path, so its dots, slashes and question mark must not be able
// to lead to another endpoint or add a query. The call fails, but the request has been recorded by
// then and its path can be examined.
TEST(GeminiApi, ModelAdiYoluDegistiremez) {
  sahte::SahteHttp s;
  GeminiApi api(s.taban(), "k");
  EXPECT_THROW(api.icerik_uret("../../v1/baska?x=", {{"x", ""}}), GeminiHatasi);
  auto yol = s.istekler().at(0).yol;
  EXPECT_EQ(yol.find("/../"), std::string::npos) << yol;
  EXPECT_EQ(yol.find('?'), std::string::npos) << yol;
}

}  // namespace
}  // namespace ostrevo
