// The notes file (Markdown, one dated line per note) and the clipboard.
#include <filesystem>
#include <stdexcept>

#include "app/core/uzaktan_okuma.h"
#include "app/hafiza/yardimci.h"
#include "app/ortak/dosya.h"
#include "app/ortak/metin.h"
#include "app/ortak/zaman.h"
#include "app/platform/komut.h"
#include "app/tools/gunluk_ic.h"
#include "app/tools/tanim.h"

namespace ostrevo::gunluk_araclari::ayrinti {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Time limit handed to the clipboard for a read as well as for a write.
constexpr auto PANO_SINIRI = 10s;
constexpr std::size_t PANO_METIN_SINIRI = 4000;

// Expands a leading "~" and returns an absolute path. For "~/a.md" the first two characters are
// dropped: if the slash stayed, the right side would be absolute and operator/ would discard the
// home folder. For a bare "~" the min keeps substr within the string. A form such as "~name/x" is
// not expanded.
fs::path notlar_yolu(const std::string& ayar) {
  fs::path yol = ayar;
  if (ayar == "~" || ayar.starts_with("~/")) yol = platform::ev_klasoru(sistem_ortami()) / ayar.substr(std::min<std::size_t>(2, ayar.size()));
  // A relative setting is resolved against the working directory; "." and ".." are removed by text
  // alone, without following symbolic links.
  return fs::absolute(yol).lexically_normal();
}


}  // namespace

Json not_al(const GunlukAyari& ayar, const AracIstegi& istek) {
  // One note is one line: a line break inside it would start what reads as another dated note.
  const std::string metin_ = hafiza::bosluklari_daralt(istek.metin("metin"));
  // Tested after whitespace is collapsed, so a note of blanks alone is refused before the file is
  // touched.
  if (metin_.empty()) return sonuc_hata("Not boş.");
  const fs::path yol = notlar_yolu(ayar.notlar_dosyasi);
  // One write per note with O_APPEND: notes of sessions writing at once never mix inside a line.
  const std::string satir = "\n- [" + zaman::yerel_bicim(zaman::simdi(), "%Y-%m-%d %H:%M") + "] " + metin_;
  if (auto s = dosyaya_ekle(yol, satir); !s) throw std::runtime_error("Not yazılamadı: " + s.error());
  return sonuc_ok("Not kaydedildi.", {{"dosya", yol.string()}});
}

Json notlari_oku(const GunlukAyari& ayar, const AracIstegi& istek) {
  const fs::path yol = notlar_yolu(ayar.notlar_dosyasi);
  std::error_code hata;
  // Only a definite "does not exist" counts as no notes yet. If the check itself fails, the code
  // goes on and the read below reports the reason.
  if (!fs::exists(yol, hata) && !hata) {
    return sonuc("ok", {{"notlar", Json::array()}, {"mesaj", "Henüz not yok."}});
  }
  const long long adet = esnek_sayi(istek, "adet", 10, 1, 50);
  auto icerik = dosya_oku(yol);
  if (!icerik) throw std::runtime_error("Not dosyası okunamadı: " + icerik.error());
  std::vector<std::string> notlar;
  for (std::string_view ham : bol(*icerik, '\n')) {
    std::string satir = metin::kirp(ham);
    // Headings, blank lines and other text without a leading dash are left out; hand-written list
    // items count as notes.
    if (satir.starts_with("-")) notlar.push_back(std::move(satir));
  }
  // Index of the first note to return, which keeps the newest in file order: 12 notes with adet 10
  // start at index 2. The comparison prevents the unsigned subtraction from wrapping when there
  // are fewer notes than asked for.
  const std::size_t ilk = notlar.size() > static_cast<std::size_t>(adet) ? notlar.size() - adet : 0;
  return sonuc("ok", {{"notlar", std::vector<std::string>(notlar.begin() + static_cast<std::ptrdiff_t>(ilk),
                                                           notlar.end())}});
}

Json panoyu_oku(platform::Pano& pano, const AracIstegi& istek) {
  // Called before the read, so it happens even if the read then fails.
  uzaktan_okundu(istek, "Telefondaki oturum panoyu okudu");
  auto okunan = pano.oku(PANO_SINIRI);
  if (!okunan) return sonuc_hata("Pano okunamadı.");
  std::string metin_ = metin::kirp(*okunan);
  if (metin_.empty()) return sonuc("ok", {{"icerik", ""}, {"mesaj", "Pano boş."}});
  // Measured on the trimmed text; the flag in the result tells the reader that the content is
  // incomplete.
  const bool kirpildi = metin::uzunluk(metin_) > PANO_METIN_SINIRI;
  return sonuc("ok", {{"icerik", kirpildi ? metin::bas(metin_, PANO_METIN_SINIRI) : metin_}, {"kirpildi", kirpildi}});
}

Json panoya_yaz(platform::Pano& pano, const AracIstegi& istek) {
  if (!pano.yaz(metin_ya_da_bos(istek, "metin"), PANO_SINIRI)) return sonuc_hata("Panoya yazılamadı.");
  return sonuc_ok("Panoya kopyalandı.");
}

}  // namespace ostrevo::gunluk_araclari::ayrinti
