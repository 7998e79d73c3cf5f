// Why a conversation with the model service failed, in words the user can act on. The service's
// own reason (a refused key, a spent quota, an unknown model) and the network's (no route, no
// name, a refused connection) arrive as error text from several layers; this sorts them into the
// few causes a person can do something about, and says which ones a retry cannot fix.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ostrevo::saglayici {

struct HataNedeni {
  enum class Tur { anahtar, kota, model, internet_yok, dns, reddedildi, zaman_asimi };
  Tur tur;
  std::string metin;    // one Turkish sentence for the user
  bool kalici = false;  // retrying without a change cannot help
};

// The cause behind an error text, or nothing when it is none of the known ones. `saglayici` is
// the provider's name ("gemini", "openai"): it decides which setting the sentence points at.
std::optional<HataNedeni> hata_nedeni(std::string_view hata, std::string_view saglayici);

}  // namespace ostrevo::saglayici
