/*
 * Turns a tool's name into the short status line shown while it runs. A fixed table holds the
 * known names; a name it lacks gets a line built from its own words, so a tool absent from the
 * table still produces text.
 */
#include "app/web/arac_metinleri.h"

#include <algorithm>
#include <array>
#include <utility>

namespace ostrevo::web {

namespace {

// The size is written out and has to follow the rows: one row too many does not compile, while a
// size left too large adds empty pairs at the end, and an empty tool name would then match one and
// return an empty line.
constexpr std::array<std::pair<std::string_view, std::string_view>, 36> METINLER{{
    {"onayla", "Onay denetleniyor…"},
    {"hatirla", "Hafızaya yazılıyor…"},
    {"unut", "Hafızadan siliniyor…"},
    {"neler_biliyorsun", "Hafızaya bakılıyor…"},
    {"gecmis_konusmalarda_ara", "Geçmiş konuşmalara bakılıyor…"},
    {"takvim_gunluk", "Takvime bakılıyor…"},
    {"takvime_ekle", "Takvime ekleniyor…"},
    {"hatirlatici_ekle", "Hatırlatıcı ekleniyor…"},
    {"hatirlaticilar", "Hatırlatıcılara bakılıyor…"},
    {"not_al", "Not alınıyor…"},
    {"notlari_oku", "Notlar okunuyor…"},
    {"hava_durumu", "Hava durumuna bakılıyor…"},
    {"panoyu_oku", "Pano okunuyor…"},
    {"panoya_yaz", "Panoya yazılıyor…"},
    {"web_ara", "Web'de aranıyor…"},
    {"sus", "Susuluyor…"},
    {"temsilci_degistir", "Temsilci değiştiriliyor…"},
    {"temsilcileri_listele", "Temsilciler sıralanıyor…"},
    {"dinlemeyi_birak", "Dinleme kapatılıyor…"},
    {"ekrana_bak", "Ekrana bakılıyor…"},
    {"ekran_goruntusu_kaydet", "Ekran görüntüsü kaydediliyor…"},
    {"uygulama_ac", "Uygulama açılıyor…"},
    {"uygulama_kapat", "Uygulama kapatılıyor…"},
    {"acik_uygulamalar", "Açık uygulamalara bakılıyor…"},
    {"ses_seviyesi_oku", "Ses düzeyine bakılıyor…"},
    {"ses_seviyesi_ayarla", "Ses düzeyi ayarlanıyor…"},
    {"muzik_ne_caliyor", "Çalan müziğe bakılıyor…"},
    {"muzik_kontrol", "Müzik yönetiliyor…"},
    {"ekrani_kilitle", "Ekran kilitleniyor…"},
    {"sistem_durumu", "Sistemin durumuna bakılıyor…"},
    {"komut_calistir", "Komut çalıştırılıyor…"},
    {"dosya_sil", "Dosya çöpe taşınıyor…"},
    {"abone_ara", "Abone aranıyor…"},
    {"abone_borcu", "Abonenin borcuna bakılıyor…"},
    {"abone_hat_durumu", "Hattın durumuna bakılıyor…"},
    {"ariza_kaydi_ac", "Arıza kaydı açılıyor…"},
}};

}  // namespace

// The match is exact, so case and underscores count, and the first row wins if a name is listed
// twice. An unlisted "dosya_bul" becomes "Çalışıyor: dosya bul…". Replacing single bytes cannot
// split a Turkish letter, because '_' never occurs inside a UTF-8 sequence.
std::string arac_metni(std::string_view arac) {
  auto it = std::find_if(METINLER.begin(), METINLER.end(), [&](const auto& m) { return m.first == arac; });
  if (it != METINLER.end()) return std::string(it->second);
  std::string adi(arac);
  std::replace(adi.begin(), adi.end(), '_', ' ');
  return "Çalışıyor: " + adi + "…";
}

}  // namespace ostrevo::web
