/*
 * Turns desktop facilities into tools the model can call, each answering with a JSON result. yukle
 * walks through the facilities it is given, registers the tools whose facility exists and ties
 * each handler to the platform object it drives. A handler checks its arguments, calls that object
 * and turns the BetikSonucu it gets into an ok or an error result. Tools that change something
 * also carry a function that words the action from the arguments. Deleting has a further check
 * that runs before approval and uses the same path rules as its handler, so both judge the same
 * path.
 */
#include "app/tools/denetim.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fmt/format.h>
#include <limits>

#include "app/ortak/gunluk.h"
#include "app/ortak/metin.h"
#include "app/ortak/surec.h"
#include "app/platform/komut.h"
#include "app/platform/kullanici_klasorleri.h"
#include "app/tools/tanim.h"

namespace ostrevo::denetim_araclari {

namespace {

spdlog::logger& gunluk() { return log("tools.mac"); }

constexpr std::chrono::milliseconds CPU_ARALIGI{300};
// Two to the thirtieth, so the "_gb" fields count binary gigabytes: 8589934592 free bytes are
// reported as 8.0.
constexpr double GIB = 1073741824.0;
// Used twice in komut_calistir, for the cut itself and for the cikti_kesildi flag. Both must use
// the same limit, or the flag would not match the cut.
constexpr std::size_t CIKTI_SINIRI = 1500;
constexpr std::size_t HATA_SINIRI = 500;

// Ties go away from zero: 0.25 becomes 2.5, then 3, then 0.3.
double bir_ondalik(double x) { return std::round(x * 10.0) / 10.0; }

// What the model is told, in the words of the system it runs on.
struct Aciklamalar {
  // ACIKLAMA is filled by position in two places, one per platform. A field added or moved here
  // must move in both lists; since all are plain strings, a swapped pair still compiles and a tool
  // gets the wrong description.
  const char* uygulama_ac;
  const char* ses_oku;
  const char* ses_ayarla;
  const char* muzik_calan;
  const char* kilitle;
  const char* komut;
};
#if defined(__APPLE__)
// Holds just the texts that differ between systems. Descriptions that are the same everywhere
// stand directly in yukle.
constexpr Aciklamalar ACIKLAMA{
    "Mac'te bir uygulamayı açar ya da öne getirir (ör. Safari, Mail, Spotify, Terminal).",
    "Mac'in o anki ses seviyesini (0-100) okur.",
    "Mac'in ses seviyesini ayarlar (0-100).",
    "Şu an çalan parçayı söyler (Spotify ya da Music).",
    "Mac'in ekranını kilitler.",
    "Mac'te bir kabuk (shell) komutu çalıştırır. Yalnızca başka bir aracın yetmediği durumlarda kullan; kullanıcıya "
    "komutu aynen okuyup onay al."};
#else
constexpr Aciklamalar ACIKLAMA{
    "Bilgisayarda bir uygulamayı açar (ör. Firefox, Dosyalar, Spotify, Terminal).",
    "Bilgisayarın o anki ses seviyesini (0-100) okur.",
    "Bilgisayarın ses seviyesini ayarlar (0-100).",
    "Şu an çalan parçayı söyler (Spotify ya da açık başka bir müzik çalar).",
    "Bilgisayarın ekranını kilitler.",
    "Bilgisayarda bir kabuk (shell) komutu çalıştırır. Yalnızca başka bir aracın yetmediği durumlarda kullan; "
    "kullanıcıya komutu aynen okuyup onay al."};
#endif

// Trimmed and cut to its first characters; null when nothing is left.
Json kisa_cikti(std::string_view metin_, std::size_t sinir) {
  // Trimming comes before the cut, so leading blank lines do not use up the limit and output made
  // only of whitespace becomes null, not an empty string.
  std::string k = metin::kirp(metin_);
  if (k.empty()) return nullptr;
  return metin::bas(k, sinir);
}

// A command that ran and failed is still a full answer: the exit code and both outputs go back so
// the model can see why. A timeout gives just an error sentence, without the output gathered so
// far.
Json komut_calistir(std::chrono::milliseconds sinir, const AracIstegi& istek) {
  const std::string komut = metin::kirp(istek.metin("komut"));
  if (komut.empty()) return sonuc_hata("Komut boş.");
  const SurecSonucu s = kabuk_calistir(komut, sinir);
  switch (s.tur) {
    case SurecSonucu::Tur::baslatilamadi:
      // A shell that cannot start is a fault of the system and not of the command, so it leaves as
      // an exception, while the other outcomes are returned as results.
      throw std::runtime_error("Kabuk çalıştırılamadı: " + s.hata);
    case SurecSonucu::Tur::zaman_asimi:
      return sonuc_hata("Komut zaman aşımına uğradı.");
    case SurecSonucu::Tur::bitti:
      break;
  }
  // The status follows the exit code alone: 0 gives "ok" even if something was written to the
  // error output, and 2 gives "hata" with cikis_kodu 2.
  Json j = sonuc(s.cikis_kodu == 0 ? "ok" : "hata", {{"cikis_kodu", s.cikis_kodu},
                                                      {"cikti", kisa_cikti(s.cikti, CIKTI_SINIRI)},
                                                      {"hata", kisa_cikti(s.hata_ciktisi, HATA_SINIRI)}});
  // The model must not take a cut output for the whole of it.
  if (s.cikti_kesildi || metin::uzunluk(metin::kirp(s.cikti)) > CIKTI_SINIRI) j["cikti_kesildi"] = true;
  return j;
}

// The trimmed name is used both for the launch and in the answer, so stray spaces around it do no
// harm.
Json uygulama_ac(platform::Uygulamalar& u, const AracIstegi& istek) {
  const std::string ad = metin::kirp(istek.metin("ad"));
  if (ad.empty()) return sonuc_hata("Uygulama adı boş.");
  platform::BetikSonucu s = u.ac(ad);
  if (!s.basarili) return sonuc_hata(fmt::format("{} açılamadı: {}", ad, s.metin));
  return sonuc_ok(fmt::format("{} açıldı.", ad));
}

// The name goes as given: an empty one reaches the system, which reports the error itself.
Json uygulama_kapat(platform::Uygulamalar& u, const AracIstegi& istek) {
  const std::string ad = istek.metin("ad");
  platform::BetikSonucu s = u.kapat(ad);
  if (!s.basarili) return sonuc_hata(fmt::format("{} kapatılamadı: {}", ad, s.metin));
  return sonuc_ok(fmt::format("{} kapatıldı.", ad));
}

Json acik_uygulamalar(platform::Uygulamalar& u, const AracIstegi&) {
  platform::Uygulamalar::Liste l = u.acik();
  if (!l.sonuc.basarili) return sonuc_hata(l.sonuc.metin);
  return sonuc("ok", {{"uygulamalar", l.adlar}});
}

Json ses_seviyesi_oku(platform::SesDenetimi& ses, const AracIstegi&) {
  platform::BetikSonucu s = ses.oku();
  if (!s.basarili) return sonuc_hata(s.metin);
  // A successful reading without text counts as volume 0. It must be caught here, because
  // from_chars reports an error on an empty range.
  if (s.metin.empty()) return sonuc("ok", {{"seviye", 0}});
  // Anything but a whole number fails the call through the registry's generic result.
  int seviye = 0;
  const char* son = s.metin.data() + s.metin.size();
  auto [p, hata] = std::from_chars(s.metin.data(), son, seviye);
  // from_chars stops at the first character that does not fit and still reports success, so the
  // end pointer is compared too: "45" passes, while "45%" stops at the percent sign and throws.
  if (hata != std::errc() || p != son) throw std::runtime_error("Ses seviyesi bir tam sayı değil: " + s.metin);
  return sonuc("ok", {{"seviye", seviye}});
}

Json ses_seviyesi_ayarla(platform::SesDenetimi& ses, const AracIstegi& istek) {
  // A missing argument becomes a null value, which istenen_seviye refuses, so it ends in the same
  // error as a text that is no number.
  auto seviye = istenen_seviye(istek.argumanlar().value("seviye", Json()));
  if (!seviye) return sonuc_hata("Seviye 0-100 arası bir sayı olmalı.");
  // From here on only the clamped value is used: a wish for 150 sets 100, and the answer says 100,
  // so the model reports what was really set.
  platform::BetikSonucu s = ses.ayarla(*seviye);
  if (!s.basarili) return sonuc_hata(s.metin);
  return sonuc("ok", {{"seviye", *seviye}, {"mesaj", fmt::format("Ses {} yapıldı.", *seviye)}});
}

constexpr const char* CALAR_YOK = "Açık bir müzik çalar bulunamadı.";

// The player is looked up on every call, since the user may have closed or changed it since the
// last one. An empty title is treated like a failed reading, so the model never gets a blank song
// name.
Json muzik_ne_caliyor(platform::MuzikCalar& muzik, const AracIstegi&) {
  auto calar = muzik.acik_calar();
  if (!calar) return sonuc_hata(CALAR_YOK);
  platform::BetikSonucu s = muzik.calan(*calar);
  if (!s.basarili || s.metin.empty()) return sonuc_hata("Çalan parça okunamadı.");
  return sonuc("ok", {{"calan", s.metin}, {"uygulama", *calar}});
}

// The keys must match those listed in the muzik_kontrol description and schema in yukle. The
// comparison is exact, so the caller trims the text and makes it lower case first.
std::optional<platform::MuzikIslemi> muzik_islemi(std::string_view anahtar) {
  using platform::MuzikIslemi;
  if (anahtar == "cal") return MuzikIslemi::cal;
  if (anahtar == "duraklat") return MuzikIslemi::duraklat;
  if (anahtar == "sonraki") return MuzikIslemi::sonraki;
  if (anahtar == "onceki") return MuzikIslemi::onceki;
  return std::nullopt;
}

Json muzik_kontrol(platform::MuzikCalar& muzik, const AracIstegi& istek) {
  const std::string islem = istek.metin("islem");
  // An unknown operation is refused before any player is looked for.
  auto secilen = muzik_islemi(metin::kucult(metin::kirp(islem)));
  if (!secilen) return sonuc_hata("Geçersiz işlem.");
  auto calar = muzik.acik_calar();
  if (!calar) return sonuc_hata(CALAR_YOK);
  platform::BetikSonucu s = muzik.uygula(*calar, *secilen);
  if (!s.basarili) return sonuc_hata(s.metin);
  // The message repeats the operation as the model wrote it, not the trimmed lower-case form used
  // for the lookup.
  return sonuc_ok(*calar + ": " + islem, {{"uygulama", *calar}});
}

Json ekrani_kilitle(platform::EkranKilidi& kilit, const AracIstegi&) {
  platform::BetikSonucu s = kilit.kilitle();
  if (!s.basarili) return sonuc_hata(s.metin);
  return sonuc_ok("Ekran kilitlendi.");
}

namespace fs = std::filesystem;

// The path as the model gave it, "~" expanded and made absolute: the trash gets no relative name
// and nothing that could be read as an option.
fs::path silinecek_yol(std::string yol) {
  // The empty path is the sign for "no path given", which the callers test. Trimming serves this
  // test alone; the path keeps its own spaces, since a file name may begin or end with one.
  if (metin::kirp(yol).empty()) return {};
  // Only the user's own "~" is expanded. substr(1) drops the tilde and keeps the slash, so with
  // the home /home/a the text "~/x" becomes /home/a/x. A form such as "~b/x" is left alone and
  // read as a relative name.
  if (yol == "~" || yol.starts_with("~/")) yol = platform::ev_klasoru(sistem_ortami()).string() + yol.substr(1);
  std::error_code hata;
  // A relative name is taken from the working directory of the process. Links are not resolved
  // here, so a link given for deletion stays the link and does not turn into its target.
  fs::path mutlak = fs::absolute(yol, hata);
  return hata ? fs::path(yol) : mutlak.lexically_normal();
}

// The same folder however it is written (a trailing slash, "..", a link to it).
fs::path karsilastirilacak(const fs::path& yol) {
  std::error_code hata;
  // The weak form also accepts a path whose last parts do not exist: it resolves links in the part
  // that does and tidies the rest as text. When even that fails, the comparison falls back to the
  // tidied text.
  fs::path k = fs::weakly_canonical(yol, hata);
  if (hata) k = yol.lexically_normal();
  // A normalised path may keep a trailing slash, and "/home/a/" would then differ from "/home/a".
  // The loop stops at one character so that the root stays "/".
  std::string s = k.string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

// The root, the home folder and its user folders are refused whatever is said to approve them.
std::optional<std::string> silme_reddi(const fs::path& yol) {
  const fs::path aranan = karsilastirilacak(yol);
  // The match is with the folder itself and not with what lies under it: a file in Belgeler can go
  // to the trash, Belgeler cannot. Both sides pass through karsilastirilacak, so a link that leads
  // to a protected folder is refused as well.
  for (const auto& k : platform::silinmez_klasorler(sistem_ortami())) {
    if (karsilastirilacak(k) == aranan) {
      return fmt::format("{} Çöp Kutusu'na taşınamaz: ev klasörü, Masaüstü, Belgeler, İndirilenler, Resimler, "
                         "Müzik, Videolar gibi kullanıcı klasörleri ve dosya sisteminin kökü hiç silinmez.",
                         yol.string());
    }
  }
  return std::nullopt;
}

// The unit is the largest one that the size reaches: 1023 gives "1023 bayt", 1536 gives "2 KB"
// because kilobytes are rounded to whole numbers, and 1572864 gives "1,5 MB".
std::string boyut_metni(std::uintmax_t bayt) {
  constexpr double KIB = 1024.0;
  if (bayt < 1024) return fmt::format("{} bayt", bayt);
  const double b = static_cast<double>(bayt);
  if (b < KIB * KIB) return fmt::format("{} KB", static_cast<long long>(std::lround(b / KIB)));
  std::string m = b < KIB * KIB * KIB ? fmt::format("{:.1f} MB", b / (KIB * KIB)) : fmt::format("{:.1f} GB", b / (KIB * KIB * KIB));
  std::replace(m.begin(), m.end(), '.', ',');  // Turkish decimal comma
  return m;
}

// Everything inside the folder, links not followed; a walk that goes on too long says "en az".
std::string klasor_olcusu(const fs::path& klasor) {
  // Bounds the walk over a huge tree, since the count is needed only to word the question to the
  // user.
  constexpr std::size_t AZAMI = 100000;
  std::size_t oge = 0;
  std::uintmax_t bayt = 0;
  std::error_code hata;
  fs::recursive_directory_iterator it(klasor, fs::directory_options::skip_permission_denied, hata), son;
  // increment with an error code is used because the plain ++ of this iterator throws on failure.
  for (; !hata && it != son && oge < AZAMI; it.increment(hata)) {
    ++oge;
    std::error_code h;
    // is_regular_file follows links, so a link to a file would pass it; the second test keeps the
    // size of the target out of the sum.
    if (it->is_regular_file(h) && !it->is_symlink(h)) bayt += it->file_size(h);
  }
  if (oge == 0) return "boş";
  // Subfolders count as entries but add no bytes: a folder with one subfolder and two files of 768
  // bytes each reads "3 öğe, 2 KB".
  return fmt::format("{}{} öğe, {}", oge >= AZAMI ? "en az " : "", oge, boyut_metni(bayt));
}

std::string dosya_sil_ozeti(const Json& a) {
  const std::string verilen = ozet_degeri(a, "yol");
  const fs::path yol = silinecek_yol(verilen);
  std::error_code hata;
  // symlink_status looks at the link itself. A link to a folder is therefore described as a file
  // and its target is not measured, which fits the deletion, where the link is what gets moved.
  if (fs::is_directory(fs::symlink_status(yol, hata))) {
    return fmt::format("{} klasörünü ({}) Çöp Kutusu'na taşıyacağım", verilen, klasor_olcusu(yol));
  }
  return verilen + " dosyasını Çöp Kutusu'na taşıyacağım";
}

// Before anyone is asked: what can never be deleted, and what is not there.
std::optional<Json> dosya_sil_on_denetim(const Json& a) {
  const auto it = a.find("yol");
  // nullopt means no objection, so the call goes on. A missing or non-text path is not judged
  // here.
  if (it == a.end() || !it->is_string()) return std::nullopt;
  const fs::path yol = silinecek_yol(it->get<std::string>());
  if (yol.empty()) return sonuc_hata("Dosya yolu boş.");
  if (auto red = silme_reddi(yol)) return sonuc_hata(*red);
  std::error_code hata;
  // The link is not followed, so one whose target is gone still counts as present and can be
  // thrown away.
  if (!fs::exists(fs::symlink_status(yol, hata))) return sonuc_hata("Dosya bulunamadı.");
  return std::nullopt;
}

// Repeats the checks of dosya_sil_on_denetim, because the file may vanish or a link may change
// while approval is awaited, and because the handler must hold even when it is called without that
// check.
Json dosya_sil(platform::CopKutusu& cop, const AracIstegi& istek) {
  const fs::path yol = silinecek_yol(istek.metin("yol"));
  if (yol.empty()) return sonuc_hata("Dosya yolu boş.");
  if (auto red = silme_reddi(yol)) return sonuc_hata(*red);
  std::error_code hata;
  if (!fs::exists(fs::symlink_status(yol, hata))) return sonuc_hata("Dosya bulunamadı.");
  platform::BetikSonucu s = cop.tasi(yol);
  if (!s.basarili) return sonuc_hata(s.metin);
  // A folder given with a trailing slash is still named by its own name (a link by its own, too).
  std::string duz = yol.string();
  while (duz.size() > 1 && duz.back() == '/') duz.pop_back();
  const std::string ad = fs::path(duz).filename().string();
  return sonuc_ok(fmt::format("{} Çöp Kutusu'na taşındı.", ad.empty() ? yol.string() : ad));
}

}  // namespace

std::optional<int> istenen_seviye(const Json& deger) {
  double sayi = 0;
  if (deger.is_number_integer() || deger.is_number_unsigned() || deger.is_number_float()) {
    // Cutting comes before clamping: 49.9 gives 49, and -0.5 gives 0.
    sayi = std::trunc(deger.get<double>());
  } else if (deger.is_string()) {
    const std::string metin_ = metin::kirp(deger.get<std::string>());
    std::size_t i = metin_.starts_with('-') || metin_.starts_with('+') ? 1 : 0;
    // Refuses an empty text and a lone sign. It also guarantees that metin_[0] exists when the
    // sign is read below.
    if (i == metin_.size()) return std::nullopt;
    for (std::size_t j = i; j < metin_.size(); ++j) {
      if (metin_[j] < '0' || metin_[j] > '9') return std::nullopt;
    }
    // Long digit strings only need their sign and size: they clamp anyway.
    sayi = metin_.size() - i > 6 ? std::numeric_limits<double>::max() : std::stod(metin_.substr(i));
    // The digits were converted without their sign, so it is put back here: "-5" becomes 5, then
    // -5, and is clamped to 0 in the end.
    if (metin_[0] == '-') sayi = -sayi;
  } else {
    return std::nullopt;
  }
  // clamp would hand a NaN straight back, and converting that to int is undefined.
  if (std::isnan(sayi)) return std::nullopt;
  // The clamp must stay before the conversion, because a double outside the range of int has no
  // defined result there.
  return static_cast<int>(std::clamp(sayi, 0.0, 100.0));
}

Json sistem_durumu(platform::SistemOlcer& olcer) {
  Json alanlar = Json::object();
  // The fields follow one another: once one cannot be read the rest stay out, except the disk,
  // which is read on its own.
  [&] {
    // The lambda is called on the spot, so a return inside it ends only this chain and the disk is
    // still read afterwards.
    auto cpu = olcer.cpu_yuzde(CPU_ARALIGI);
    if (!cpu) return gunluk().debug("İşlemci kullanımı okunamadı.");
    alanlar["cpu_yuzde"] = bir_ondalik(*cpu);
    auto bellek = olcer.bellek();
    if (!bellek) return gunluk().debug("Bellek durumu okunamadı.");
    // Both numbers are unsigned. Without min, a free amount above the total would wrap around to a
    // huge used amount; with it, usage is 0.
    const double kullanilan = static_cast<double>(bellek->toplam - std::min(bellek->bos, bellek->toplam));
    // With 16 GiB in total and 4 GiB free this gives 75.0, and the next field 4.0.
    alanlar["bellek_yuzde"] = bir_ondalik(100.0 * kullanilan / static_cast<double>(bellek->toplam));
    alanlar["bellek_bos_gb"] = bir_ondalik(static_cast<double>(bellek->bos) / GIB);
    // A machine without a battery is normal, so nothing is logged and both battery fields stay
    // out.
    if (auto pil = olcer.pil()) {
      // nearbyint in the default rounding mode sends a tie to the even number.
      alanlar["pil_yuzde"] = static_cast<long long>(std::nearbyint(pil->yuzde));
      // Null tells the model that the charge is known but the state of the plug is not, which
      // differs from false.
      alanlar["fise_takili"] = pil->fise_takili ? Json(*pil->fise_takili) : Json(nullptr);
    }
  }();
  if (auto disk = olcer.disk_bos()) alanlar["disk_bos_gb"] = bir_ondalik(static_cast<double>(*disk) / GIB);
  return sonuc("ok", alanlar);
}

void yukle(AracDefteri& defter, Olanaklar olanaklar) {
  const platform::Denetimler& d = olanaklar.denetim;
  if (d.uygulamalar) {
    const Json ad = nesne_semasi({{"ad", parametre("STRING", "Uygulama adı")}}, {"ad"});
    defter.kaydet(tanim("uygulama_ac", ACIKLAMA.uygulama_ac, ad, bagla(d.uygulamalar, uygulama_ac), YAZ, true,
                        [](const Json& a) { return ozet_degeri(a, "ad") + " uygulamasını açacağım"; }));
    // Opening works without seeing windows, but closing and listing need it, so these two tools
    // depend on a second test. They share the log line below when it fails.
    if (d.uygulamalar->pencereleri_gorur()) {
      defter.kaydet(tanim("uygulama_kapat", "Çalışan bir uygulamayı kapatır.", ad,
                          bagla(d.uygulamalar, uygulama_kapat), YAZ, true,
                          [](const Json& a) { return ozet_degeri(a, "ad") + " uygulamasını kapatacağım"; }));
      defter.kaydet(tanim("acik_uygulamalar", "Şu an açık olan uygulamaları listeler.", nesne_semasi(),
                          bagla(d.uygulamalar, acik_uygulamalar), OKU, true));
    } else {
      gunluk().info("Pencereler bu oturumda görülemiyor (Wayland oturumu ya da masaüstü kipi dışı); uygulama_kapat "
                    "ve acik_uygulamalar kaydedilmedi.");
    }
  } else {
    gunluk().info("Uygulama açılamıyor (masaüstü oturumu ya da gio/gtk-launch yok); uygulama_ac, uygulama_kapat ve "
                  "acik_uygulamalar kaydedilmedi.");
  }
  if (d.ses) {
    defter.kaydet(tanim("ses_seviyesi_oku", ACIKLAMA.ses_oku, nesne_semasi(),
                        bagla(d.ses, ses_seviyesi_oku), OKU, true));
    defter.kaydet(tanim("ses_seviyesi_ayarla", ACIKLAMA.ses_ayarla,
                        nesne_semasi({{"seviye", parametre("INTEGER", "0-100 arası")}}, {"seviye"}),
                        bagla(d.ses, ses_seviyesi_ayarla), YAZ, true,
                        [](const Json& a) { return "ses seviyesini " + ozet_degeri(a, "seviye") + " yapacağım"; }));
  } else {
    gunluk().info("Ses denetimi bulunamadı (wpctl ya da pactl yok); ses_seviyesi_oku ve ses_seviyesi_ayarla "
                  "kaydedilmedi.");
  }
  if (d.muzik) {
    defter.kaydet(tanim("muzik_ne_caliyor", ACIKLAMA.muzik_calan, nesne_semasi(),
                        bagla(d.muzik, muzik_ne_caliyor), OKU, true));
    defter.kaydet(tanim("muzik_kontrol", "Müzik çalarını kontrol eder. islem: cal | duraklat | sonraki | onceki.",
                        nesne_semasi({{"islem", parametre("STRING", "cal | duraklat | sonraki | onceki")}}, {"islem"}),
                        bagla(d.muzik, muzik_kontrol), YAZ, true,
                        [](const Json& a) { return "müzikte '" + ozet_degeri(a, "islem") + "' yapacağım"; }));
  } else {
    gunluk().info("Müzik çalar denetimi bulunamadı (playerctl yok); muzik_ne_caliyor ve muzik_kontrol kaydedilmedi.");
  }
  if (d.kilit) {
    defter.kaydet(tanim("ekrani_kilitle", ACIKLAMA.kilitle, nesne_semasi(), bagla(d.kilit, ekrani_kilitle),
                        YAZ, true, [](const Json&) { return std::string("ekranı kilitleyeceğim"); }));
  } else {
    gunluk().info("Ekran kilidi bulunamadı (loginctl ya da xdg-screensaver yok); ekrani_kilitle kaydedilmedi.");
  }
  if (auto olcer = olanaklar.sistem) {
    // The lambda holds its own shared pointer, so the measuring object lives as long as the
    // registered tool.
    defter.kaydet(tanim("sistem_durumu", "Pil, CPU, bellek ve disk durumunu getirir.", nesne_semasi(),
                        [olcer](const AracIstegi&) { return sistem_durumu(*olcer); }, OKU, true));
  } else {
    gunluk().info("Sistem istatistikleri bu sistemde okunamıyor; sistem_durumu kaydedilmedi.");
  }
  // The registry stops waiting long before this limit; the command goes on in its worker until it
  // ends or is killed, and what it answers then is dropped.
  defter.kaydet(tanim("komut_calistir", ACIKLAMA.komut,
                      nesne_semasi({{"komut", parametre("STRING", "Çalıştırılacak komut")}}, {"komut"}),
                      [sinir = olanaklar.komut_siniri](const AracIstegi& istek) { return komut_calistir(sinir, istek); },
                      TEHLIKELI, true,
                      [](const Json& a) { return "şu komutu çalıştıracağım: " + ozet_degeri(a, "komut"); }));
  if (d.cop) {
    AracTanimi t = tanim("dosya_sil", "Bir dosyayı Çöp Kutusu'na taşır (kalıcı silmez).",
                         nesne_semasi({{"yol", parametre("STRING", "Dosyanın tam yolu")}}, {"yol"}),
                         bagla(d.cop, dosya_sil), TEHLIKELI, true, dosya_sil_ozeti);
    // Without this the user could be asked to approve a deletion that the handler then refuses.
    // The handler does not rely on it.
    t.on_denetim = dosya_sil_on_denetim;
    defter.kaydet(std::move(t));
  } else {
    gunluk().info("Çöp kutusu bulunamadı (gio yok); dosya_sil kaydedilmedi.");
  }
}

void yukle(AracDefteri& defter) {
  // Tested first, so the platform facilities are not even asked for outside desktop mode.
  if (!settings().mac_kipinde()) return;
  // komut_siniri is not given and keeps its default of 60000 milliseconds.
  yukle(defter, Olanaklar{platform::sistem_olcer(), platform::denetimler()});
}

}  // namespace ostrevo::denetim_araclari
