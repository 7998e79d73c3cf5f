// Screen tools: a look at the user's screen through the vision model, and a screenshot saved to
// the desktop folder.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "app/config/ayarlar.h"
#include "app/core/registry.h"
#include "app/platform/ekran.h"

namespace ostrevo::ekran_araclari {

struct EkranAyari {
  std::string gemini_taban_url = "https://generativelanguage.googleapis.com";
  std::string gemini_api_key;
  std::string gorsel_model = "gemini-flash-latest";
};
EkranAyari ayarlardan(const Ayarlar& ayarlar);

// The desktop facilities the group uses; without capture neither tool is registered, without a
// desktop folder (empty) the saving tool is not.
struct Olanaklar {
  std::shared_ptr<platform::EkranYakalayici> ekran;
  std::filesystem::path masaustu;
};

// Registers ekrana_bak and ekran_goruntusu_kaydet, leaving out those whose facility is missing
// (said once in the log).
void yukle(AracDefteri& defter, EkranAyari ayar, Olanaklar olanaklar);
// The same over the process's settings and the platform chosen at start; only in desktop mode.
void yukle(AracDefteri& defter);

// The pieces that decide what the tools do, exposed for tests.

// Whether a screenshot is one flat colour: its 32 x 32 grey copy spans fewer than 8 levels. A
// picture that cannot be decoded does not count as uniform.
bool bos_mu(std::string_view jpeg);

// The file name a screenshot is saved under: the last path component of the wish, trimmed, else
// "zevrin-ekran-YYYYMMDD-HHMMSS.jpg" at the local time `an` (seconds since the epoch); ".jpg" is
// added unless it ends in .jpg, .jpeg or .png.
std::string kayit_adi(std::string_view istenen, double an);

}  // namespace ostrevo::ekran_araclari
