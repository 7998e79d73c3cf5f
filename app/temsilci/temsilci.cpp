/*
 * Turns the persona setting into a usable list, matches loosely given names against it and
 * remembers the choice in a small file. The list is built anew from the setting on each call, so
 * nothing here has to be refreshed when the setting changes. Choosing resolves the name, compares
 * it with the active persona and writes the file; the active persona is found by reading that file
 * back and resolving the stored name through the same matching. A stored name that no longer
 * matches therefore falls back to the first entry.
 */
#include "app/temsilci/temsilci.h"

#include <fmt/format.h>

#include "app/ortak/dosya.h"
#include "app/ortak/gunluk.h"
#include "app/ortak/metin.h"

namespace ostrevo::temsilci {

namespace {

std::string birlestir(const std::vector<std::string>& parcalar) { return fmt::format("{}", fmt::join(parcalar, ", ")); }

std::vector<std::string> adlari(const std::vector<Temsilci>& liste) {
  std::vector<std::string> a;
  a.reserve(liste.size());
  for (const auto& t : liste) a.push_back(t.ad);
  return a;
}

std::optional<Temsilci> gecerli_giris(const Json& j) {
  if (!j.is_object()) return std::nullopt;
  auto ad = json::metin_al(j, "ad");
  auto ses = json::metin_al(j, "ses");
  // Name and voice are required; a missing manner just becomes empty text.
  if (!ad || ad->empty() || !ses || ses->empty()) return std::nullopt;
  return Temsilci{*ad, *ses, json::metin_al(j, "uslup", "")};
}

}  // namespace

const std::vector<Temsilci>& varsayilanlar() {
  static const std::vector<Temsilci> liste = {
      {"Zevrin", "Charon", "Sakin, ölçülü ve net. Gereksiz laf kalabalığı yapmaz."},
      {"Nazlı", "Aoede", "Sıcak, güler yüzlü ve kısa konuşur. Samimi ama saygılı."},
      {"Demir", "Fenrir", "Kısa ve iş bitirici. Tek cümleyle cevap verir, detayı sorulunca açar."},
      {"Derya", "Kore", "Açıklayıcı ve sabırlı. Karmaşık şeyleri adım adım anlatır."},
  };
  return liste;
}

std::vector<Temsilci> etkin_liste(const Json& ayar) {
  std::vector<Temsilci> liste;
  if (ayar.is_array()) {
    for (const auto& j : ayar) {
      if (auto t = gecerli_giris(j)) liste.push_back(std::move(*t));
    }
  }
  // The result is never empty, and aktif() relies on that when it takes the front element.
  if (liste.empty()) return varsayilanlar();
  return liste;
}

std::optional<Temsilci> bul(const std::vector<Temsilci>& liste, std::string_view ad) {
  // Language-independent folding on purpose: "NAZLI" folds to "nazli" and does not find Nazlı.
  const std::string sorgu = metin::katla(metin::kirp(ad));
  // An empty text is contained in every name, so without this check it would pick the first
  // persona.
  if (sorgu.empty()) return std::nullopt;
  std::vector<std::string> katli;
  katli.reserve(liste.size());
  for (const auto& t : liste) katli.push_back(metin::katla(t.ad));
  // Exact matches are tried over the whole list first. With Ali listed before Alina, a single pass
  // would answer "alina" with Ali, because the query contains that name.
  for (std::size_t i = 0; i < liste.size(); ++i) {
    if (katli[i] == sorgu) return liste[i];
  }
  for (std::size_t i = 0; i < liste.size(); ++i) {
    // "demir bey" finds Demir because the query contains the name; "de" fits both Demir and Derya
    // and gives whichever is listed first.
    if (sorgu.find(katli[i]) != std::string::npos || katli[i].find(sorgu) != std::string::npos) return liste[i];
  }
  return std::nullopt;
}

Temsilciler::Temsilciler(std::function<Json()> ayar, std::filesystem::path hafiza_dizin)
    : ayar_(std::move(ayar)), hafiza_dizin_(std::move(hafiza_dizin)) {}

// Without a setting function the value is a null Json, which yields the defaults.
std::vector<Temsilci> Temsilciler::liste() const { return etkin_liste(ayar_ ? ayar_() : Json()); }

std::vector<std::string> Temsilciler::adlar() const { return adlari(liste()); }

std::optional<Temsilci> Temsilciler::bul(std::string_view ad) const { return temsilci::bul(liste(), ad); }

std::string Temsilciler::kayitli_ad() const {
  auto icerik = dosya_oku(secim_dosyasi());
  // A missing file, broken JSON or a value that is not an object gives an empty name, which
  // matches no persona.
  if (!icerik) return "";
  auto j = json::coz(*icerik);
  if (!j || !j->is_object()) return "";
  return json::metin_al(*j, "ad", "");
}

Temsilci Temsilciler::aktif() const {
  auto l = liste();
  auto t = temsilci::bul(l, kayitli_ad());
  return t ? *t : l.front();
}

SecimSonucu Temsilciler::sec(std::string_view ad) const {
  auto l = liste();
  auto t = temsilci::bul(l, ad);
  if (!t) return {false, fmt::format("Böyle bir temsilci yok. Seçenekler: {}", birlestir(adlari(l))), std::nullopt};
  // With the default list and no stored choice, asking for Zevrin stops here and no file is
  // written.
  if (t->ad == aktif().ad) return {false, fmt::format("{} zaten aktif.", t->ad), t};
  // The list's own name is stored, not the caller's wording: "demir bey" is saved as Demir.
  auto yazildi = kisisel_yaz_atomik(secim_dosyasi(), json::sikisik(Json{{"ad", t->ad}}));
  if (!yazildi) throw std::runtime_error(fmt::format("Temsilci seçimi kaydedilemedi: {}", yazildi.error()));
  log("temsilci").info("Temsilci değişti: {} (ses: {})", t->ad, t->ses);
  return {true, fmt::format("{} devraldı.", t->ad), t};
}

std::string Temsilciler::prompt_eki(const std::optional<Temsilci>& temsilci) const {
  auto l = liste();
  Temsilci t = temsilci ? *temsilci : aktif();
  std::vector<std::string> diger;
  for (const auto& o : l) {
    if (o.ad != t.ad) diger.push_back(o.ad);
  }
  std::string metin = fmt::format("\nSENİN ADIN: {}. Kendini bu isimle tanıt.\nÜSLUBUN: {}\n", t.ad, t.uslup);
  // With a single persona there is nobody to switch to, so the hint is left out.
  if (!diger.empty()) {
    metin += fmt::format(
        "Kullanıcı başka bir temsilci isterse ({}) 'temsilci_degistir' aracını çağır; ses ve üslup değişir, hafıza "
        "ve yapabildiklerin aynı kalır.\n",
        birlestir(diger));
  }
  return metin;
}

}  // namespace ostrevo::temsilci
