/*
 * Runs the server under test on a background loop and supplies scripted sessions whose progress
 * the test thread can watch. CalisanSunucu starts calistir() on its io_context and hands the port
 * and the final exception back under a mutex and condition variable. Each factory in
 * SahteOturumlar registers a record when a session starts, then updates its atomic fields as the
 * session proceeds. Tests poll those records with bekle_ki(), so the SahteOturumlar object has to
 * outlive the sessions that point to it.
 */
#include "tests/unit/web/yardimci.h"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <fstream>
#include <future>
#include <random>

namespace ostrevo::web::test {

namespace asio = boost::asio;

bool bekle_ki(const std::function<bool()>& kosul, std::chrono::milliseconds sure) {
  // The condition is tested before the deadline, so one that already holds succeeds even with a
  // zero time.
  auto son = std::chrono::steady_clock::now() + sure;
  while (!kosul()) {
    if (std::chrono::steady_clock::now() > son) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

namespace {
void yaz(const std::filesystem::path& yol, const std::string& icerik) {
  // The temporary stream closes at the end of the statement, so the content is flushed before
  // anyone reads the file.
  std::ofstream(yol, std::ios::binary) << icerik;
}
}  // namespace

WebDizini::WebDizini() {
  std::random_device rd;
  yol = std::filesystem::temp_directory_path() / ("ostrevo-web-" + std::to_string(rd()));
  std::filesystem::create_directories(yol);
  yaz(yol / "telefon.html", SAYFA);
  yaz(yol / "ses-isleyici.js", "registerProcessor('x', class {});");
  yaz(yol / "manifest.json", R"({"name": "Ostrevo"})");
  // The explicit length keeps the zero byte and the one after it; without it the string would end
  // after 8 bytes.
  yaz(yol / "ikon-192.png", std::string("\x89PNG\r\n\x1a\n\0\x01", 10));
}

WebDizini::~WebDizini() {
  // The error code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(yol, ec);
}

CalisanSunucu::CalisanSunucu(SunucuAyari ayar, OturumFabrikasi fabrika)
    : sunucu_([&] {
        // Adjusted inside the initializer because sunucu_ takes the settings when it is built.
        // Port 0 lets the system pick a free port, which hazir then reports. The mutex and
        // condition variable are declared after sunucu_, so hazir must not be called during its
        // construction.
        ayar.host = "127.0.0.1";
        ayar.port = 0;
        ayar.hazir = [this](unsigned short p) {
          std::lock_guard k(m_);
          port_ = p;
          cv_.notify_all();
        };
        return std::move(ayar);
      }(), std::move(fabrika)) {
  asio::co_spawn(io_, sunucu_.calistir(), asio::bind_cancellation_slot(durdur_.slot(), [this](std::exception_ptr e) {
                   std::lock_guard k(m_);
                   sonuc_ = e;
                   bitti_ = true;
                   cv_.notify_all();
                 }));
  // Started after co_spawn has queued work, since run() returns at once on an idle context.
  is_parcacigi_ = std::thread([this] { io_.run(); });
  std::unique_lock k(m_);
  // Either listening or an early end wakes the wait, so a start failure does not cost the full 10
  // seconds.
  cv_.wait_for(k, 10s, [this] { return port_ != 0 || bitti_; });
}

CalisanSunucu::~CalisanSunucu() {
  if (!bitti_) durdur();
  // Stopping the loop lets join() return even if durdur() ran out of time.
  io_.stop();
  is_parcacigi_.join();
}

std::exception_ptr CalisanSunucu::durdur(std::chrono::milliseconds sure) {
  // A cancellation signal is not thread-safe, so it is emitted on the loop thread, where the
  // coroutine runs.
  asio::post(io_, [this] { durdur_.emit(asio::cancellation_type::terminal); });
  std::unique_lock k(m_);
  if (!cv_.wait_for(k, sure, [this] { return bitti_.load(); })) return nullptr;
  return sonuc_;
}

// Reads the count on the loop thread and blocks for the answer. Call it from another thread while
// the loop is still running, or the posted task never fulfils the promise.
std::size_t CalisanSunucu::oturum_sayisi() {
  std::promise<std::size_t> p;
  asio::post(io_, [&] { p.set_value(sunucu_.oturum_sayisi()); });
  return p.get_future().get();
}

std::shared_ptr<OturumKaydi> SahteOturumlar::yeni(const std::shared_ptr<Tasima>& kanal) {
  auto k = std::make_shared<OturumKaydi>();
  k->kanal = kanal.get();
  k->kaynak = kanal->kaynak();
  std::lock_guard kilit(m_);
  // Registered before the session's first read, so sayi() also counts sessions that have received
  // nothing.
  kayitlar_.push_back(k);
  return k;
}

namespace {

// The closing steps of a real session: they run to their end also after a cancellation, so the
// caller resets its cancellation state before awaiting them.
asio::awaitable<void> kapanis(std::shared_ptr<Tasima> kanal, std::shared_ptr<OturumKaydi> k, std::exception_ptr e,
                              std::chrono::milliseconds sure) {
  co_await kanal->kapat();
  auto ex = co_await asio::this_coro::executor;
  asio::steady_timer t(ex, sure);
  co_await t.async_wait(asio::use_awaitable);
  // Set before the rethrow, so a cancelled session also reports that its closing steps finished.
  k->kayit_yazildi = true;
  if (e) std::rethrow_exception(e);
}

}  // namespace

OturumFabrikasi SahteOturumlar::yankilayan() {
  return [this](std::shared_ptr<Tasima> kanal) -> asio::awaitable<void> {
    auto k = yeni(kanal);
    std::exception_ptr hata;
    try {
      while (auto parca = co_await kanal->al()) {
        ++k->parca_sayisi;
        k->bayt += parca->size();
        if (!parca->empty() && (*parca)[0] == 'C') {
          co_await kanal->temizle();
        } else {
          co_await kanal->gonder(std::move(*parca));
        }
      }
      k->girdi_bitti = true;
    } catch (...) {
      k->iptal_edildi = true;
      // co_await is not allowed in a handler, so the exception is kept and kapanis() rethrows it
      // after the closing steps.
      hata = std::current_exception();
    }
    // Without the reset, the next co_await after a cancellation would throw again and cut the
    // closing steps short.
    co_await asio::this_coro::reset_cancellation_state();
    co_await kapanis(kanal, k, hata, kapanis_suresi);
  };
}

OturumFabrikasi SahteOturumlar::sagir(std::size_t okunacak) {
  // With okunacak at 0 the loop condition fails before al() is called, so nothing is read; with 1
  // a single chunk is taken. The hour-long timer then leaves cancellation as the practical way
  // out.
  return [this, okunacak](std::shared_ptr<Tasima> kanal) -> asio::awaitable<void> {
    auto k = yeni(kanal);
    std::exception_ptr hata;
    try {
      while (k->parca_sayisi < okunacak && co_await kanal->al()) ++k->parca_sayisi;
      auto ex = co_await asio::this_coro::executor;
      asio::steady_timer t(ex, std::chrono::hours(1));
      co_await t.async_wait(asio::use_awaitable);
    } catch (...) {
      k->iptal_edildi = true;
      hata = std::current_exception();
    }
    co_await asio::this_coro::reset_cancellation_state();
    co_await kapanis(kanal, k, hata, kapanis_suresi);
  };
}

OturumFabrikasi SahteOturumlar::bitiren(KapanisNedeni neden) {
  return [this, neden](std::shared_ptr<Tasima> kanal) -> asio::awaitable<void> {
    auto k = yeni(kanal);
    if (co_await kanal->al()) ++k->parca_sayisi;
    co_await kanal->bitir(neden);
    co_await kapanis(kanal, k, nullptr, kapanis_suresi);
  };
}

OturumFabrikasi SahteOturumlar::patlayan() {
  return [this](std::shared_ptr<Tasima> kanal) -> asio::awaitable<void> {
    auto k = yeni(kanal);
    if (co_await kanal->al()) ++k->parca_sayisi;
    // Leaves before kapanis(), so kayit_yazildi stays false for this session.
    throw std::runtime_error("sağlayıcı bağlantısı koptu");
  };
}

std::vector<std::shared_ptr<OturumKaydi>> SahteOturumlar::kayitlar() {
  std::lock_guard kilit(m_);
  // Returns a copy of the list, but the records are shared, so their atomic fields keep changing
  // for the caller.
  return kayitlar_;
}

std::shared_ptr<OturumKaydi> SahteOturumlar::kayit(std::size_t i) {
  std::lock_guard kilit(m_);
  // An index with no session yet gives nullptr, so wait on sayi() before using the record.
  return i < kayitlar_.size() ? kayitlar_[i] : nullptr;
}

std::size_t SahteOturumlar::sayi() {
  std::lock_guard kilit(m_);
  return kayitlar_.size();
}

}  // namespace ostrevo::web::test
