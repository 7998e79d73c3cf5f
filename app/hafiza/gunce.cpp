/*
 * Builds the JSON records of a session journal and reads a journal's text back into one
 * GunceIcerigi. gunce_coz splits the text at line feeds, has baslik_oku accept the first line and
 * lets satir_oku fold each later line into the same structure. A bad first line rejects the
 * journal, while a bad later line is only counted. The builders and the readers share their key
 * and kind names, so both sides must change together.
 */
#include "app/hafiza/gunce.h"

#include <algorithm>
#include <cmath>

namespace ostrevo::hafiza {

namespace {

constexpr std::size_t KIMLIK_SINIRI = 128;

std::optional<double> an_al(const Json& j, const char* anahtar) {
  const auto it = j.find(anahtar);
  if (it == j.end() || !it->is_number()) return std::nullopt;
  const double d = it->get<double>();
  // An infinite time would win every later std::max and stay in son_an for good.
  if (!std::isfinite(d)) return std::nullopt;
  return d;
}

// The pointer leads into j and is valid only while j lives unchanged, so the callers copy the
// text. A missing key and a value of another type both give null.
const std::string* metin_al(const Json& j, const char* anahtar) {
  const auto it = j.find(anahtar);
  return it != j.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

bool baslik_oku(const Json& j, GunceIcerigi& g) {
  if (!j.is_object()) return false;
  const auto* tur = metin_al(j, "tur");
  const auto* id = metin_al(j, "oturum_id");
  const auto* kaynak = metin_al(j, "kaynak");
  const auto basladi = an_al(j, "basladi");
  // The identifier's limit is in bytes. kaynak has to be present but may be empty.
  if (!tur || *tur != "basla" || !id || id->empty() || id->size() > KIMLIK_SINIRI || !kaynak || !basladi) {
    return false;
  }
  g.oturum_id = *id;
  g.kaynak = *kaynak;
  g.basladi = *basladi;
  // Starting from the session's start gives a journal with no further lines a usable last time.
  g.son_an = *basladi;
  if (const auto* t = metin_al(j, "temsilci")) g.temsilci = *t;
  return true;
}

// false for a line that is not one of ours.
bool satir_oku(const Json& j, GunceIcerigi& g) {
  if (!j.is_object()) return false;
  const auto* tur = metin_al(j, "tur");
  if (!tur) return false;
  // Taken before the checks of each kind, so even a line rejected below or of an unknown kind
  // moves the time on. It never goes back: 100, 130, 120 leaves 130.
  if (const auto t = an_al(j, "t")) g.son_an = std::max(g.son_an, *t);
  if (*tur == "soz") {
    const auto* kim = metin_al(j, "kim");
    const auto* metin = metin_al(j, "metin");
    if (!kim || !metin) return false;
    g.sozler.emplace_back(*kim, *metin);
  } else if (*tur == "arac") {
    const auto* ad = metin_al(j, "ad");
    const auto* durum = metin_al(j, "durum");
    if (!ad) return false;
    // A missing status is stored as empty text; only a missing name rejects the line.
    g.araclar.emplace_back(*ad, durum ? *durum : "");
  } else if (*tur == "temsilci") {
    const auto* ad = metin_al(j, "ad");
    if (!ad) return false;
    // The last such line wins, and the name from the header stays separately in temsilci.
    g.yeni_temsilci = *ad;
  } else if (*tur == "bitti") {
    const auto t = an_al(j, "t");
    // The time is required here, while the other kinds are accepted without one.
    if (!t) return false;
    g.bitti = *t;
  } else if (*tur == "adim") {
    const auto* ad = metin_al(j, "ad");
    if (!ad) return false;
    g.adimlar.insert(*ad);
  }
  // Another kind is from a newer program: it is whole, and not needed here.
  return true;
}

}  // namespace

std::filesystem::path gunce_dizini(const std::filesystem::path& hafiza_dizin) { return hafiza_dizin / "gunce"; }

namespace gunce {

// Carries its time as "basladi" instead of "t", the key baslik_oku insists on.
Json baslik(const std::string& oturum_id, const std::string& kaynak, double basladi, const std::string& temsilci) {
  return {{"tur", "basla"}, {"oturum_id", oturum_id}, {"kaynak", kaynak}, {"basladi", basladi}, {"temsilci", temsilci}};
}
Json soz(std::string_view kim, std::string_view metin, double t) {
  return {{"tur", "soz"}, {"kim", kim}, {"metin", metin}, {"t", t}};
}
Json arac(std::string_view ad, std::string_view durum, double t) {
  return {{"tur", "arac"}, {"ad", ad}, {"durum", durum}, {"t", t}};
}
Json temsilci(std::string_view ad, double t) { return {{"tur", "temsilci"}, {"ad", ad}, {"t", t}}; }
Json bitti(double t) { return {{"tur", "bitti"}, {"t", t}}; }
Json adim(std::string_view ad, double t) { return {{"tur", "adim"}, {"ad", ad}, {"t", t}}; }

}  // namespace gunce

std::optional<GunceIcerigi> gunce_coz(std::string_view icerik) {
  GunceIcerigi g;
  bool ilk = true;
  while (!icerik.empty()) {
    const auto lf = icerik.find('\n');
    if (lf == std::string_view::npos) {
      // Written without its line feed: the write was cut off.
      g.kesik_son = true;
      break;
    }
    const std::string_view satir = icerik.substr(0, lf);
    // satir stays valid after this, since removing the prefix moves only the view and not the text
    // beneath it.
    icerik.remove_prefix(lf + 1);
    const auto j = json::coz(satir);
    if (ilk) {
      if (!j || !baslik_oku(*j, g)) return std::nullopt;
      ilk = false;
      continue;
    }
    if (!j || !satir_oku(*j, g)) ++g.bozuk_satir;
  }
  // Still set for empty text or a header that lacks its line feed; neither identifies a session.
  if (ilk) return std::nullopt;
  return g;
}

}  // namespace ostrevo::hafiza
