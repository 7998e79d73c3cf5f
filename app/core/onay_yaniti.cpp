#include "app/core/onay_yaniti.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <optional>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "app/ortak/metin.h"

namespace ostrevo::onay_yaniti {

namespace {

// What a word or a phrase tells about the answer. A sentence collects them; the answer is read from
// its sentences (oku_metin).
enum class Isaret : std::uint8_t {
  yok,        // nothing matched
  notr,       // matched, tells nothing (kept from the word rules: "ne olur" is not a question)
  onay,
  ret,
  alay,       // a yes in mockery or an idiom of refusal
  duzeltme,
  kosul,
  baglac,     // "ama", "fakat": a yes with a reservation; what the reservation is may be said too
  erteleme,   // a time put off: binds the whole answer
  bekleme,    // "bir dakika": a pause, over once a later sentence approves
  soru,
  tereddut,
  baskasina,
  kendi_isi,  // "getiriyorum": the user tells what they are doing, to someone
  adet,
};

std::string_view isaret_adi(Isaret i) {
  static constexpr std::array<std::string_view, static_cast<std::size_t>(Isaret::adet)> adlar = {
      "yok",     "notr", "onay",     "ret",       "alay",     "duzeltme", "kosul",
      "baglac",  "erteleme", "bekleme", "soru", "tereddut", "baskasina", "kendi_isi"};
  return adlar[static_cast<std::size_t>(i)];
}

// Word and phrase tables are written folded (ı→i, ş→s, ğ→g, ü→u, ö→o, ç→c, lower case), the form
// the answer is compared in. A '*' ends a word that matches with any ending.
struct Kalip {
  std::string_view sozler;
  Isaret isaret;
  bool soruyu_yutar = false;  // a rhetorical question: its '?' asks nothing
};

// Phrases first, so their words are not read alone again: "sorun yok" is not the refusal "yok",
// "neden olmasın" not the question "neden" nor the refusal "olmasın".
constexpr Kalip GENEL_KALIPLAR[] = {
    {"neden olmasin", Isaret::onay, true},
    {"niye olmasin", Isaret::onay, true},
    {"hi hi", Isaret::onay},
    {"sorun yok", Isaret::onay},
    {"problem yok", Isaret::onay},
    {"sakincasi yok", Isaret::onay},
    {"mahzuru yok", Isaret::onay},
    {"itirazim yok", Isaret::onay},
    {"engel yok", Isaret::onay},
    {"sorun degil", Isaret::onay},
    {"problem degil", Isaret::onay},
    {"mesele degil", Isaret::onay},
    {"dert degil", Isaret::onay},
    {"fena olmaz", Isaret::onay},
    {"iyi olur", Isaret::onay},
    {"onay ver*", Isaret::onay},
    {"devam et*", Isaret::onay},
    {"devam ed*", Isaret::onay},
    {"kabul ed*", Isaret::onay},
    {"rica ediyorum", Isaret::onay},
    {"hadi bakalim", Isaret::onay},
    {"bence de", Isaret::onay},

    {"gerek yok", Isaret::ret},
    {"gerek kalmadi", Isaret::ret},
    {"luzum yok", Isaret::ret},
    {"bos ver*", Isaret::ret},
    {"hic de degil", Isaret::ret},
    {"gerekli degil", Isaret::ret},

    {"de gor*", Isaret::alay},
    {"da gor*", Isaret::alay},
    {"yalan olur", Isaret::alay},
    {"hadi oradan", Isaret::alay},
    {"hadi ordan", Isaret::alay},
    {"hadi canim", Isaret::alay},
    {"daha neler", Isaret::alay},
    {"yok artik", Isaret::alay},
    {"ne munasebet", Isaret::alay},
    {"cok komik", Isaret::alay},
    {"ha ha", Isaret::alay},
    {"dalga gec*", Isaret::alay},
    {"olacak is degil", Isaret::alay},

    {"o degil", Isaret::duzeltme},
    {"bu degil", Isaret::duzeltme},
    {"su degil", Isaret::duzeltme},
    {"onu degil", Isaret::duzeltme},
    {"bunu degil", Isaret::duzeltme},
    {"sunu degil", Isaret::duzeltme},

    {"simdi degil", Isaret::erteleme},
    {"bugun degil", Isaret::erteleme},
    {"hafta sonu", Isaret::erteleme},

    {"emin degil*", Isaret::tereddut},
    {"sen bilirsin", Isaret::tereddut},
    {"siz bilirsiniz", Isaret::tereddut},
    {"fark etmez", Isaret::tereddut},
    {"nasil istersen*", Isaret::tereddut},

    {"ne olur", Isaret::notr},
    {"tesekkur ed*", Isaret::notr},
    // "Hiç tereddüt etme, sil": a negative verb that urges on.
    {"tereddut etme", Isaret::notr},
    {"cekinme", Isaret::notr},
    {"ne guzel", Isaret::notr},
    {"ne de olsa", Isaret::notr},
    {"bir de", Isaret::notr},
    {"hadi ya", Isaret::notr},
    {"hos geldin*", Isaret::baskasina},
    {"iyi aksamlar", Isaret::baskasina},
    {"kapiya bak*", Isaret::baskasina},
};

struct Sozcuk {
  std::string_view soz;
  Isaret isaret;
};

constexpr Sozcuk SOZCUKLER[] = {
    // Yes-words.
    {"evet", Isaret::onay}, {"tamam", Isaret::onay}, {"tamamdir", Isaret::onay}, {"tmm", Isaret::onay},
    {"olur", Isaret::onay}, {"tabii", Isaret::onay}, {"tabi", Isaret::onay}, {"tabiki", Isaret::onay},
    {"elbette", Isaret::onay}, {"elbet", Isaret::onay}, {"peki", Isaret::onay}, {"aynen", Isaret::onay},
    {"kesinlikle", Isaret::onay}, {"kesin", Isaret::onay}, {"onayliyorum", Isaret::onay},
    {"onaylarim", Isaret::onay}, {"onayladim", Isaret::onay}, {"onayla", Isaret::onay}, {"onay", Isaret::onay},
    {"devam", Isaret::onay}, {"ok", Isaret::onay}, {"okey", Isaret::onay}, {"oke", Isaret::onay},
    {"hihi", Isaret::onay}, {"ihi", Isaret::onay}, {"lutfen", Isaret::onay}, {"istiyorum", Isaret::onay},
    {"istiyoruz", Isaret::onay}, {"olsun", Isaret::onay}, {"hadi", Isaret::onay}, {"haydi", Isaret::onay},
    {"kabul", Isaret::onay}, {"uygun", Isaret::onay}, {"uygundur", Isaret::onay},
    // Refusals. "dur" alone: "durdur", "durum" are other words.
    {"hayir", Isaret::ret}, {"hayr", Isaret::ret}, {"yok", Isaret::ret}, {"yoo", Isaret::ret}, {"yo", Isaret::ret},
    {"olmaz", Isaret::ret}, {"olmasin", Isaret::ret}, {"iptal", Isaret::ret}, {"istemem", Isaret::ret},
    {"istemeyiz", Isaret::ret}, {"istemez", Isaret::ret}, {"dur", Isaret::ret}, {"durun", Isaret::ret},
    {"sakin", Isaret::ret}, {"asla", Isaret::ret}, {"katiyen", Isaret::ret}, {"kalsin", Isaret::ret},
    {"kalsinlar", Isaret::ret}, {"dursun", Isaret::ret}, {"birak", Isaret::ret}, {"birakin", Isaret::ret},
    {"bosver", Isaret::ret}, {"ret", Isaret::ret}, {"red", Isaret::ret},
    // Said in English now and then; "okay", "yes" are not taken as a yes.
    {"no", Isaret::ret}, {"nope", Isaret::ret}, {"stop", Isaret::ret},
    // Another object.
    {"yerine", Isaret::duzeltme},
    // Conditions and what must come first.
    {"eger", Isaret::kosul}, {"sayet", Isaret::kosul}, {"ama", Isaret::baglac}, {"fakat", Isaret::baglac},
    {"ancak", Isaret::baglac}, {"lakin", Isaret::baglac}, {"yalniz", Isaret::kosul}, {"yalnizca", Isaret::kosul},
    {"sadece", Isaret::kosul}, {"once", Isaret::kosul}, {"ise", Isaret::kosul}, {"isen", Isaret::kosul},
    {"sartiyla", Isaret::kosul}, {"kosuluyla", Isaret::kosul},
    // Time put off.
    {"birazdan", Isaret::erteleme}, {"haftaya", Isaret::erteleme}, {"ileride", Isaret::erteleme},
    {"sonradan", Isaret::erteleme}, {"simdilik", Isaret::erteleme}, {"gece", Isaret::erteleme},
    {"ogleden", Isaret::erteleme}, {"sali", Isaret::erteleme}, {"cuma", Isaret::erteleme},
    // A pause.
    {"dakika", Isaret::bekleme}, {"dakka", Isaret::bekleme}, {"dk", Isaret::bekleme}, {"saniye", Isaret::bekleme},
    {"bekle", Isaret::bekleme}, {"bekleyin", Isaret::bekleme},
    // Question particles and question words.
    {"mi", Isaret::soru}, {"mu", Isaret::soru}, {"misin", Isaret::soru}, {"musun", Isaret::soru},
    {"misiniz", Isaret::soru}, {"musunuz", Isaret::soru}, {"miyim", Isaret::soru}, {"muyum", Isaret::soru},
    {"miyiz", Isaret::soru}, {"muyuz", Isaret::soru}, {"midir", Isaret::soru}, {"mudur", Isaret::soru},
    {"miydi", Isaret::soru}, {"muydu", Isaret::soru}, {"ne", Isaret::soru}, {"neden", Isaret::soru},
    {"niye", Isaret::soru}, {"nicin", Isaret::soru}, {"nasil", Isaret::soru}, {"hangi", Isaret::soru},
    {"hangisi", Isaret::soru}, {"hangisini", Isaret::soru}, {"kim", Isaret::soru}, {"kimin", Isaret::soru},
    {"nerede", Isaret::soru}, {"nereye", Isaret::soru}, {"nereden", Isaret::soru}, {"kac", Isaret::soru},
    {"noldu", Isaret::soru}, {"nedir", Isaret::soru}, {"anlamadim", Isaret::soru},
    // Hesitation.
    {"bilmem", Isaret::tereddut}, {"belki", Isaret::tereddut}, {"sanirim", Isaret::tereddut},
    {"galiba", Isaret::tereddut}, {"herhalde", Isaret::tereddut}, {"bakalim", Isaret::tereddut},
    {"bakayim", Isaret::tereddut}, {"anladim", Isaret::tereddut}, {"anliyorum", Isaret::tereddut},
    {"farketmez", Isaret::tereddut}, {"olabilir", Isaret::tereddut}, {"bakariz", Isaret::tereddut},
    {"bakarim", Isaret::tereddut},
    // Someone else in the room, or on the phone.
    {"anne", Isaret::baskasina}, {"annecigim", Isaret::baskasina}, {"baba", Isaret::baskasina},
    {"babacigim", Isaret::baskasina}, {"abi", Isaret::baskasina}, {"abicim", Isaret::baskasina},
    {"abla", Isaret::baskasina}, {"ablacim", Isaret::baskasina}, {"cocuklar", Isaret::baskasina},
    {"oglum", Isaret::baskasina}, {"kizim", Isaret::baskasina}, {"hayatim", Isaret::baskasina},
    {"askim", Isaret::baskasina}, {"tatlim", Isaret::baskasina}, {"kardesim", Isaret::baskasina},
    {"kanka", Isaret::baskasina}, {"teyze", Isaret::baskasina}, {"amca", Isaret::baskasina},
    {"dayi", Isaret::baskasina}, {"yenge", Isaret::baskasina}, {"dede", Isaret::baskasina},
    {"babaanne", Isaret::baskasina}, {"anneanne", Isaret::baskasina}, {"arkadaslar", Isaret::baskasina},
    {"beyler", Isaret::baskasina}, {"millet", Isaret::baskasina}, {"alo", Isaret::baskasina},
    {"merhaba", Isaret::baskasina}, {"selam", Isaret::baskasina}, {"gunaydin", Isaret::baskasina},
    {"hosgeldin", Isaret::baskasina}, {"gorusuruz", Isaret::baskasina}, {"hoscakal", Isaret::baskasina},
    {"geliyorum", Isaret::baskasina}, {"geliyoruz", Isaret::baskasina}, {"geldim", Isaret::baskasina},
    {"gel", Isaret::baskasina}, {"sofraya", Isaret::baskasina}, {"sus", Isaret::baskasina},
    {"susun", Isaret::baskasina}, {"telefondayim", Isaret::baskasina}, {"bey", Isaret::baskasina},
    {"hanim", Isaret::baskasina},
};

// Stems: every word that starts with one and any ending.
constexpr Sozcuk KOKLER[] = {
    {"vazgec", Isaret::ret},        {"istemiyor", Isaret::ret},    {"degil", Isaret::ret},
    {"redded", Isaret::ret},        {"iptal", Isaret::ret},
    {"diger", Isaret::duzeltme},    {"obur", Isaret::duzeltme},    {"oteki", Isaret::duzeltme},
    {"baska", Isaret::duzeltme},    {"yanlis", Isaret::duzeltme},
    {"goster", Isaret::kosul},      {"yedekle", Isaret::kosul},    {"kontrol", Isaret::kosul},
    {"sonra", Isaret::erteleme},    {"aksam", Isaret::erteleme},   {"yarin", Isaret::erteleme},
    {"sabah", Isaret::erteleme},    {"ertele", Isaret::erteleme},  {"beklesin", Isaret::erteleme},
    {"bekleyelim", Isaret::erteleme}, {"bekletelim", Isaret::erteleme}, {"pazar", Isaret::erteleme},
    {"carsamba", Isaret::erteleme}, {"persembe", Isaret::erteleme}, {"cumartesi", Isaret::erteleme},
    {"dusun", Isaret::tereddut},    {"kararsiz", Isaret::tereddut}, {"bilmiyor", Isaret::tereddut},
    {"bilemiyor", Isaret::tereddut}, {"bilemedi", Isaret::tereddut},
};

// A verb: its stem, and the stem before a vowel where its last consonant softens (kaydet → kaydedin).
struct Fiil {
  std::string_view kok;
  std::string_view yumusak = {};
};

// The verbs each held tool's action is said with. Any tool's "yap" approves too.
struct AracFiilleri {
  std::string_view arac;
  std::vector<Fiil> fiiller;
  std::vector<Kalip> kaliplar;  // what is said about this action only
};

const std::vector<AracFiilleri>& arac_fiilleri() {
  // Removing something the user no longer needs: "ona ihtiyacım yok" is a reason to go on.
  const std::vector<Kalip> silme_kaliplari = {
      {"ihtiyacim yok", Isaret::notr}, {"ihtiyac yok", Isaret::notr}, {"lazim degil", Isaret::notr},
      {"lazim olmaz", Isaret::notr},   {"yok et*", Isaret::onay},     {"yok ed*", Isaret::onay},
      {"ihtiyacim var", Isaret::ret},  {"ise yaramiyor", Isaret::notr}, {"isime yaramiyor", Isaret::notr},
      {"ise yaramaz", Isaret::notr},   {"isime yaramaz", Isaret::notr},
      {"ona gerek kalmadi", Isaret::notr}, {"buna gerek kalmadi", Isaret::notr},
      {"gerek kalmadi ona", Isaret::notr}, {"gerek kalmadi buna", Isaret::notr},
  };
  static const std::vector<AracFiilleri> tablo = {
      {"dosya_sil", {{"sil"}, {"kaldir"}, {"at"}, {"temizle"}}, silme_kaliplari},
      {"unut", {{"unut"}, {"sil"}, {"kaldir"}, {"temizle"}}, silme_kaliplari},
      {"hatirla",
       {{"hatirla"}, {"kaydet", "kayded"}, {"ekle"}, {"yaz"}, {"sakla"}, {"tut"}},
       {{"unutma", Isaret::onay}, {"aklinda tut*", Isaret::onay}, {"aklinda olsun", Isaret::onay},
        {"not et*", Isaret::onay}, {"not ed*", Isaret::onay}}},
      {"not_al",
       {{"al"}, {"ekle"}, {"yaz"}, {"kaydet", "kayded"}},
       {{"not et*", Isaret::onay}, {"not ed*", Isaret::onay}}},
      {"takvime_ekle", {{"ekle"}, {"kaydet", "kayded"}, {"koy"}, {"yaz"}, {"olustur"}, {"gir"}}, {}},
      {"hatirlatici_ekle", {{"ekle"}, {"kaydet", "kayded"}, {"kur"}, {"olustur"}, {"koy"}}, {}},
      {"panoya_yaz", {{"yaz"}, {"kopyala"}, {"koy"}, {"at"}}, {}},
      {"ariza_kaydi_ac", {{"ac"}, {"olustur"}, {"kaydet", "kayded"}, {"gir"}}, {}},
      {"uygulama_ac", {{"ac"}, {"baslat"}, {"calistir"}}, {}},
      {"uygulama_kapat", {{"kapat"}, {"kapa"}, {"sonlandir"}}, {}},
      {"ses_seviyesi_ayarla", {{"ayarla"}, {"ac"}, {"kis"}, {"yukselt"}, {"azalt"}, {"artir"}, {"dusur"}}, {}},
      {"muzik_kontrol", {{"cal"}, {"ac"}, {"durdur"}, {"duraklat"}, {"gec"}, {"atla"}, {"baslat"}}, {}},
      {"ekrani_kilitle", {{"kilitle"}}, {}},
      {"komut_calistir", {{"calistir"}, {"yurut"}}, {}},
  };
  return tablo;
}

constexpr Fiil GENEL_FIILLER[] = {{"yap"}, {"hallet"}, {"uygula"}};

// Verbs whose negative forms refuse whatever the tool: a "silme" is a no even to a note.
constexpr Fiil BILINEN_FIILLER[] = {
    {"sil"},    {"yap"},    {"et", "ed"}, {"kaydet", "kayded"}, {"gonder"}, {"ac"},      {"kapat"},   {"at"},
    {"ekle"},   {"yaz"},    {"al"},       {"calistir"},         {"temizle"}, {"koy"},    {"olustur"}, {"baslat"},
    {"kilitle"}, {"cal"},   {"kopyala"},  {"ayarla"},           {"kis"},     {"yukselt"}, {"hatirla"}, {"sakla"},
    {"tut"},    {"gir"},    {"kaldir"},   {"kur"},              {"unut"},    {"elle"},   {"dokun"},   {"karistir"},
    {"degistir"}, {"bas"},  {"indir"},    {"yukle"},            {"bosalt"},  {"hallet"}, {"uygula"},  {"onayla"},
    {"durdur"}, {"kapa"},   {"yurut"},    {"sonlandir"},        {"gec"},     {"atla"},
};

// Endings after a stem: positive ones approve when the verb is the held action's.
constexpr std::string_view OLUMLU_EKLER[] = {
    "",         "in",       "un",        "iniz",       "unuz",        "elim",     "alim",     "ebilirsin",
    "abilirsin", "ebilirsiniz", "abilirsiniz", "ebilir", "abilir",     "iver",     "uver",     "insin",
    "unsun",    "ilsin",    "ulsun",     "meli",       "mali",        "melisin",  "malisin",
};
// After -me/-ma: the endings that keep it a negative verb. Others make a verbal noun
// ("silmeni istiyorum", "yapmayı"), which says nothing alone.
constexpr std::string_view OLUMSUZ_EKLER[] = {
    "",   "yin", "yiniz", "yelim", "yalim", "sin",  "sun",  "m",    "yiz",  "z",   "yecegim", "yacagim", "yecegiz",
    "yacagiz", "yecek", "yacak", "sen", "san", "seniz", "saniz", "di", "dim", "din", "dik", "diniz", "yeyim", "yayim",
    "mis", "zsin", "zsiniz", "malisin", "melisin", "meli", "mali",
};
// Endings that only a negative verb has, whatever its stem.
constexpr std::string_view OLUMSUZ_SONLAR[] = {
    "meyin",  "mayin",  "meyiniz", "mayiniz", "meyelim",  "mayalim",   "mesin",     "masin",     "mesen",
    "masan",  "meseniz", "masaniz", "meyecegim", "mayacagim", "meyecegiz", "mayacagiz", "miyorum", "miyoruz",
    "muyorum", "muyoruz", "miyor",  "muyor",   "medim",   "madim",
};
// Conditional endings (-sa/-se and their persons).
constexpr std::string_view KOSUL_SONLARI[] = {"sa",  "se",    "sam",   "sem",   "san",  "sen",
                                              "sak", "sek",   "saniz", "seniz", "salar", "seler"};
// -ince: once something else has happened.
constexpr std::string_view ZAMAN_SONLARI[] = {"ince", "inca", "unca", "unce"};
// Words that only look conditional.
constexpr std::string_view KOSUL_DEGIL[] = {"masa", "kasa", "nese", "ense", "kese", "pasa", "kimse", "herkese",
                                            "mesela", "insan", "yuksek", "yasak", "lise", "bence", "sence", "ince",
                                            "hemence"};
// After a conditional, what makes it a polite request ("silersen iyi olur").
constexpr std::string_view RICA_KALIPLARI[] = {"iyi olur", "iyi olacak", "fena olmaz", "sevinirim", "memnun olurum"};

// "Mehmet tamam, getiriyorum": what the user is doing now is no answer to the question. Saying it
// is ("evet diyorum").
constexpr std::string_view BIRINCI_KISI_SIMDIKI[] = {"iyorum", "uyorum", "iyoruz", "uyoruz"};
constexpr std::string_view SOYLEME[] = {"diyorum", "diyoruz", "soyluyorum", "soyluyoruz"};
// Words that open a sentence with a comma after them and are not a name called out.
constexpr std::string_view SESLENME_DEGIL[] = {
    "hmm", "hm",  "ee",    "eee",  "sey",   "ya",      "yani", "of",     "off",      "ay",   "aa",    "ah",
    "oh",  "vay", "harika", "super", "guzel", "mukemmel", "iyi",  "bence",  "aslinda",  "zaten", "simdi", "hemen",
    "bak", "iste", "o",    "bu",   "su",    "onu",     "bunu", "sunu",   "dosya",    "dosyayi", "tamamen", "ok"};

bool unlu(char c) { return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u'; }

bool bitiyor(std::string_view s, std::string_view son) { return s.size() >= son.size() && s.ends_with(son); }

// --- The answer as sentences of words ---

struct Kelime {
  std::string soz;              // folded
  bool yan_cumle_basi = false;  // first of its sentence or right after a punctuation mark
  bool buyuk = false;           // written with a capital, as names are
  Isaret isaret = Isaret::yok;
};

struct Cumle {
  std::vector<Kelime> kelimeler;
  bool soru_isareti = false;
};

bool kesme_isareti(UChar32 c) { return c == '\'' || c == 0x2019 || c == 0x02BC; }
bool soru_isareti(UChar32 c) { return c == '?' || c == 0xFF1F || c == 0x2E2E; }
bool cumle_sonu(UChar32 c) {
  return c == '.' || c == '!' || c == ';' || c == '\n' || c == 0x2026 || c == 0xFF0E || c == 0xFF01 || c == 0x3002;
}

// Words are runs of letters and digits (with their combining marks), an apostrophe joining a name
// and its endings ("PDF'i"); every other mark ends a clause, and . ! ? ; … and a line end a sentence.
std::vector<Cumle> cumlelere_ayir(std::string_view metin_) {
  std::vector<Cumle> cumleler(1);
  std::string kelime;
  bool yan_cumle_basi = true, buyuk = false;
  auto kelimeyi_bitir = [&] {
    if (kelime.empty()) return;
    cumleler.back().kelimeler.push_back({metin::turkce_sadelestir(kelime), yan_cumle_basi, buyuk});
    kelime.clear();
    yan_cumle_basi = false;
  };
  auto cumleyi_bitir = [&](bool soru) {
    kelimeyi_bitir();
    cumleler.back().soru_isareti = cumleler.back().soru_isareti || soru;
    if (!cumleler.back().kelimeler.empty()) cumleler.emplace_back();
    yan_cumle_basi = true;
  };
  const auto* p = reinterpret_cast<const std::uint8_t*>(metin_.data());
  const auto n = static_cast<std::int32_t>(metin_.size());
  for (std::int32_t i = 0; i < n;) {
    const std::int32_t bas = i;
    UChar32 c;
    U8_NEXT(p, i, n, c);
    if (c >= 0 && (u_isalnum(c) || (!kelime.empty() && (U_GET_GC_MASK(c) & U_GC_M_MASK)))) {
      if (kelime.empty()) buyuk = u_isupper(c) || u_istitle(c);
      kelime.append(metin_.substr(static_cast<std::size_t>(bas), static_cast<std::size_t>(i - bas)));
    } else if (c >= 0 && kesme_isareti(c) && !kelime.empty()) {
      continue;
    } else if (c >= 0 && soru_isareti(c)) {
      cumleyi_bitir(true);
    } else if (c >= 0 && cumle_sonu(c)) {
      cumleyi_bitir(false);
    } else {
      kelimeyi_bitir();
      if (c < 0 || !u_isUWhiteSpace(c)) yan_cumle_basi = true;
    }
  }
  cumleyi_bitir(false);
  if (cumleler.back().kelimeler.empty()) cumleler.pop_back();
  return cumleler;
}

// --- Matching ---

template <std::size_t N>
bool listede(const std::string_view (&liste)[N], std::string_view s) {
  return std::find(std::begin(liste), std::end(liste), s) != std::end(liste);
}

// Whether what follows a verb's stem makes it negative: -me/-ma with a verb's ending, or -mi/-mu
// before -yor ("silmiyorum").
bool olumsuz_devam(std::string_view kalan) {
  if (kalan.starts_with("me") || kalan.starts_with("ma")) return listede(OLUMSUZ_EKLER, kalan.substr(2));
  return kalan.starts_with("miyor") || kalan.starts_with("muyor");
}

// A '*' takes any ending but a negative one: "devam et*" is no approval in "devam etme".
bool sozcuk_uyar(std::string_view kalip, std::string_view soz) {
  if (!kalip.ends_with('*')) return soz == kalip;
  kalip.remove_suffix(1);
  return soz.starts_with(kalip) && !olumsuz_devam(soz.substr(kalip.size()));
}

std::vector<std::string_view> bol(std::string_view s) {
  std::vector<std::string_view> parcalar;
  while (!s.empty()) {
    const std::size_t b = s.find(' ');
    parcalar.push_back(s.substr(0, b));
    s.remove_prefix(b == std::string_view::npos ? s.size() : b + 1);
  }
  return parcalar;
}

struct Gerekce {
  std::string metin;
  void ekle(Isaret i, std::string_view soz) {
    if (!metin.empty()) metin += ", ";
    metin += std::string(isaret_adi(i)) + ":" + std::string(soz);
  }
};

// Marks the words of every phrase found; returns whether one of them asks nothing with its '?'.
bool kaliplari_isle(Cumle& cumle, const Kalip* bas, const Kalip* son, Gerekce& g) {
  bool soruyu_yutar = false;
  auto& k = cumle.kelimeler;
  for (const Kalip* p = bas; p != son; ++p) {
    const auto sozler = bol(p->sozler);
    for (std::size_t i = 0; i + sozler.size() <= k.size(); ++i) {
      bool uyar = true;
      for (std::size_t j = 0; j < sozler.size() && uyar; ++j) {
        uyar = k[i + j].isaret == Isaret::yok && sozcuk_uyar(sozler[j], k[i + j].soz);
      }
      if (!uyar) continue;
      for (std::size_t j = 0; j < sozler.size(); ++j) k[i + j].isaret = Isaret::notr;
      k[i].isaret = p->isaret;
      g.ekle(p->isaret, p->sozler);
      soruyu_yutar = soruyu_yutar || p->soruyu_yutar;
    }
  }
  return soruyu_yutar;
}

// The rest of `soz` after the verb's stem, or nothing when it does not start with it. A vowel
// ending follows the softened stem, or a "y" after a stem ending in a vowel.
std::optional<std::string_view> kokten_sonrasi(std::string_view soz, const Fiil& f) {
  if (!soz.starts_with(f.kok)) {
    if (!f.yumusak.empty() && soz.starts_with(f.yumusak) && soz.size() > f.yumusak.size() &&
        unlu(soz[f.yumusak.size()])) {
      return soz.substr(f.yumusak.size());
    }
    return std::nullopt;
  }
  std::string_view kalan = soz.substr(f.kok.size());
  if (!kalan.empty() && unlu(f.kok.back()) && kalan.front() == 'y' && kalan.size() > 1 && unlu(kalan[1])) {
    kalan.remove_prefix(1);
  } else if (!kalan.empty() && unlu(kalan.front()) && !f.yumusak.empty()) {
    return std::nullopt;  // "kaydetin" is no form of "kaydet"
  }
  return kalan;
}

bool olumsuz_fiil(std::string_view soz, const Fiil& f) {
  auto kalan = kokten_sonrasi(soz, f);
  return kalan && olumsuz_devam(*kalan);
}

bool olumlu_fiil(std::string_view soz, const Fiil& f) {
  auto kalan = kokten_sonrasi(soz, f);
  return kalan && listede(OLUMLU_EKLER, *kalan);
}

template <std::size_t N>
bool sonlardan_biri(std::string_view soz, const std::string_view (&sonlar)[N]) {
  return std::any_of(std::begin(sonlar), std::end(sonlar), [&](std::string_view son) { return bitiyor(soz, son); });
}

bool kosul_kipi(std::string_view soz) {
  return soz.size() >= 4 && !listede(KOSUL_DEGIL, soz) && sonlardan_biri(soz, KOSUL_SONLARI);
}

// Whether the word starts with a verb of the held action (or "yap").
bool eylemin_fiili(std::string_view soz, const AracFiilleri* arac) {
  auto basliyor = [&](const Fiil& f) { return soz.starts_with(f.kok); };
  return std::any_of(std::begin(GENEL_FIILLER), std::end(GENEL_FIILLER), basliyor) ||
         (arac && std::any_of(arac->fiiller.begin(), arac->fiiller.end(), basliyor));
}

// Whether the words from i on read as one of the phrases; returns how many words it took.
std::size_t kaliptan_biri(const std::vector<Kelime>& k, std::size_t i, const std::string_view* bas,
                          const std::string_view* son) {
  for (const std::string_view* p = bas; p != son; ++p) {
    const auto sozler = bol(*p);
    if (i + sozler.size() > k.size()) continue;
    bool uyar = true;
    for (std::size_t j = 0; j < sozler.size() && uyar; ++j) uyar = k[i + j].soz == sozler[j];
    if (uyar) return sozler.size();
  }
  return 0;
}

bool evet_sozu(std::string_view soz) {
  return std::any_of(std::begin(SOZCUKLER), std::end(SOZCUKLER),
                     [&](const Sozcuk& s) { return s.isaret == Isaret::onay && s.soz == soz; });
}

// One word that no phrase took.
Isaret sozcugu_oku(std::vector<Kelime>& k, std::size_t i, bool son_kelime, const AracFiilleri* arac) {
  const std::string_view soz = k[i].soz;
  // "Evet, yoksa geç kalırız": "yoksa" opening a clause means "otherwise".
  if (soz == "yoksa") return k[i].yan_cumle_basi ? Isaret::notr : Isaret::kosul;
  // "Alo? Evet, benim.": an answer to someone asking who it is.
  if (soz == "benim" && son_kelime) return Isaret::baskasina;
  // "Akşama kadar bekle", "ben gelene kadar": until then; "bu kadar" is an amount.
  if (soz == "kadar" && i > 0 && k[i - 1].soz != "ne" &&
      (k[i - 1].soz.ends_with('a') || k[i - 1].soz.ends_with('e'))) {
    return Isaret::erteleme;
  }
  // "Sil bakalım": urging the action on, not waiting to see.
  if (soz == "bakalim" && i > 0 && k[i - 1].isaret == Isaret::onay && eylemin_fiili(k[i - 1].soz, arac)) {
    return Isaret::notr;
  }
  // "Tamam da…": a yes-word with something held back ("sil de kurtulalım" goes on).
  if ((soz == "da" || soz == "de") && i > 0 && evet_sozu(k[i - 1].soz)) return Isaret::baglac;
  for (const auto& s : SOZCUKLER) {
    if (s.soz == soz) return s.isaret;
  }
  for (const auto& s : KOKLER) {
    // "yarınki toplantı", "sonraki dosya": which one, not when.
    if (soz.starts_with(s.soz) && !(s.isaret == Isaret::erteleme && soz.ends_with("ki"))) return s.isaret;
  }
  for (const auto& f : BILINEN_FIILLER) {
    if (olumsuz_fiil(soz, f)) return Isaret::ret;
  }
  if (arac) {
    for (const auto& f : arac->fiiller) {
      if (olumsuz_fiil(soz, f)) return Isaret::ret;
      if (olumlu_fiil(soz, f)) return Isaret::onay;
    }
  }
  for (const auto& f : GENEL_FIILLER) {
    if (olumlu_fiil(soz, f)) return Isaret::onay;
  }
  if (sonlardan_biri(soz, OLUMSUZ_SONLAR)) return Isaret::ret;
  if (kosul_kipi(soz)) {
    // "Silersen iyi olur" asks for this action; "yedeği varsa iyi olur" sets a condition.
    std::size_t n = 0;
    if (eylemin_fiili(soz, arac)) n = kaliptan_biri(k, i + 1, std::begin(RICA_KALIPLARI), std::end(RICA_KALIPLARI));
    if (n) {
      for (std::size_t j = 1; j <= n; ++j) k[i + j].isaret = Isaret::notr;
      return Isaret::onay;
    }
    return Isaret::kosul;
  }
  if (sonlardan_biri(soz, BIRINCI_KISI_SIMDIKI) && !listede(SOYLEME, soz)) return Isaret::kendi_isi;
  // "İş bitince sil": when something else has happened.
  if (soz.size() >= 6 && !listede(KOSUL_DEGIL, soz) && sonlardan_biri(soz, ZAMAN_SONLARI)) return Isaret::erteleme;
  return Isaret::yok;
}

const AracFiilleri* arac_bul(std::string_view arac) {
  for (const auto& a : arac_fiilleri()) {
    if (a.arac == arac) return &a;
  }
  return nullptr;
}

// A name called out: a capitalised word that no rule read, set off by a comma at the start or the
// end of the sentence, or closing it after a yes-word ("Ayşe, tamam.", "Tamam Ayşe.").
bool seslenme_var(const std::vector<Kelime>& k) {
  for (std::size_t i = 0; i < k.size(); ++i) {
    if (!k[i].buyuk || k[i].isaret != Isaret::yok || listede(SESLENME_DEGIL, k[i].soz)) continue;
    const bool ayrik_sonra = i + 1 < k.size() && k[i + 1].yan_cumle_basi;
    const bool son = i + 1 == k.size();
    if (i == 0 && ayrik_sonra) return true;
    if (i > 0 && son && (k[i].yan_cumle_basi || k[i - 1].isaret == Isaret::onay)) return true;
    if (i > 0 && k[i].yan_cumle_basi && ayrik_sonra) return true;
  }
  return false;
}

using Isaretler = std::bitset<static_cast<std::size_t>(Isaret::adet)>;

bool var(const Isaretler& s, Isaret i) { return s.test(static_cast<std::size_t>(i)); }

Isaretler cumleyi_oku(Cumle& cumle, const AracFiilleri* arac, Gerekce& g) {
  bool soruyu_yutar = false;
  if (arac) soruyu_yutar = kaliplari_isle(cumle, arac->kaliplar.data(), arac->kaliplar.data() + arac->kaliplar.size(), g);
  soruyu_yutar = kaliplari_isle(cumle, std::begin(GENEL_KALIPLAR), std::end(GENEL_KALIPLAR), g) || soruyu_yutar;
  Isaretler s;
  auto& k = cumle.kelimeler;
  for (std::size_t i = 0; i < k.size(); ++i) {
    if (k[i].isaret == Isaret::yok) {
      k[i].isaret = sozcugu_oku(k, i, i + 1 == k.size(), arac);
      if (k[i].isaret != Isaret::yok && k[i].isaret != Isaret::notr) g.ekle(k[i].isaret, k[i].soz);
    }
    s.set(static_cast<std::size_t>(k[i].isaret));
  }
  if (seslenme_var(k)) {
    s.set(static_cast<std::size_t>(Isaret::baskasina));
    g.ekle(Isaret::baskasina, "ad");
  }
  if (cumle.soru_isareti && !soruyu_yutar) {
    s.set(static_cast<std::size_t>(Isaret::soru));
    g.ekle(Isaret::soru, "?");
  }
  return s;
}

// One reading of the answer. What refuses, is said to someone else, sets a condition or puts the
// time off binds the whole answer wherever it stands (a condition comes before what it conditions, often with a pause in
// between: "Yedeği varsa... sil."). A question, a hesitation or a pause is over once a later
// sentence approves: the user was asked again, or made up their mind.
Okuma oku_metin(std::string_view metin, const AracFiilleri* arac) {
  std::vector<Cumle> cumleler = cumlelere_ayir(metin);
  Isaretler hepsi;
  std::vector<Isaretler> tek_tek;
  Gerekce g;
  for (auto& c : cumleler) {
    tek_tek.push_back(cumleyi_oku(c, arac, g));
    hepsi |= tek_tek.back();
  }
  auto okuma = [&](Anlam a) { return Okuma{a, g.metin}; };
  if (var(hepsi, Isaret::duzeltme)) return okuma(Anlam::duzeltme);
  if (var(hepsi, Isaret::ret) || var(hepsi, Isaret::alay)) return okuma(Anlam::ret);
  if (var(hepsi, Isaret::baskasina)) return okuma(Anlam::baskasina);
  if (var(hepsi, Isaret::kosul)) return okuma(Anlam::kosul);
  if (var(hepsi, Isaret::erteleme)) return okuma(Anlam::erteleme);
  std::optional<Anlam> son;
  for (auto it = tek_tek.rbegin(); it != tek_tek.rend() && !son; ++it) {
    if (var(*it, Isaret::soru)) son = Anlam::soru;
    else if (var(*it, Isaret::bekleme)) son = Anlam::erteleme;
    else if (var(*it, Isaret::tereddut)) son = Anlam::kararsiz;
    else if (var(*it, Isaret::kendi_isi)) son = Anlam::belirsiz;
    else if (var(*it, Isaret::onay)) son = Anlam::onay;
  }
  // A reservation binds the whole answer too, named by what it is when that was said.
  if (var(hepsi, Isaret::baglac)) return okuma(son && son != Anlam::onay ? *son : Anlam::kosul);
  return okuma(son.value_or(Anlam::belirsiz));
}

constexpr std::size_t AZAMI_YANIT = 16 * 1024;

bool bosluk(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool buyuk_harfle_basliyor(std::string_view s) {
  const std::string ilk = metin::bas(s, 1);
  return metin::kucult(ilk) != ilk;
}

// A word the rules read alone ("bilmiyorum", "evet", "sil" for a delete), not a fragment ("Ev",
// "me", "mayın").
bool tek_basina_okunur(std::string_view parca, bool son_kelimesi, const AracFiilleri* arac) {
  std::vector<Cumle> cumleler = cumlelere_ayir(parca);
  if (cumleler.empty()) return false;
  std::vector<Kelime> k = {son_kelimesi ? cumleler.back().kelimeler.back() : cumleler.front().kelimeler.front()};
  k[0].yan_cumle_basi = true;
  return sozcugu_oku(k, 0, true, arac) != Isaret::yok;
}

// Where two pieces meet with no space, they are either one word split by the recognizer ("Ev" +
// "et.", "Sil" + "me") or two utterances ("bilmiyorum" + "peki, tamam"). The joined reading glues
// them unless the next starts a new sentence with a capital or both sides are words on their own;
// the separated reading makes a new sentence of each piece.
std::string okunus(const std::vector<std::string>& parcalar, bool bitisik, const AracFiilleri* arac) {
  std::string s;
  for (const auto& p : parcalar) {
    const bool bitisiyor = !s.empty() && !p.empty() && !bosluk(s.back()) && !bosluk(p.front());
    // A word's neighbourhood is enough to tell; the whole answer need not be read again.
    const std::string_view once = std::string_view(s).substr(s.size() > 64 ? s.size() - 64 : 0);
    const std::string_view sonra = std::string_view(p).substr(0, 64);
    if (bitisiyor && (!bitisik || buyuk_harfle_basliyor(p) ||
                      (tek_basina_okunur(once, true, arac) && tek_basina_okunur(sonra, false, arac)))) {
      s += '\n';
    }
    s += p;
  }
  return s;
}

}  // namespace

Okuma oku(const std::vector<std::string>& parcalar, std::string_view arac) {
  // Far longer than anything said in the two minutes an operation waits: not read as an answer.
  std::size_t uzunluk = 0;
  for (const auto& p : parcalar) uzunluk += p.size() + 1;
  if (uzunluk > AZAMI_YANIT) return {Anlam::belirsiz, "cok uzun"};
  const AracFiilleri* fiiller = arac_bul(arac);
  Okuma bitisik = oku_metin(okunus(parcalar, true, fiiller), fiiller);
  Okuma ayrik = oku_metin(okunus(parcalar, false, fiiller), fiiller);
  // Both readings must let it through: a word that either one reads as a refusal or a condition
  // stands. Only the joined reading can approve, since splitting at every seam also makes words
  // that were never said (a "silme" split into "sil" + "me").
  auto engel = [](Anlam a) { return a != Anlam::onay && a != Anlam::belirsiz; };
  for (Anlam a : {Anlam::duzeltme, Anlam::ret}) {
    if (bitisik.anlam == a) return bitisik;
    if (ayrik.anlam == a) return ayrik;
  }
  if (engel(bitisik.anlam)) return bitisik;
  if (engel(ayrik.anlam)) return ayrik;
  return bitisik;
}

std::string_view ad(Anlam anlam) {
  switch (anlam) {
    case Anlam::onay: return "onay";
    case Anlam::ret: return "ret";
    case Anlam::duzeltme: return "duzeltme";
    case Anlam::kosul: return "kosul";
    case Anlam::erteleme: return "erteleme";
    case Anlam::soru: return "soru";
    case Anlam::baskasina: return "baskasina";
    case Anlam::kararsiz: return "kararsiz";
    case Anlam::belirsiz: return "belirsiz";
  }
  return "belirsiz";
}

}  // namespace ostrevo::onay_yaniti
