// A machine without the sound libraries: this build opens libraries that do not exist, and the
// errors name the library and say why the loader refused it.
#include <gtest/gtest.h>
#include <portaudio.h>

#include <stdexcept>
#include <string>

#include "app/audio/yanki.h"

namespace ostrevo::ses {
namespace {

TEST(KitaplikYok, HataKitaplikAdiniVeYukleyicininNedeniniSoyler) {
  std::string webrtc;
  try {
    YankiGiderici y(0);
  } catch (const std::runtime_error& e) {
    webrtc = e.what();
  }
  EXPECT_EQ(webrtc.rfind("Yankı giderme başlatılamadı: WebRTC yüklenemedi (libostrevo-olmayan-webrtc.so.0: ", 0), 0u)
      << webrtc;
  EXPECT_NE(webrtc.find("cannot open shared object file"), std::string::npos) << webrtc;

  const std::string portaudio = Pa_GetErrorText(paNotInitialized);
  EXPECT_EQ(portaudio.rfind("PortAudio yüklenemedi (libostrevo-olmayan-portaudio.so.0: ", 0), 0u) << portaudio;
}

}  // namespace
}  // namespace ostrevo::ses
