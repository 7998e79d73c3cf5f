// The hotkey on a Mac: a listen-only event tap on the session's key events, behind the
// Accessibility trust. Built only on Apple.
#include <ApplicationServices/ApplicationServices.h>
#include <Carbon/Carbon.h>
#include <dispatch/dispatch.h>

#include <pthread.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>

#include "app/masaustu/kisayol.h"
#include "app/masaustu/masaustu.h"

namespace ostrevo::masaustu {

namespace {

int adli_tus_kodu(const std::string& ad) {
  static const std::pair<const char*, int> TABLO[] = {
      {"space", kVK_Space},       {"enter", kVK_Return},        {"tab", kVK_Tab},          {"esc", kVK_Escape},
      {"backspace", kVK_Delete},  {"delete", kVK_ForwardDelete}, {"insert", kVK_Help},     {"home", kVK_Home},
      {"end", kVK_End},           {"page_up", kVK_PageUp},      {"page_down", kVK_PageDown}, {"up", kVK_UpArrow},
      {"down", kVK_DownArrow},    {"left", kVK_LeftArrow},      {"right", kVK_RightArrow},
      {"f1", kVK_F1},   {"f2", kVK_F2},   {"f3", kVK_F3},   {"f4", kVK_F4},   {"f5", kVK_F5},
      {"f6", kVK_F6},   {"f7", kVK_F7},   {"f8", kVK_F8},   {"f9", kVK_F9},   {"f10", kVK_F10},
      {"f11", kVK_F11}, {"f12", kVK_F12}, {"f13", kVK_F13}, {"f14", kVK_F14}, {"f15", kVK_F15},
      {"f16", kVK_F16}, {"f17", kVK_F17}, {"f18", kVK_F18}, {"f19", kVK_F19}, {"f20", kVK_F20}};
  for (auto [a, kod] : TABLO) {
    if (ad == a) return kod;
  }
  return -1;
}

// The character each virtual key types without modifiers in the current keyboard layout. Text
// Input Sources may be called on the main thread only (the system ends a process that calls them
// elsewhere): the table is filled there, at start and after each layout change, and the hook's
// thread only reads it.
std::array<std::atomic<char32_t>, 128> duzen;

void duzeni_oku() {
  TISInputSourceRef kaynak = TISCopyCurrentKeyboardLayoutInputSource();
  if (!kaynak) return;
  auto* veri = static_cast<CFDataRef>(TISGetInputSourceProperty(kaynak, kTISPropertyUnicodeKeyLayoutData));
  const auto* bicim = veri ? reinterpret_cast<const UCKeyboardLayout*>(CFDataGetBytePtr(veri)) : nullptr;
  for (UInt16 kod = 0; kod < duzen.size(); ++kod) {
    UInt32 olu_tus = 0;
    UniChar harf[4];
    UniCharCount uzunluk = 0;
    const bool tek = bicim && UCKeyTranslate(bicim, kod, kUCKeyActionDown, 0, LMGetKbdType(), kUCKeyTranslateNoDeadKeysMask,
                                             &olu_tus, 4, &uzunluk, harf) == noErr && uzunluk == 1;
    duzen[kod] = tek ? harf[0] : 0;
  }
  CFRelease(kaynak);
}

void duzen_degisti(CFNotificationCenterRef, void*, CFNotificationName, const void*, CFDictionaryRef) { duzeni_oku(); }

// Once per process, on the main thread, whose run loop then delivers the change notices. The
// application asks from its main thread; from another one this waits for the main run loop.
void duzeni_izle() {
  static std::once_flag bir_kez;
  std::call_once(bir_kez, [] {
    const auto oku_ve_izle = [] {
      duzeni_oku();
      CFNotificationCenterAddObserver(CFNotificationCenterGetDistributedCenter(), &duzen, duzen_degisti,
                                      kTISNotifySelectedKeyboardInputSourceChanged, nullptr,
                                      CFNotificationSuspensionBehaviorDeliverImmediately);
    };
    if (pthread_main_np()) {
      oku_ve_izle();
    } else {
      dispatch_sync(dispatch_get_main_queue(), ^{
        oku_ve_izle();
      });
    }
  });
}

bool duzende_var(char32_t c) {
  return std::any_of(duzen.begin(), duzen.end(), [c](const std::atomic<char32_t>& h) { return h == c; });
}

class OlayKancasi : public Kanca {
 public:
  void calistir(const Kisayol& kisayol, const std::function<void()>& eylem) override {
    karakter_ = kisayol.adli_tus.empty() ? kisayol.karakter : 0;
    tus_ = kisayol.adli_tus.empty() ? -1 : adli_tus_kodu(kisayol.adli_tus);
    if (karakter_ ? !duzende_var(karakter_) : tus_ < 0) throw std::runtime_error("bu tuş klavye düzeninde yok");
    bayraklar_ = 0;
    if (kisayol.degistiriciler & ALT) bayraklar_ |= kCGEventFlagMaskAlternate;
    if (kisayol.degistiriciler & CMD) bayraklar_ |= kCGEventFlagMaskCommand;
    if (kisayol.degistiriciler & CTRL) bayraklar_ |= kCGEventFlagMaskControl;
    if (kisayol.degistiriciler & SHIFT) bayraklar_ |= kCGEventFlagMaskShift;
    eylem_ = &eylem;
    const CGEventMask maske = CGEventMaskBit(kCGEventKeyDown) | CGEventMaskBit(kCGEventKeyUp);
    tap_ = CGEventTapCreate(kCGSessionEventTap, kCGHeadInsertEventTap, kCGEventTapOptionListenOnly, maske, geri, this);
    if (!tap_) throw std::runtime_error("klavye kancası kurulamadı");
    CFRunLoopSourceRef kaynak = CFMachPortCreateRunLoopSource(nullptr, tap_, 0);
    CFRunLoopAddSource(CFRunLoopGetCurrent(), kaynak, kCFRunLoopCommonModes);
    CGEventTapEnable(tap_, true);
    // In short turns, so a stop that comes before the loop runs is not lost.
    while (!durdu_) CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.25, false);
    CGEventTapEnable(tap_, false);
    CFRunLoopRemoveSource(CFRunLoopGetCurrent(), kaynak, kCFRunLoopCommonModes);
    CFRelease(kaynak);
    CFMachPortInvalidate(tap_);
    CFRelease(tap_);
  }

  void durdur() override { durdu_ = true; }

 private:
  static CGEventRef geri(CGEventTapProxy, CGEventType tur, CGEventRef olay, void* veri) {
    auto* k = static_cast<OlayKancasi*>(veri);
    // The system switches a slow tap off; it is switched on again.
    if (tur == kCGEventTapDisabledByTimeout || tur == kCGEventTapDisabledByUserInput) {
      CGEventTapEnable(k->tap_, true);
      return olay;
    }
    if (!k->bizim_tus(CGEventGetIntegerValueField(olay, kCGKeyboardEventKeycode))) return olay;
    if (tur == kCGEventKeyUp) {
      k->basili_ = false;
      return olay;
    }
    const CGEventFlags bayrak = CGEventGetFlags(olay) & (kCGEventFlagMaskAlternate | kCGEventFlagMaskCommand |
                                                         kCGEventFlagMaskControl | kCGEventFlagMaskShift);
    // Once per press: the repeats of a held key do not fire again.
    if (bayrak == k->bayraklar_ && !std::exchange(k->basili_, true)) (*k->eylem_)();
    return olay;
  }

  // A character key is looked up at each press, so a layout change takes effect at once.
  bool bizim_tus(int64_t kod) const {
    if (!karakter_) return kod == tus_;
    return kod >= 0 && kod < static_cast<int64_t>(duzen.size()) && duzen[static_cast<std::size_t>(kod)] == karakter_;
  }

  char32_t karakter_ = 0;
  int tus_ = -1;
  CGEventFlags bayraklar_ = 0;
  const std::function<void()>* eylem_ = nullptr;
  CFMachPortRef tap_ = nullptr;
  bool basili_ = false;
  std::atomic<bool> durdu_{false};
};

}  // namespace

std::unique_ptr<Dinleyici> kisayol_dinleyici(const std::string& kisayol, std::function<void()> geri_cagri) {
  KisayolDinleyici::Sistem sistem;
  sistem.izin_var = [] { return AXIsProcessTrusted() != 0; };
  sistem.kanca_yap = [] {
    duzeni_izle();
    return std::make_shared<OlayKancasi>();
  };
  return std::make_unique<KisayolDinleyici>(kisayol, std::move(geri_cagri), std::move(sistem));
}

}  // namespace ostrevo::masaustu
