// Servers under measurement run as child processes of the load program, so their CPU time,
// memory and log are measured apart from the clients'.
#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace bench {

inline double islemci_saniyesi(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  auto kapanis = s.rfind(')');
  if (kapanis == std::string::npos) return 0;  // gone, or no descriptor left to read it
  std::istringstream alanlar(s.substr(kapanis + 2));
  std::string alan;
  long utime = 0, stime = 0;
  for (int i = 3; alanlar >> alan; ++i) {
    if (i == 14) utime = std::stol(alan);
    if (i == 15) {
      stime = std::stol(alan);
      break;
    }
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

inline long rss_kib(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string satir;
  while (std::getline(f, satir)) {
    if (satir.rfind("VmRSS:", 0) == 0) return std::stol(satir.substr(6));
  }
  return 0;
}

// A comma-separated list ("10,100,300").
inline std::vector<std::string> virgulle_ayir(const std::string& metin) {
  std::vector<std::string> v;
  std::stringstream ss(metin);
  for (std::string parca; std::getline(ss, parca, ',');) v.push_back(parca);
  return v;
}

inline std::vector<int> sayilar(const std::string& metin) {
  std::vector<int> v;
  for (const auto& s : virgulle_ayir(metin)) v.push_back(std::stoi(s));
  return v;
}

// The command line's value after `ad`, or varsayilan.
class Secenekler {
 public:
  Secenekler(int argc, char** argv) : a_(argv + 1, argv + argc) {}
  std::string deger(const std::string& ad, const std::string& varsayilan) const {
    auto it = std::find(a_.begin(), a_.end(), ad);
    return it != a_.end() && it + 1 != a_.end() ? *(it + 1) : varsayilan;
  }
  bool var(const std::string& ad) const { return std::find(a_.begin(), a_.end(), ad) != a_.end(); }
  const std::vector<std::string>& hepsi() const { return a_; }

 private:
  std::vector<std::string> a_;
};

// A load program holds many sockets, and a peer that hangs up must not end it.
inline void yuk_programi_hazirla() {
  rlimit r{};
  getrlimit(RLIMIT_NOFILE, &r);
  r.rlim_cur = r.rlim_max;
  setrlimit(RLIMIT_NOFILE, &r);
  signal(SIGPIPE, SIG_IGN);
}

// The q-quantile of v (reorders v); 0 for an empty v.
inline double yuzdelik(std::vector<double>& v, double q) {
  if (v.empty()) return 0;
  auto k = static_cast<std::size_t>(q * static_cast<double>(v.size() - 1));
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
  return v[k];
}

struct Cocuk {
  pid_t pid = -1;
  unsigned short port = 0;
};

// Runs argumanlar (the first is the program) in a child that prints "PORT n" on its standard
// output once listening; hazirlik runs in the child just before exec (limits and the like).
inline Cocuk baslat(const std::vector<std::string>& argumanlar, const std::function<void()>& hazirlik = {}) {
  int boru[2];
  if (pipe(boru) != 0) throw std::runtime_error("pipe");
  pid_t pid = fork();
  if (pid == 0) {
    dup2(boru[1], 1);
    close(boru[0]);
    close(boru[1]);
    if (hazirlik) hazirlik();
    std::vector<char*> argv;
    for (const auto& a : argumanlar) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(boru[1]);
  FILE* f = fdopen(boru[0], "r");
  unsigned port = 0;
  if (std::fscanf(f, "PORT %u", &port) != 1) throw std::runtime_error("sunucu başlamadı");
  std::fclose(f);
  return {pid, static_cast<unsigned short>(port)};
}

// SIGTERM, then the time the child needed to exit (its clean shutdown); SIGKILL after 10 s.
inline double durdur(const Cocuk& c) {
  using Saat = std::chrono::steady_clock;
  auto bas = Saat::now();
  kill(c.pid, SIGTERM);
  for (;;) {
    int durum = 0;
    if (waitpid(c.pid, &durum, WNOHANG) == c.pid) break;
    if (Saat::now() - bas > std::chrono::seconds(10)) {
      kill(c.pid, SIGKILL);
      waitpid(c.pid, &durum, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return std::chrono::duration<double>(Saat::now() - bas).count();
}

}  // namespace bench
