#include "app/hafiza/arsiv.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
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
                                           double bitti) const {
  const auto satirlar = dolu_satirlar(dokum);
  if (satirlar.empty()) return std::nullopt;
  fs::create_directories(dizin_);
  const fs::path yol = dizin_ / (zaman::yerel_tarih(basladi) + ".jsonl");
  const Json kayit = {{"oturum_id", oturum_id},
                      {"kaynak", kaynak},
                      {"basladi", zaman::yerel_iso(basladi)},
                      {"bitti", zaman::yerel_iso(bitti)},
                      {"sure_sn", static_cast<long long>(std::trunc(bitti - basladi))},
                      {"dokum", satirlar}};
  std::string satir = json::sikisik(kayit) + "\n";
  {
    std::lock_guard kilit(hafiza_kilidi());
    if (satir_yarim_kalmis(yol)) satir.insert(0, "\n");
    auto sonuc = dosyaya_ekle(yol, satir);
    if (!sonuc) throw std::runtime_error("Konuşma arşivi yazılamadı: " + sonuc.error());
  }
  log("hafiza").info("Konuşma kaydedildi: {} ({} satır)", yol.filename().string(), satirlar.size());
  return yol;
}

Json Arsiv::konusmalari_ara(std::string_view sorgu, std::size_t adet) const {
  Json sonuc = Json::array();
  const std::string aranan = metin::kucult(metin::kirp(sorgu));
  if (aranan.empty() || adet == 0) return sonuc;
  for (const auto& yol : gun_dosyalari(dizin_)) {
    auto icerik = dosya_oku(yol);
    if (!icerik) continue;
    std::string_view kalan(*icerik);
    // Latest session of the day first: walk the lines from the end.
    while (!kalan.empty()) {
      std::size_t bas = kalan.rfind('\n', kalan.size() - 1);
      if (bas == kalan.size() - 1) {  // the file's own final line feed
        kalan.remove_suffix(1);
        continue;
      }
      bas = bas == std::string_view::npos ? 0 : bas + 1;
      const std::string_view satir = kalan.substr(bas);
      kalan.remove_suffix(satir.size());
      // A record can only match if its raw line, lower-cased, holds the query; escapes hide text
      // from that test, so lines with a backslash are always parsed.
      if (satir.find('\\') == std::string_view::npos &&
          metin::kucult(satir).find(aranan) == std::string::npos) {
        continue;
      }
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
