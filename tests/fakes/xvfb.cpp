/*
 * Starts an Xvfb child, learns its display number through a pipe, and swaps the process's display
 * variables for a scope. The constructor waits for that number, so ekran() can go straight to
 * EkranOrtami. Each destructor undoes its constructor's work.
 */
#include "tests/fakes/xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

extern char** environ;

namespace ostrevo::sahte {

namespace {

std::optional<std::string> oku(const char* ad) {
  const char* d = std::getenv(ad);
  // Copied, because a later setenv or unsetenv may invalidate getenv's pointer.
  return d ? std::optional<std::string>(d) : std::nullopt;
}

void yaz(const char* ad, const std::optional<std::string>& deger) {
  if (deger) {
    ::setenv(ad, deger->c_str(), 1);
  } else {
    ::unsetenv(ad);
  }
}

}  // namespace

// Xvfb reports the display it took on a pipe (-displayfd).
Xvfb::Xvfb(const std::string& boyut) {
  int fds[2];
  if (::pipe(fds) != 0) return;
  posix_spawn_file_actions_t eylemler;
  posix_spawn_file_actions_init(&eylemler);
  // The child's descriptor 3 becomes the pipe's write end, matching the -displayfd argument.
  posix_spawn_file_actions_adddup2(&eylemler, fds[1], 3);
  posix_spawn_file_actions_addopen(&eylemler, 2, "/dev/null", O_WRONLY, 0);
  std::string ekran_boyu = boyut;
  char* argv[] = {const_cast<char*>("Xvfb"), const_cast<char*>("-displayfd"), const_cast<char*>("3"),
                  const_cast<char*>("-nolisten"), const_cast<char*>("tcp"), const_cast<char*>("-screen"),
                  const_cast<char*>("0"), ekran_boyu.data(), nullptr};
  bool basladi = ::posix_spawnp(&pid_, "Xvfb", &eylemler, nullptr, argv, environ) == 0;
  posix_spawn_file_actions_destroy(&eylemler);
  ::close(fds[1]);
  // Keeps the destructor from signalling a process that never started.
  if (!basladi) pid_ = -1;
  std::string okunan;
  pollfd p{fds[0], POLLIN, 0};
  // The 10 s limit is per wait; if Xvfb exits early, read returns 0 and ends the loop.
  while (basladi && okunan.find('\n') == std::string::npos && ::poll(&p, 1, 10000) > 0) {
    char t[16];
    ssize_t n = ::read(fds[0], t, sizeof t);
    if (n <= 0) break;
    okunan.append(t, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  // A reported 99 becomes :99; without a full line ekran_ stays empty, though the destructor still
  // stops a started child.
  if (okunan.find('\n') != std::string::npos) ekran_ = ":" + okunan.substr(0, okunan.find('\n'));
}

Xvfb::~Xvfb() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
}

EkranOrtami::EkranOrtami(std::optional<std::string> display, std::optional<std::string> wayland)
    : eski_display_(oku("DISPLAY")), eski_wayland_(oku("WAYLAND_DISPLAY")) {
  yaz("DISPLAY", display);
  yaz("WAYLAND_DISPLAY", wayland);
}

EkranOrtami::~EkranOrtami() {
  // A variable that was unset before is unset again, not left empty.
  yaz("DISPLAY", eski_display_);
  yaz("WAYLAND_DISPLAY", eski_wayland_);
}

}  // namespace ostrevo::sahte
