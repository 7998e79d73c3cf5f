// The global hotkey: the text parser, the listener around a hook, and the X11 grab under Xvfb
// with key presses sent through XTest.
#include "app/masaustu/kisayol.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "app/masaustu/masaustu.h"
#include "app/ortak/gunluk.h"

#if defined(__linux__)
#include "app/masaustu_modulu/x11_kanca.h"
#include "tests/fakes/xvfb.h"
#include "tests/fakes/bekletici.h"

// Last: Xlib's macros.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#endif

namespace ostrevo::masaustu {
namespace {

using namespace std::chrono_literals;

using test::bekle;

// A parsed shortcut is a set of modifier bits plus one key, held either as a character in karakter
// or as a name in adli_tus. For "<alt>+<cmd>+j" the bits are ALT | CMD, karakter is j and adli_tus
// stays empty.
TEST(KisayolCoz, ModifiersOneKeyAndNamedKeys) {
  Kisayol k = kisayol_coz("<alt>+<cmd>+j");
  EXPECT_EQ(k.degistiriciler, ALT | CMD);
  EXPECT_EQ(k.karakter, U'j');
  EXPECT_TRUE(k.adli_tus.empty());

  // Letters and bracketed names are both folded to lower case: K gives k here, and <F12> below
  // gives "f12".
  k = kisayol_coz("<ctrl>+<shift>+K");
  EXPECT_EQ(k.degistiriciler, CTRL | SHIFT);
  EXPECT_EQ(k.karakter, U'k');

  k = kisayol_coz("<Ctrl>+<F12>");
  EXPECT_EQ(k.degistiriciler, CTRL);
  EXPECT_EQ(k.adli_tus, "f12");
  // The letter ş takes two bytes in UTF-8 but must count as one key, so the text is read by code
  // point. The next line shows that a key needs no modifier.
  EXPECT_EQ(kisayol_coz("<alt>+ş").karakter, U'ş');
  EXPECT_EQ(kisayol_coz("<space>").adli_tus, "space");
  EXPECT_EQ(kisayol_coz("<cmd>+<page_down>").adli_tus, "page_down");
}

// Covers empty text, modifiers without a key, two keys, unknown or empty names, function keys
// outside the range (0 and 21) and a byte that is not valid UTF-8. Since + is the separator,
// "<alt>++" cannot mean the plus key.
TEST(KisayolCoz, RefusesWhatNamesNoSingleKey) {
  for (const char* metin : {"", "<alt>+<cmd>+", "+j", "<süper>+j", "<alt>+jk", "<alt>+<cmd>", "<alt>+j+k",
                            "<f0>", "<f21>", "<alt>++", "<>", "<alt>+\xff"}) {
    EXPECT_THROW(kisayol_coz(metin), std::invalid_argument) << metin;
  }
}

// A hook that only records what it was given and waits to be stopped.
struct SahteKanca : Kanca {
  // Blocks its caller until durdur is called from another thread, so the listener has to run it
  // away from the thread that called basla.
  void calistir(const Kisayol&, const std::function<void()>& e) override {
    // Stored before the counter goes up: a test that has seen calisti == 1 may read this plain
    // std::function without a race, because the atomic increment publishes it.
    eylem = e;
    ++calisti;
    while (!durdu) std::this_thread::sleep_for(1ms);
  }
  // Only raises the flag; the loop in calistir sees it at its next one-millisecond turn. The flag
  // is not lowered again, so a stopped instance would return at once if run a second time.
  void durdur() override { durdu = true; }
  std::function<void()> eylem;
  std::atomic<int> calisti{0};
  std::atomic<bool> durdu{false};
};

// Sends the log to memory for the length of a test, so that failures which reach the log and not
// the caller can be checked.
class KisayolTest : public ::testing::Test {
 protected:
  void SetUp() override { gunluk_hedefleri({gunluk_}, spdlog::level::debug); }
  void TearDown() override {
    // The log targets are global to the process, so later tests would keep writing into this
    // buffer if they were not put back.
    gunluk_hedefleri({std::make_shared<spdlog::sinks::stderr_sink_mt>()}, spdlog::level::info);
  }
  bool satir_var(const std::string& parca) const {
    for (auto& s : gunluk_->last_formatted()) {
      if (s.find(parca) != std::string::npos) return true;
    }
    return false;
  }
  // The _mt sink is needed because the listener's thread logs while the test reads. It keeps the
  // last 100 lines and drops the oldest.
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> gunluk_ = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(100);
};

// The refusals have an order: permission is asked first, and without it the hook factory is not
// called, hence yapilan == 0. A factory that returns null is the second reason.
TEST_F(KisayolTest, StartRefusalsAndABadTextThatShowsOnlyInTheLog) {
  auto kanca = std::make_shared<SahteKanca>();
  int yapilan = 0;
  KisayolDinleyici::Sistem izinsiz{[] { return false; }, [&] { ++yapilan; return kanca; }};
  EXPECT_EQ(KisayolDinleyici("<alt>+j", [] {}, izinsiz).basla().sebep, "erisilebilirlik_izni_yok");
  EXPECT_EQ(yapilan, 0);

  KisayolDinleyici::Sistem kancasiz{[] { return true; }, [] { return nullptr; }};
  const Baslama b = KisayolDinleyici("<alt>+j", [] {}, kancasiz).basla();
  EXPECT_FALSE(b.basladi);
  EXPECT_EQ(b.sebep, "kanca_yok");

  KisayolDinleyici::Sistem sistem{[] { return true; }, [&] { return kanca; }};
  KisayolDinleyici bozuk("<alt>+<cmd>+", [] {}, sistem);
  // The start succeeds although the text is bad; the parse error shows up afterwards as a log line
  // and as calisiyor turning false, with the hook never run. Both are therefore waited for.
  EXPECT_EQ(bozuk.basla().sebep, "tamam");
  EXPECT_TRUE(bekle([&] { return satir_var("Kısayol dinleyici durdu: geçersiz kısayol"); }));
  EXPECT_TRUE(bekle([&] { return !bozuk.calisiyor(); }));
  EXPECT_EQ(kanca->calisti, 0);
}

TEST_F(KisayolTest, AFailingCallbackIsLoggedAndTheHookGoesOn) {
  auto kanca = std::make_shared<SahteKanca>();
  int cagri = 0;
  // Throws on the first call only, so the second call shows that the listener still works after a
  // failure.
  KisayolDinleyici d("<ctrl>+<shift>+k", [&] { if (++cagri == 1) throw std::runtime_error("menü yok"); },
                     {[] { return true; }, [&] { return kanca; }});
  EXPECT_EQ(d.basla().sebep, "tamam");
  EXPECT_TRUE(satir_var("Kısayol dinleniyor: <ctrl>+<shift>+k"));
  ASSERT_TRUE(bekle([&] { return kanca->calisti == 1; }));
  // Called on the test's own thread, so a plain int is enough for cagri, and an exception that got
  // past the listener's wrapper would fail the test here.
  kanca->eylem();
  kanca->eylem();
  EXPECT_EQ(cagri, 2);
  EXPECT_TRUE(satir_var("Kısayol geri çağrısında hata: menü yok"));
  EXPECT_TRUE(d.calisiyor());
  d.durdur();
  // Neither state is polled for: both must already hold when durdur returns.
  EXPECT_TRUE(kanca->durdu);
  EXPECT_FALSE(d.calisiyor());
}

#if defined(__linux__)
// Having no X display is reported as a refused start with the same reason as a null hook, not as
// an exception.
TEST(KisayolX11, WithoutAnXDisplayThereIsNoHook) {
  sahte::EkranOrtami ortam(std::nullopt, "wayland-0");
  const Baslama b = kisayol_dinleyici("<alt>+<cmd>+j", [] {})->basla();
  EXPECT_FALSE(b.basladi);
  EXPECT_EQ(b.sebep, "kanca_yok");
}

// Key presses through XTest go through passive grabs like real ones.
class XTestKlavye {
 public:
  // Opens a connection of its own, apart from the hook's. XOpenDisplay gives null on failure, so
  // test the object with operator bool before calling bas.
  explicit XTestKlavye(const std::string& ekran) : d_(XOpenDisplay(ekran.c_str())) {}
  ~XTestKlavye() {
    if (d_) XCloseDisplay(d_);
  }
  explicit operator bool() const { return d_ != nullptr; }
  // Presses the keys in order and releases them in reverse.
  void bas(std::initializer_list<KeySym> tuslar) {
    // The modifiers must come first in the list, since a grab looks at the modifier state at the
    // moment the key goes down. CurrentTime is zero, which XTest takes as no delay.
    for (KeySym t : tuslar) XTestFakeKeyEvent(d_, XKeysymToKeycode(d_, t), True, CurrentTime);
    for (auto it = std::rbegin(tuslar); it != std::rend(tuslar); ++it) {
      XTestFakeKeyEvent(d_, XKeysymToKeycode(d_, *it), False, CurrentTime);
    }
    // Without this the events could stay in Xlib's output buffer; it sends them and waits until
    // the server has processed them.
    XSync(d_, False);
  }

 private:
  Display* d_;
};

TEST(KisayolX11, GrabFiresOnTheCombinationOnlyAlsoWithNumLockAndCapsLock) {
  sahte::Xvfb x;
  if (x.ekran().empty()) GTEST_SKIP() << "Xvfb yok";
  XTestKlavye klavye(x.ekran());
  ASSERT_TRUE(klavye);
  auto kanca = std::make_shared<X11Kanca>(x.ekran());
  std::atomic<int> cagri{0};
  {
    KisayolDinleyici d("<ctrl>+<shift>+k", [&] { ++cagri; }, {[] { return true; }, [&] { return kanca; }});
    ASSERT_EQ(d.basla().sebep, "tamam");
    // A key sent before the grab is in place would be lost, and the wait for the first call would
    // then run out.
    ASSERT_TRUE(bekle([&] { return kanca->hazir(); }));

    klavye.bas({XK_Control_L, XK_Shift_L, XK_k});
    ASSERT_TRUE(bekle([&] { return cagri == 1; }));
    // Control+K and a bare K do not fire: the next real press is the only one that counts.
    klavye.bas({XK_Control_L, XK_k});
    klavye.bas({XK_k});
    // The right-hand keys set the same modifier bits as the left-hand ones, so this must fire too.
    klavye.bas({XK_Shift_R, XK_Control_R, XK_k});
    ASSERT_TRUE(bekle([&] { return cagri == 2; }));

    // X matches a passive grab against the exact modifier state, in which the locks count as
    // modifiers. Each lock press toggles: the calls 3, 4 and 5 come with Num Lock, with both
    // locks, and with Caps Lock alone.
    klavye.bas({XK_Num_Lock});
    klavye.bas({XK_Control_L, XK_Shift_L, XK_k});
    ASSERT_TRUE(bekle([&] { return cagri == 3; }));
    klavye.bas({XK_Caps_Lock});
    klavye.bas({XK_Control_L, XK_Shift_L, XK_k});
    ASSERT_TRUE(bekle([&] { return cagri == 4; }));
    klavye.bas({XK_Num_Lock});
    klavye.bas({XK_Control_L, XK_Shift_L, XK_k});
    ASSERT_TRUE(bekle([&] { return cagri == 5; }));
    // Leaves time for a surplus call to arrive before the exact count is checked.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(cagri, 5);
  }
  // The listener stopped the hook when it went; the X server must outlive the hook's connection.
  EXPECT_TRUE(bekle([&] { return kanca->bitti(); }));

  // The default combination: Alt and Super (the Command key's place) with J.
  auto varsayilan = std::make_shared<X11Kanca>(x.ekran());
  std::atomic<int> j{0};
  KisayolDinleyici d("<alt>+<cmd>+j", [&] { ++j; }, {[] { return true; }, [&] { return varsayilan; }});
  ASSERT_EQ(d.basla().sebep, "tamam");
  ASSERT_TRUE(bekle([&] { return varsayilan->hazir(); }));
  // Each press lacks one modifier and must not fire. Caps Lock is still on from the steps above,
  // so the full combination is also matched with it.
  klavye.bas({XK_Alt_L, XK_j});
  klavye.bas({XK_Super_L, XK_j});
  klavye.bas({XK_Super_L, XK_Alt_L, XK_j});
  ASSERT_TRUE(bekle([&] { return j == 1; }));
  d.durdur();
  EXPECT_TRUE(bekle([&] { return varsayilan->bitti(); }));
}

// Xlib's default reaction to a lost connection is to exit the process, so merely reaching the last
// line is part of the result.
TEST(KisayolX11, ALostXServerEndsTheHookNotTheProcess) {
  auto x = std::make_unique<sahte::Xvfb>();
  if (x->ekran().empty()) GTEST_SKIP() << "Xvfb yok";
  auto kanca = std::make_shared<X11Kanca>(x->ekran());
  KisayolDinleyici d("<alt>+<cmd>+j", [] {}, {[] { return true; }, [&] { return kanca; }});
  ASSERT_EQ(d.basla().sebep, "tamam");
  ASSERT_TRUE(bekle([&] { return kanca->hazir(); }));
  // Ends the server while the hook is still connected; the listener must then stop by itself,
  // without durdur.
  x.reset();
  EXPECT_TRUE(bekle([&] { return kanca->bitti() && !d.calisiyor(); }));
}

#endif  // __linux__

}  // namespace
}  // namespace ostrevo::masaustu
