#include "app/hafiza/arsiv.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <array>
#include <stdexcept>

#include "app/hafiza/yardimci.h"
#include "app/ortak/dosya.h"
#include "app/ortak/gunluk.h"
#include "app/ortak/metin.h"
#include "app/ortak/zaman.h"

namespace ostrevo::hafiza {
namespace fs = std::filesystem;

namespace {

const char* const OZET_BASLIGI =
    "ÖNCEKİ KONUŞMALAR (en yeniden eskiye; kullanıcı 'geçen ne konuşmuştuk' derse buradan "
    "yanıtla, ayrıntı gerekiyorsa gecmis_konusmalarda_ara kullan):";

// Whether a file that already has content ends without its line feed (a write cut short): the
// next record must then start on a line of its own, or it would be glued to the broken one.
bool satir_yarim_kalmis(const fs::path& yol) {
  std::ifstream dosya(yol, std::ios::binary | std::ios::ate);
  if (!dosya || dosya.tellg() <= 0) return false;
  dosya.seekg(-1, std::ios::end);
  char son = '\n';
  dosya.get(son);
  return son != '\n';
}

std::vector<fs::path> gun_dosyalari(const fs::path& dizin) {
  std::vector<fs::path> dosyalar;
  std::error_code hk;
  for (fs::directory_iterator it(dizin, hk), son; !hk && it != son; it.increment(hk)) {
    const std::string ad = it->path().filename().string();
    if (ad.size() >= 6 && ad.compare(ad.size() - 6, 6, ".jsonl") == 0) dosyalar.push_back(it->path());
  }
  std::sort(dosyalar.begin(), dosyalar.end(),
            [](const fs::path& a, const fs::path& b) { return a.filename().string() > b.filename().string(); });
  return dosyalar;
}

char ascii_kucuk(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The longest run of the lowered query made of ASCII characters other than "i" and "k". Among all
// code points only A-Z lower to ASCII letters, apart from U+0130 (to "i" and a dot) and the Kelvin
// sign (to "k"); so a line whose lowered form holds the query holds this run in its raw text,
// matched ASCII case-insensitively. That test is far cheaper than lower-casing every line.
std::string ascii_cekirdek(std::string_view sorgu) {
  std::string_view en_uzun, simdiki;
  for (std::size_t i = 0; i <= sorgu.size(); ++i) {
    const bool uygun = i < sorgu.size() && static_cast<unsigned char>(sorgu[i]) < 0x80 && sorgu[i] != 'i' &&
                       sorgu[i] != 'k';
    if (uygun) {
      simdiki = sorgu.substr(i - simdiki.size(), simdiki.size() + 1);
    } else {
      if (simdiki.size() > en_uzun.size()) en_uzun = simdiki;
      simdiki = {};
    }
  }
  return std::string(en_uzun);
}

// Horspool search for the run, ASCII case-insensitive.
class AsciiArayici {
 public:
  explicit AsciiArayici(std::string cekirdek) : igne_(std::move(cekirdek)) {
    atla_.fill(igne_.size());
    for (std::size_t i = 0; i + 1 < igne_.size(); ++i) {
      const char c = igne_[i];
      atla_[static_cast<unsigned char>(c)] = igne_.size() - 1 - i;
      if (c >= 'a' && c <= 'z') atla_[static_cast<unsigned char>(c - 'a' + 'A')] = igne_.size() - 1 - i;
    }
  }
  bool bos() const { return igne_.empty(); }
  bool icinde(std::string_view metin) const {
    const std::size_t m = igne_.size();
    for (std::size_t i = 0; i + m <= metin.size(); i += atla_[static_cast<unsigned char>(metin[i + m - 1])]) {
      std::size_t j = m;
      while (j > 0 && ascii_kucuk(metin[i + j - 1]) == igne_[j - 1]) --j;
      if (j == 0) return true;
    }
    return false;
  }

 private:
  std::string igne_;
  std::array<std::size_t, 256> atla_;
};

// Whether a raw archive line may hold a session matching the query; false only when it surely
// does not. Escapes hide text from these tests, so lines with a backslash always go on to parsing.
bool aday_mi(std::string_view satir, const std::string& sorgu, const AsciiArayici& cekirdek) {
  if (satir.find('\\') != std::string_view::npos) return true;
  if (!cekirdek.bos() && !cekirdek.icinde(satir)) return false;
  return metin::kucult(satir).find(sorgu) != std::string::npos;
}

// A record's hit, or nothing when none of its lines contains the query.
std::optional<Json> kayit_eslesmesi(const Json& kayit, const std::string& sorgu) {
  if (!kayit.is_object()) return std::nullopt;
  const Json* dokum = json::dizi_al(kayit, "dokum");
  if (!dokum) return std::nullopt;
  Json eslesen = Json::array();
  for (const auto& satir : *dokum) {
    if (!satir.is_string()) continue;
    const auto& s = satir.get_ref<const std::string&>();
    if (metin::kucult(s).find(sorgu) == std::string::npos) continue;
    eslesen.push_back(s);
    if (eslesen.size() == ESLESEN_SATIR_SINIRI) break;
  }
  if (eslesen.empty()) return std::nullopt;
  std::string tarih = metin::bas(json::metin_al(kayit, "basladi", ""), 16);
  std::replace(tarih.begin(), tarih.end(), 'T', ' ');
  return Json{{"tarih", tarih}, {"kaynak", json::metin_al(kayit, "kaynak", "")}, {"eslesen", std::move(eslesen)}};
}

// Reads a number of seconds from a summary's start value.
std::optional<double> saniye(const Json& deger) {
  if (!dogru_mu(deger)) return 0.0;
  if (deger.is_number()) return deger.get<double>();
  if (deger.is_boolean()) return 1.0;
  if (!deger.is_string()) return std::nullopt;
  const std::string metin = metin::kirp(deger.get_ref<const std::string&>());
  if (metin.empty()) return std::nullopt;
  errno = 0;
  char* son = nullptr;
  const double d = std::strtod(metin.c_str(), &son);
  if (errno != 0 || son != metin.c_str() + metin.size()) return std::nullopt;
  return d;
}

}  // namespace

Arsiv::Arsiv(fs::path hafiza_dizin) : dizin_(std::move(hafiza_dizin) / "konusmalar") {}

std::optional<fs::path> Arsiv::konusma_yaz(const std::string& oturum_id, const std::string& kaynak,
                                           const std::vector<std::string>& dokum, double basladi,
                                           double bitti, bool yarida_kesildi) const {
  const auto satirlar = dolu_satirlar(dokum);
  if (satirlar.empty()) return std::nullopt;
  if (auto k = kisisel_klasor(dizin_); !k) throw std::runtime_error("Konuşma arşivi yazılamadı: " + k.error());
  const fs::path yol = dizin_ / (zaman::yerel_tarih(basladi) + ".jsonl");
  Json kayit = {{"oturum_id", oturum_id},
                {"kaynak", kaynak},
                {"basladi", zaman::yerel_iso(basladi)},
                {"bitti", zaman::yerel_iso(bitti)},
                {"sure_sn", static_cast<long long>(std::trunc(bitti - basladi))},
                {"dokum", satirlar}};
  if (yarida_kesildi) kayit["yarida_kesildi"] = true;
  std::string satir = json::sikisik(kayit) + "\n";
  {
    std::lock_guard kilit(hafiza_kilidi());
    if (satir_yarim_kalmis(yol)) satir.insert(0, "\n");
    auto sonuc = kisisel_ekle(yol, satir);
    if (!sonuc) throw std::runtime_error("Konuşma arşivi yazılamadı: " + sonuc.error());
  }
  log("hafiza").info("Konuşma kaydedildi: {} ({} satır)", yol.filename().string(), satirlar.size());
  return yol;
}

bool Arsiv::kayit_var(const std::string& oturum_id, double basladi) const {
  const fs::path yol = dizin_ / (zaman::yerel_tarih(basladi) + ".jsonl");
  std::string icerik;
  {
    // A record being appended right now is either wholly there or not at all.
    std::lock_guard kilit(hafiza_kilidi());
    auto okunan = dosya_oku(yol);
    if (!okunan) return false;
    icerik = std::move(*okunan);
  }
  const std::string aranan = json::sikisik(Json(oturum_id));
  for (std::size_t i = icerik.find(aranan); i != std::string::npos; i = icerik.find(aranan, i + 1)) {
    const std::size_t bas = icerik.rfind('\n', i);
    const std::size_t b = bas == std::string::npos ? 0 : bas + 1;
    const std::size_t son = icerik.find('\n', i);
    const auto kayit = json::coz(std::string_view(icerik).substr(b, son == std::string::npos ? son : son - b));
    if (kayit && kayit->is_object() && json::metin_al(*kayit, "oturum_id", "") == oturum_id) return true;
  }
  return false;
}

Json Arsiv::konusmalari_ara(std::string_view sorgu, std::size_t adet) const {
  Json sonuc = Json::array();
  const std::string aranan = metin::kucult(metin::kirp(sorgu));
  if (aranan.empty() || adet == 0) return sonuc;
  const AsciiArayici cekirdek(ascii_cekirdek(aranan));
  for (const auto& yol : gun_dosyalari(dizin_)) {
    auto icerik = dosya_oku(yol);
    if (!icerik) continue;
    std::string_view kalan(*icerik);
    // Latest session of the day first: walk the lines from the end.
    while (!kalan.empty()) {
      if (kalan.back() == '\n') {  // the line feed that ends the line before
        kalan.remove_suffix(1);
        continue;
      }
      const void* lf = ::memrchr(kalan.data(), '\n', kalan.size());
      const std::size_t bas = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - kalan.data()) + 1 : 0;
      const std::string_view satir = kalan.substr(bas);
      kalan.remove_suffix(satir.size());
      if (!aday_mi(satir, aranan, cekirdek)) continue;
      auto kayit = json::coz(satir);
      if (!kayit) continue;
      if (auto hit = kayit_eslesmesi(*kayit, aranan)) {
        sonuc.push_back(std::move(*hit));
        if (sonuc.size() >= adet) return sonuc;
      }
    }
  }
  return sonuc;
}

std::vector<std::string> parcala(const std::vector<std::string>& satirlar) {
  std::vector<std::string> parcalar;
  std::string tampon;
  for (const auto& satir : satirlar) {
    tampon = tampon.empty() ? satir : metin::kirp(tampon + " " + satir);
    if (metin::uzunluk(tampon) >= PARCA_UZUNLUGU) {
      parcalar.push_back(std::move(tampon));
      tampon.clear();
    }
  }
  if (!tampon.empty()) parcalar.push_back(std::move(tampon));
  return parcalar;
}

std::string ozet_tarihi(const Json* basladi) {
  static const Json yok;
  const auto s = saniye(basladi ? *basladi : yok);
  // The range a calendar date of years 1 to 9999 covers.
  if (!s || !std::isfinite(*s) || *s < -62135596800.0 || *s > 253402300799.0) return {};
  return zaman::yerel_bicim(*s, "%d.%m %H:%M");
}

std::string ozet_bolumu(const Json& ozetler) {
  if (!ozetler.is_array() || ozetler.empty()) return {};
  std::vector<std::string> satirlar;
  for (const auto& o : ozetler) {
    if (!o.is_object()) continue;
    const Json* basladi = o.contains("basladi") ? &o["basladi"] : nullptr;
    const std::string ozet = o.contains("ozet") ? metin_bicimi(o["ozet"]) : std::string();
    std::string satir = "- [" + ozet_tarihi(basladi) + "] " + ozet;
    if (const Json* konular = json::dizi_al(o, "konular"); konular && !konular->empty()) {
      std::vector<std::string> etiketler;
      for (const auto& k : *konular) etiketler.push_back(metin_bicimi(k));
      satir += "  (konular: " + birlestir(etiketler, ", ") + ")";
    }
    satirlar.push_back(std::move(satir));
  }
  if (satirlar.empty()) return {};
  return "\n" + std::string(OZET_BASLIGI) + "\n" + birlestir(satirlar, "\n") + "\n";
}

}  // namespace ostrevo::hafiza
