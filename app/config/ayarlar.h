// The one settings record. Built once per process from config/ayarlar.json and the ZEVRIN_*
// environment variables (which win over the file).
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/ortak/json.h"

namespace ostrevo {

// Where the program and its data live.
struct Yollar {
  std::filesystem::path base_dir;    // folder holding app/ (read-only resources)
  std::filesystem::path veri_dizin;  // data directory: config/, logs/, hafiza/
  bool paketli = false;

  std::filesystem::path config_dir() const { return veri_dizin / "config"; }
  std::filesystem::path config_path() const { return config_dir() / "ayarlar.json"; }
  std::filesystem::path hafiza_dir() const { return veri_dizin / "hafiza"; }
  std::filesystem::path log_dir() const { return veri_dizin / "logs"; }
};

inline const std::vector<std::string> KIPLER = {"mac", "sunucu"};

struct Ayarlar {
  std::string saglayici = "gemini";
  std::string gemini_api_key;
  std::string openai_api_key;
  std::string openai_model;
  std::string ses = "Charon";
  std::string model;
  std::string gorsel_model = "gemini-flash-latest";
  std::string kip = "mac";
  std::string mikrofon_kisayolu = "<alt>+<cmd>+j";
  bool acilista_dinle = true;
  bool surekli_dinle = false;
  std::string uyandirma_sozcugu = "zevrin";
  bool uyandirmayla_ac = true;
  // Where the system has no speech recogniser of its own (Linux): a local speech-to-text program
  // as an argument list with "{wav}" where the chunk's WAV file goes. Empty: no wake word.
  Json uyandirma_tanima_komutu = Json::array();
  bool sozunu_kesme = true;
  std::string konusma_duyarliligi = "dusuk";
  bool hizli_yanit = true;
  long long sessizlik_ms = 450;
  bool sadece_sahibini_dinle = true;
  // Cancels the speaker's echo from the Mac's microphone; off for headphones.
  bool yanki_giderme = true;
  // A list of persona maps when set properly; any other value is kept as it came.
  Json temsilciler = Json::array();
  std::string web_host = "127.0.0.1";
  long long web_port = 8765;
  std::string telefon_token;
  // Pages of other sites (origins such as "https://ev.example.com") that may open the phone socket
  // besides the address the page was served from.
  Json web_ek_kokenler = Json::array();
  // Phone sessions at once (each is a paid provider connection); at least 1.
  long long azami_telefon_oturumu = 3;
  // Seconds a phone session is held after its connection drops, for the same page to pick it up
  // again; 0 ends the session with the connection.
  long long telefon_devam_sn = 30;
  // The address a phone opens: a tunnel's or this machine's HTTPS name. Empty: only local links.
  std::string telefon_adresi;
  // PEM files; with both set the phone server speaks HTTPS and WSS on web_port.
  std::string tls_sertifika;
  std::string tls_anahtar;
  std::string servadin_base_url;
  std::string servadin_client_id;
  std::string servadin_client_secret;
  double servadin_timeout = 15.0;
  std::string hafiza_sunucu;
  std::string hafiza_sunucu_token;
  std::string gomme_model = "gemini-embedding-001";
  long long ozet_adedi = 12;
  std::string sehir = "İstanbul";
  std::string notlar_dosyasi = "~/Documents/zevrin-notlar.md";
  bool uzaktan_onay_zorunlu = true;
  // A list of tool names; an environment override arrives as plain text and is kept as text.
  Json yerelde_de_onay = Json::array({"komut_calistir", "dosya_sil"});

  // Addresses of the outside services, so tests can point them at local fakes.
  std::string gemini_taban_url = "https://generativelanguage.googleapis.com";
  std::string openai_realtime_url = "wss://api.openai.com/v1/realtime";
  std::string hava_durumu_url = "https://wttr.in";
  std::string arama_url = "https://api.duckduckgo.com";

  bool mac_kipinde() const { return kip == "mac"; }
  // Whether a tool also needs spoken approval on the Mac: membership in the list, or a substring
  // of the text when the value came from the environment as text.
  bool yerelde_onay_gerekir(const std::string& arac) const;
};

// The field names in declaration order (the keys the settings file may hold).
const std::vector<std::string>& ayar_anahtarlari();

// The known key nearest to an unknown one, when it is near enough to be a slip of the hand.
std::optional<std::string> en_yakin_anahtar(std::string_view anahtar);
// The warning for unrecognised keys, each with its suggestion.
std::string taninmayan_uyarisi(const std::vector<std::string>& anahtarlar);

// A settings problem that ends the start: the message goes to stderr, the exit status is 1.
struct AyarHatasi : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct YuklemeSonucu {
  Ayarlar ayarlar;
  std::vector<std::string> taninmayan;  // unrecognised keys, sorted
};

// Pure loader: reads yollar.config_path() and the given environment lookup. Throws AyarHatasi.
using OrtamOku = std::function<std::optional<std::string>(const std::string&)>;
YuklemeSonucu ayarlari_yukle(const Yollar& yollar, const OrtamOku& ortam);
OrtamOku sistem_ortami();

// The settings' keys, secrets and tokens, under their ZEVRIN_ names and by value, are kept out of
// every child process's environment. settings() does this on loading; a new token is added too.
void gizlileri_cocuklardan_sakla(const Ayarlar& ayarlar);

// The process's directories: BASE_DIR from the build (or the bundle), VERI_DIZIN from
// OSTREVO_VERI_DIZIN when set.
const Yollar& yollar();

// The process-wide record, loaded on first use (logs the unrecognised-keys warning then).
// Throws AyarHatasi on bad input.
Ayarlar& settings();

// Returns the phone token, creating and saving it in the settings file when it has none.
// Throws AyarHatasi when the file holds content that is not a JSON object (it is never overwritten).
std::string token_uret_ve_kaydet(const Yollar& yollar, Ayarlar& ayarlar);
std::string token_uret_ve_kaydet();

// A hand-set phone token shorter than this can be guessed; it is still honoured (stored settings
// rely on it), with a warning at start and in --token.
inline constexpr std::size_t TOKEN_EN_AZ = 24;
std::optional<std::string> kisa_token_uyarisi(const std::string& token);

}  // namespace ostrevo
