// Unicode text helpers. Every part of the system that folds, lower-cases or matches words goes
// through here; nothing calls std::tolower on text. Strings are UTF-8.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ostrevo::metin {

// Default full case folding (language independent): "I" -> "i", "İ" -> "i̇", "ı" unchanged.
std::string katla(std::string_view s);

// Default full lower-casing (root locale): "I" -> "i", "İ" -> "i" + U+0307.
std::string kucult(std::string_view s);

// Default full upper-casing (root locale): "i" -> "I", "ß" -> "SS".
std::string buyut(std::string_view s);

// Turkish letter table (ı,İ->i; ş->s; ğ->g; ü->u; ö->o; ç->c, both cases), then full case folding,
// then NFKD with every character of non-zero combining class removed.
std::string turkce_sadelestir(std::string_view s);

// Length in Unicode code points.
std::size_t uzunluk(std::string_view s);

// The first n code points.
std::string bas(std::string_view s, std::size_t n);

// The last n code points.
std::string son(std::string_view s, std::size_t n);

// Surrounding white space removed: Unicode white space plus the separators U+001C-U+001F, the set
// a script language's strip() removes.
std::string kirp(std::string_view s);

bool gecerli_utf8(std::string_view s);

// Text from outside made safe for one log line: invalid UTF-8 becomes U+FFFD, control characters
// and line separators become \xNN / \uNNNN escapes (no forged lines, no raw bytes), and past
// `azami` code points the rest is cut off with "…".
// Every log line that carries text from outside (the model, a person, a peer, an exception made
// from those) passes it through here, at every level.
std::string gunluk_icin(std::string_view s, std::size_t azami = 2000);

// How a listed word must be delimited to count as said.
enum class Sinir {
  // Neither neighbour is a letter, digit or underscore of any script.
  kelime,
  // Starts a word as above; any ending may follow (a stem and its suffixed forms).
  kelime_basi,
  // Starts the text or follows a white-space character; followed by white space, the end, or . , ! ?
  bosluk,
};

// A fixed set of words matched case-insensitively, with i, ı, I and İ counting as one letter and
// no other accent ignored. Built once, queried from any thread.
class SozcukKumesi {
 public:
  SozcukKumesi(std::vector<std::string> sozcukler, Sinir sinir);
  bool iceriyor(std::string_view metin) const;

 private:
  std::vector<std::u32string> sozcukler_;
  Sinir sinir_;
};

}  // namespace ostrevo::metin
