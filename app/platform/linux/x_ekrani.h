// Whether an X server takes connections at a DISPLAY value, asked without Xlib: the permissions
// report says it on a machine that has no X libraries, and loads no desktop module for it.
#pragma once

#include <optional>
#include <string>

namespace ostrevo::platform {

// Where a DISPLAY value ("[protocol/][host]:display[.screen]") points: the local display's socket,
// or a host and TCP port (6000 + display).
struct XAdresi {
  std::string soket;  // "/tmp/.X11-unix/X<n>" for a display on this machine, else empty
  std::string makine;
  int port = 0;
  bool operator==(const XAdresi&) const = default;
};

// nullopt for a value that names no display.
std::optional<XAdresi> x_adresi(const std::string& ekran);

// Blocking: a connection is tried (the abstract socket, then the file; for a host, at most a second).
// Says nothing about whether the server would accept us after that.
bool x_ekrani_erisilebilir(const std::string& ekran);

}  // namespace ostrevo::platform
