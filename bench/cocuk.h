// Servers under measurement run as child processes of the load program, so their CPU time,
// memory and log are measured apart from the clients'.
#pragma once

#include <signal.h>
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
