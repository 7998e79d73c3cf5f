// Gemini REST calls: list models, generate content, batch embeddings. Blocking: call them on the
// worker pool. The key travels only in the x-goog-api-key header.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/ortak/http_istemci.h"
#include "app/ortak/json.h"

namespace ostrevo {

// A failed call; what() carries the service's own message where it sent one.
struct GeminiHatasi : std::runtime_error {
  using std::runtime_error::runtime_error;
  long durum = 0;  // HTTP status, 0 when no answer arrived
};

struct GeminiModel {
  std::string ad;                        // without the "models/" prefix
  std::vector<std::string> yontemler;    // supportedGenerationMethods
};

struct GeminiParca {
  std::string metin;                     // a text part, or
  std::string jpeg;                      // raw JPEG bytes sent as inline data
};

class GeminiApi {
 public:
  GeminiApi(std::string taban_url, std::string anahtar,
            std::chrono::milliseconds sure = std::chrono::seconds(60));

  std::vector<GeminiModel> modeller();
  // The answer text (text parts joined, thought parts skipped). json_yanit asks for
  // application/json output.
  std::string icerik_uret(const std::string& model, const std::vector<GeminiParca>& parcalar,
                          bool json_yanit = false);
  std::vector<std::vector<double>> toplu_gomme(const std::string& model,
                                               const std::vector<std::string>& metinler);

 private:
  HttpYanit cagir(const std::string& yontem, const std::string& yol, std::string govde);

  std::string taban_;
  std::string anahtar_;
  std::chrono::milliseconds sure_;
  std::shared_ptr<HttpIstemci> http_;
};

}  // namespace ostrevo
