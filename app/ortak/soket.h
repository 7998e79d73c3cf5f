// Small settings every descriptor and TCP connection of ours gets, whichever library opened it.
#pragma once

namespace ostrevo {

// Close-on-exec, so a child process (a tool's command, a shell) never keeps our sockets, pipes or
// files open after we let them go. Returns false when fcntl fails; the descriptor is untouched.
bool exec_kapali(int fd);

// socket(2) whose descriptor is close-on-exec from its creation where the system can do that
// (SOCK_CLOEXEC); elsewhere it is set at once afterwards. -1 with errno on failure.
int exec_kapali_soket(int aile, int tur, int protokol);

// TCP_NODELAY: small audio frames go out at once instead of waiting for the previous one's
// acknowledgement (Nagle). Harmless on a non-TCP descriptor (returns false).
bool gecikmesiz(int fd);

}  // namespace ostrevo
