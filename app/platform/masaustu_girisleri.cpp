/*
 * Finds a desktop entry by a spoken name and then picks out the windows that belong to it.
 * uygulama_klasorleri gives the folders in order of precedence, giris_bul reads their entries
 * until a name matches, and giris_pencereleri compares the entry found with the open windows. Both
 * sides of the program comparison go through calisan_program, one with the entry's Exec line and
 * the other with the window's command line, so a change to its rules affects both alike. Nothing
 * is cached: each search reads the files again.
 */
#include "app/platform/masaustu_girisleri.h"

#include <algorithm>
#include <fstream>
#include <set>

#include "app/ortak/metin.h"
#include "app/platform/komut.h"

namespace ostrevo::platform {

namespace fs = std::filesystem;

namespace {

// A value's own escapes: \s, \n, \t, \r and \\ (anything else stays as written).
std::string deger_coz(std::string_view d) {
  std::string s;
  for (std::size_t i = 0; i < d.size(); ++i) {
    // A backslash at the very end has nothing to escape and is kept as it is.
    if (d[i] != '\\' || i + 1 == d.size()) {
      s += d[i];
      continue;
    }
    switch (d[++i]) {
      case 's': s += ' '; break;
      case 'n': s += '\n'; break;
      case 't': s += '\t'; break;
      case 'r': s += '\r'; break;
      case '\\': s += '\\'; break;
      // An unknown escape keeps its backslash, which exec_argumanlari may still need for its own
      // quoting.
      default: s += '\\'; s += d[i];
    }
  }
  return s;
}

// An entry together with the two marks giris_bul needs to decide whether it may be offered.
struct OkunanGiris {
  MasaustuGirisi giris;
  bool uygulama = false;
  bool gizli = false;
};

// A file that cannot be opened yields no lines, so `uygulama` stays false and giris_bul passes it
// over.
OkunanGiris giris_oku(const fs::path& dosya) {
  OkunanGiris o;
  o.giris.dosya = dosya;
  o.giris.kimlik = dosya.stem().string();
  std::ifstream f(dosya);
  std::string satir, tr, tr_tr;
  bool grupta = false;
  while (std::getline(f, satir)) {
    if (!satir.empty() && satir.back() == '\r') satir.pop_back();
    if (satir.starts_with('[')) {
      // Other groups, such as those of desktop actions, have Name and Exec keys too, which would
      // overwrite the entry's own.
      grupta = satir == "[Desktop Entry]";
      continue;
    }
    const auto esit = satir.find('=');
    if (!grupta || satir.starts_with('#') || esit == std::string::npos) continue;
    // Split at the first '=', so a value may contain more of them, as in "Exec=env A=b program".
    const std::string anahtar = metin::kirp(std::string_view(satir).substr(0, esit));
    // Value escapes are undone here, before the quoting in exec_argumanlari: inside quotes, "\\$"
    // in the file becomes "\$" here and "$" there.
    const std::string deger = deger_coz(metin::kirp(std::string_view(satir).substr(esit + 1)));
    if (anahtar == "Type") o.uygulama = deger == "Application";
    else if (anahtar == "Hidden") o.gizli = deger == "true";
    else if (anahtar == "Name") o.giris.ad = deger;
    else if (anahtar == "Name[tr]") tr = deger;
    else if (anahtar == "Name[tr_TR]") tr_tr = deger;
    else if (anahtar == "StartupWMClass") o.giris.pencere_sinifi = deger;
    else if (anahtar == "Exec") o.giris.program = calisan_program(exec_argumanlari(deger));
  }
  // Chosen after the whole file is read, so the order of the two keys does not matter.
  o.giris.turkce_ad = tr_tr.empty() ? tr : tr_tr;
  return o;
}

// "python3.11" → "python": versions do not make another interpreter.
std::string surumsuz(std::string ad) {
  while (!ad.empty() && ((ad.back() >= '0' && ad.back() <= '9') || ad.back() == '.')) ad.pop_back();
  return ad;
}

// Only `ad` loses its version, so "lua5.4" matches "lua"; a list entry that ended in a digit or a
// dot could not match.
bool listede(const std::string& ad, std::initializer_list<std::string_view> liste) {
  return std::find(liste.begin(), liste.end(), surumsuz(ad)) != liste.end();
}

bool yorumlayici(const std::string& ad) {
  return listede(ad, {"python", "pypy", "perl", "ruby", "node", "nodejs", "java", "sh", "bash", "dash", "zsh", "ksh",
                      "fish", "gjs", "lua", "luajit", "php", "tclsh", "wish", "mono", "dotnet", "electron", "Rscript"});
}

// Programs that start something else: their name says nothing about whose windows they are.
bool baslatici(const std::string& ad) {
  return listede(ad, {"env", "flatpak", "snap", "xdg-open", "gtk-launch", "gio", "nohup", "sudo", "pkexec",
                      "systemd-run", "firejail", "bwrap", "wine", "steam", "lutris", "heroic", "itch"});
}

bool tarayici(const std::string& ad) {
  return listede(ad, {"firefox", "firefox-esr", "chromium", "chromium-browser", "google-chrome", "google-chrome-stable",
                      "brave-browser", "brave", "microsoft-edge", "microsoft-edge-stable", "vivaldi", "vivaldi-stable",
                      "opera", "epiphany", "falkon"});
}

// A field code is a percent sign and one character, such as "%U".
bool secenek_ya_da_alan_kodu(const std::string& a) { return a.starts_with('-') || (a.size() == 2 && a[0] == '%'); }

// `katli` must already have gone through ad_katla. An empty one matches nothing; otherwise it
// would match every window without a class.
bool sinifi(const Pencere& p, const std::string& katli) {
  return !katli.empty() && (ad_katla(p.sinif) == katli || ad_katla(p.ornek) == katli);
}

}  // namespace

// {"env", "LANG=C", "python3", "-u", "/opt/x/not.py"} gives "not.py": env and its assignment are
// skipped, python3 is an interpreter, "-u" is an option, and the next argument is the script.
std::string calisan_program(const std::vector<std::string>& argumanlar) {
  auto it = argumanlar.begin();
  // "env NAME=value … program" runs the program.
  if (it != argumanlar.end() && fs::path(*it).filename() == "env") {
    ++it;
    while (it != argumanlar.end() && (it->find('=') != std::string::npos || it->starts_with('-'))) ++it;
  }
  if (it == argumanlar.end()) return {};
  const std::string ad = fs::path(*it).filename().string();
  // Tested after env has been skipped, so "env flatpak run …" also gives nothing.
  if (baslatici(ad)) return {};
  // With these options the window is a web app's, and the browser's name would claim the browser's
  // ordinary windows as well.
  if (tarayici(ad) && std::any_of(it + 1, argumanlar.end(), [](const std::string& a) {
        return a.starts_with("--app") || a.starts_with("--kiosk");
      })) {
    return {};
  }
  if (!yorumlayici(ad)) return ad;
  // A script is known by its own name; "-c text" runs no script file.
  for (++it; it != argumanlar.end(); ++it) {
    if (*it == "-c") return {};
    if (!secenek_ya_da_alan_kodu(*it)) return fs::path(*it).filename().string();
  }
  return {};
}

// The command line's program comes first, then the names in `programlar`. `ekle` drops empty
// names, duplicates, interpreters and launchers, so sharing an interpreter never ties two programs
// together.
std::vector<std::string> pencere_programlari(const Pencere& p) {
  std::vector<std::string> l;
  auto ekle = [&](std::string ad) {
    if (!ad.empty() && !yorumlayici(ad) && !baslatici(ad) && std::find(l.begin(), l.end(), ad) == l.end()) {
      l.push_back(std::move(ad));
    }
  };
  ekle(calisan_program(p.argumanlar));
  for (const auto& ad : p.programlar) ekle(ad);
  return l;
}

std::string ad_katla(std::string_view ad) { return metin::turkce_sadelestir(metin::kirp(ad)); }

std::vector<fs::path> uygulama_klasorleri(const OrtamOku& ortam) {
  std::vector<fs::path> l;
  // A variable that is set but empty counts as unset.
  if (auto veri = ortam("XDG_DATA_HOME"); veri && !veri->empty()) {
    l.emplace_back(fs::path(*veri) / "applications");
  } else {
    // Without a home folder only the user's entries are lost; the system's folders are still
    // searched.
    try {
      l.emplace_back(ev_klasoru(ortam) / ".local/share/applications");
    } catch (const std::exception&) {
    }
  }
  std::string dizinler = ortam("XDG_DATA_DIRS").value_or("");
  if (dizinler.empty()) dizinler = "/usr/local/share:/usr/share";
  std::size_t bas = 0;
  // `bas` may equal the length after a trailing colon; the piece is then empty, is not added, and
  // the loop ends.
  while (bas <= dizinler.size()) {
    auto son = dizinler.find(':', bas);
    std::string d = dizinler.substr(bas, son == std::string::npos ? std::string::npos : son - bas);
    if (!d.empty()) l.emplace_back(fs::path(d) / "applications");
    if (son == std::string::npos) break;
    bas = son + 1;
  }
  return l;
}

// "\"/opt/My App/run\" %U" gives two arguments, "/opt/My App/run" and "%U". Outside quotes a
// backslash is an ordinary character.
std::vector<std::string> exec_argumanlari(std::string_view exec) {
  std::vector<std::string> l;
  std::size_t i = 0;
  while (i < exec.size()) {
    if (exec[i] == ' ' || exec[i] == '\t') {
      ++i;
      continue;
    }
    std::string arg;
    if (exec[i] == '"') {
      // Inside quotes a backslash escapes '"', '`', '$' and '\'.
      for (++i; i < exec.size() && exec[i] != '"'; ++i) {
        if (exec[i] == '\\' && i + 1 < exec.size()) ++i;
        arg += exec[i];
      }
      // Steps over the closing quote; when it is missing, `i` passes the end and the outer loop
      // stops.
      ++i;
    } else {
      for (; i < exec.size() && exec[i] != ' ' && exec[i] != '\t'; ++i) arg += exec[i];
    }
    l.push_back(std::move(arg));
  }
  return l;
}

// The folders' order is the precedence, so the user's folder has to come first in `klasorler`.
std::optional<MasaustuGirisi> giris_bul(const std::vector<fs::path>& klasorler, std::string_view ad) {
  const std::string aranan = ad_katla(ad);
  if (aranan.empty()) return std::nullopt;
  std::set<std::string> gorulen;
  for (const auto& klasor : klasorler) {
    // With the error code, a folder that does not exist gives an empty listing instead of an
    // exception.
    std::error_code hata;
    std::vector<fs::path> dosyalar;
    for (const auto& g : fs::directory_iterator(klasor, hata)) {
      if (g.path().extension() == ".desktop") dosyalar.push_back(g.path());
    }
    // The listing has no fixed order; sorting makes the same entry win each time when two in a
    // folder share a name.
    std::sort(dosyalar.begin(), dosyalar.end());
    for (const auto& dosya : dosyalar) {
      // The id is noted before the file is read, so an entry rejected below still hides those of
      // the same id in later folders.
      if (!gorulen.insert(dosya.stem().string()).second) continue;
      OkunanGiris o = giris_oku(dosya);
      if (!o.uygulama || o.gizli) continue;
      const MasaustuGirisi& g = o.giris;
      for (const std::string* aday : {&g.ad, &g.turkce_ad, &g.kimlik}) {
        if (!aday->empty() && ad_katla(*aday) == aranan) return g;
      }
    }
  }
  return std::nullopt;
}

std::vector<Pencere> giris_pencereleri(const MasaustuGirisi& giris, const std::vector<Pencere>& pencereler) {
  std::vector<Pencere> l;
  // Adds the windows that fit and tells whether the list now holds any, which lets the guesses
  // below stop at the first that works.
  const auto topla = [&](auto uyar) {
    for (const auto& p : pencereler) {
      if (uyar(p)) l.push_back(p);
    }
    return !l.empty();
  };
  // The class the entry declares is its windows' own word: nothing else is guessed then.
  if (const std::string sinif = ad_katla(giris.pencere_sinifi); !sinif.empty()) {
    topla([&](const Pencere& p) { return sinifi(p, sinif); });
    return l;
  }
  const std::string kimlik = ad_katla(giris.kimlik);
  const auto nokta = giris.kimlik.rfind('.');
  // An id without a dot leaves this empty, and sinifi never matches an empty name.
  const std::string son_parca = nokta == std::string::npos ? "" : ad_katla(giris.kimlik.substr(nokta + 1));
  if (topla([&](const Pencere& p) { return sinifi(p, kimlik) || sinifi(p, son_parca); })) return l;
  if (giris.program.empty()) return l;
  topla([&](const Pencere& p) {
    // The program is compared exactly, case included, unlike the classes above.
    const auto programlar = pencere_programlari(p);
    return std::find(programlar.begin(), programlar.end(), giris.program) != programlar.end();
  });
  return l;
}

}  // namespace ostrevo::platform
