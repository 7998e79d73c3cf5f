// The archive search over one day's file: the fast line filter must never hide a session that a
// plain reading of every line finds.
//
// Input: the query on the first line, the day file's content after it.
#include <string>
#include <vector>

#include "app/hafiza/arsiv.h"
#include "app/ortak/metin.h"
#include "tests/fuzz/ortak.h"

using namespace ostrevo;
using namespace ostrevo::hafiza;

namespace {

constexpr std::size_t ADET = 5;

// Every line parsed, newest first: the sessions with a transcript line holding the query.
std::size_t duz_arama(std::string_view icerik, const std::string& aranan) {
  std::vector<std::string_view> satirlar;
  while (!icerik.empty()) {
    const std::size_t lf = icerik.find('\n');
    satirlar.push_back(icerik.substr(0, lf));
    icerik.remove_prefix(lf == std::string_view::npos ? icerik.size() : lf + 1);
  }
  std::size_t bulunan = 0;
  for (auto it = satirlar.rbegin(); it != satirlar.rend() && bulunan < ADET; ++it) {
    auto kayit = json::coz(*it);
    if (!kayit || !kayit->is_object()) continue;
    const Json* dokum = json::dizi_al(*kayit, "dokum");
    if (!dokum) continue;
    for (const auto& satir : *dokum) {
      if (satir.is_string() && metin::kucult(satir.get<std::string>()).find(aranan) != std::string::npos) {
        ++bulunan;
        break;
      }
    }
  }
  return bulunan;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* veri, std::size_t boyut) {
  fuzz::hazirla();
  const std::string_view girdi = fuzz::metin(veri, boyut);
  const std::size_t lf = girdi.find('\n');
  if (lf == std::string_view::npos) return 0;
  const std::string_view sorgu = girdi.substr(0, lf);
  const std::string_view icerik = girdi.substr(lf + 1);

  const auto dizin = fuzz::gecici_dizin() / "hafiza";
  fuzz::dosyaya_yaz(dizin / "konusmalar" / "2026-03-14.jsonl", icerik);
  const Arsiv arsiv(dizin);
  const Json sonuc = arsiv.konusmalari_ara(sorgu, ADET);
  fuzz::dogrula(sonuc.is_array() && sonuc.size() <= ADET, "sonuç listesi bozuk");

  const std::string aranan = metin::kucult(metin::kirp(sorgu));
  if (!aranan.empty()) {
    fuzz::dogrula(sonuc.size() == duz_arama(icerik, aranan), "arama düz okumayla aynı oturumları bulmadı");
  }
  for (const auto& hit : sonuc) {
    const Json* eslesen = json::dizi_al(hit, "eslesen");
    fuzz::dogrula(eslesen && !eslesen->empty() && eslesen->size() <= ESLESEN_SATIR_SINIRI, "eşleşen satırlar bozuk");
  }
  return 0;
}
