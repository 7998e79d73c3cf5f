// One spoken conversation: one audio transport, one provider connection, two tasks (microphone
// to model, model events back), and the end-of-session records that always get written.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <atomic>
#include <chrono>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/core/baglam.h"
#include "app/core/oturum_dokum.h"
#include "app/core/tur_gecikmesi.h"
#include "app/ortak/zaman.h"
#include "app/saglayici/temel.h"
#include "app/temsilci/temsilci.h"

namespace ostrevo {

struct Ayarlar;
class AracDefteri;
namespace hafiza {
class Hafiza;
class GunceYazici;
}

inline constexpr int MIKROFON_HZ = 16000;

// How a conversation outlives its provider connections.
struct YenilemeAyari {
  // Microphone audio kept while no connection is open (16 kHz bytes); the oldest goes first.
  std::size_t bekleyen_ses_siniri = 5 * MIKROFON_HZ * 2;
  // Waits before the attempts in a row to open a new connection; past the last the session ends.
  std::vector<std::chrono::milliseconds> bekleme = {std::chrono::milliseconds(0), std::chrono::milliseconds(250),
                                                    std::chrono::milliseconds(1000)};
  // A connection that lived this long or brought an event was a working one: the count restarts.
  std::chrono::seconds saglam_sure{30};
  // What a fresh start is told of the conversation so far: at most this many of the last lines and
  // this many bytes.
  std::size_t ozet_satiri = 20;
  std::size_t ozet_bayti = 2000;
};

// What a session works with. The defaults are the process's own; tests put fakes in.
struct OturumBagimliliklari {
  std::function<std::unique_ptr<saglayici::Saglayici>()> saglayici_yap;
  AracDefteri* defter = nullptr;
  std::shared_ptr<hafiza::Hafiza> hafiza;
  const temsilci::Temsilciler* temsilciler = nullptr;
  const Ayarlar* ayarlar = nullptr;
  std::filesystem::path prompt_yolu;
  zaman::Saat saat;
  YenilemeAyari yenileme;
  // Sees every notice the transport is given, on the loop thread, before the transport does.
  std::function<void(const OturumBildirimi&)> gozlemci;
  // Where the conversation's journal goes while it runs; empty: no journal.
  std::filesystem::path gunce_dizini;

  static OturumBagimliliklari varsayilan();
};

// The base instructions, read at every call so edits apply to the next session.
std::string prompt_yukle(const std::filesystem::path& yol);

class CanliOturum {
 public:
  using SessizBayrak = std::shared_ptr<std::atomic<bool>>;

  explicit CanliOturum(std::shared_ptr<Tasima> tasima, SessizBayrak dinleme_kapali = nullptr,
                       OturumBagimliliklari bag = OturumBagimliliklari::varsayilan());
  ~CanliOturum();
  CanliOturum(const CanliOturum&) = delete;
  CanliOturum& operator=(const CanliOturum&) = delete;

  // Runs the conversation to its end. Errors end it with kapanma_sebebi "hata" and return
  // normally; a cancellation runs the closing steps first and then reaches the caller.
  boost::asio::awaitable<void> calistir();

  // The stop request; safe from any thread.
  void _kapat_iste();

  std::string kapanma_sebebi() const;
  // The cause of the failure that ended the session, when it is one the user can act on.
  std::optional<OturumHatasi> hata() const;
  const std::shared_ptr<Oturum>& baglam() const { return baglam_; }
  std::vector<std::string> dokum() const { return dokum_.satirlar(); }
  const Dokum& dokum_kaydi() const { return dokum_; }
  const temsilci::Temsilci& temsilcisi() const { return temsilci_; }

  // Pieces of the session, public for tests.
  std::string _sistem_talimati(const std::string& hafiza_eki) const;
  boost::asio::awaitable<saglayici::OturumAyari> _oturum_ayari() const;
  void _dokume_yaz(std::string_view kim, std::string_view metin) { dokum_.yaz(kim, metin); }
  boost::asio::awaitable<void> _hafizaya_yaz();
  // What a new connection that cannot resume is told of the conversation so far.
  std::string _konusma_ozeti() const;
  // Connections opened after the first within this session.
  int yenilemeler() const { return yenilemeler_; }

 private:
  KapanisNedeni _kapanis_nedeni() const;
  boost::asio::awaitable<void> _baglanti();
  boost::asio::awaitable<void> _gorevler(saglayici::OturumAyari ayar);
  boost::asio::awaitable<std::vector<std::exception_ptr>> _iki_gorev(saglayici::OturumAyari ayar);
  boost::asio::awaitable<void> _durdurulunca();
  boost::asio::awaitable<void> _mikrofonu_aktar();
  // The provider connections of the session, one after another while they end in a way a new one
  // can pick up.
  boost::asio::awaitable<void> _baglantilar(saglayici::OturumAyari ayar);
  void _sesi_beklet(saglayici::Pcm pcm);
  boost::asio::awaitable<void> _bekleyen_sesi_gonder();
  // One microphone chunk to the provider, at its rate; the chunk itself when the rates match.
  boost::asio::awaitable<void> _sesi_gonder(const saglayici::Pcm& pcm);
  // True when the connection ended in a way a new one can pick up.
  boost::asio::awaitable<bool> _olaylari_isle();
  boost::asio::awaitable<void> _olayi_isle(saglayici::Olay olay);
  boost::asio::awaitable<void> _kullanici_sozu(saglayici::KullaniciSozu soz);
  boost::asio::awaitable<void> _araci_calistir(saglayici::AracCagrisi cagri);
  // The tool the user sees at work during this call, or empty.
  std::string _gorunen_arac(const std::string& ad) const;
  // The transcript piece to the transcript and, as a caption, to the screen.
  boost::asio::awaitable<void> _soz_yaz(bool kullanici, std::string_view kim, std::string_view metin);
  // What a tool call did to the held operation that `once` was (or its absence), told to the screen.
  boost::asio::awaitable<void> _islem_degisti(const std::optional<BekleyenIslem>& once);
  boost::asio::awaitable<void> _bildir(OturumBildirimi bildirim);
  bool _konusmaci_sahip_mi(const saglayici::KullaniciSozu& soz, std::string_view temiz);
  void _hatayi_kaydet(std::exception_ptr hata);
  // Raises the stop flag and wakes the tasks; keeps kapanma_sebebi.
  void _durdur();
  // On the loop: the event task finished a step during which a stop was requested.
  void _adim_bitti();
  void _sebep(std::string sebep);
  // The journal line, when there is a journal; loop thread only.
  void _gunceye(const Json& satir);
  boost::asio::awaitable<void> _gunceyi_ac();

  std::shared_ptr<Tasima> tasima_;
  SessizBayrak dinleme_kapali_;
  OturumBagimliliklari bag_;
  std::shared_ptr<Oturum> baglam_;
  Dokum dokum_;
  double basladi_;
  temsilci::Temsilci temsilci_;
  std::unique_ptr<saglayici::Saglayici> saglayici_;
  // Loop thread only: the journal, and the side that spoke last (a change ends a turn).
  std::shared_ptr<hafiza::GunceYazici> gunce_;
  std::string son_konusan_;
  TurGecikmesi tur_gecikmesi_;  // loop thread only
  std::atomic<bool> kapandi_{false};
  // The event task is handling an event; loop thread only.
  bool adim_suruyor_ = false;
  // Loop thread only: a provider connection is open and the kept audio has been sent on it; the
  // audio kept meanwhile; whether the open connection brought an event; connections after the first.
  bool bagli_ = false;
  std::deque<saglayici::Pcm> bekleyen_ses_;
  std::size_t bekleyen_bayt_ = 0;
  std::size_t dusen_bayt_ = 0;
  bool olay_geldi_ = false;
  int yenilemeler_ = 0;
  std::uint64_t islem_no_ = 0;  // held operations so far; loop thread only
  // The two tasks' errors in the order they failed; loop thread only.
  std::vector<std::exception_ptr> gorev_hatalari_;
  mutable std::mutex kilit_;
  std::string kapanma_sebebi_ = "istekle";
  std::optional<OturumHatasi> hata_;
  // Wakes the task group when a stop is requested from any thread; set while the tasks run.
  struct Durdurma;
  std::shared_ptr<Durdurma> durdurma_;
};

}  // namespace ostrevo
