/*
 * Keeps the list of facts about the user, judges whether a new fact repeats an old one, and
 * renders the list as text for the instructions. Adding and rendering try the server first and
 * fall back to the file, while searching and removing work on the file alone. Both methods that
 * change the file hold hafiza_kilidi() from reading the list to writing it back, so neither can
 * overwrite the other's result. The list runs oldest first: additions go to the end and trimming
 * takes from the front.
 */
#include "app/hafiza/bellek.h"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>
#include <system_error>

#include "app/hafiza/yardimci.h"
#include "app/ortak/dosya.h"
#include "app/ortak/gunluk.h"
#include "app/ortak/metin.h"

namespace ostrevo::hafiza {
namespace fs = std::filesystem;

namespace {

spdlog::logger& gunluk() { return log("hafiza"); }

const char* const BASLIK =
    "DAHA ÖNCE ÖĞRENDİKLERİN (kullanıcı hakkında kalıcı bilgiler; doğal biçimde kullan, "
    "'hafızamda şu yazıyor' deme):";

// Byte length of an apostrophe (U+0027, U+2019, U+0060, U+00B4) starting at i, else 0: these
// vanish so that "Ali'nin" stays one word.
std::size_t kesme_isareti(std::string_view s, std::size_t i) {
  // Reads s[i] directly, so i must be below s.size().
  if (s[i] == '\'' || s[i] == '`') return 1;
  // compare shortens the range at the end of the text, so a cut-off sequence is merely unequal and
  // nothing past the end is read.
  if (s.compare(i, 3, "\xE2\x80\x99") == 0) return 3;
  if (s.compare(i, 2, "\xC2\xB4") == 0) return 2;
  return 0;
}

// The match is exact, so a known category in other letter case also becomes "diger".
std::string kategori_duzelt(std::string_view kategori) {
  for (const auto& k : KATEGORILER)
    if (k == kategori) return k;
  return "diger";
}

}  // namespace

// An object without "bilgi" gives empty text, which benzer never calls a duplicate and no removal
// phrase matches; such an entry stays until trimming drops it.
std::string kayit_bilgisi(const Json& kayit) {
  if (!kayit.is_object()) return metin_bicimi(kayit);
  return kayit.contains("bilgi") ? metin_bicimi(kayit["bilgi"]) : std::string();
}

std::string kayit_kategorisi(const Json& kayit) {
  if (!kayit.is_object() || !kayit.contains("kategori") || kayit["kategori"].is_null()) return "diger";
  return metin_bicimi(kayit["kategori"]);
}

std::set<std::string> sozcukler(std::string_view metin) {
  const std::string sade = metin::turkce_sadelestir(metin);
  std::set<std::string> sonuc;
  std::string sozcuk;
  auto bitir = [&] {
    // Only single-byte characters are pushed, so size() counts characters here. The check also
    // drops the empty words left between neighbouring separators.
    if (sozcuk.size() >= 2) sonuc.insert(sozcuk);
    sozcuk.clear();
  };
  for (std::size_t i = 0; i < sade.size();) {
    if (const std::size_t uzun = kesme_isareti(sade, i)) {
      // Skipped without calling bitir, so the word goes on: "ali'nin 2 kedisi" gives "alinin" and
      // "kedisi", and the lone "2" is too short.
      i += uzun;
      continue;
    }
    const char c = sade[i];
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      sozcuk.push_back(c);
    } else {
      bitir();
    }
    ++i;
  }
  // The last word has no separator after it, so it is closed here.
  bitir();
  return sonuc;
}

bool benzer(std::string_view a, std::string_view b) {
  const auto A = sozcukler(a);
  const auto B = sozcukler(b);
  // Also keeps the division below from having a zero divisor.
  if (A.empty() || B.empty()) return false;
  std::size_t ortak = 0;
  for (const auto& s : A) ortak += B.count(s);
  // Sets of 4 and 6 words sharing 3 give 3/4 = 0.75, which is not above the threshold; 5 and 6
  // words sharing 4 give 0.8 and count as the same. A one-word fact is the same as any fact
  // holding that word, since 1/1 = 1.
  const double oran = static_cast<double>(ortak) / static_cast<double>(std::min(A.size(), B.size()));
  return oran > BENZERLIK_ESIGI;
}

std::string bellek_bolumu(const Json& liste) {
  if (!liste.is_array() || liste.empty()) return {};
  std::vector<std::string> satirlar;
  std::size_t toplam = 0;
  // Walks from the newest entry back, so the budget cuts off the oldest ones; the reverse below
  // restores the stored order.
  for (auto it = liste.rbegin(); it != liste.rend(); ++it) {
    std::string satir = "- [" + kayit_kategorisi(*it) + "] " + kayit_bilgisi(*it);
    toplam += metin::uzunluk(satir);
    // Stops at the first line that does not fit instead of trying shorter, older ones: lines of
    // 3000, 2900 and 200 characters reach 6100 at the third, so two are kept. The heading and line
    // feeds are not counted.
    if (toplam > BELLEK_KARAKTER_SINIRI) break;
    satirlar.push_back(std::move(satir));
  }
  if (satirlar.empty()) return {};
  std::reverse(satirlar.begin(), satirlar.end());
  return "\n" + std::string(BASLIK) + "\n" + birlestir(satirlar, "\n") + "\n";
}

Bellek::Bellek(fs::path hafiza_dizin, std::shared_ptr<HafizaIstemcisi> istemci, zaman::Saat saat)
    : yol_(std::move(hafiza_dizin) / "bellek.json"), istemci_(std::move(istemci)), saat_(std::move(saat)) {}

Bellek::Okunan Bellek::oku() const {
  auto icerik = dosya_oku(yol_);
  if (!icerik) {
    // A file that is there but cannot be read must not be replaced by a fresh one.
    std::error_code hk;
    // A failed existence check counts as broken too, because the file may well be there. The next
    // addition then has to make its backup before it may write.
    return {Json::array(), fs::exists(yol_, hk) || hk};
  }
  // A blank file is an empty list, not a broken one, so no backup is made of it.
  if (metin::kirp(*icerik).empty()) return {Json::array(), false};
  auto j = json::coz(*icerik);
  if (!j || !j->is_array()) return {Json::array(), true};
  return {std::move(*j), false};
}

Json Bellek::bellek_oku() const { return oku().liste; }

void Bellek::bellek_yaz(const Json& liste) const {
  auto sonuc = kisisel_yaz_atomik(yol_, json::guzel(liste));
  if (!sonuc) throw std::runtime_error("Bellek dosyası yazılamadı: " + sonuc.error());
}

// A file that does not hold a list is replaced by the next addition; what it held is kept beside
// it so a hand-editing slip never throws the stored facts away.
void Bellek::bozugu_sakla() const {
  fs::path yedek = yol_;
  // Appends to the file name itself, giving "bellek.json.bozuk-" and the time. The time goes down
  // to seconds, so a second copy within the same second replaces the first.
  yedek += ".bozuk-" + zaman::yerel_bicim(saat_(), "%Y%m%d-%H%M%S");
  std::error_code hk;
  fs::copy_file(yol_, yedek, fs::copy_options::overwrite_existing, hk);
  // Throwing here stops bellege_ekle before it rewrites the file, so the old content stays in
  // place.
  if (hk) throw std::runtime_error("Bozuk bellek dosyası yedeklenemedi: " + hk.message());
  fs::permissions(yedek, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, hk);
  gunluk().warn("Bellek dosyası okunamadı; eski içeriği {} olarak saklandı.", yedek.filename().string());
}

BellekSonucu Bellek::bellege_ekle(std::string_view bilgi, std::string_view kategori,
                                  std::string_view kapsam, std::string_view tur) {
  const std::string metin = bosluklari_daralt(bilgi);

  // An answer from the server is final, even a refusal; only a missing answer leads on to the
  // file. The length limits and category correction below apply to the local path alone, and
  // kapsam and tur go only to the server.
  if (auto sunucu = kullanilabilir(istemci_)) {
    if (auto cevap = sunucu->bilgi_ekle(metin, std::string(kategori), std::string(kapsam), std::string(tur))) {
      if (!cevap->contains("eklendi") || !dogru_mu((*cevap)["eklendi"])) {
        return {false, "Bu bilgi zaten bellekte."};
      }
      std::string mesaj = "Kaydettim.";
      if (const Json* gerekceler = json::dizi_al(*cevap, "gerekceler"); gerekceler && !gerekceler->empty()) {
        std::vector<std::string> parcalar;
        for (const auto& g : *gerekceler) parcalar.push_back(metin_bicimi(g));
        mesaj += " (" + birlestir(parcalar, "; ") + ")";
      }
      return {true, mesaj};
    }
  }

  if (metin::uzunluk(metin) < BILGI_EN_AZ) return {false, "Bilgi çok kısa."};
  // Cut before the comparison, so duplicates are judged on the text that would be stored.
  const std::string yeni_metin = metin::bas(metin, BILGI_EN_COK);
  const std::string yeni_kategori = kategori_duzelt(kategori);

  {
    // Reading must happen under the same lock as writing; otherwise an addition made in between
    // would be lost.
    std::lock_guard kilit(hafiza_kilidi());
    Okunan okunan = oku();
    for (const auto& kayit : okunan.liste) {
      if (benzer(yeni_metin, kayit_bilgisi(kayit))) return {false, "Bu bilgi zaten bellekte."};
    }
    Json& liste = okunan.liste;
    liste.push_back({{"bilgi", yeni_metin},
                     {"kategori", yeni_kategori},
                     {"eklendi", zaman::yerel_iso(saat_())}});
    if (liste.size() > BELLEK_SINIRI) {
      // Normally drops one entry, the oldest of 61. A hand-edited list of 70 becomes 71 with the
      // new fact and loses its 11 oldest.
      liste.erase(liste.begin(), liste.begin() + static_cast<std::ptrdiff_t>(liste.size() - BELLEK_SINIRI));
    }
    // Must come before bellek_yaz, which replaces the content being saved. The list read from a
    // broken file is empty, so the new file holds just this fact.
    if (okunan.bozuk) bozugu_sakla();
    bellek_yaz(liste);
  }
  gunluk().info("Belleğe eklendi [{}]", yeni_kategori);
  // The fact's text is logged only at debug level; the info line names just the category.
  gunluk().debug("Belleğe eklenen bilgi: {}", metin::bas(yeni_metin, 80));
  return {true, "Kaydettim."};
}

// bellekten_sil asks twice: with 0 to judge the phrase alone, then with the real count. Five
// matches pass, six are refused.
std::optional<std::string> Bellek::silme_reddi(std::string_view arama, std::size_t eslesen) {
  const std::string ifade = metin::kirp(arama);
  if (ifade.empty()) return "Ne silineceği belirtilmedi.";
  if (metin::uzunluk(ifade) < SILME_ARAMASI_EN_AZ) {
    return "Arama çok kısa: en az üç harflik, silinecek bilgiye özgü bir ifade söyle.";
  }
  if (eslesen > SILME_EN_COK) {
    return fmt::format("'{}' {} bilgiyle eşleşiyor; bir seferde en çok {} bilgi silinir. Daha dar bir ifade söyle.",
                       ifade, eslesen, SILME_EN_COK);
  }
  return std::nullopt;
}

std::vector<std::string> Bellek::eslesenler(std::string_view arama) const {
  const std::string ifade = metin::kucult(metin::kirp(arama));
  std::vector<std::string> l;
  // An empty phrase would be found in every text and so match the whole list.
  if (ifade.empty()) return l;
  for (const auto& kayit : bellek_oku()) {
    const std::string bilgi = kayit_bilgisi(kayit);
    if (metin::kucult(bilgi).find(ifade) != std::string::npos) l.push_back(bilgi);
  }
  return l;
}

BellekSonucu Bellek::bellekten_sil(std::string_view arama) {
  const std::string ifade = metin::kucult(metin::kirp(arama));
  if (auto red = silme_reddi(arama, 0)) return {false, *red};

  std::lock_guard kilit(hafiza_kilidi());
  // A broken file reads as an empty list, so the removal ends with no match and leaves the file
  // untouched.
  Json liste = oku().liste;
  Json kalan = Json::array(), silinen = Json::array();
  for (auto& kayit : liste) {
    if (metin::kucult(kayit_bilgisi(kayit)).find(ifade) != std::string::npos) {
      silinen.push_back(std::move(kayit));
    } else {
      kalan.push_back(std::move(kayit));
    }
  }
  if (silinen.empty()) return {false, "Eşleşen bilgi bulunamadı."};
  // Entries have been sorted only in memory so far, so a refusal here changes nothing on disk.
  if (auto red = silme_reddi(arama, silinen.size())) return {false, *red};
  // Nothing forgotten is lost for good: the removed entries go to a dated file beside the memory
  // first, and the memory is rewritten only once they are there.
  fs::path yedek = yol_.parent_path() / ("bellek-silinen-" + zaman::yerel_bicim(saat_(), "%Y%m%d-%H%M%S") + ".json");
  auto yazildi = kisisel_yeni_dosya(yedek, json::guzel(silinen));
  if (!yazildi) throw std::runtime_error("Silinecek bilgiler yedeklenemedi: " + yazildi.error());
  bellek_yaz(kalan);
  gunluk().info("Bellekten {} kayıt silindi; yedeği {}", silinen.size(), yazildi->filename().string());
  return {true, std::to_string(silinen.size()) + " kayıt silindi."};
}

std::string Bellek::bellek_prompt_eki() const {
  std::optional<Json> liste;
  if (auto sunucu = kullanilabilir(istemci_)) liste = sunucu->bellek();
  // An empty list from the server is still an answer and gives an empty section; the file is not
  // consulted then.
  if (!liste) liste = bellek_oku();
  return bellek_bolumu(*liste);
}

}  // namespace ostrevo::hafiza
