// The Linux desktop's application entries (the .desktop files of the XDG data folders) and how a
// spoken name finds one, and then the windows of what it started. Portable, so tests on any
// system drive it with entries of their own.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/config/ayarlar.h"
#include "app/platform/denetim.h"

namespace ostrevo::platform {

struct MasaustuGirisi {
  std::filesystem::path dosya;
  std::string kimlik;          // the file name without ".desktop": the application's id
  std::string ad;              // Name
  std::string turkce_ad;       // Name[tr_TR], else Name[tr]
  std::string pencere_sinifi;  // StartupWMClass: the WM_CLASS its windows get
  // The file name of what Exec starts: the program, or a script's own name after its interpreter;
  // empty when it starts a generic launcher (flatpak, snap, a browser's web app), whose name is no
  // sign of which windows are this entry's.
  std::string program;
};

// What a command line runs, as program: the program's file name, or after an interpreter
// (python, perl, ruby, node, java, a shell, gjs…) the script's (its first argument that is not an
// option); empty for a generic launcher, a web app of a browser, or nothing to run.
std::string calisan_program(const std::vector<std::string>& argumanlar);

// The programs a window's process runs as, interpreters and launchers left out.
std::vector<std::string> pencere_programlari(const Pencere& p);

// The application folders of the XDG base directories, the user's own first.
std::vector<std::filesystem::path> uygulama_klasorleri(const OrtamOku& ortam);

// The arguments of an Exec value, its quoting and escapes undone (field codes stay as they are).
std::vector<std::string> exec_argumanlari(std::string_view exec);

// The entry a name means: the first application entry, folders in order, whose Name, Turkish Name
// or id is that name, compared case-insensitively the Turkish way (I/ı and İ/i, accents aside).
// An entry of the user's hides the system's entry of the same id, also when it is hidden itself.
std::optional<MasaustuGirisi> giris_bul(const std::vector<std::filesystem::path>& klasorler, std::string_view ad);

// The windows of what the entry starts. An entry with a StartupWMClass: the windows whose WM_CLASS
// (class or instance) is that, and no others. Otherwise the first of these that finds any: WM_CLASS
// is its id or the id's last dotted part ("org.gnome.gedit" → "gedit"); the window's process runs
// the program (or script) of its Exec line, never an interpreter or launcher.
std::vector<Pencere> giris_pencereleri(const MasaustuGirisi& giris, const std::vector<Pencere>& pencereler);

// Names as a Turkish speaker compares them: trimmed, case, dotted and dotless i and accents aside.
std::string ad_katla(std::string_view ad);

}  // namespace ostrevo::platform
