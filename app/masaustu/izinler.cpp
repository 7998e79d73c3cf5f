/*
 * Reads the Mac's permission statuses, prompts for missing ones, prints the report and manages the
 * login item. A status travels as a plain string: tcc_oku turns a database row into one,
 * MacIzinleri::durum pairs it with its entry from mac_izinleri, and rapor_yaz lays the pairs out.
 * MacIzinleri reaches the system through the functions in its MacSistemi, whose script runner does
 * the login item work. An exception from a status call or a prompt becomes "bilinmiyor" or false,
 * so one bad answer does not stop the others.
 */
#include <sqlite3.h>

#include <cmath>
#include <stdexcept>
#include <utility>

#include "app/masaustu/izin_denetimi.h"
#include "app/ortak/gunluk.h"
#include "app/ortak/metin.h"

namespace ostrevo::masaustu {

namespace fs = std::filesystem;

std::string simge(const std::string& durum) {
  if (durum == VERILDI) return "✓";
  if (durum == REDDEDILDI) return "✗";
  if (durum == SORULMADI) return "•";
  if (durum == GEREKMIYOR) return "–";
  return "?";
}

std::vector<IzinDurumu> eksikler(const std::vector<IzinDurumu>& durum) {
  std::vector<IzinDurumu> sonuc;
  for (const auto& d : durum) {
    if (d.second == REDDEDILDI || d.second == SORULMADI) sonuc.push_back(d);
  }
  return sonuc;
}

namespace {

// Padded with spaces to `genislik` characters (not bytes); a longer text is left whole.
std::string hizala(const std::string& s, std::size_t genislik) {
  const std::size_t n = metin::uzunluk(s);
  return n >= genislik ? s : s + std::string(genislik - n, ' ');
}

std::string kural() {
  std::string s = "  ";
  // The line character takes several bytes in UTF-8, so it is appended as a string;
  // std::string(58, c) can repeat a single byte only.
  for (int i = 0; i < 58; ++i) s += "─";
  return s;
}

}  // namespace

bool rapor_yaz(std::ostream& cikti, const std::vector<IzinDurumu>& durum, const RaporBicimi& bicim) {
  cikti << "\n  Ostrevo — izin durumu\n" << kural() << "\n";
  bool tamam = true;
  for (const auto& [izin, d] : durum) {
    // The symbol and the verdict below use the raw status; bicim.gorunen changes the wording in
    // the column alone.
    cikti << "  " << simge(d) << " " << hizala(izin.ad, 16) << " " << hizala(bicim.gorunen(d), 12) << " "
          << izin.nicin << "\n";
    // A mandatory entry that is "bilinmiyor" or "sorulmadı" fails the report just as a refused one
    // does.
    if (izin.zorunlu && d != VERILDI) tamam = false;
  }
  cikti << kural() << "\n";
  for (const auto& s : bicim.kural_sonrasi) cikti << s << "\n";
  cikti << bicim.aciklama << "\n\n";
  for (const auto& s : bicim.notlar) cikti << s << "\n";
  cikti << "\n";
  cikti.flush();
  return tamam;
}

namespace {

struct BaglantiKapat {
  void operator()(sqlite3* b) const { sqlite3_close_v2(b); }
};
struct SorguBitir {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};

// The path inside a "file:" URI: '%', '?' and '#' would otherwise change what is opened.
std::string uri_yolu(const fs::path& yol) {
  std::string s;
  for (char c : fs::absolute(yol).string()) {
    if (c == '%' || c == '?' || c == '#') {
      static const char HEX[] = "0123456789ABCDEF";
      s += '%';
      s += HEX[(static_cast<unsigned char>(c) >> 4) & 0xF];
      s += HEX[static_cast<unsigned char>(c) & 0xF];
    } else {
      s += c;
    }
  }
  return s;
}

// Here 0 is a refusal and 2 to 4 a grant; 1, other numbers, text and NULL give "bilinmiyor".
std::string yetki_degeri(sqlite3_stmt* s) {
  long long deger;
  switch (sqlite3_column_type(s, 0)) {
    case SQLITE_INTEGER: deger = sqlite3_column_int64(s, 0); break;
    case SQLITE_FLOAT: {
      const double d = sqlite3_column_double(s, 0);
      // A whole REAL is taken as an integer: 2.0 counts as 2, while 2.5 is turned down. The 1e9
      // limit also stops infinity, which equals its own floor and could not be cast to long long.
      if (d != std::floor(d) || std::abs(d) > 1e9) return BILINMIYOR;
      deger = static_cast<long long>(d);
      break;
    }
    default: return BILINMIYOR;
  }
  if (deger == 0) return REDDEDILDI;
  if (deger >= 2 && deger <= 4) return VERILDI;
  return BILINMIYOR;
}

}  // namespace

std::string tcc_oku(const fs::path& veritabani, const std::string& servis, const std::vector<std::string>& kimlikler) {
  std::error_code yok_say;
  // The error_code overload returns false instead of throwing when the path cannot be examined,
  // which then counts as no database.
  if (!fs::exists(veritabani, yok_say)) return BILINMIYOR;
  sqlite3* ham = nullptr;
  const std::string uri = "file://" + uri_yolu(veritabani) + "?mode=ro";
  const int rc = sqlite3_open_v2(uri.c_str(), &ham, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
  // Owned before rc is checked, because SQLite usually hands back a handle even when opening
  // fails, and that handle must still be closed.
  std::unique_ptr<sqlite3, BaglantiKapat> baglanti(ham);
  if (rc != SQLITE_OK) return BILINMIYOR;
  sqlite3_busy_timeout(ham, 3000);
  sqlite3_stmt* ham_sorgu = nullptr;
  if (sqlite3_prepare_v2(ham, "select auth_value from access where service = ? and client = ?", -1, &ham_sorgu,
                         nullptr) != SQLITE_OK) {
    return BILINMIYOR;
  }
  // Declared after the connection, so it is destroyed first and the statement is finalized before
  // the close.
  std::unique_ptr<sqlite3_stmt, SorguBitir> sorgu(ham_sorgu);
  std::vector<std::string> bulunan;
  for (const auto& kimlik : kimlikler) {
    // A statement that has been stepped must be reset before new values can be bound to it; on the
    // first pass this changes nothing.
    sqlite3_reset(ham_sorgu);
    sqlite3_bind_text(ham_sorgu, 1, servis.c_str(), static_cast<int>(servis.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(ham_sorgu, 2, kimlik.c_str(), static_cast<int>(kimlik.size()), SQLITE_TRANSIENT);
    const int adim = sqlite3_step(ham_sorgu);
    if (adim == SQLITE_ROW) {
      bulunan.push_back(yetki_degeri(ham_sorgu));
    } else if (adim != SQLITE_DONE) {
      // An error, such as a lock that outlasts the timeout, discards what earlier identifiers
      // gave, even a grant.
      return BILINMIYOR;
    }
  }
  // The queries worked but no identifier has a row, which is read as the user not having been
  // asked yet.
  if (bulunan.empty()) return SORULMADI;
  // A grant under a later identifier beats an earlier refusal: "reddedildi" then "verildi" gives
  // "verildi". Without a grant, the first row found decides.
  for (const auto& b : bulunan) {
    if (b == VERILDI) return VERILDI;
  }
  return bulunan.front();
}

std::vector<std::string> kimlikler() {
  std::vector<std::string> sonuc = {PAKET_KIMLIGI};
  try {
    const std::string yol = calistirilabilir_yol().string();
    if (!yol.empty() && yol != sonuc.front()) sonuc.push_back(yol);
  } catch (const std::exception&) {
    // The list keeps what it has.
  }
  return sonuc;
}

const std::vector<Izin>& mac_izinleri() {
  static const std::string P = "x-apple.systempreferences:com.apple.preference.security?";
  // The key doubles as the service name looked up in the database, and durum() and
  // eksikleri_iste() repeat some of these literals. The display names also serve as map keys in
  // eksikleri_iste(), so change both places together. The microphone alone is mandatory.
  static const std::vector<Izin> izinler = {
      {"kTCCServiceMicrophone", "Mikrofon", "konuşabilmek için — bu olmadan asistan hiç çalışmaz",
       P + "Privacy_Microphone", true},
      {"kTCCServiceScreenCapture", "Ekran Kaydı", "«ekrana bak» ve ekran görüntüsü araçları",
       P + "Privacy_ScreenCapture", false},
      {"kTCCServiceCalendar", "Takvim", "takvim okuma ve etkinlik ekleme", P + "Privacy_Calendars", false},
      {"kTCCServiceReminders", "Anımsatıcılar", "hatırlatma okuma ve ekleme", P + "Privacy_Reminders", false},
      {"kTCCServiceSpeechRecognition", "Konuşma Tanıma",
       "kapalıyken adını duyup kendiliğinden açılmak (cihaz üstü, ses dışarı çıkmaz)",
       P + "Privacy_SpeechRecognition", false},
      {"kTCCServiceAccessibility", "Erişilebilirlik", "kısayol tuşunu (⌥⌘J) sistem genelinde yakalamak",
       P + "Privacy_Accessibility", false},
      {"kTCCServiceAppleEvents", "Otomasyon", "uygulama açma/kapatma, ses ve müzik kontrolü",
       P + "Privacy_Automation", false},
  };
  return izinler;
}

namespace {

// Keeps the calls and settings it was given but no statuses: durum() asks again each time, so a
// permission changed in between shows up.
class MacIzinleri : public Izinler {
 public:
  explicit MacIzinleri(MacSistemi s) : s_(std::move(s)) {}

  std::vector<IzinDurumu> durum() override {
    std::vector<IzinDurumu> sonuc;
    for (const auto& izin : mac_izinleri()) {
      // Two permissions the system answers directly; the database may lag behind them.
      std::string d;
      if (izin.anahtar == "kTCCServiceAccessibility") {
        d = guvenli(s_.erisilebilirlik_durumu);
      } else if (izin.anahtar == "kTCCServiceScreenCapture") {
        d = guvenli(s_.ekran_kaydi_durumu);
      } else {
        d = tcc(izin.anahtar);
      }
      sonuc.emplace_back(izin, d);
    }
    return sonuc;
  }

  // The test is "not verildi", so refused and unreadable permissions are requested as well as
  // those not asked yet. A permission already granted gets no entry in the map. The requests run
  // one after another.
  std::map<std::string, bool> eksikleri_iste() override {
    std::map<std::string, bool> sonuc;
    if (tcc("kTCCServiceSpeechRecognition") != VERILDI) {
      // The lambda supplies the time limit of 45 s, because sor() takes a function without
      // arguments.
      sonuc["Konuşma Tanıma"] = sor([&] { return s_.konusma_yetki_iste(std::chrono::seconds(45)); });
    }
    if (tcc("kTCCServiceScreenCapture") != VERILDI) sonuc["Ekran Kaydı"] = sor(s_.ekran_kaydi_iste);
    if (tcc("kTCCServiceAccessibility") != VERILDI) sonuc["Erişilebilirlik"] = sor(s_.erisilebilirlik_iste);
    return sonuc;
  }

  void bolmeyi_ac(const Izin& izin) override {
    try {
      s_.ac(izin.ayar_bolmesi);
    } catch (const std::exception&) {
      // Opening a pane never reports a failure.
    }
  }

  bool rapor_yazdir(std::ostream& cikti) override {
    RaporBicimi b;
    if (!s_.uygulama_kurulu()) {
      b.kural_sonrasi = {std::string("  ! ") + UYGULAMA_PAKETI + " bulunamadı — izinler pakete",
                         "    yazılamaz. Önce ./paket/kur_app çalıştır."};
    }
    b.aciklama = "  ✓ verildi   ✗ reddedildi   • henüz sorulmadı   ? okunamadı";
    b.notlar = {"  Not: '•' olanlar uygulama o aracı ilk kez kullandığında sorulur.",
                "  Reddettiysen ayar bölmesinden elle açman gerekir."};
    return rapor_yaz(cikti, durum(), b);
  }

  bool giris_ogesi_var_mi(const std::string& uygulama) override {
    try {
      const auto s = s_.betik->calistir("tell application \"System Events\" to get the name of every login item",
                                        s_.liste_suresi);
      // Both sides are lower-cased and the name is searched for in the whole output, so a longer
      // item name that contains it matches too.
      return s.basarili && metin::kucult(s.metin).find(metin::kucult(uygulama)) != std::string::npos;
    } catch (const std::exception&) {
      return false;
    }
  }

  // The path and the name go into the script as AppleScript string literals, so a quote in
  // either cannot end the string and run script text of its own.
  std::pair<bool, std::string> giris_ogesi_ekle(const std::string& paket_yolu, const std::string& uygulama) override {
    // Avoids a second entry. A failed listing reads as "not there", so adding is then still
    // attempted.
    if (giris_ogesi_var_mi(uygulama)) return {true, "zaten ekli"};
    return degistir("tell application \"System Events\" to make login item at end with properties {path:" +
                        platform::applescript_metni(paket_yolu) + ", hidden:true, name:" +
                        platform::applescript_metni(uygulama) + "}",
                    "eklendi");
  }

  std::pair<bool, std::string> giris_ogesi_kaldir(const std::string& uygulama) override {
    // There is no lookup first; if the script fails, its message comes back through degistir().
    return degistir("tell application \"System Events\" to delete login item " + platform::applescript_metni(uygulama),
                    "kaldırıldı");
  }

 private:
  std::string tcc(const std::string& servis) const { return tcc_oku(s_.tcc_db, servis, s_.kimlikler); }

  // An empty std::function throws bad_function_call, which is a std::exception, so an unset check
  // also reads as "bilinmiyor".
  static std::string guvenli(const std::function<std::string()>& f) {
    try {
      return f();
    } catch (const std::exception&) {
      return BILINMIYOR;
    }
  }

  // A request that throws counts as not granted, and the requests after it still run.
  static bool sor(const std::function<bool()>& f) {
    try {
      return f();
    } catch (const std::exception&) {
      return false;
    }
  }

  std::pair<bool, std::string> degistir(const std::string& betik, const char* basari) {
    try {
      const auto s = s_.betik->calistir(betik, s_.degistirme_suresi);
      if (s.basarili) return {true, basari};
      // The timeout marker arrives in the same field as error text, so it is tested before that
      // text is trimmed, cut and returned as the reason.
      if (s.metin == platform::ZAMAN_ASIMI) return {false, "zaman aşımı"};
      return {false, metin::bas(metin::kirp(s.metin), 120)};
    } catch (const std::exception& e) {
      return {false, metin::bas(e.what(), 120)};
    }
  }

  MacSistemi s_;
};

}  // namespace

std::shared_ptr<Izinler> mac_izin_denetimi(MacSistemi sistem) { return std::make_shared<MacIzinleri>(std::move(sistem)); }

}  // namespace ostrevo::masaustu
