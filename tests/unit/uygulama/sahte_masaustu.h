// Fakes for the desktop application's tests: a toolkit whose main thread is the test's thread,
// scripted local sessions, listeners the test fires, and a permission facility.
#pragma once

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/uygulama/uygulama.h"

namespace ostrevo::uygulama::test {

namespace asio = boost::asio;
using namespace std::chrono_literals;

struct Bildirim {
  std::string baslik, alt, metin;
};
// Arguments of one metin_penceresi call. The window never closes by itself; kapaninca waits here
// until pencereyi_kapat moves it out and runs it.
struct Pencere {
  std::string baslik, mesaj, metin;
  int genislik = 0, yukseklik = 0;
  std::string dugme;
  std::function<void()> kapaninca;
};
struct KarekodPenceresi {
  std::string baslik, baglanti;
  Karekod kod;
  std::function<void()> kopyala;
};

// Records toolkit calls under kilit_, so application threads may make them while the test's thread
// reads copies. Work for the main thread only queues up in ana_iste and runs when the test calls
// isle or bekle_ki.
class SahteArayuz : public Arayuz {
 public:
  void menu_kur(std::vector<MenuOgesi> ogeler) override {
    std::lock_guard k(kilit_);
    ogeler_ = std::move(ogeler);
  }
  void durum_basligi(const std::string& simge) override {
    std::lock_guard k(kilit_);
    basliklar_.push_back(simge);
  }
  void oge_basligi(int oge, const std::string& baslik) override {
    std::lock_guard k(kilit_);
    // oge is the position in the vector given to menu_kur; at() throws std::out_of_range for an
    // item that is not there.
    ogeler_.at(oge).baslik = baslik;
  }
  void oge_isareti(int oge, bool isaretli) override {
    std::lock_guard k(kilit_);
    isaretler_[oge] = isaretli;
  }
  void bildir(const std::string& baslik, const std::string& alt, const std::string& metin) override {
    std::lock_guard k(kilit_);
    bildirimler_.push_back({baslik, alt, metin});
  }
  void metin_penceresi(const std::string& baslik, const std::string& mesaj, const std::string& metin, int g, int y,
                       const std::string& dugme, std::function<void()> kapaninca) override {
    std::lock_guard k(kilit_);
    pencereler_.push_back({baslik, mesaj, metin, g, y, dugme, std::move(kapaninca)});
  }
  void karekod_penceresi(const std::string& baslik, const std::string& baglanti, const Karekod& kod,
                         std::function<void()> kopyala) override {
    std::lock_guard k(kilit_);
    karekodlar_.push_back({baslik, baglanti, kod, std::move(kopyala)});
  }
  std::vector<KarekodPenceresi> karekodlar() const {
    std::lock_guard k(kilit_);
    return karekodlar_;
  }
  // The user closes window i (on the main thread, the test's).
  void pencereyi_kapat(std::size_t i) {
    std::function<void()> kapaninca;
    {
      // The callback is taken out under the lock but called after it is released. It may call back
      // into this object, for instance to open another window, and kilit_ is not recursive.
      std::lock_guard k(kilit_);
      kapaninca = std::move(pencereler_.at(i).kapaninca);
    }
    if (kapaninca) kapaninca();
  }
  void ana_iste(std::function<void()> is) override {
    // The hook runs before the lock is taken, so a caller held in it does not stop the test's
    // thread from using this object. Its task is not queued until the hook returns.
    if (ana_iste_kancasi) ana_iste_kancasi();
    std::lock_guard k(kilit_);
    kuyruk_.push_back(std::move(is));
  }
  // Runs on the calling thread as ana_iste starts: a test holds a caller there.
  std::function<void()> ana_iste_kancasi;
  // Returns at once instead of running an event loop; the test serves the queue itself.
  void calistir() override {}
  void cik() override { cikildi = true; }

  // Runs what was posted to the main thread (the test's thread).
  void isle() {
    // Tasks run one at a time, in posting order and without the lock, so a task may post another.
    // That one runs in the same call, since the loop ends only on an empty queue.
    while (true) {
      std::function<void()> is;
      {
        std::lock_guard k(kilit_);
        if (kuyruk_.empty()) return;
        is = std::move(kuyruk_.front());
        kuyruk_.pop_front();
      }
      is();
    }
  }
  // Serves the main thread until the condition holds; false after the limit.
  bool bekle_ki(const std::function<bool()>& kosul, std::chrono::milliseconds sure = 5s) {
    // The limit is real time, not the fake clock of SahteOturumlar. It is checked after the
    // condition, so even with a limit of 0 ms the queue is served and kosul evaluated at least
    // once.
    const auto son = std::chrono::steady_clock::now() + sure;
    while (true) {
      isle();
      if (kosul()) return true;
      if (std::chrono::steady_clock::now() > son) return false;
      std::this_thread::sleep_for(1ms);
    }
  }

  std::string durum() const {
    std::lock_guard k(kilit_);
    return basliklar_.empty() ? "" : basliklar_.back();
  }
  std::vector<std::string> durumlar() const {
    std::lock_guard k(kilit_);
    return basliklar_;
  }
  std::string baslik(int oge) const {
    std::lock_guard k(kilit_);
    return ogeler_.at(oge).baslik;
  }
  const MenuOgesi& oge(int i) const { return ogeler_.at(i); }
  // nullopt means the item's mark was never set, which differs from a mark set to false.
  std::optional<bool> isaret(int oge) const {
    std::lock_guard k(kilit_);
    auto it = isaretler_.find(oge);
    if (it == isaretler_.end()) return std::nullopt;
    return it->second;
  }
  std::vector<Bildirim> bildirimler() const {
    std::lock_guard k(kilit_);
    return bildirimler_;
  }
  std::vector<Pencere> pencereler() const {
    std::lock_guard k(kilit_);
    return pencereler_;
  }
  std::size_t oge_sayisi() const { return ogeler_.size(); }

  std::atomic<bool> cikildi{false};

 private:
  mutable std::mutex kilit_;
  std::vector<MenuOgesi> ogeler_;
  std::vector<std::string> basliklar_;
  std::map<int, bool> isaretler_;
  std::vector<Bildirim> bildirimler_;
  std::vector<Pencere> pencereler_;
  std::vector<KarekodPenceresi> karekodlar_;
  std::deque<std::function<void()>> kuyruk_;
};

// How one scripted session goes: it ends by itself with `sebep` after `sure` on the fake clock, or
// (sonsuz) runs until it is cancelled or told to end.
struct Senaryo {
  std::string sebep = "istekle";
  // Costs no real waiting: it is added to saat_ms when the session ends without being cancelled.
  std::chrono::seconds sure{1};
  std::optional<std::string> yeni_temsilci;
  bool sonsuz = false;
  bool acilmaz = false;  // the microphone cannot be opened
  std::optional<OturumHatasi> hata;  // the cause it ended with
  // A cancelled session's closing steps (writing its records) go on this long, or until the next
  // session is asked for, which must not happen before they are done.
  std::chrono::milliseconds kapanis{0};
  std::vector<std::string> dokum;
  std::vector<std::string> bekleyen_ozetler;  // operations held as the session starts
};

// Shared by the session and the test, so it can still be read after the session is destroyed. The
// test sets bitir to end an endless session; the session sets iptal_edildi and bitti. sessiz is
// the application's own flag, while sessiz_basta keeps the value it had when the session was asked
// for.
struct OturumKaydi {
  SessizBayrak sessiz;
  bool sessiz_basta = false;
  std::atomic<bool> bitir{false};
  std::atomic<bool> iptal_edildi{false};
  std::atomic<bool> bitti{false};
};

// Hands out scripted sessions in the order ekle queued them; once the queue is empty, further
// sessions are endless. The sessions and the functions from yapici and saat refer back to this
// object, so it must outlive them.
class SahteOturumlar {
 public:
  std::atomic<long long> saat_ms{0};

  void ekle(Senaryo s) {
    std::lock_guard k(kilit_);
    senaryolar_.push_back(std::move(s));
  }
  // Counts sessions asked for, including those whose microphone could not be opened, because the
  // record is added before that failure is thrown.
  std::size_t sayi() const {
    std::lock_guard k(kilit_);
    return kayitlar_.size();
  }
  std::shared_ptr<OturumKaydi> kayit(std::size_t i) const {
    std::lock_guard k(kilit_);
    return kayitlar_.at(i);
  }
  // Sessions whose calistir() is running now.
  int calisan() const { return calisan_.load(); }
  // The highest number of sessions that were inside calistir() at once; 2 means one started before
  // another had finished closing.
  int en_cok_calisan() const { return en_cok_.load(); }

  OturumYap yapici();
  std::function<std::chrono::steady_clock::time_point()> saat() {
    return [this] { return std::chrono::steady_clock::time_point(std::chrono::milliseconds(saat_ms.load())); };
  }

 private:
  class Oturum;
  mutable std::mutex kilit_;
  std::deque<Senaryo> senaryolar_;
  std::vector<std::shared_ptr<OturumKaydi>> kayitlar_;
  std::atomic<int> calisan_{0};
  std::atomic<int> en_cok_{0};
};

class SahteOturumlar::Oturum : public YerelOturum {
 public:
  Oturum(SahteOturumlar& sahip, Senaryo s, std::shared_ptr<OturumKaydi> kayit)
      : sahip_(sahip), s_(std::move(s)), kayit_(std::move(kayit)) {}

  asio::awaitable<void> calistir() override {
    int simdi = ++sahip_.calisan_;
    int eski = sahip_.en_cok_.load();
    // Raises the maximum without a lock. A failed exchange reloads eski, so the loop also ends
    // when another session has already stored as much: with simdi 2 and eski 1 it stores 2, with
    // simdi 1 and eski 2 it changes nothing.
    while (simdi > eski && !sahip_.en_cok_.compare_exchange_weak(eski, simdi)) {
    }
    for (const auto& ozet : s_.bekleyen_ozetler) {
      // Held operations are reported before the first suspension, so the callback has to be set
      // before calistir() is started.
      if (islem_bekleyince_) islem_bekleyince_(ozet);
    }
    const std::size_t sira = sahip_.sayi();  // sessions asked for up to this one
    asio::steady_timer t(co_await asio::this_coro::executor);
    try {
      // Only endless sessions wait here, polling bitir every millisecond. Cancellation surfaces as
      // an exception from the co_await.
      while (s_.sonsuz && !kayit_->bitir) {
        t.expires_after(1ms);
        co_await t.async_wait(asio::use_awaitable);
      }
    } catch (...) {
      // co_await is not allowed inside a catch handler, so the handler only sets the flag and the
      // closing steps follow below it.
      kayit_->iptal_edildi = true;
    }
    if (kayit_->iptal_edildi) {
      // Without the reset the cancelled state would persist, and the next co_await would throw
      // before the closing steps could run.
      co_await asio::this_coro::reset_cancellation_state();
      const auto son = std::chrono::steady_clock::now() + s_.kapanis;
      // Stops early when sayi() moves past sira. calisan_ is still raised at that point, so a
      // session started before this one finishes shows in en_cok_calisan().
      while (std::chrono::steady_clock::now() < son && sahip_.sayi() == sira) {
        t.expires_after(1ms);
        co_await t.async_wait(asio::use_awaitable);
      }
      --sahip_.calisan_;
      kayit_->bitti = true;
      // The handler swallowed the original exception, so cancellation is reported again here; a
      // normal return means the session ended uncancelled.
      throw boost::system::system_error(asio::error::operation_aborted);
    }
    // The clock moves before bitti is set, so a test that waits for bitti sees the new time; the
    // default sure of one second adds 1000.
    sahip_.saat_ms += std::chrono::duration_cast<std::chrono::milliseconds>(s_.sure).count();
    --sahip_.calisan_;
    kayit_->bitti = true;
  }
  std::string kapanma_sebebi() const override { return s_.sebep; }
  std::vector<std::string> dokum_son(std::size_t n) const override {
    // With three lines and n = 2 this starts at the second line; when n is at least the size, the
    // whole transcript is returned.
    auto bas = s_.dokum.size() > n ? s_.dokum.end() - static_cast<long>(n) : s_.dokum.begin();
    return {bas, s_.dokum.end()};
  }
  std::optional<std::string> yeni_temsilci() const override { return s_.yeni_temsilci; }
  std::optional<OturumHatasi> hata() const override { return s_.hata; }
  void islem_bekleyince(std::function<void(const std::string&)> geri) override { islem_bekleyince_ = std::move(geri); }

 private:
  SahteOturumlar& sahip_;
  Senaryo s_;
  std::function<void(const std::string&)> islem_bekleyince_;
  std::shared_ptr<OturumKaydi> kayit_;
};

inline OturumYap SahteOturumlar::yapici() {
  // The coroutine reaches this through the lambda object, so the returned function must stay alive
  // until the coroutine has finished.
  return [this](SessizBayrak sessiz) -> asio::awaitable<std::shared_ptr<YerelOturum>> {
    Senaryo s;
    auto kayit = std::make_shared<OturumKaydi>();
    kayit->sessiz = sessiz;
    kayit->sessiz_basta = sessiz->load();
    {
      // The block releases the lock before the throw and the co_return below.
      std::lock_guard k(kilit_);
      if (!senaryolar_.empty()) {
        s = std::move(senaryolar_.front());
        senaryolar_.pop_front();
      } else {
        s.sonsuz = true;
      }
      kayitlar_.push_back(kayit);
    }
    // Being thrown inside the coroutine, this reaches whoever awaits it. The record stays, but its
    // bitti is never set because no session runs.
    if (s.acilmaz) throw std::runtime_error("Mikrofon bulunamadı.");
    co_return std::make_shared<Oturum>(*this, std::move(s), kayit);
  };
}

// What the test sees of one listener; it outlives the listener, which the application destroys.
struct DinleyiciDurumu {
  // The callback the application passed when it asked for the listener; tetikle() runs it on the
  // calling thread.
  std::function<void()> geri;
  std::atomic<bool> calisiyor{false};
  std::atomic<bool> durduruldu{false};
  // The listener's own thread heard the word (or the key).
  void tetikle() { geri(); }
};

class SahteDinleyici : public masaustu::Dinleyici {
 public:
  SahteDinleyici(std::shared_ptr<DinleyiciDurumu> d, masaustu::Baslama sonuc) : d_(std::move(d)), sonuc_(sonuc) {}
  masaustu::Baslama basla() override {
    // A scripted failure leaves the listener not running, while the same result tells the
    // application why.
    d_->calisiyor = sonuc_.basladi;
    return sonuc_;
  }
  void durdur() override {
    d_->calisiyor = false;
    // Stays set once durdur() has been called, even if basla() is called again.
    d_->durduruldu = true;
  }
  bool calisiyor() const override { return d_->calisiyor; }

 private:
  std::shared_ptr<DinleyiciDurumu> d_;
  masaustu::Baslama sonuc_;
};

// Every listener the application made, oldest first.
struct SahteDinleyiciler {
  // Copied into each listener as it is made, so a change affects only listeners made afterwards.
  masaustu::Baslama sonuc{true, "tamam"};
  std::vector<std::shared_ptr<DinleyiciDurumu>> yapilan;

  masaustu::DinleyiciYap yapici() {
    return [this](std::function<void()> geri) -> std::unique_ptr<masaustu::Dinleyici> {
      auto d = std::make_shared<DinleyiciDurumu>();
      d->geri = std::move(geri);
      yapilan.push_back(d);
      return std::make_unique<SahteDinleyici>(d, sonuc);
    };
  }
  KisayolYap kisayol_yapici() {
    // The shortcut text is ignored. Shortcut listeners join the same yapilan list, so son()
    // returns whichever kind was made last.
    return [this](const std::string&, std::function<void()> geri) { return yapici()(std::move(geri)); };
  }
  std::shared_ptr<DinleyiciDurumu> son() const { return yapilan.empty() ? nullptr : yapilan.back(); }
  int calisan() const {
    int n = 0;
    for (const auto& d : yapilan) n += d->calisiyor ? 1 : 0;
    return n;
  }
};

// Answers with values the test sets beforehand and records some of the calls. No call changes
// those answers: after eksikleri_iste() or giris_ogesi_ekle(), durumlar and giris_var remain as
// they were until the test changes them.
class SahteIzinler : public masaustu::Izinler {
 public:
  std::vector<masaustu::IzinDurumu> durumlar;
  std::map<std::string, bool> istenen;
  std::vector<std::string> acilan_bolmeler;
  bool giris_var = false;
  std::pair<bool, std::string> ekleme{true, "eklendi"};
  std::pair<bool, std::string> kaldirma{true, "kaldırıldı"};
  std::vector<std::string> eklenen_yollar;
  std::atomic<int> iste_sayisi{0};

  std::vector<masaustu::IzinDurumu> durum() override { return durumlar; }
  std::map<std::string, bool> eksikleri_iste() override {
    ++iste_sayisi;
    return istenen;
  }
  void bolmeyi_ac(const masaustu::Izin& izin) override { acilan_bolmeler.push_back(izin.ad); }
  std::string rapor;
  bool rapor_tamam = true;
  bool rapor_yazdir(std::ostream& cikti) override {
    // The text is written even when rapor_tamam is false, so output and verdict can be set
    // independently.
    cikti << rapor;
    return rapor_tamam;
  }
  bool giris_ogesi_var_mi(const std::string&) override { return giris_var; }
  std::pair<bool, std::string> giris_ogesi_ekle(const std::string& yol, const std::string&) override {
    // The path is recorded whether or not ekleme is set to report success.
    eklenen_yollar.push_back(yol);
    return ekleme;
  }
  std::pair<bool, std::string> giris_ogesi_kaldir(const std::string&) override { return kaldirma; }
};

}  // namespace ostrevo::uygulama::test
