/*
 * Reports a failed start on standard error, in the log file and on the desktop, and supplies the
 * exit status. The desktop part runs external programs through calistir and moves to the next one
 * when a program is not found or could not be run, ending with hicbiri when none worked.
 */
#include "app/uygulama/acilis_hatasi.h"

#include <chrono>
#include <iostream>
#include <vector>

#include "app/config/gunlukleme.h"
#include "app/ortak/surec.h"
#include "app/platform/komut.h"

namespace ostrevo::uygulama {

namespace {

constexpr const char* BASLIK = "Ostrevo başlatılamadı";

#if !defined(__APPLE__)
// zenity reads its text as Pango markup.
std::string isaretsiz(const std::string& metin) {
  // One pass over the source escapes each character once; replacing the signs one after another
  // could escape the ampersand of an entity just written.
  std::string s;
  for (char c : metin) {
    if (c == '&') s += "&amp;";
    else if (c == '<') s += "&lt;";
    else if (c == '>') s += "&gt;";
    else s += c;
  }
  return s;
}
#endif

bool calistir(std::vector<std::string> argumanlar, std::chrono::milliseconds sure) {
  SurecIstek istek;
  istek.argumanlar = std::move(argumanlar);
  istek.sure = sure;
  istek.ciktiyi_at = true;
  const auto sonuc = surec_calistir(istek);
  // A dialog closed with its window button exits non-zero; it was shown all the same.
  return sonuc.tur == SurecSonucu::Tur::bitti || sonuc.tur == SurecSonucu::Tur::zaman_asimi;
}

}  // namespace

Gosterim acilis_hatasini_goster(const std::string& neden, const OrtamOku& ortam) {
  // A dialog waits for the user; the program has nothing else to do meanwhile.
  constexpr auto PENCERE_SURESI = std::chrono::minutes(30);
#if defined(__APPLE__)
  // The title and reason travel as argv items, not as script text, so quotes or backslashes in the
  // reason cannot break the script.
  const std::string betik =
      "on run argv\n display dialog (item 2 of argv) with title (item 1 of argv) buttons {\"Tamam\"} "
      "default button 1 with icon stop\nend run";
  if (calistir({"osascript", "-e", betik, BASLIK, neden}, PENCERE_SURESI)) return Gosterim::pencere;
  return Gosterim::hicbiri;
#else
  constexpr auto BILDIRIM_SURESI = std::chrono::seconds(10);
  const bool ekran = platform::ortamda_var(ortam, "DISPLAY") || platform::ortamda_var(ortam, "WAYLAND_DISPLAY");
  if (ekran) {
    if (platform::komut_bul("zenity", ortam) &&
        calistir({"zenity", "--error", "--title=" + std::string(BASLIK), "--text=" + isaretsiz(neden)},
                 PENCERE_SURESI)) {
      return Gosterim::pencere;
    }
    if (platform::komut_bul("kdialog", ortam) &&
        calistir({"kdialog", "--title", BASLIK, "--error", neden}, PENCERE_SURESI)) {
      return Gosterim::pencere;
    }
  }
  // Tried even when neither display variable is set, and also after both dialog programs have
  // failed.
  if (platform::komut_bul("notify-send", ortam) &&
      calistir({"notify-send", "--app-name=Ostrevo", "--urgency=critical", BASLIK, neden}, BILDIRIM_SURESI)) {
    return Gosterim::bildirim;
  }
  return Gosterim::hicbiri;
#endif
}

int acilis_hatasi(const std::string& neden) {
  // Standard error and the log come first, because the dialog can block for up to 30 minutes.
  std::cerr << neden << "\n";
  dosyaya_hata_yaz("run", std::string(BASLIK) + ": " + neden);
  acilis_hatasini_goster(neden, sistem_ortami());
  return 1;
}

}  // namespace ostrevo::uygulama
