// Shared pieces of the phone server tests: a server on its own loop thread, a throw-away web
// folder, and fake sessions that record what happens to them.
#pragma once

#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/io_context.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "app/web/sunucu.h"

namespace ostrevo::web::test {

using namespace std::chrono_literals;

// Polls until the condition holds or the time is up.
bool bekle_ki(const std::function<bool()>& kosul, std::chrono::milliseconds sure = 5s);

// A temporary folder with the page, the worklet, the manifest and one icon (no ikon-512.png).
struct WebDizini {
  WebDizini();
  ~WebDizini();
  std::filesystem::path yol;
  static constexpr const char* SAYFA = "<!doctype html><title>Telefon</title>şğü";
};

// A TelefonSunucusu on port 0, running on a loop thread of its own from construction on.
class CalisanSunucu {
 public:
  CalisanSunucu(SunucuAyari ayar, OturumFabrikasi fabrika);
  ~CalisanSunucu();
  unsigned short port() const { return port_; }
  // calistir's outcome when it ended by itself before listening (a start failure).
  std::exception_ptr baslangic_hatasi() const { return sonuc_; }
  // Cancels calistir and waits until it has returned; its exception (a clean stop rethrows the
  // cancellation). Returns nullptr if it did not return within the time.
  std::exception_ptr durdur(std::chrono::milliseconds sure = 10s);
  bool durdu() const { return bitti_; }
  std::size_t oturum_sayisi();
  boost::asio::io_context& io() { return io_; }

 private:
  boost::asio::io_context io_;
  TelefonSunucusu sunucu_;
  boost::asio::cancellation_signal durdur_;
  std::mutex m_;
  std::condition_variable cv_;
  unsigned short port_ = 0;
  std::atomic<bool> bitti_{false};
  std::exception_ptr sonuc_;
  std::thread is_parcacigi_;
};

// What one fake session saw and did.
struct OturumKaydi {
  const Tasima* kanal = nullptr;
  std::string kaynak;
  std::atomic<std::size_t> parca_sayisi{0};
  std::atomic<std::size_t> bayt{0};
  std::atomic<bool> girdi_bitti{false};
  std::atomic<bool> iptal_edildi{false};
  std::atomic<bool> kayit_yazildi{false};  // its closing steps ran to their end
};

class SahteOturumlar {
 public:
  // Reads every chunk; sends it back, except that a chunk starting with 'C' asks for temizle().
  OturumFabrikasi yankilayan();
  // Reads this many chunks (0: still setting up), then waits until it is cancelled.
  OturumFabrikasi sagir(std::size_t okunacak = 0);
  // Reads one chunk, then ends by closing with this reason.
  OturumFabrikasi bitiren(KapanisNedeni neden);
  // Reads one chunk, then fails without closing its transport.
  OturumFabrikasi patlayan();

  // How long the closing steps (the records) take after the transport has been closed.
  std::chrono::milliseconds kapanis_suresi{50};

  std::vector<std::shared_ptr<OturumKaydi>> kayitlar();
  std::shared_ptr<OturumKaydi> kayit(std::size_t i);
  std::size_t sayi();

 private:
  std::shared_ptr<OturumKaydi> yeni(const std::shared_ptr<Tasima>& kanal);
  std::mutex m_;
  std::vector<std::shared_ptr<OturumKaydi>> kayitlar_;
};

}  // namespace ostrevo::web::test
