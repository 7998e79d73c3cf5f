// The journal of a running conversation: what its end-of-session records need, one JSON object a
// line, appended as it happens, so a process that dies mid-conversation leaves enough behind to
// write the records at the next start. The file is ours, but it may have been cut anywhere by a
// crash or a power loss: the reader takes what is whole.
//
//   {"tur": "basla", "oturum_id", "kaynak", "basladi", "temsilci"}   first line, always
//   {"tur": "soz", "kim", "metin", "t"}       a cleaned transcript piece, in order
//   {"tur": "arac", "ad", "durum", "t"}       a tool call's outcome
//   {"tur": "temsilci", "ad", "t"}            a persona change the session ended for
//   {"tur": "bitti", "t"}                     the session began its closing steps
//   {"tur": "adim", "ad", "t"}                a closing step is done: "arsiv", "sunucu", "damitma"
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/ortak/json.h"

namespace ostrevo::hafiza {

inline constexpr std::string_view GUNCE_UZANTISI = ".jsonl";

// The journal folder of a memory folder.
std::filesystem::path gunce_dizini(const std::filesystem::path& hafiza_dizin);

namespace gunce {

Json baslik(const std::string& oturum_id, const std::string& kaynak, double basladi, const std::string& temsilci);
Json soz(std::string_view kim, std::string_view metin, double t);
Json arac(std::string_view ad, std::string_view durum, double t);
Json temsilci(std::string_view ad, double t);
Json bitti(double t);
Json adim(std::string_view ad, double t);

}  // namespace gunce

struct GunceIcerigi {
  std::string oturum_id;
  std::string kaynak;
  std::string temsilci;
  double basladi = 0;
  std::vector<std::pair<std::string, std::string>> sozler;   // speaker, cleaned piece
  std::vector<std::pair<std::string, std::string>> araclar;  // tool, outcome
  std::optional<std::string> yeni_temsilci;
  std::optional<double> bitti;  // when the closing began
  double son_an = 0;            // the latest moment any line names (basladi when none)
  std::set<std::string> adimlar;
  std::size_t bozuk_satir = 0;  // whole lines that could not be read, skipped
  bool kesik_son = false;       // the last line had no line feed: cut off, dropped
};

// Reads a journal's bytes. nullopt when it cannot be read at all: no whole first line that is a
// valid header.
std::optional<GunceIcerigi> gunce_coz(std::string_view icerik);

}  // namespace ostrevo::hafiza
