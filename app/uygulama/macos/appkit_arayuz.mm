// The menu bar on a Mac: an NSStatusItem whose title is the status symbol, its NSMenu with key
// equivalents, user notifications (inside the application bundle only), and an NSAlert with a scrolling text view for the text windows
// (and with the QR code for pairing a phone).
// AppKit's run loop owns the main thread. Built with ARC.
#import <AppKit/AppKit.h>
#import <UserNotifications/UserNotifications.h>

#include <utility>

#include "app/masaustu/macos/ns_metin.h"
#include "app/ortak/gunluk.h"
#include "app/uygulama/arayuz.h"

// Carries one menu item's action to the C++ side.
@interface OstrevoEylem : NSObject
- (instancetype)initWithEylem:(std::function<void()>)eylem;
- (void)calistir:(id)gonderen;
@end

@implementation OstrevoEylem {
  std::function<void()> _eylem;
}
- (instancetype)initWithEylem:(std::function<void()>)eylem {
  if ((self = [super init])) _eylem = std::move(eylem);
  return self;
}
- (void)calistir:(id)gonderen {
  if (_eylem) _eylem();
}
@end

// Our notifications show as banners also while the application is in front, where the system
// would otherwise drop them.
@interface OstrevoBildirimTemsilcisi : NSObject <UNUserNotificationCenterDelegate>
@end

@implementation OstrevoBildirimTemsilcisi
- (void)userNotificationCenter:(UNUserNotificationCenter*)merkez
       willPresentNotification:(UNNotification*)bildirim
         withCompletionHandler:(void (^)(UNNotificationPresentationOptions))tamam {
  tamam(UNNotificationPresentationOptionBanner | UNNotificationPresentationOptionSound);
}
@end

namespace ostrevo::uygulama {

namespace {

using masaustu::ns_metin;
using masaustu::utf8;

spdlog::logger& gunluk() { return log("menubar"); }

// The notification center exists only for an application bundle: asked from a bare program (the
// build tree's ostrevo) it raises and ends the process.
bool paket_icinde() {
  NSBundle* paket = NSBundle.mainBundle;
  return paket.bundleIdentifier != nil && [paket.bundlePath.pathExtension isEqualToString:@"app"];
}

// Dark modules on white with a four-module margin, one pixel a module; the view scales it up.
NSImage* karekod_resmi(const Karekod& kod) {
  constexpr int KENAR = 4;
  const int n = kod.boyut + 2 * KENAR;
  NSBitmapImageRep* bitler = [[NSBitmapImageRep alloc] initWithBitmapDataPlanes:nullptr
                                                                     pixelsWide:n
                                                                     pixelsHigh:n
                                                                  bitsPerSample:8
                                                                samplesPerPixel:1
                                                                       hasAlpha:NO
                                                                       isPlanar:NO
                                                                 colorSpaceName:NSDeviceWhiteColorSpace
                                                                    bytesPerRow:n
                                                                   bitsPerPixel:8];
  unsigned char* veri = [bitler bitmapData];
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) veri[y * n + x] = kod.koyu_mu(x - KENAR, y - KENAR) ? 0 : 255;
  }
  NSImage* resim = [[NSImage alloc] initWithSize:NSMakeSize(n, n)];
  [resim addRepresentation:bitler];
  return resim;
}

class AppKitArayuz : public Arayuz {
 public:
  explicit AppKitArayuz(const std::string& ad) {
    [NSApplication sharedApplication];
    // An agent: no Dock icon, no application menu; the bundle says so too (LSUIElement).
    [NSApp setActivationPolicy:NSApplicationActivationPolicyAccessory];
    durum_ = [[NSStatusBar systemStatusBar] statusItemWithLength:NSVariableStatusItemLength];
    menu_ = [[NSMenu alloc] initWithTitle:ns_metin(ad)];
    menu_.autoenablesItems = NO;
    durum_.menu = menu_;
    eylemler_ = [NSMutableArray array];
    if (!paket_icinde()) {
      gunluk().info("Uygulama paketi dışında çalışıyor; bildirimler yalnızca günlüğe yazılır.");
      return;
    }
    bildirim_temsilcisi_ = [[OstrevoBildirimTemsilcisi alloc] init];
    UNUserNotificationCenter* merkez = [UNUserNotificationCenter currentNotificationCenter];
    merkez.delegate = bildirim_temsilcisi_;
    [merkez requestAuthorizationWithOptions:(UNAuthorizationOptionAlert | UNAuthorizationOptionSound)
                          completionHandler:^(BOOL, NSError*) {
                          }];
  }

  void menu_kur(std::vector<MenuOgesi> ogeler) override {
    for (auto& o : ogeler) {
      if (o.ayirici) {
        [menu_ addItem:[NSMenuItem separatorItem]];
        continue;
      }
      OstrevoEylem* hedef = [[OstrevoEylem alloc] initWithEylem:std::move(o.eylem)];
      [eylemler_ addObject:hedef];
      NSMenuItem* m = [[NSMenuItem alloc] initWithTitle:ns_metin(o.baslik) action:@selector(calistir:) keyEquivalent:ns_metin(o.tus)];
      m.target = hedef;
      m.enabled = YES;
      [menu_ addItem:m];
    }
  }

  void durum_basligi(const std::string& simge) override { durum_.button.title = ns_metin(simge); }

  void oge_basligi(int oge, const std::string& baslik) override { [menu_ itemAtIndex:oge].title = ns_metin(baslik); }

  void oge_isareti(int oge, bool isaretli) override {
    [menu_ itemAtIndex:oge].state = isaretli ? NSControlStateValueOn : NSControlStateValueOff;
  }

  void bildir(const std::string& baslik, const std::string& alt_baslik, const std::string& metin) override {
    if (bildirim_temsilcisi_ == nil) {
      // The text may carry a person's data or the phone link: the log has it at debug level only.
      gunluk().info("Bildirim: {} — {}", baslik, alt_baslik);
      gunluk().debug("Bildirim metni: {}", metin);
      return;
    }
    UNMutableNotificationContent* icerik = [[UNMutableNotificationContent alloc] init];
    icerik.title = ns_metin(baslik);
    icerik.subtitle = ns_metin(alt_baslik);
    icerik.body = ns_metin(metin);
    UNNotificationRequest* istek = [UNNotificationRequest requestWithIdentifier:[[NSUUID UUID] UUIDString]
                                                                        content:icerik
                                                                        trigger:nil];
    [[UNUserNotificationCenter currentNotificationCenter] addNotificationRequest:istek
                                                           withCompletionHandler:^(NSError* hata) {
                                                             if (hata) {
                                                               gunluk().warn("Bildirim gösterilemedi: {}",
                                                                             utf8(hata.localizedDescription));
                                                             }
                                                           }];
  }

  void metin_penceresi(const std::string& baslik, const std::string& mesaj, const std::string& metin, int genislik,
                       int yukseklik, const std::string& dugme, std::function<void()> kapaninca) override {
    NSAlert* pencere = [[NSAlert alloc] init];
    pencere.messageText = ns_metin(baslik);
    pencere.informativeText = ns_metin(mesaj);
    [pencere addButtonWithTitle:ns_metin(dugme)];
    NSScrollView* kaydirma = [[NSScrollView alloc] initWithFrame:NSMakeRect(0, 0, genislik, yukseklik)];
    kaydirma.hasVerticalScroller = YES;
    NSTextView* alan = [[NSTextView alloc] initWithFrame:NSMakeRect(0, 0, genislik, yukseklik)];
    alan.editable = NO;
    alan.string = ns_metin(metin);
    kaydirma.documentView = alan;
    pencere.accessoryView = kaydirma;
    // An agent application is not in front by itself; the window must be.
    [NSApp activateIgnoringOtherApps:YES];
    [pencere runModal];
    if (kapaninca) kapaninca();
  }

  // Modal like the text windows: "Kopyala" copies and closes, "Kapat" closes.
  void karekod_penceresi(const std::string& baslik, const std::string& baglanti, const Karekod& kod,
                         std::function<void()> kopyala) override {
    NSAlert* pencere = [[NSAlert alloc] init];
    pencere.messageText = ns_metin(baslik);
    pencere.informativeText = ns_metin("Telefonun kamerasıyla okut ya da bağlantıyı kopyala.\n" + baglanti);
    [pencere addButtonWithTitle:@"Kopyala"];
    [pencere addButtonWithTitle:@"Kapat"];
    NSImageView* resim = [[NSImageView alloc] initWithFrame:NSMakeRect(0, 0, 240, 240)];
    resim.image = karekod_resmi(kod);
    resim.imageScaling = NSImageScaleProportionallyUpOrDown;
    pencere.accessoryView = resim;
    [NSApp activateIgnoringOtherApps:YES];
    if ([pencere runModal] == NSAlertFirstButtonReturn && kopyala) kopyala();
  }

  void ana_iste(std::function<void()> is) override {
    auto* kutu = new std::function<void()>(std::move(is));
    dispatch_async(dispatch_get_main_queue(), ^{
      (*kutu)();
      delete kutu;
    });
  }

  void calistir() override { [NSApp run]; }

  void cik() override {
    // Stops the run loop so calistir() returns and the application closes in order.
    [NSApp stop:nil];
    NSEvent* uyandir = [NSEvent otherEventWithType:NSEventTypeApplicationDefined
                                          location:NSZeroPoint
                                     modifierFlags:0
                                         timestamp:0
                                      windowNumber:0
                                           context:nil
                                           subtype:0
                                             data1:0
                                             data2:0];
    [NSApp postEvent:uyandir atStart:YES];
  }

 private:
  NSStatusItem* durum_;
  NSMenu* menu_;
  NSMutableArray* eylemler_;  // the menu items' targets, kept alive here
  OstrevoBildirimTemsilcisi* bildirim_temsilcisi_ = nil;  // the center holds it weakly; nil outside a bundle
};

}  // namespace

std::unique_ptr<Arayuz> arayuz_sec(const std::string& uygulama_adi, const std::filesystem::path&, std::string&) {
  return std::make_unique<AppKitArayuz>(uygulama_adi);
}

}  // namespace ostrevo::uygulama
