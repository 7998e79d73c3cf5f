#include "app/ortak/kesme.h"

#include <fcntl.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include <cerrno>
#include <csignal>
#include <memory>
#include <optional>
#include <thread>

#include "app/ortak/gunluk.h"
#include "app/ortak/havuz.h"

namespace ostrevo {

namespace asio = boost::asio;

OncekiSinyaller::OncekiSinyaller(std::vector<int> sinyaller) {
  for (int no : sinyaller) {
    struct sigaction eski {};
    if (::sigaction(no, nullptr, &eski) != 0) continue;
    onceki_.emplace_back(no, eski);
    if (!(eski.sa_flags & SA_SIGINFO) && eski.sa_handler == SIG_IGN) continue;
    alinacak_.push_back(no);
  }
}

OncekiSinyaller::~OncekiSinyaller() {
  for (const auto& [no, eski] : onceki_) ::sigaction(no, &eski, nullptr);
}

namespace {

// After the loop stopped listening, a quit signal ends a shutdown that is stuck. The handler only
// writes to a pipe; a thread of its own logs and exits, which a handler may not do. One run mode
// at a time has it.
int yedek_boru[2] = {-1, -1};

extern "C" void yedek_isleyici(int no) {
  const int e = errno;
  const char c = static_cast<char>(no);
  (void)!::write(yedek_boru[1], &c, 1);
  errno = e;
}

class YedekIsleyici {
 public:
  explicit YedekIsleyici(const std::vector<int>& sinyaller) {
    if (::pipe(yedek_boru) != 0) return;
    ::fcntl(yedek_boru[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(yedek_boru[1], F_SETFD, FD_CLOEXEC);
    iplik_ = std::thread([] {
      char c = 0;
      ssize_t n;
      do {
        n = ::read(yedek_boru[0], &c, 1);
      } while (n < 0 && errno == EINTR);
      if (n != 1 || c == 0) return;  // the handling ended
      auto& g = log("run");
      g.warn("Kapanış sürerken sinyal {} geldi: beklemeden çıkılıyor", static_cast<int>(c));
      g.flush();  // its sinks are every logger's
      ::_exit(1);
    });
    struct sigaction yeni {};
    yeni.sa_handler = yedek_isleyici;
    sigemptyset(&yeni.sa_mask);
    for (int no : sinyaller) ::sigaction(no, &yeni, nullptr);
  }
  // Call after the signals have their old dispositions back.
  ~YedekIsleyici() {
    if (!iplik_.joinable()) return;
    const char dur = 0;
    (void)!::write(yedek_boru[1], &dur, 1);
    iplik_.join();
    ::close(yedek_boru[0]);
    ::close(yedek_boru[1]);
    yedek_boru[0] = yedek_boru[1] = -1;
  }

 private:
  std::thread iplik_;
};

}  // namespace

struct Kesmeler::Ic {
  Ic(asio::io_context& i, std::chrono::milliseconds p, std::function<void()> d)
      : io(i), onceki({SIGINT, SIGTERM}), pay(p), durdur(std::move(d)) {
    sinyaller.emplace(i);
    for (int no : onceki.alinacak()) sinyaller->add(no);
  }

  void bekle() {
    if (onceki.alinacak().empty()) return;
    sinyaller->async_wait([this](const boost::system::error_code& ec, int) {
      if (ec) return;  // stopped listening; `this` may be gone
      if (!kesildi) {
        kesildi = true;
        log("run").info("Kapatılıyor; oturumlar kayıtlarını yazıyor (yavaş işlere {} ms)", pay.count());
        kapanisi_baslat(io.get_executor(), pay);
        durdur();
        bekle();
      } else {
        acele = true;
        log("run").warn("İkinci kesme: beklemeden çıkılıyor");
        io.stop();
        // Should the loop's thread not come back from what it is doing, the next one still ends it.
        yedege_gec();
      }
    });
  }

  void yedege_gec() {
    if (yedek || onceki.alinacak().empty()) return;
    boost::system::error_code yoksay;
    sinyaller->cancel(yoksay);
    yedek = std::make_unique<YedekIsleyici>(onceki.alinacak());
  }

  asio::io_context& io;
  // Taken down by ~Kesmeler in this order: the Asio set (which sets the default action), the old
  // dispositions, then the fallback's thread.
  std::unique_ptr<YedekIsleyici> yedek;
  OncekiSinyaller onceki;
  std::optional<asio::signal_set> sinyaller;
  std::chrono::milliseconds pay;
  std::function<void()> durdur;
  bool kesildi = false;
  bool acele = false;
};

Kesmeler::Kesmeler(asio::io_context& io, std::chrono::milliseconds pay, std::function<void()> durdur)
    : ic_(std::make_unique<Ic>(io, pay, std::move(durdur))) {
  ic_->bekle();
}

Kesmeler::~Kesmeler() {
  ic_->sinyaller.reset();
  // OncekiSinyaller restores in its destructor; the fallback must outlive that, so do it here.
  auto yedek = std::move(ic_->yedek);
  ic_.reset();
  yedek.reset();
}

void Kesmeler::birak() { ic_->yedege_gec(); }

bool Kesmeler::kesildi() const { return ic_->kesildi; }
bool Kesmeler::acele() const { return ic_->acele; }

}  // namespace ostrevo
