// The Mac's control facilities, every one an AppleScript.
#include <array>

#include "app/ortak/metin.h"
#include "app/platform/denetim.h"

namespace ostrevo::platform {

namespace {

using namespace std::chrono_literals;

// Limits each script run, not each call: acik_calar may run two scripts and so take twice this
// long.
constexpr std::chrono::milliseconds OSASCRIPT_ZAMAN_ASIMI = 15s;
// Order of preference: with both running, acik_calar picks Spotify.
constexpr std::array<const char*, 2> CALARLAR = {"Spotify", "Music"};

// Holds the runner for the facilities below. They inherit it privately, so their users see the
// facility's interface and not the raw script call.
class BetikKullanan {
 public:
  // The runner must not be null: calistir uses it without a check.
  explicit BetikKullanan(std::shared_ptr<BetikCalistirici> betik) : betik_(std::move(betik)) {}

 protected:
  // The script is passed on as it is, so callers quote any outside text with applescript_metni
  // first.
  BetikSonucu calistir(const std::string& betik) { return betik_->calistir(betik, OSASCRIPT_ZAMAN_ASIMI); }

 private:
  std::shared_ptr<BetikCalistirici> betik_;
};

class MacUygulamalar : public Uygulamalar, BetikKullanan {
 public:
  using BetikKullanan::BetikKullanan;
  BetikSonucu ac(const std::string& ad) override {
    return calistir("tell application " + applescript_metni(ad) + " to activate");
  }
  BetikSonucu kapat(const std::string& ad) override {
    return calistir("tell application " + applescript_metni(ad) + " to quit");
  }
  Liste acik() override {
    // The list comes back as one line of names with commas between them, background processes left
    // out.
    Liste l{calistir("tell application \"System Events\" to get name of (every process whose background only is false)"),
            {}};
    // On failure metin holds the error text, which must not be split into names.
    if (!l.sonuc.basarili) return l;
    std::size_t bas = 0;
    // With "Finder, Safari" the first pass cuts at index 6, the second starts at 7 and trims the
    // space. The <= lets empty output through for one pass, which adds no name and ends at the
    // break.
    while (bas <= l.sonuc.metin.size()) {
      auto virgul = l.sonuc.metin.find(',', bas);
      std::string ad = metin::kirp(l.sonuc.metin.substr(bas, virgul == std::string::npos ? std::string::npos : virgul - bas));
      if (!ad.empty()) l.adlar.push_back(std::move(ad));
      if (virgul == std::string::npos) break;
      bas = virgul + 1;
    }
    return l;
  }
};

class MacSes : public SesDenetimi, BetikKullanan {
 public:
  using BetikKullanan::BetikKullanan;
  BetikSonucu oku() override { return calistir("output volume of (get volume settings)"); }
  // A number needs no quoting; the caller has already kept it within 0-100.
  BetikSonucu ayarla(int seviye) override { return calistir("set volume output volume " + std::to_string(seviye)); }
};

class MacMuzik : public MuzikCalar, BetikKullanan {
 public:
  using BetikKullanan::BetikKullanan;
  // Asks System Events for process names, so a player that is not running is never started.
  std::optional<std::string> acik_calar() override {
    for (const char* calar : CALARLAR) {
      BetikSonucu s = calistir("tell application \"System Events\" to (name of processes) contains " +
                               applescript_metni(calar));
      // A failed run counts as not running, and the next player is tried.
      if (s.basarili && s.metin == "true") return calar;
    }
    return std::nullopt;
  }
  BetikSonucu calan(const std::string& calar) override {
    // Addressing an application can start it, so calar should be a name that acik_calar has just
    // returned.
    return calistir("tell application " + applescript_metni(calar) +
                    " to (name of current track) & \" — \" & (artist of current track)");
  }
  BetikSonucu uygula(const std::string& calar, MuzikIslemi islem) override {
    const char* komut = "play";
    switch (islem) {
      case MuzikIslemi::cal: komut = "play"; break;
      case MuzikIslemi::duraklat: komut = "pause"; break;
      case MuzikIslemi::sonraki: komut = "next track"; break;
      case MuzikIslemi::onceki: komut = "previous track"; break;
    }
    // komut is one of the fixed words above, so only the player's name needs quoting.
    return calistir("tell application " + applescript_metni(calar) + " to " + komut);
  }
};

class MacKilit : public EkranKilidi, BetikKullanan {
 public:
  using BetikKullanan::BetikKullanan;
  // Control-Command-Q, the system's own lock key combination.
  BetikSonucu kilitle() override {
    return calistir("tell application \"System Events\" to keystroke \"q\" using {control down, command down}");
  }
};

class MacCop : public CopKutusu, BetikKullanan {
 public:
  using BetikKullanan::BetikKullanan;
  BetikSonucu tasi(const std::filesystem::path& yol) override {
    // Finder's delete moves the item to the trash instead of erasing it; POSIX file turns the
    // slash-separated path into a file reference.
    return calistir("tell application \"Finder\" to delete POSIX file " + applescript_metni(yol.string()));
  }
};

}  // namespace

// All five facilities share the one runner and are set without checking that their applications
// exist, so a missing one shows up as a failed call, not as a null facility.
Denetimler applescript_denetimleri(std::shared_ptr<BetikCalistirici> betik) {
  return {std::make_shared<MacUygulamalar>(betik), std::make_shared<MacSes>(betik), std::make_shared<MacMuzik>(betik), std::make_shared<MacKilit>(betik),
          std::make_shared<MacCop>(betik)};
}

}  // namespace ostrevo::platform
