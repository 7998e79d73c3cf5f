/*
 * Runs the server binary as a child process in a temporary data folder and drives it from outside
 * with WebSocket phones, signals and exit polling. baslat comes first: it writes the config,
 * forks, and learns the port from the child's own log; the phones then connect to that port. A
 * background thread serves the fake model, and one reader thread per phone drains what the server
 * sends. What the tests learn about the program comes from its exit status, its log, its archive
 * files and the requests the fake recorded. All this state sits in one Ic object, whose destructor
 * takes it down in a fixed order.
 */
#include "tests/integration/sunucu_senaryosu.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <random>
#include <regex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "app/ortak/dosya.h"
#include "app/ortak/json.h"
#include "tests/fakes/sahte_gemini.h"
#include "tests/fakes/sahte_hafiza.h"
#include "tests/fakes/sahte_ws.h"
#include "tests/unit/web/ws_istemci.h"

namespace ostrevo::test {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using Saat = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr const char* TOKEN = "senaryo-token";

// What the user and the assistant said: together well over the length that is distilled.
constexpr const char* KULLANICI = "Yarın sabah dokuzda ekip toplantısı var, bana sekiz buçukta hatırlat lütfen.";
constexpr const char* ASISTAN = "Tamam, yarın sabah sekiz buçukta toplantıyı hatırlatacağım; başka bir şey var mı?";

std::vector<std::uint8_t> sessizlik(std::size_t bayt) { return std::vector<std::uint8_t>(bayt, 0); }

// The reader thread holds a raw pointer to *ws. Moving a Telefon leaves that heap object in place,
// so the pointer survives growth of the vector, but the thread must be joined before ws is
// destroyed.
struct Telefon {
  std::unique_ptr<web::test::WsIstemci> ws;
  std::thread okuyucu;
};

}  // namespace

struct SunucuSenaryosu::Ic {
  Ic(std::string i, bool rest_beklet)
      : ikili(std::move(i)),
        dizin(fs::temp_directory_path() / ("ostrevo-senaryo-" + std::to_string(::getpid()) + "-" +
                                           std::to_string(std::random_device{}()))),
        is(asio::make_work_guard(io)),
        gemini(io.get_executor(), [this](sahte::WsUc uc) { return canli(uc); }, gemini_ayari(rest_beklet)) {
    fs::create_directories(dizin / "config");
    // Started in the body, after every member exists, because canli runs on this thread and uses
    // the object through this.
    dongu = std::thread([this] { io.run(); });
  }

  ~Ic() {
    // A child that was already reaped is not signalled, since the system may have given its pid to
    // another process. The blocking waitpid leaves no zombie behind.
    if (pid > 0 && !bitti) {
      ::kill(pid, SIGKILL);
      int d = 0;
      ::waitpid(pid, &d, 0);
    }
    // Cutting every connection first makes each reader's oku return empty; the joins below would
    // otherwise wait on a server that may still hold the line.
    for (auto& t : telefonlar) t.ws->kes();
    for (auto& t : telefonlar) {
      if (t.okuyucu.joinable()) t.okuyucu.join();
    }
    telefonlar.clear();
    // Dropping the work guard is not enough while a fake session is still suspended on a read, so
    // stop() ends run() as well. The thread has to be gone before io and the fakes are destroyed.
    is.reset();
    io.stop();
    dongu.join();
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::error_code hk;
    fs::remove_all(dizin, hk);
  }

  static sahte::WsSunucuAyari gemini_ayari(bool rest_beklet) {
    sahte::WsSunucuAyari a;
    a.duz_istekleri_beklet = rest_beklet;
    return a;
  }

  // One live session on the fake service: the user's and the assistant's words, then a chunk of
  // the assistant's audio, then it listens until the program leaves.
  asio::awaitable<void> canli(sahte::WsUc uc) {
    namespace g = sahte::gemini;
    co_await g::kurulumu_tamamla(uc);
    co_await g::gonder(uc, {{"serverContent", {{"inputTranscription", {{"text", KULLANICI}}}}}});
    co_await g::gonder(uc, {{"serverContent", {{"outputTranscription", {{"text", ASISTAN}}}}}});
    co_await g::gonder(uc, g::ses(sessizlik(960)));
    // Incoming messages are discarded; the session ends when al yields nothing.
    while (co_await uc.al()) {
    }
  }

  void ayar_yaz() {
    // Port 0 lets the system pick a free port, so parallel runs do not collide. The file is
    // written again on every start.
    Json a = {{"kip", "sunucu"},
              {"web_host", "127.0.0.1"},
              {"web_port", 0},
              {"telefon_token", TOKEN},
              // A phone cut here means the conversation ends, as it did before sessions were held.
              {"telefon_devam_sn", 0},
              {"saglayici", "gemini"},
              {"gemini_api_key", "senaryo-anahtari"},
              {"gemini_taban_url", "http://127.0.0.1:" + std::to_string(gemini.port())},
              {"hafiza_sunucu", hafiza.taban()},
              {"hafiza_sunucu_token", hafiza.token()}};
    std::ofstream(dizin / "config" / "ayarlar.json") << a.dump(2);
  }

  std::string ikili;
  fs::path dizin;
  // Declared before is and gemini, which are built from it, and therefore destroyed after them.
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> is;
  sahte::SahteWsSunucu gemini;
  sahte::SahteHafiza hafiza;
  std::thread dongu;
  pid_t pid = -1;
  // True once waitpid has collected the child; from then on durum holds its result.
  bool bitti = false;
  int durum = 0;
  unsigned short port = 0;
  std::vector<Telefon> telefonlar;
};

SunucuSenaryosu::SunucuSenaryosu(std::string ikili, bool rest_beklet)
    : ic_(std::make_unique<Ic>(std::move(ikili), rest_beklet)) {}

// Defined here because unique_ptr needs the complete Ic to delete it.
SunucuSenaryosu::~SunucuSenaryosu() = default;

void SunucuSenaryosu::baslat(std::vector<std::string> ek_ortam) {
  // bitti changes only when bitisi_bekle polls, so a child that has exited still counts as running
  // until calisiyor or bitisi_bekle has noticed it.
  if (ic_->pid > 0 && !ic_->bitti) throw std::runtime_error("program zaten çalışıyor");
  ic_->pid = -1;
  ic_->bitti = false;
  ic_->port = 0;
  ic_->ayar_yaz();
  const std::string hata_dosyasi = (ic_->dizin / "stderr.txt").string();
  const std::string veri = "OSTREVO_VERI_DIZIN=" + ic_->dizin.string();
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork olmadı");
  if (pid == 0) {
    int fd = ::open(hata_dosyasi.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Both streams share one open file and one offset, so their output interleaves instead of
    // overwriting.
    if (fd >= 0) {
      ::dup2(fd, 2);
      ::dup2(fd, 1);
    }
    // This list replaces the inherited environment, so variables set in the tester's shell do not
    // reach the program.
    std::vector<const char*> ortam = {"PATH=/usr/bin:/bin", veri.c_str()};
    for (const auto& o : ek_ortam) ortam.push_back(o.c_str());
    ortam.push_back(nullptr);
    ::execle(ic_->ikili.c_str(), ic_->ikili.c_str(), "--sunucu", nullptr, const_cast<char* const*>(ortam.data()));
    ::_exit(127);
  }
  ic_->pid = pid;
  // Tied to the exact wording of the program's ready line; group 1 captures the port digits.
  const std::regex hazir(R"(Telefon sunucusu hazır: http://127\.0\.0\.1:(\d+))");
  auto son = Saat::now() + 20s;
  while (Saat::now() < son) {
    std::smatch m;
    const std::string g = gunluk();
    if (std::regex_search(g, m, hazir)) {
      ic_->port = static_cast<unsigned short>(std::stoi(m[1]));
      return;
    }
    // An early exit, with status 127 if exec failed, ends the wait at once instead of after 20
    // seconds.
    if (!calisiyor()) throw std::runtime_error("program başlarken çıktı:\n" + g);
    std::this_thread::sleep_for(10ms);
  }
  throw std::runtime_error("telefon sunucusu dinlemeye başlamadı:\n" + gunluk());
}

std::optional<Sure> SunucuSenaryosu::telefon_bagla(std::chrono::milliseconds sure) {
  auto bas = Saat::now();
  Telefon t;
  t.ws = std::make_unique<web::test::WsIstemci>(ic_->port, std::string("/ws?t=") + TOKEN,
                                                std::vector<std::pair<std::string, std::string>>{}, 10min);
  t.ws->ikili_gonder(std::string(640, '\0'));  // 20 ms of the microphone
  // Shared with the reader, which may deliver the first audio after this call has timed out and
  // returned.
  auto ilk_ses = std::make_shared<std::promise<Saat::time_point>>();
  auto gelecek = ilk_ses->get_future();
  t.okuyucu = std::thread([ws = t.ws.get(), ilk_ses] {
    bool ilk = true;
    while (auto m = ws->oku()) {
      // A promise accepts one value and throws on a second, hence the flag; later messages are
      // just drained.
      if (ilk && m->ikili) {
        ilk = false;
        ilk_ses->set_value(Saat::now());
      }
    }
  });
  // Stored before the wait, so a phone that times out is still counted, and still joined by ~Ic.
  ic_->telefonlar.push_back(std::move(t));
  if (gelecek.wait_for(sure) != std::future_status::ready) return std::nullopt;
  return Sure(gelecek.get() - bas);
}

std::size_t SunucuSenaryosu::telefon_sayisi() const { return ic_->telefonlar.size(); }

// The entry stays in the list, so other indices do not shift; an index out of range throws.
void SunucuSenaryosu::telefonu_kapat(std::size_t i) { ic_->telefonlar.at(i).ws->kes(); }

void SunucuSenaryosu::sinyal(int s) { ::kill(ic_->pid, s); }

bool SunucuSenaryosu::calisiyor() { return !bitisi_bekle(0ms); }

std::optional<int> SunucuSenaryosu::bitisi_bekle(std::chrono::milliseconds sure) {
  auto son = Saat::now() + sure;
  while (!ic_->bitti) {
    int d = 0;
    // A child can be reaped once, so the result is cached for later calls. With a zero wait this
    // still polls one time before the deadline test.
    if (::waitpid(ic_->pid, &d, WNOHANG) == ic_->pid) {
      ic_->bitti = true;
      // Exit code 3 gives 3; death by SIGKILL gives -9.
      ic_->durum = WIFEXITED(d) ? WEXITSTATUS(d) : -WTERMSIG(d);
      break;
    }
    if (Saat::now() >= son) return std::nullopt;
    std::this_thread::sleep_for(2ms);
  }
  return ic_->durum;
}

std::size_t SunucuSenaryosu::kayit_sayisi() const {
  std::size_t n = 0;
  std::error_code hk;
  // A folder that does not exist yet sets hk and yields no entries, so the count is 0.
  for (const auto& d : fs::directory_iterator(ic_->dizin / "hafiza" / "konusmalar", hk)) {
    std::ifstream f(d.path());
    for (std::string s; std::getline(f, s);) {
      if (!s.empty()) ++n;
    }
  }
  return n;
}

std::vector<Json> SunucuSenaryosu::kayitlar() const {
  std::vector<Json> v;
  std::error_code hk;
  for (const auto& d : fs::directory_iterator(ic_->dizin / "hafiza" / "konusmalar", hk)) {
    std::ifstream f(d.path());
    for (std::string s; std::getline(f, s);) {
      // Lines that do not parse are dropped, so this can return fewer records than kayit_sayisi
      // counts.
      if (auto j = json::coz(s)) v.push_back(std::move(*j));
    }
  }
  return v;
}

const fs::path& SunucuSenaryosu::veri_dizini() const { return ic_->dizin; }

std::size_t SunucuSenaryosu::rest_istekleri() const {
  std::size_t n = 0;
  for (const auto& i : ic_->gemini.istekler()) {
    if (i.hedef.find(":generateContent") != std::string::npos ||
        i.hedef.find(":batchEmbedContents") != std::string::npos) {
      ++n;
    }
  }
  return n;
}

std::string SunucuSenaryosu::gunluk() const {
  auto g = dosya_oku(ic_->dizin / "stderr.txt");
  return g ? *g : std::string();
}

std::size_t SunucuSenaryosu::gunlukte_say(const std::string& parca) const {
  const std::string g = gunluk();
  std::size_t n = 0;
  // Matches do not overlap: "aa" is found twice in "aaaa". parca must not be empty, as its length
  // is the step.
  for (auto i = g.find(parca); i != std::string::npos; i = g.find(parca, i + parca.size())) ++n;
  return n;
}

}  // namespace ostrevo::test
