// The local archive of finished sessions: one JSON Lines file per day under hafiza/konusmalar,
// appended to and never rewritten, searched newest first.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ortak/json.h"

namespace ostrevo::hafiza {

inline constexpr std::size_t PARCA_UZUNLUGU = 180;
inline constexpr std::size_t ESLESEN_SATIR_SINIRI = 6;

class Arsiv {
 public:
  explicit Arsiv(std::filesystem::path hafiza_dizin);

  const std::filesystem::path& dizin() const { return dizin_; }

  // Appends the session to the file of the day it began (times in epoch seconds, written as local
  // time). Nothing is written for a transcript without a non-blank line. Throws when the folder or
  // the file cannot be written. A session recovered from its journal after the process died is
  // marked with a last member "yarida_kesildi": true.
  std::optional<std::filesystem::path> konusma_yaz(const std::string& oturum_id, const std::string& kaynak,
                                                   const std::vector<std::string>& dokum, double basladi,
                                                   double bitti, bool yarida_kesildi = false) const;

  // Whether the day file of that start already holds a record of this session.
  bool kayit_var(const std::string& oturum_id, double basladi) const;

  // Sessions whose lines contain the query (default full lower-casing), newest first: objects
  // {tarih, kaynak, eslesen}. Unreadable files and broken lines are skipped.
  Json konusmalari_ara(std::string_view sorgu, std::size_t adet = 5) const;

 private:
  std::filesystem::path dizin_;
};

// Whole lines joined by spaces into pieces of at least 180 characters (the last may be shorter).
std::vector<std::string> parcala(const std::vector<std::string>& satirlar);

// The summaries section of the instructions for the server's summaries (newest first); empty for
// an empty list.
std::string ozet_bolumu(const Json& ozetler);

// "%d.%m %H:%M" of a summary's start (epoch seconds as a number or numeric text; missing, empty
// or zero is the epoch itself); empty when it cannot be read as a time.
std::string ozet_tarihi(const Json* basladi);

}  // namespace ostrevo::hafiza
