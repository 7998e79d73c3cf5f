/*
 * Builds the settings record in layers: the struct's defaults, then the JSON file, then the
 * environment, each value being converted to its field's type or refused with a message that says
 * where it came from. One table of keys, alanlar(), drives loading, dumping, secret handling and
 * spelling suggestions, and small maps of pointers join its names to the record's members.
 * settings() and yollar() are filled on first use and wrap functions that take their paths and
 * environment as parameters. The phone token has its own path: the file is read again, a token is
 * added if it has none, and only then is the record updated.
 */
#include "app/config/ayarlar.h"
#include "app/config/surec_korumasi.h"
#include "app/config/yollar.h"
#include "app/config/ayar_degerleri.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__APPLE__)
#include <mach-o/dyld.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string_view>

#include "app/ortak/dosya.h"
#include "app/ortak/gunluk.h"
#include "app/ortak/kodlama.h"
#include "app/ortak/metin.h"
#include "app/ortak/surec.h"

namespace ostrevo {

const char* kaynak_dizini();  // kaynak_dizini.cpp
namespace {

namespace fs = std::filesystem;

// Picks the converter and the pointer map for a key. ondalik has no map: servadin_timeout is its
// one field and is named directly where it is read or written.
enum class Tur { metin, tamsayi, ondalik, mantik, liste };

// ad serves three purposes: the key in the file, the base of the environment name, and the key
// into the pointer map of its type.
struct Alan {
  const char* ad;
  Tur tur;
  bool gizli = false;  // a key or token: its value never appears in a message
};

// Declaration order of the record; the settings file's keys.
const std::vector<Alan>& alanlar() {
  constexpr bool GIZLI = true;
  // A new setting needs a row here and an entry in the map for its Tur. With only the row, the
  // .at() lookups in ayarlari_yukle and ayar_degerleri throw std::out_of_range.
  static const std::vector<Alan> a = {
      {"saglayici", Tur::metin},          {"gemini_api_key", Tur::metin, GIZLI},
      {"openai_api_key", Tur::metin, GIZLI}, {"openai_model", Tur::metin},
      {"ses", Tur::metin},                {"model", Tur::metin},
      {"gorsel_model", Tur::metin},       {"kip", Tur::metin},
      {"mikrofon_kisayolu", Tur::metin},  {"acilista_dinle", Tur::mantik},
      {"surekli_dinle", Tur::mantik},     {"uyandirma_sozcugu", Tur::metin},
      {"uyandirmayla_ac", Tur::mantik},   {"uyandirma_tanima_komutu", Tur::liste},
      {"sozunu_kesme", Tur::mantik},
      {"konusma_duyarliligi", Tur::metin}, {"hizli_yanit", Tur::mantik},
      {"sessizlik_ms", Tur::tamsayi},     {"sadece_sahibini_dinle", Tur::mantik},
      {"yanki_giderme", Tur::mantik},
      {"temsilciler", Tur::liste},        {"web_host", Tur::metin},
      {"web_port", Tur::tamsayi},         {"telefon_token", Tur::metin, GIZLI},
      {"web_ek_kokenler", Tur::liste},    {"azami_telefon_oturumu", Tur::tamsayi},
      {"telefon_devam_sn", Tur::tamsayi},
      {"telefon_adresi", Tur::metin},     {"tls_sertifika", Tur::metin},
      {"tls_anahtar", Tur::metin},
      {"servadin_base_url", Tur::metin},  {"servadin_client_id", Tur::metin},
      {"servadin_client_secret", Tur::metin, GIZLI}, {"servadin_timeout", Tur::ondalik},
      {"hafiza_sunucu", Tur::metin},      {"hafiza_sunucu_token", Tur::metin, GIZLI},
      {"gomme_model", Tur::metin},        {"ozet_adedi", Tur::tamsayi},
      {"sehir", Tur::metin},              {"notlar_dosyasi", Tur::metin},
      {"uzaktan_onay_zorunlu", Tur::mantik}, {"yerelde_de_onay", Tur::liste},
      {"gemini_taban_url", Tur::metin},   {"openai_realtime_url", Tur::metin},
      {"hava_durumu_url", Tur::metin},    {"arama_url", Tur::metin},
  };
  return a;
}

// The text fields by name, for a record or a const one.
template <class A>
auto metin_alanlari(A& s) {
  // decltype follows the constness of A, so a const record gives pointers to const and a mutable
  // one gives pointers that can be written through. The pointers reach into s itself and are valid
  // only while that record stays where it is.
  return std::map<std::string, decltype(&s.saglayici)>{
      {"saglayici", &s.saglayici}, {"gemini_api_key", &s.gemini_api_key},
      {"openai_api_key", &s.openai_api_key}, {"openai_model", &s.openai_model},
      {"ses", &s.ses}, {"model", &s.model}, {"gorsel_model", &s.gorsel_model}, {"kip", &s.kip},
      {"mikrofon_kisayolu", &s.mikrofon_kisayolu}, {"uyandirma_sozcugu", &s.uyandirma_sozcugu},
      {"konusma_duyarliligi", &s.konusma_duyarliligi}, {"web_host", &s.web_host},
      {"telefon_token", &s.telefon_token}, {"telefon_adresi", &s.telefon_adresi},
      {"tls_sertifika", &s.tls_sertifika}, {"tls_anahtar", &s.tls_anahtar},
      {"servadin_base_url", &s.servadin_base_url},
      {"servadin_client_id", &s.servadin_client_id}, {"servadin_client_secret", &s.servadin_client_secret},
      {"hafiza_sunucu", &s.hafiza_sunucu}, {"hafiza_sunucu_token", &s.hafiza_sunucu_token},
      {"gomme_model", &s.gomme_model}, {"sehir", &s.sehir}, {"notlar_dosyasi", &s.notlar_dosyasi},
      {"gemini_taban_url", &s.gemini_taban_url}, {"openai_realtime_url", &s.openai_realtime_url},
      {"hava_durumu_url", &s.hava_durumu_url}, {"arama_url", &s.arama_url}};
}

template <class A>
auto tamsayi_alanlari(A& s) {
  // The same scheme for the long long members; web_port only supplies the pointer type.
  return std::map<std::string, decltype(&s.web_port)>{
      {"sessizlik_ms", &s.sessizlik_ms}, {"web_port", &s.web_port}, {"ozet_adedi", &s.ozet_adedi},
      {"azami_telefon_oturumu", &s.azami_telefon_oturumu}, {"telefon_devam_sn", &s.telefon_devam_sn}};
}

template <class A>
auto liste_alanlari(A& s) {
  // These members are raw Json, so a value of another shape, such as text from the environment,
  // can be stored as it came.
  return std::map<std::string, decltype(&s.temsilciler)>{
      {"temsilciler", &s.temsilciler}, {"yerelde_de_onay", &s.yerelde_de_onay},
      {"web_ek_kokenler", &s.web_ek_kokenler},
      {"uyandirma_tanima_komutu", &s.uyandirma_tanima_komutu}};
}

template <class A>
auto mantik_alanlari(A& s) {
  return std::map<std::string, decltype(&s.yanki_giderme)>{
      {"acilista_dinle", &s.acilista_dinle}, {"surekli_dinle", &s.surekli_dinle},
      {"uyandirmayla_ac", &s.uyandirmayla_ac}, {"sozunu_kesme", &s.sozunu_kesme},
      {"hizli_yanit", &s.hizli_yanit}, {"sadece_sahibini_dinle", &s.sadece_sahibini_dinle},
      {"uzaktan_onay_zorunlu", &s.uzaktan_onay_zorunlu}, {"yanki_giderme", &s.yanki_giderme}};
}

// Works on ASCII letters alone and ignores the locale, so "i" becomes "I" even under Turkish
// rules. Subtracting 32 turns 'w' (119) into 'W' (87).
std::string buyuk_harf(std::string s) {
  for (auto& c : s) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return s;
}

// "web_port" becomes "ZEVRIN_WEB_PORT".
std::string ortam_adi(const std::string& anahtar) { return "ZEVRIN_" + buyuk_harf(anahtar); }

// One value on its way into the record, with where it came from, so a message can point the
// user at the right place: the file, or the environment variable that overrode it.
struct Deger {
  // The members are references: a Deger must not outlive the table row, the JSON value and the
  // path it was made from. ayarlari_yukle makes a new one for each key.
  const Alan& alan;
  const Json& json;
  bool ortamdan;
  const fs::path& dosya;
};

// Being noreturn lets the converters below end with a call to it instead of a return value.
[[noreturn]] void donusum_hatasi(const Deger& d, const char* beklenen) {
  std::string m = d.ortamdan ? ortam_adi(d.alan.ad) + " ortam değişkeni (\"" + d.alan.ad + "\" ayarı)"
                             : d.dosya.string() + " içindeki \"" + d.alan.ad + "\"";
  m += std::string(" ") + beklenen + " olmalı";
  if (d.alan.gizli) {
    m += " (değeri gizli olduğu için gösterilmiyor)";
  } else {
    // The replace handler matters for environment text, which is not checked for UTF-8 as the file
    // is: a strict dump would throw on a bad byte and hide the message being built.
    m += "; okunan değer: " + d.json.dump(-1, ' ', false, Json::error_handler_t::replace);
  }
  throw AyarHatasi(m);
}

// Environment values arrive as text, so digits in a string count as a number here. Booleans give 1
// or 0; null, lists and maps are refused.
long long tamsayiya(const Deger& v) {
  const Json& d = v.json;
  if (d.is_boolean()) return d.get<bool>() ? 1 : 0;
  if (d.is_number_integer()) return d.get<long long>();
  if (d.is_number_float()) {
    // 8765.0 is a whole number written as a fraction; 8765.5 is not one, and cutting it off
    // would quietly use a value the user never wrote.
    double x = d.get<double>();
    // The 9e18 bound keeps the cast below within long long, whose limit is about 9.22e18; casting
    // a larger double would be undefined.
    if (!std::isfinite(x) || std::fabs(x) > 9e18 || x != std::trunc(x)) donusum_hatasi(v, "bir tamsayı");
    return static_cast<long long>(x);
  }
  if (d.is_string()) {
    std::string t = metin::kirp(d.get<std::string>());
    // Skips one leading sign, so "-5" is checked from its second character and a lone "-" fails
    // because no digit follows.
    std::size_t i = (!t.empty() && (t[0] == '+' || t[0] == '-')) ? 1 : 0;
    // strtoll stops quietly at the first character it cannot use, so without this check "80abc"
    // would be read as 80.
    bool rakam = i < t.size() && std::all_of(t.begin() + static_cast<long>(i), t.end(),
                                             [](char c) { return c >= '0' && c <= '9'; });
    if (rakam) {
      // strtoll sets errno on overflow but does not clear it on success, so an old error would
      // otherwise look like a new one. A number too long for long long falls through to the error
      // below.
      errno = 0;
      long long x = std::strtoll(t.c_str(), nullptr, 10);
      if (errno == 0) return x;
    }
  }
  donusum_hatasi(v, "bir tamsayı");
}

double ondaliga(const Deger& v) {
  const Json& d = v.json;
  if (d.is_boolean()) return d.get<bool>() ? 1.0 : 0.0;
  if (d.is_number()) return d.get<double>();
  if (d.is_string()) {
    std::string t = metin::kirp(d.get<std::string>());
    if (!t.empty()) {
      char* son = nullptr;
      errno = 0;
      double x = std::strtod(t.c_str(), &son);
      // The whole text must be used up, so "15s" is refused. strtod also accepts "inf" and "nan",
      // which isfinite turns away.
      if (son == t.c_str() + t.size() && errno == 0 && std::isfinite(x)) return x;
    }
  }
  donusum_hatasi(v, "bir sayı");
}

// Unlike the other converters it has no failure case: text outside the four accepted words is
// false, and so is null, which therefore replaces a default of true.
bool mantiga(const Json& d) {
  if (d.is_string()) {
    std::string t = metin::kucult(metin::kirp(d.get<std::string>()));
    return t == "1" || t == "true" || t == "evet" || t == "yes";
  }
  if (d.is_boolean()) return d.get<bool>();
  if (d.is_number()) return d.get<double>() != 0.0;
  if (d.is_null()) return false;
  return !d.empty();  // a list or map counts by whether it holds anything
}

// Numbers and booleans are not turned into text: a city written as 34 without quotes is an error.
// The caller deals with null beforehand.
std::string metne(const Deger& v) {
  if (v.json.is_string()) return v.json.get<std::string>();
  donusum_hatasi(v, "bir metin");
}

// Reads the settings file for loading: missing → nullopt; unreadable → AyarHatasi.
std::optional<std::string> dosyayi_oku(const fs::path& yol) {
  std::error_code hk;
  if (!fs::exists(yol, hk)) return std::nullopt;
  auto icerik = dosya_oku(yol);
  if (!icerik) throw AyarHatasi(yol.string() + " okunamadı: " + icerik.error());
  if (!metin::gecerli_utf8(*icerik)) throw AyarHatasi(yol.string() + " okunamadı: dosya UTF-8 değil");
  return std::move(*icerik);
}

// The settings file parsed. json::coz refuses documents nested deeper than copying them may
// recurse; Json::parse tells why the others fail.
Json ayar_coz(const std::string& icerik, const fs::path& yol) {
  // When coz refuses the text, the plain parse is run for its exception, which carries the
  // position and reason that ayristirma_hatasi needs. If that parse succeeds, depth is the
  // remaining reason and AyarHatasi is thrown instead.
  if (auto j = json::coz(icerik)) return std::move(*j);
  (void)Json::parse(icerik);
  throw AyarHatasi(yol.string() + " okunamadı: iç içe değerler çok derin");
}

// What the parser's (English) message means, in the words of someone editing the file. It never
// quotes the text around the fault: that may be half of an API key whose closing quote is missing.
std::string sozdizimi_nedeni(std::string_view m) {
  // The order of the tests matters. The end-of-input and invalid-token phrases come after a "while
  // parsing ..." context in the same message, so they must be looked for before the contexts.
  if (m.find("unexpected end of input") != std::string_view::npos) {
    return "dosya beklenmedik yerde bitti: kapanmamış bir {, [ ya da tırnak olabilir";
  }
  if (m.find("invalid string") != std::string_view::npos) {
    return "metin geçersiz: kapanmamış bir tırnak, ters bölü ya da metnin içinde satır sonu olabilir";
  }
  if (m.find("invalid number") != std::string_view::npos) return "sayı geçersiz";
  if (m.find("invalid literal") != std::string_view::npos) {
    return "değer anlaşılamadı: metinler çift tırnak içinde yazılır; true, false ve null küçük harfle";
  }
  // The object key and object separator cases must precede plain "parsing object", which is a
  // prefix of both and would catch them.
  if (m.find("parsing object key") != std::string_view::npos) {
    return "çift tırnak içinde bir anahtar bekleniyordu: son öğeden sonra fazladan bir virgül olabilir";
  }
  if (m.find("parsing object separator") != std::string_view::npos) return "anahtardan sonra ':' bekleniyordu";
  if (m.find("parsing object") != std::string_view::npos) {
    return "',' ya da '}' bekleniyordu: iki öğe arasında virgül eksik olabilir";
  }
  if (m.find("parsing array") != std::string_view::npos) {
    return "',' ya da ']' bekleniyordu: iki öğe arasında virgül eksik olabilir";
  }
  if (m.find("parsing value") != std::string_view::npos) return "burada bir değer bekleniyordu";
  return "JSON yazımı bozuk";
}

// "<path> okunamadı: 3. satır, 14. sütun: <why>"; the column counts characters, not bytes.
std::string ayristirma_hatasi(const Json::exception& e, const std::string& icerik, const fs::path& yol) {
  // An exception of another kind carries no byte position; here that is the out-of-range number,
  // so the message names the file alone.
  const auto* p = dynamic_cast<const Json::parse_error*>(&e);
  if (!p) return yol.string() + " okunamadı: bir sayı çok büyük";
  // Where the parser stopped: the last character of the token it could not take.
  const std::size_t son = std::min<std::size_t>(p->byte == 0 ? 0 : p->byte - 1, icerik.size());
  // Counting starts at 1 and covers the characters before the fault. In {"a":1,} the parser stops
  // at byte 8, the closing brace; son is 7, and seven steps bring sutun to 8.
  std::size_t satir = 1, sutun = 1;
  for (std::size_t i = 0; i < son; ++i) {
    const auto c = static_cast<unsigned char>(icerik[i]);
    if (c == '\n') {
      ++satir;
      sutun = 1;
    } else if ((c & 0xC0) != 0x80) {
      // Bytes of the form 10xxxxxx continue a UTF-8 character and are skipped, so "ğ" (C4 9F)
      // moves the column by one.
      ++sutun;
    }
  }
  return yol.string() + " okunamadı: " + std::to_string(satir) + ". satır, " + std::to_string(sutun) +
         ". sütun: " + sozdizimi_nedeni(e.what());
}

// The edit distance of two keys, for a suggestion (keys are ASCII).
std::size_t uzaklik(std::string_view a, std::string_view b) {
  // Two rows of the Levenshtein table are enough, since a cell depends only on the row above and
  // the cell to its left. "webport" against "web_port" gives 1 (one insertion); two swapped
  // letters give 2.
  std::vector<std::size_t> onceki(b.size() + 1), simdi(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) onceki[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    simdi[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      simdi[j] = std::min({onceki[j] + 1, simdi[j - 1] + 1, onceki[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
    }
    // After the swap onceki holds the row just finished, which is why the result is read from it.
    // With an empty a the loop is skipped and the answer is b's length.
    std::swap(onceki, simdi);
  }
  return onceki[b.size()];
}

}  // namespace

// Case is ignored, and on a tie the key declared first wins because the comparison is strict. Up
// to eleven bytes the limit is 2 edits; from twelve it grows, so a 16-byte key may differ by 4.
std::optional<std::string> en_yakin_anahtar(std::string_view anahtar) {
  std::optional<std::string> en_iyi;
  std::size_t en_az = 0;
  const std::string aranan = metin::kucult(anahtar);
  for (const auto& ad : ayar_anahtarlari()) {
    const std::size_t u = uzaklik(aranan, ad);
    if (!en_iyi || u < en_az) {
      en_iyi = ad;
      en_az = u;
    }
  }
  // A few slips (a missing underscore, two swapped letters); past that it is another word.
  if (!en_iyi || en_az > std::max<std::size_t>(2, anahtar.size() / 4)) return std::nullopt;
  return en_iyi;
}

// Takes key names alone, without their values: a misspelt key may well hold a secret, and this
// text goes to the log. "webport" appears as "webport (web_port mi demek istedin?)".
std::string taninmayan_uyarisi(const std::vector<std::string>& anahtarlar) {
  std::string adlar;
  for (const auto& a : anahtarlar) {
    adlar += (adlar.empty() ? "" : ", ") + a;
    if (auto yakin = en_yakin_anahtar(a)) adlar += " (" + *yakin + " mi demek istedin?)";
  }
  return "tanınmayan anahtar(lar) yok sayıldı: " + adlar;
}

// Built once from the table, so the returned reference stays valid for the rest of the process.
const std::vector<std::string>& ayar_anahtarlari() {
  static const std::vector<std::string> adlar = [] {
    std::vector<std::string> v;
    for (const auto& a : alanlar()) v.emplace_back(a.ad);
    return v;
  }();
  return adlar;
}

// Walks the table, so the result has one entry per known key, including the defaults and the
// secrets in plain form.
Json ayar_degerleri(const Ayarlar& s) {
  Json j = Json::object();
  const auto metinler = metin_alanlari(s);
  const auto tamsayilar = tamsayi_alanlari(s);
  const auto listeler = liste_alanlari(s);
  const auto mantiklar = mantik_alanlari(s);
  for (const auto& a : alanlar()) {
    switch (a.tur) {
      case Tur::metin: j[a.ad] = *metinler.at(a.ad); break;
      case Tur::tamsayi: j[a.ad] = *tamsayilar.at(a.ad); break;
      case Tur::ondalik: j[a.ad] = s.servadin_timeout; break;
      case Tur::mantik: j[a.ad] = *mantiklar.at(a.ad); break;
      case Tur::liste: j[a.ad] = *listeler.at(a.ad); break;
    }
  }
  return j;
}

bool Ayarlar::yerelde_onay_gerekir(const std::string& arac) const {
  if (yerelde_de_onay.is_array()) {
    // List items must equal the tool name exactly; items that are not text are passed over instead
    // of throwing.
    return std::any_of(yerelde_de_onay.begin(), yerelde_de_onay.end(),
                       [&](const Json& j) { return j.is_string() && j.get<std::string>() == arac; });
  }
  // With the text "komut_calistir,dosya_sil" the tool "dosya_sil" matches, and so would a tool
  // called "dosya", since this is a substring search.
  if (yerelde_de_onay.is_string()) return yerelde_de_onay.get<std::string>().find(arac) != std::string::npos;
  return false;
}

std::vector<std::string> gizli_ortam_degiskenleri() {
  std::vector<std::string> l;
  for (const auto& a : alanlar()) {
    if (a.gizli) l.push_back(ortam_adi(a.ad));
  }
  return l;
}

void gizlileri_cocuklardan_sakla(const Ayarlar& ayarlar) {
  const auto metinler = metin_alanlari(ayarlar);
  for (const auto& a : alanlar()) {
    if (!a.gizli) continue;
    const auto it = metinler.find(a.ad);
    // A secret with no value is registered too, with an empty string, so that its variable name is
    // covered as well.
    gizli_ekle(ortam_adi(a.ad), it == metinler.end() ? std::string() : *it->second);
  }
}

// A variable that is set but empty gives an empty string, not nullopt, so it still overrides the
// file. The text is copied because a later change to the environment may invalidate getenv's
// pointer.
OrtamOku sistem_ortami() {
  return [](const std::string& ad) -> std::optional<std::string> {
    const char* d = std::getenv(ad.c_str());
    if (!d) return std::nullopt;
    return std::string(d);
  };
}

// The steps depend on their order: the environment is laid over the file before conversion, so a
// bad file value that is overridden is never converted and raises no error.
YuklemeSonucu ayarlari_yukle(const Yollar& yollar, const OrtamOku& ortam) {
  Json harita = Json::object();
  const fs::path dosya = yollar.config_path();
  if (auto icerik = dosyayi_oku(dosya)) {
    try {
      Json j = ayar_coz(*icerik, dosya);
      // A document whose root is not an object, such as [], adds nothing, and the defaults stay.
      if (j.is_object()) harita = std::move(j);
    } catch (const Json::exception& e) {  // a syntax error, or a number out of range (1e400)
      throw AyarHatasi(ayristirma_hatasi(e, *icerik, dosya));
    }
  }

  std::vector<std::string> ortamdan;
  for (const auto& a : alanlar()) {
    if (auto d = ortam(ortam_adi(a.ad))) {
      // The value is stored as a JSON string whatever the setting's type; the converters accept
      // text for that reason, and a list setting becomes plain text.
      harita[a.ad] = *d;
      ortamdan.emplace_back(a.ad);
    }
  }

  YuklemeSonucu sonuc;
  // Unknown keys can come only from the file, because the environment is asked for known names
  // alone. They are collected for the caller to report and do not stop the load.
  for (const auto& [anahtar, deger] : harita.items()) {
    const auto& adlar = ayar_anahtarlari();
    if (std::find(adlar.begin(), adlar.end(), anahtar) == adlar.end()) sonuc.taninmayan.push_back(anahtar);
  }
  std::sort(sonuc.taninmayan.begin(), sonuc.taninmayan.end());

  Ayarlar& s = sonuc.ayarlar;
  // These maps point into sonuc.ayarlar, so writing through them fills the record that is
  // returned.
  auto metinler = metin_alanlari(s);
  auto tamsayilar = tamsayi_alanlari(s);
  auto listeler = liste_alanlari(s);
  auto mantiklar = mantik_alanlari(s);

  for (const auto& a : alanlar()) {
    auto it = harita.find(a.ad);
    // An absent key leaves the initialiser from the struct in place.
    if (it == harita.end()) continue;
    const Json& d = *it;
    const Deger v{a, d, std::find(ortamdan.begin(), ortamdan.end(), a.ad) != ortamdan.end(), dosya};
    switch (a.tur) {
      case Tur::metin:
        // null means "not set": the default stays.
        if (!d.is_null()) *metinler.at(a.ad) = metne(v);
        break;
      case Tur::tamsayi: {
        // The range checks follow the conversion and precede the store, so an out-of-range number
        // gets the same kind of message as a wrong type, naming the file or the variable.
        long long x = tamsayiya(v);
        // Caught here so every run mode and the printed phone address see a usable port; 0 lets
        // the system pick one.
        if (std::string_view(a.ad) == "web_port" && (x < 0 || x > 65535)) {
          donusum_hatasi(v, "0 ile 65535 arasında bir tamsayı");
        }
        if (std::string_view(a.ad) == "azami_telefon_oturumu" && x < 1) donusum_hatasi(v, "1 ya da daha büyük bir tamsayı");
        // 0 is allowed and ends the session with its connection; the upper end, 3600, is one hour.
        if (std::string_view(a.ad) == "telefon_devam_sn" && (x < 0 || x > 3600)) {
          donusum_hatasi(v, "0 ile 3600 arasında bir tamsayı");
        }
        *tamsayilar.at(a.ad) = x;
        break;
      }
      case Tur::ondalik: s.servadin_timeout = ondaliga(v); break;
      case Tur::mantik: *mantiklar.at(a.ad) = mantiga(d); break;
      // Stored without a type check, so a reader must test the shape first, as
      // yerelde_onay_gerekir does.
      case Tur::liste: *listeler.at(a.ad) = d; break;
    }
  }

  // Checked after the loop, so it applies to the final value whichever layer it came from. The
  // match is exact: "Mac" is refused.
  if (std::find(KIPLER.begin(), KIPLER.end(), s.kip) == KIPLER.end()) {
    std::string secenekler;
    for (const auto& k : KIPLER) secenekler += (secenekler.empty() ? "" : ", ") + k;
    throw AyarHatasi("Geçersiz kip: '" + s.kip + "' (" + dosya.string() + " içindeki \"kip\"). Seçenekler: " +
                     secenekler);
  }
  return sonuc;
}

// Apart from looking for directories on disk, the result depends only on the arguments, so a
// layout can be tried with an invented program path and environment.
Yollar yollari_bul(const fs::path& calistirilabilir, const fs::path& kaynak_dizin, const OrtamOku& ortam) {
  Yollar v;
  v.base_dir = kaynak_dizin;
  const fs::path klasor = calistirilabilir.parent_path();
  std::error_code hk;
#if defined(__APPLE__)
  // Ostrevo.app/Contents/MacOS/ostrevo with its resources in Contents/Resources.
  const fs::path kaynaklar = klasor.parent_path() / "Resources";
  // Both signs are required: the folder name and an app directory among the resources. A program
  // that merely sits in a folder called MacOS keeps the source folder. The error_code overload
  // makes a failed lookup count as "no".
  if (klasor.filename() == "MacOS" && fs::is_directory(kaynaklar / "app", hk)) {
    v.base_dir = kaynaklar;
    v.paketli = true;
  }
#else
  // <prefix>/bin/ostrevo with its resources in <prefix>/share/ostrevo.
  const fs::path kaynaklar = klasor.parent_path() / "share" / "ostrevo";
  // Both signs are required here too: /opt/x/bin/ostrevo counts as installed only if
  // /opt/x/share/ostrevo/app is a directory.
  if (klasor.filename() == "bin" && fs::is_directory(kaynaklar / "app", hk)) {
    v.base_dir = kaynaklar;
    v.paketli = true;
  }
#endif
  auto deger = [&](const char* ad) -> std::string {
    auto d = ortam(ad);
    return d ? *d : std::string();
  };
  // Run from the source tree, data sits beside the resources; an installed copy moves it to the
  // user's own directory below.
  v.veri_dizin = v.base_dir;
  if (v.paketli) {
#if defined(__APPLE__)
    v.veri_dizin = fs::path(deger("HOME")) / "Library" / "Application Support" / "Ostrevo";
#else
    // The XDG base directory rule: a relative XDG_DATA_HOME is ignored.
    const fs::path xdg = deger("XDG_DATA_HOME");
    // An unset variable gives an empty path, which is not absolute, so the result is
    // ~/.local/share/ostrevo; with /data/u it is /data/u/ostrevo.
    v.veri_dizin = (xdg.is_absolute() ? xdg : fs::path(deger("HOME")) / ".local" / "share") / "ostrevo";
#endif
  }
  // Applied last, so it overrides both the source layout and the installed one. An empty value
  // counts as unset.
  if (const std::string veri = deger("OSTREVO_VERI_DIZIN"); !veri.empty()) v.veri_dizin = veri;
  return v;
}

namespace {

// An empty path means the program could not be located; yollari_bul then finds no installed layout
// and keeps the source folder.
fs::path bu_program() {
#if defined(__APPLE__)
  char yol[4096];
  std::uint32_t boyut = sizeof(yol);
  if (_NSGetExecutablePath(yol, &boyut) != 0) return {};
  std::error_code hk;
  // Resolving symbolic links lets a program started through a link elsewhere still find its
  // bundle. If that fails, the path as reported is used.
  auto gercek = fs::canonical(yol, hk);
  return hk ? fs::path(yol) : gercek;
#else
  std::error_code hk;
  return fs::read_symlink("/proc/self/exe", hk);
#endif
}

}  // namespace

const Yollar& yollar() {
  // The static is initialised once even when several threads arrive together, and later changes to
  // the environment have no effect on it.
  static const Yollar y = yollari_bul(bu_program(), fs::path(kaynak_dizini()), sistem_ortami());
  return y;
}

Ayarlar& settings() {
  // If loading throws, the static stays uninitialised and the next call tries again from the
  // start.
  static Ayarlar s = [] {
    auto sonuc = ayarlari_yukle(yollar(), sistem_ortami());
    if (!sonuc.taninmayan.empty()) {
      log("config").warn("{}: {}", yollar().config_path().string(), taninmayan_uyarisi(sonuc.taninmayan));
    }
    // Runs before the record is handed to a caller, so a child process started with these settings
    // comes after the secrets are registered.
    gizlileri_cocuklardan_sakla(sonuc.ayarlar);
    // sonuc.ayarlar is a member, not a local variable, so without std::move the return would copy
    // the record.
    return std::move(sonuc.ayarlar);
  }();
  return s;
}

std::string token_uret_ve_kaydet(const Yollar& y, Ayarlar& ayarlar) {
  // Covers the whole read, create and write sequence: of two threads that find no token, the
  // second waits and then reads the one the first saved.
  static std::mutex kilit;
  std::lock_guard bekle(kilit);

  const fs::path yol = y.config_path();
  // The file's own content is the base for the rewrite, not the loaded record. Defaults and
  // environment overrides therefore stay out of the file, and unrecognised keys are kept.
  Json nesne = Json::object();
  // Why the file cannot be rewritten, when it holds something other than a JSON object.
  std::string korunacak;
  std::error_code hk;
  if (fs::exists(yol, hk)) {
    auto icerik = dosya_oku(yol);
    if (!icerik) {
      korunacak = icerik.error();
    } else {
      try {
        Json j = ayar_coz(*icerik, yol);
        if (j.is_object()) nesne = std::move(j);
        else korunacak = "içerik bir JSON nesnesi değil";
      } catch (const std::exception&) {
        korunacak = "içerik geçerli JSON değil";
      }
    }
  }

  std::string token;
  // A token made only of spaces counts as missing. One written as a bare number is taken by its
  // digits, so 123456 becomes "123456".
  if (auto it = nesne.find("telefon_token"); it != nesne.end()) {
    if (it->is_string()) token = metin::kirp(it->get<std::string>());
    else if (it->is_number()) token = it->dump();
  }
  if (token.empty()) {
    // When korunacak is set, nesne is still empty, so token is empty too and control always
    // reaches this throw before the file could be replaced.
    if (!korunacak.empty()) {
      throw AyarHatasi(yol.string() + " okunamadı (" + korunacak +
                       "); telefon token'ı kaydedilemedi. Dosyanın içeriği silinmesin diye "
                       "dokunulmadı: dosyayı düzelt ya da kaldır.");
    }
    // 32 bytes are 256 bits; at six bits per character that takes at least 43 characters, well
    // above TOKEN_EN_AZ.
    token = kodlama::base64_url(kodlama::rastgele_bayt(32));
    nesne["telefon_token"] = token;
    // Mode 0600 limits the file to its owner, since it can hold API keys beside the token.
    auto yazildi = dosya_yaz_atomik(yol, json::guzel(nesne), 0600);
    if (!yazildi) throw AyarHatasi(yol.string() + " yazılamadı: " + yazildi.error());
  }
  // Reached only when the token is already in the file or has just been saved, so a failed write
  // leaves the record unchanged.
  ayarlar.telefon_token = token;
  // settings() registered the value known at load time; a token created since then has to be
  // registered again.
  gizli_ekle(ortam_adi("telefon_token"), token);
  return token;
}

std::string token_uret_ve_kaydet() { return token_uret_ve_kaydet(yollar(), settings()); }

std::optional<std::string> kisa_token_uyarisi(const std::string& token) {
  const auto uzunluk = metin::uzunluk(metin::kirp(token));
  // Surrounding spaces do not count towards the length. 23 characters give the warning and 24 do
  // not.
  if (uzunluk >= TOKEN_EN_AZ) return std::nullopt;
  return fmt::format("Telefon token'ı kısa ({} karakter, en az {} olmalı): tahmin edilebilir. Ayarlardan "
                     "\"telefon_token\" değerini silip programı yeniden başlat; yeni ve uzun bir token üretilir.",
                     uzunluk, TOKEN_EN_AZ);
}

}  // namespace ostrevo
