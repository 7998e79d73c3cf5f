// Small settings every descriptor and TCP connection of ours gets, whichever library opened it.
#pragma once

namespace ostrevo {

// Close-on-exec, so a child process (a tool's command, a shell) never keeps our sockets, pipes or
// files open after we let them go. Returns false when fcntl fails; the descriptor is untouched.
bool exec_kapali(int fd);

// TCP_NODELAY: small audio frames go out at once instead of waiting for the previous one's
// acknowledgement (Nagle). Harmless on a non-TCP descriptor (returns false).
bool gecikmesiz(int fd);

}  // namespace ostrevo
