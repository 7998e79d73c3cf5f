// Lasting facts about the user: a short JSON list in hafiza/bellek.json, or on the memory server
// when one is usable, rendered into the instructions of every session.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/hafiza/hafiza_istemci.h"
#include "app/ortak/json.h"
#include "app/ortak/zaman.h"

namespace ostrevo::hafiza {

inline constexpr std::size_t BELLEK_SINIRI = 60;
inline constexpr std::size_t BELLEK_KARAKTER_SINIRI = 6000;
inline constexpr std::size_t BILGI_EN_AZ = 3;
inline constexpr std::size_t BILGI_EN_COK = 400;
inline constexpr double BENZERLIK_ESIGI = 0.75;
// Forgetting: the shortest phrase, and the most facts one phrase may remove.
inline constexpr std::size_t SILME_ARAMASI_EN_AZ = 3;
inline constexpr std::size_t SILME_EN_COK = 5;
inline const std::vector<std::string> KATEGORILER = {"kisisel", "tercih", "is",
                                                     "kisiler", "surekli_gorev", "diger"};

// Outcome of a memory operation: whether it did its job, and what to tell the model.
struct BellekSonucu {
  bool tamam = false;
  std::string mesaj;
};

// The comparison words of a fact: Turkish letters folded, accents and apostrophes dropped, split
// at anything but a-z and 0-9, words of two or more characters.
std::set<std::string> sozcukler(std::string_view metin);

// Two facts are the same when their word sets overlap by more than 0.75 of the smaller one.
bool benzer(std::string_view a, std::string_view b);

// A stored entry's text and category as they are rendered; hand-edited entries of any shape are
// read leniently (a plain string is a fact of category "diger").
std::string kayit_bilgisi(const Json& kayit);
std::string kayit_kategorisi(const Json& kayit);

// The facts section of the instructions for a list of entries (oldest first), newest facts kept
// within the character budget; empty when nothing fits.
std::string bellek_bolumu(const Json& liste);

class Bellek {
 public:
  // hafiza_dizin is the memory folder; istemci may be null (no memory server).
  Bellek(std::filesystem::path hafiza_dizin, std::shared_ptr<HafizaIstemcisi> istemci,
         zaman::Saat saat = zaman::sistem_saati());

  const std::filesystem::path& yol() const { return yol_; }

  // The local list; empty when the file is missing, unreadable, not JSON or not an array.
  Json bellek_oku() const;
  // Rewrites the file whole (temporary file, fsync, rename). Throws std::runtime_error on failure.
  void bellek_yaz(const Json& liste) const;

  // Server first when one is usable, else (or when it does not answer) the local file.
  // A failure to write the file is thrown.
  BellekSonucu bellege_ekle(std::string_view bilgi, std::string_view kategori = "diger",
                            std::string_view kapsam = "kisi", std::string_view tur = "taahhut");
  // Local file only: removes every fact containing the phrase (default lower-casing). A phrase
  // under three characters, or one that matches more than five facts, removes nothing (the answer
  // asks for a narrower one); what is removed is first kept in hafiza/bellek-silinen-<time>.json.
  BellekSonucu bellekten_sil(std::string_view arama);
  // The facts of the local file that the phrase would remove, oldest first.
  std::vector<std::string> eslesenler(std::string_view arama) const;
  // Why a removal with this phrase matching that many facts is refused, or nothing.
  static std::optional<std::string> silme_reddi(std::string_view arama, std::size_t eslesen);
  // The facts section for the instructions, from the server when it answers, else the local file.
  std::string bellek_prompt_eki() const;

 private:
  struct Okunan {
    Json liste;
    bool bozuk = false;  // the file holds something that is not a JSON array
  };
  Okunan oku() const;
  void bozugu_sakla() const;

  std::filesystem::path yol_;
  std::shared_ptr<HafizaIstemcisi> istemci_;
  zaman::Saat saat_;
};

}  // namespace ostrevo::hafiza
