// The menu bar on a Mac: an NSStatusItem whose title is the status symbol, its NSMenu with key
// equivalents, user notifications, and an NSAlert with a scrolling text view for the text windows.
// AppKit's run loop owns the main thread. Built with ARC.
#import <AppKit/AppKit.h>
#import <UserNotifications/UserNotifications.h>

#include <utility>

#include "app/ortak/gunluk.h"
#include "app/uygulama/arayuz.h"

namespace {

NSString* ns(const std::string& s) { return [NSString stringWithUTF8String:s.c_str()]; }

}  // namespace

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

namespace ostrevo::uygulama {

namespace {

class AppKitArayuz : public Arayuz {
 public:
  explicit AppKitArayuz(const std::string& ad) {
    [NSApplication sharedApplication];
    // An agent: no Dock icon, no application menu; the bundle says so too (LSUIElement).
    [NSApp setActivationPolicy:NSApplicationActivationPolicyAccessory];
    durum_ = [[NSStatusBar systemStatusBar] statusItemWithLength:NSVariableStatusItemLength];
    menu_ = [[NSMenu alloc] initWithTitle:ns(ad)];
    menu_.autoenablesItems = NO;
    durum_.menu = menu_;
    eylemler_ = [NSMutableArray array];
    [[UNUserNotificationCenter currentNotificationCenter]
        requestAuthorizationWithOptions:(UNAuthorizationOptionAlert | UNAuthorizationOptionSound)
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
      NSMenuItem* m = [[NSMenuItem alloc] initWithTitle:ns(o.baslik) action:@selector(calistir:) keyEquivalent:ns(o.tus)];
      m.target = hedef;
      m.enabled = YES;
      [menu_ addItem:m];
    }
  }

  void durum_basligi(const std::string& simge) override { durum_.button.title = ns(simge); }

  void oge_basligi(int oge, const std::string& baslik) override { [menu_ itemAtIndex:oge].title = ns(baslik); }

  void oge_isareti(int oge, bool isaretli) override {
    [menu_ itemAtIndex:oge].state = isaretli ? NSControlStateValueOn : NSControlStateValueOff;
  }

  void bildir(const std::string& baslik, const std::string& alt_baslik, const std::string& metin) override {
    UNMutableNotificationContent* icerik = [[UNMutableNotificationContent alloc] init];
    icerik.title = ns(baslik);
    icerik.subtitle = ns(alt_baslik);
    icerik.body = ns(metin);
    UNNotificationRequest* istek = [UNNotificationRequest requestWithIdentifier:[[NSUUID UUID] UUIDString]
                                                                        content:icerik
                                                                        trigger:nil];
    [[UNUserNotificationCenter currentNotificationCenter] addNotificationRequest:istek
                                                           withCompletionHandler:^(NSError* hata) {
                                                             if (hata) {
                                                               ostrevo::log("menubar").warn(
                                                                   "Bildirim gösterilemedi: {}",
                                                                   hata.localizedDescription.UTF8String);
                                                             }
                                                           }];
  }

  void metin_penceresi(const std::string& baslik, const std::string& mesaj, const std::string& metin, int genislik,
                       int yukseklik, const std::string& dugme) override {
    NSAlert* pencere = [[NSAlert alloc] init];
    pencere.messageText = ns(baslik);
    pencere.informativeText = ns(mesaj);
    [pencere addButtonWithTitle:ns(dugme)];
    NSScrollView* kaydirma = [[NSScrollView alloc] initWithFrame:NSMakeRect(0, 0, genislik, yukseklik)];
    kaydirma.hasVerticalScroller = YES;
    NSTextView* alan = [[NSTextView alloc] initWithFrame:NSMakeRect(0, 0, genislik, yukseklik)];
    alan.editable = NO;
    alan.string = ns(metin);
    kaydirma.documentView = alan;
    pencere.accessoryView = kaydirma;
    // An agent application is not in front by itself; the window must be.
    [NSApp activateIgnoringOtherApps:YES];
    [pencere runModal];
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
};

}  // namespace

std::unique_ptr<Arayuz> arayuz_sec(const std::string& uygulama_adi, const std::filesystem::path&, std::string&) {
  return std::make_unique<AppKitArayuz>(uygulama_adi);
}

}  // namespace ostrevo::uygulama
