// Personas: assistant characters that differ only in name, voice and manner. The choice is kept
// in hafiza/temsilci.json and applies to sessions created after it.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ortak/json.h"

namespace ostrevo::temsilci {

struct Temsilci {
  std::string ad;
  std::string ses;     // voice name handed to the provider
  std::string uslup;   // empty when the persona has none
};

const std::vector<Temsilci>& varsayilanlar();

// The effective list for a value of the `temsilciler` setting: its valid entries (a map with
// non-empty text ad and ses), or the defaults when there are none.
std::vector<Temsilci> etkin_liste(const Json& ayar);

// The persona a spoken or written name refers to: exact folded match first, then containment
// either way, each in list order.
std::optional<Temsilci> bul(const std::vector<Temsilci>& liste, std::string_view ad);

struct SecimSonucu {
  bool basarili = false;
  std::string mesaj;                   // Turkish, for the model
  std::optional<Temsilci> temsilci;
};

// The persona list and the stored choice. Reads the setting afresh at every use. Safe from any
// thread: a choice is one whole small file and the last writer wins.
class Temsilciler {
 public:
  Temsilciler(std::function<Json()> ayar, std::filesystem::path hafiza_dizin);

  std::vector<Temsilci> liste() const;
  std::vector<std::string> adlar() const;
  std::optional<Temsilci> bul(std::string_view ad) const;
  // Never nothing: the stored choice, or the first persona.
  Temsilci aktif() const;
  // Throws when the selection file cannot be written.
  SecimSonucu sec(std::string_view ad) const;
  // The persona's paragraph of the session instructions; the active one's when none is given.
  std::string prompt_eki(const std::optional<Temsilci>& temsilci = std::nullopt) const;

  std::filesystem::path secim_dosyasi() const { return hafiza_dizin_ / "temsilci.json"; }

 private:
  std::string kayitli_ad() const;

  std::function<Json()> ayar_;
  std::filesystem::path hafiza_dizin_;
};

// The process's personas, over settings() and the data directory.
const Temsilciler& surec_temsilcileri();

// Shorthands over surec_temsilcileri().
std::vector<Temsilci> temsilciler();
std::vector<std::string> adlar();
std::optional<Temsilci> bul(std::string_view ad);
Temsilci aktif();
SecimSonucu sec(std::string_view ad);
std::string prompt_eki(const std::optional<Temsilci>& temsilci = std::nullopt);

}  // namespace ostrevo::temsilci
