// The phone sessions a page may pick up again, each under its resume key. A key is random, known
// only to the server and the one page instance it was given to, good for that session only and
// replaced at each resume, so a copied address or an old key starts a new session instead.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/web/tutulan_baglanti.h"

namespace ostrevo::web {

class TutulanOturumlar {
 public:
  // A new key for the session's connection.
  std::string ekle(const std::shared_ptr<TutulanBaglanti>& baglanti);

  struct Devir {
    std::shared_ptr<TutulanBaglanti> baglanti;
    std::string anahtar;  // the key from now on; the given one is void
  };
  // The open session that holds this key, under a new key; nullopt for an unknown or void key or
  // a session that can no longer take its phone back. Keys are compared in constant time.
  std::optional<Devir> devral(std::string_view anahtar);

  void sil(const TutulanBaglanti* baglanti);
  std::size_t sayi() const { return kayitlar_.size(); }

 private:
  struct Kayit {
    std::string anahtar;
    std::weak_ptr<TutulanBaglanti> baglanti;
  };
  std::vector<Kayit> kayitlar_;
};

}  // namespace ostrevo::web
