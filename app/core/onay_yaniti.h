// Reading a spoken answer to "shall I do it?" the way a Turkish speaker means it: not which words
// occur, but where a yes-word or a verb stands and what its endings say (a negative verb, a question
// particle, a condition, a time put off, words for someone else in the room). Anything that does not
// read as a clear yes to this operation, now, is not an approval.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ostrevo::onay_yaniti {

enum class Anlam {
  onay,       // a clear yes to this operation, now
  ret,        // no (also a yes said in mockery)
  duzeltme,   // no, another object ("diğerini sil")
  kosul,      // only if, or after, something else ("yedeği varsa", "ama önce")
  erteleme,   // not now ("sonra", "yarın", "bir dakika")
  soru,       // a question back
  baskasina,  // words for someone else: a vocative, a greeting, a phone call
  kararsiz,   // hesitation ("bilmiyorum", "emin değilim", "belki")
  belirsiz,   // nothing that reads as a yes
};

struct Okuma {
  Anlam anlam = Anlam::belirsiz;
  std::string gerekce;  // the rule that decided and the words it matched, for tests and debugging
};

// The transcript pieces heard since the question, as they came (running pieces may split a word,
// whole utterances may follow each other with no space), for the held tool `arac`: its own verbs in
// the imperative or as a wish approve ("sil", "silebilirsin", "silmeni istiyorum").
Okuma oku(const std::vector<std::string>& parcalar, std::string_view arac);

std::string_view ad(Anlam anlam);

}  // namespace ostrevo::onay_yaniti
