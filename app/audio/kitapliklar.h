// Libraries the program opens on first use instead of linking (Linux): why one could not be used,
// in the words of the loader, with its name.
#pragma once

#include <string>

namespace ostrevo::ses {

// Empty when WebRTC's audio processing is there (or linked, as on a Mac).
#if defined(__linux__)
std::string webrtc_yukleme_hatasi();
#else
inline std::string webrtc_yukleme_hatasi() { return {}; }
#endif

}  // namespace ostrevo::ses
