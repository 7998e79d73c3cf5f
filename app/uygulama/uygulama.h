// The desktop application: listening on and off from the menu, the hotkey and the wake word, mute,
// reconnection after failures, a restart after a persona change, and the menu's utility items.
// Written once against the toolkit interface (arayuz.h); the phone server and every local session
// run on one Asio loop in a thread of its own, because the toolkit owns the main thread.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/config/ayarlar.h"
#include "app/core/oturum_bildirimi.h"
#include "app/masaustu/dinleyici.h"
#include "app/masaustu/izinler.h"
#include "app/uygulama/arayuz.h"

namespace boost::asio {
class io_context;
}
namespace ostrevo {
class OmurKapisi;
}
namespace ostrevo::platform {
class Pano;
}

namespace ostrevo::uygulama {

inline constexpr const char* UYGULAMA_ADI = "Ostrevo";
inline constexpr const char* SIMGE_BOSTA = "◦";
inline constexpr const char* SIMGE_DINLIYOR = "●";
inline constexpr const char* SIMGE_UYKUDA = "◌";
inline constexpr int MAKS_YENIDEN_DENEME = 5;
// A session that lasted longer than this resets the reconnection count.
inline constexpr std::chrono::seconds UZUN_OTURUM{30};
inline constexpr std::size_t DOKUM_SATIRI = 40;

// The menu's items, in order (separators included), as indices into the toolkit's menu.
enum Oge : int {
  DINLEME = 0,
  SUSTURMA,
  AYIRICI_1,
  TELEFON,
  DOKUM,
  AYIRICI_2,
  IZINLER,
  ACILISTA,
  AYARLAR,
  CIKIS,
};

// One local conversation as the application sees it.
class YerelOturum {
 public:
  virtual ~YerelOturum() = default;
  // Runs to the end; a failure ends it with kapanma_sebebi "hata". Cancelling the awaiting task
  // ends it too, after its own closing steps.
  virtual boost::asio::awaitable<void> calistir() = 0;
  virtual std::string kapanma_sebebi() const = 0;
  // The last n whole lines of the transcript.
  virtual std::vector<std::string> dokum_son(std::size_t n) const = 0;
  // The persona a tool chose during the session, which ended it for a restart.
  virtual std::optional<std::string> yeni_temsilci() const = 0;
  // Called from the loop with the summary whenever an operation starts waiting for the user's
  // spoken approval. Set before calistir.
  virtual void islem_bekleyince(std::function<void(const std::string& ozet)> geri) {}
  // The cause of the failure that ended it, when the user can act on it (a refused key).
  virtual std::optional<OturumHatasi> hata() const { return std::nullopt; }
};

using SessizBayrak = std::shared_ptr<std::atomic<bool>>;
// Opens the local channel and builds a session on it with the mute flag; runs on the loop. Throws
// when the microphone or the speaker cannot be opened.
using OturumYap = std::function<boost::asio::awaitable<std::shared_ptr<YerelOturum>>(SessizBayrak)>;
using KisayolYap =
    std::function<std::unique_ptr<masaustu::Dinleyici>(const std::string& kisayol, std::function<void()>)>;

struct UygulamaBagimliliklari {
  std::shared_ptr<Arayuz> arayuz;
  Ayarlar ayarlar;
  OturumYap oturum_yap;
  // The phone server, run on the loop until cancelled.
  std::function<boost::asio::awaitable<void>()> sunucu;
  masaustu::DinleyiciYap uyandirma_yap;
  KisayolYap kisayol_yap;
  std::function<int()> konusma_yetkisi;  // masaustu::YETKI_VERILDI when granted
  std::shared_ptr<masaustu::Izinler> izinler;
  std::shared_ptr<platform::Pano> pano;  // null: no clipboard in this session
  std::function<std::string()> token;
  // The phone link for a token: the public address when set, else a local one (see telefon_adresi.h).
  std::function<std::string(const std::string& token)> telefon_baglantisi;
  // Asks the system to open a URL (the folder opener); false when it could not.
  std::function<bool(const std::string& url)> url_ac;
  std::filesystem::path config_dir;
  // What start at login launches: the application bundle on a Mac, the program on Linux.
  std::string paket_yolu;

  // Signals that end the application as the menu's Çıkış does (SIGTERM, SIGINT, SIGHUP in the
  // program); empty: the application leaves every signal alone.
  std::vector<int> cikis_sinyalleri;

  std::chrono::milliseconds hazir_bekleme{5000};
  // How long quitting lets a cancelled session finish its records.
  std::chrono::milliseconds kapanis_payi{3000};
  // The reconnection wait and the clock that times sessions; empty: the real ones.
  std::function<boost::asio::awaitable<void>(std::chrono::seconds)> bekle;
  std::function<std::chrono::steady_clock::time_point()> saat;
};

// "<alt>+<cmd>+j" → "⌥⌘J": the hotkey as the menu shows it.
std::string kisayol_etiketi(const std::string& ayar);

class AsistanUygulamasi {
 public:
  // Starts the loop thread (with the quitting signals), builds the menu, starts the permission
  // prompts and the hotkey, and starts listening when the settings ask for it. Call on the main
  // thread.
  explicit AsistanUygulamasi(UygulamaBagimliliklari bag);
  // Stops the listeners and waits for a callback of theirs still running, cancels what runs on the
  // loop, gives a cancelled session kapanis_payi to write its records, then stops the loop.
  ~AsistanUygulamasi();
  AsistanUygulamasi(const AsistanUygulamasi&) = delete;
  AsistanUygulamasi& operator=(const AsistanUygulamasi&) = delete;

  // Menu actions, on the main thread.
  void dinleme_degistir();
  void susturma_degistir();
  void telefon_baglantisi();
  void dokumu_goster();
  void izinleri_denetle();
  void acilista_baslat_degistir();
  void ayarlari_ac();
  void cik();

  // The hotkey's callback, from any thread: the toggle runs on the main thread.
  void _kisayolla_degistir();

  // Read-only views for tests and logs.
  bool oturum_isi_var() const;
  bool oturum_var() const;
  int yeniden_deneme() const;
  bool susturuldu() const { return susturma_->load(); }

 private:
  struct OturumIsi;
  struct Dongu;

  std::string _dinleme_basligi(bool dinliyor) const;
  void _arka_plani_baslat();
  void _izinleri_ilk_acilista_iste();
  void _kisayolu_baslat();
  void _dinlemeyi_baslat();
  void _oturumu_gonder(int bekleme_sn);
  void _dinlemeyi_durdur();
  // Takes the session task away and cancels it on the loop.
  void _oturum_isini_birak();
  bool _uyandirmayi_baslat();
  void _uyandirmayi_durdur();
  void _uyandirildi(std::uint64_t nesil);
  void _dinleme_bitti();
  void _yeniden_bagla(const std::optional<OturumHatasi>& hata);
  // How to start listening again after a failure, in this session's terms (wake word or hotkey).
  std::string _yeniden_baslatma_ipucu() const;
  void _izin_sonucunu_gunlukle(const std::map<std::string, bool>& sonuc);
  // After the permission window has closed: the prompts, then the panes of what is still missing.
  void _izinleri_iste(const std::vector<masaustu::IzinDurumu>& eksik);
  boost::asio::awaitable<void> _oturum_rutini(std::shared_ptr<OturumIsi> isi,
                                             std::vector<std::shared_ptr<OturumIsi>> oncekiler, int bekleme_sn);
  void _ana(std::function<void()> is);
  void _bildir(const std::string& alt_baslik, const std::string& metin);
  // Copies the phone link and says whether it worked (else it shows the link itself).
  void _baglantiyi_kopyala(const std::string& baglanti);
  // Wraps a callback other threads call: it reaches this object only while it exists.
  std::function<void()> _disaridan(std::function<void()> geri);
  void _sinyal_bekle();

  UygulamaBagimliliklari bag_;
  std::shared_ptr<Arayuz> arayuz_;
  SessizBayrak susturma_;
  // Posted work checks this first: it runs only while the application exists. Other threads read
  // only the weak copy, which never changes; the destructor releases the strong one.
  std::shared_ptr<int> omur_ = std::make_shared<int>(0);
  const std::weak_ptr<int> omur_izi_ = omur_;
  // The listeners' callbacks go through this gate; the destructor closes it before anything goes.
  std::shared_ptr<OmurKapisi> kapi_;

  std::unique_ptr<Dongu> dongu_;
  std::unique_ptr<masaustu::Dinleyici> kisayol_;

  // Shared by the main thread, the loop thread and the listeners' callbacks.
  mutable std::mutex kilit_;
  std::shared_ptr<YerelOturum> oturum_;
  std::shared_ptr<OturumIsi> oturum_isi_;
  std::unique_ptr<masaustu::Dinleyici> uyandirma_;
  std::uint64_t uyandirma_nesli_ = 0;
  int yeniden_deneme_ = 0;
  // Why the phone server stopped; empty while it runs (or was never asked to).
  std::string sunucu_hatasi_;
};

}  // namespace ostrevo::uygulama
