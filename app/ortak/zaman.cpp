/*
 * Turns epoch seconds into local time text and back, and supplies the wall and steady clocks.
 * Formatting goes through one strftime helper. Parsing walks the text with a shared position that
 * two small readers advance, then lets mktime apply the local zone and compares the result with
 * what was read. No state is kept between calls.
 */
#include "app/ortak/zaman.h"

#include <cmath>
#include <ctime>
#include <limits>
#include <string_view>

namespace ostrevo::zaman {
namespace {

std::tm yerel(double epoch) {
  // Rounding down keeps moments before the epoch in their own second: -0.5 becomes -1, where a
  // plain cast would give 0.
  const auto saniye = static_cast<std::time_t>(std::floor(epoch));
  std::tm t{};
  localtime_r(&saniye, &t);
  return t;
}

// Reads exactly n digits at position i.
bool rakamlar(std::string_view s, std::size_t& i, std::size_t n, int& deger) {
  if (s.size() < i + n) return false;
  deger = 0;
  for (std::size_t k = 0; k < n; ++k, ++i) {
    const char c = s[i];
    if (c < '0' || c > '9') return false;
    deger = deger * 10 + (c - '0');
  }
  return true;
}

// Moves i only on a match, so a caller can try another character at the same position.
bool karakter(std::string_view s, std::size_t& i, char c) {
  if (i >= s.size() || s[i] != c) return false;
  ++i;
  return true;
}

}  // namespace

double simdi() {
  const auto t = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration<double>(t).count();
}

Saat sistem_saati() { return [] { return simdi(); }; }

Saat tekduze_saat() {
  return [] { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); };
}

std::string yerel_bicim(double epoch, const char* bicim) {
  // Converting NaN or infinity to time_t is undefined, so these give empty text.
  if (!std::isfinite(epoch)) return {};
  const std::tm t = yerel(epoch);
  char tampon[256];
  // strftime returns 0 when the result does not fit the buffer, which also gives empty text.
  const std::size_t n = std::strftime(tampon, sizeof tampon, bicim, &t);
  return std::string(tampon, n);
}

std::string yerel_iso(double epoch) { return yerel_bicim(epoch, "%Y-%m-%dT%H:%M:%S"); }
std::string yerel_tarih(double epoch) { return yerel_bicim(epoch, "%Y-%m-%d"); }
std::string yerel_saat(double epoch) { return yerel_bicim(epoch, "%H:%M:%S"); }

double yerel_iso_coz(const std::string& metin) {
  constexpr double kYok = std::numeric_limits<double>::quiet_NaN();
  const std::string_view s(metin);
  std::size_t i = 0;
  int yil = 0, ay = 0, gun = 0, saat = 0, dakika = 0, saniye = 0;
  double kesir = 0.0;
  if (!rakamlar(s, i, 4, yil) || !karakter(s, i, '-') || !rakamlar(s, i, 2, ay) || !karakter(s, i, '-') ||
      !rakamlar(s, i, 2, gun)) {
    return kYok;
  }
  // A date alone means its midnight; a space may stand for the "T".
  if (i < s.size()) {
    if (!(karakter(s, i, 'T') || karakter(s, i, ' ')) || !rakamlar(s, i, 2, saat) || !karakter(s, i, ':') || !rakamlar(s, i, 2, dakika) ||
        !karakter(s, i, ':') || !rakamlar(s, i, 2, saniye)) {
      return kYok;
    }
    if (karakter(s, i, '.')) {
      const std::size_t bas = i;
      double basamak = 0.1;
      // Each digit weighs a tenth of the one before: ".25" adds 2 * 0.1 + 5 * 0.01.
      for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, basamak /= 10) kesir += (s[i] - '0') * basamak;
      if (i == bas) return kYok;
    }
    // Trailing text, a zone suffix such as "Z" included, is refused rather than ignored.
    if (i != s.size()) return kYok;
  }
  if (ay < 1 || ay > 12 || gun < 1 || saat > 23 || dakika > 59 || saniye > 59) return kYok;

  std::tm t{};
  t.tm_year = yil - 1900;
  t.tm_mon = ay - 1;
  t.tm_mday = gun;
  t.tm_hour = saat;
  t.tm_min = dakika;
  t.tm_sec = saniye;
  // Negative makes mktime work out itself whether summer time applies on that date.
  t.tm_isdst = -1;
  const std::time_t e = std::mktime(&t);
  // mktime rolls 31 April into 1 May: such a date is not a date.
  if (e == static_cast<std::time_t>(-1) && !(t.tm_year == 69 && t.tm_mon == 11 && t.tm_mday == 31)) return kYok;
  if (t.tm_mday != gun || t.tm_mon != ay - 1) return kYok;
  return static_cast<double>(e) + kesir;
}

}  // namespace ostrevo::zaman
