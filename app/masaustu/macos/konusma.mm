// Wake-word recognition on a Mac: the Speech framework, on-device recognition required, so no
// audio leaves the machine. Objective-C++ with ARC; built only on Apple.
#import <Foundation/Foundation.h>
#import <Speech/Speech.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "app/masaustu/macos/ns_metin.h"
#include "app/masaustu/masaustu.h"
#include "app/masaustu/uyandirma.h"

namespace ostrevo::masaustu {

namespace {

bool konusma_cercevesi_var() { return NSClassFromString(@"SFSpeechRecognizer") != nil; }

int durum_oku() {
  if (!konusma_cercevesi_var()) return -1;
  @try {
    return static_cast<int>([SFSpeechRecognizer authorizationStatus]);
  } @catch (NSException*) {
    return -1;
  }
}

dispatch_time_t sonra(double saniye) {
  return dispatch_time(DISPATCH_TIME_NOW, static_cast<int64_t>(saniye * NSEC_PER_SEC));
}

// What the result handler and the waiting thread share; the handler may come after the wait has
// ended, so it holds the state too.
struct Bekleyen {
  std::mutex kilit;
  std::string metin;
  bool bitti = false;
  dispatch_semaphore_t isaret = dispatch_semaphore_create(0);
};

class KonusmaTanici : public Tanici {
 public:
  int yetki_durumu() override { return durum_oku(); }

  std::string tani(const std::filesystem::path& wav, const std::string& dil) override {
    @autoreleasepool {
      NSLocale* yer = [NSLocale localeWithLocaleIdentifier:ns_metin(dil)];
      SFSpeechRecognizer* taniyici = [[SFSpeechRecognizer alloc] initWithLocale:yer];
      if (taniyici == nil || !taniyici.isAvailable) return {};
      NSURL* adres = [NSURL fileURLWithPath:ns_metin(wav.string())];
      SFSpeechURLRecognitionRequest* istek = [[SFSpeechURLRecognitionRequest alloc] initWithURL:adres];
      istek.requiresOnDeviceRecognition = YES;
      istek.shouldReportPartialResults = NO;
      auto ortak = std::make_shared<Bekleyen>();
      std::shared_ptr<Bekleyen> blokta = ortak;
      SFSpeechRecognitionTask* gorev =
          [taniyici recognitionTaskWithRequest:istek
                                 resultHandler:^(SFSpeechRecognitionResult* sonuc, NSError* hata) {
                                   std::lock_guard k(blokta->kilit);
                                   if (blokta->bitti) return;
                                   if (sonuc != nil && sonuc.isFinal) {
                                     blokta->metin = utf8(sonuc.bestTranscription.formattedString);
                                   } else if (hata == nil) {
                                     return;
                                   }
                                   blokta->bitti = true;
                                   dispatch_semaphore_signal(blokta->isaret);
                                 }];
      dispatch_semaphore_wait(ortak->isaret, sonra(TANIMA_SANIYE));
      std::lock_guard k(ortak->kilit);
      ortak->bitti = true;  // a late answer is ignored
      [gorev cancel];
      return ortak->metin;
    }
  }
};

}  // namespace

DinleyiciYap uyandirma_yapici(const Ayarlar& ayarlar) {
  std::shared_ptr<Tanici> tanici = std::make_shared<KonusmaTanici>();
  return [sozcuk = ayarlar.uyandirma_sozcugu, tanici](std::function<void()> geri_cagri) -> std::unique_ptr<Dinleyici> {
    return std::make_unique<UyandirmaDinleyici>(sozcuk, std::move(geri_cagri), tanici);
  };
}

int konusma_yetki_durumu(const Ayarlar&) { return durum_oku(); }

bool konusma_izni_sorulabilir() {
  return [NSBundle.mainBundle objectForInfoDictionaryKey:@"NSSpeechRecognitionUsageDescription"] != nil;
}

bool konusma_yetki_iste(const Ayarlar&, std::chrono::duration<double> zaman_asimi) {
  if (!konusma_cercevesi_var()) return false;
  // The system ends a process that asks without the usage text in its bundle's Info.plist: a
  // program run from a terminal is judged by the terminal's.
  if (!konusma_izni_sorulabilir()) return false;
  if (durum_oku() == YETKI_VERILDI) return true;
  auto kayit = std::make_shared<std::atomic<int>>(-1);
  dispatch_semaphore_t isaret = dispatch_semaphore_create(0);
  [SFSpeechRecognizer requestAuthorization:^(SFSpeechRecognizerAuthorizationStatus durum) {
    *kayit = static_cast<int>(durum);
    dispatch_semaphore_signal(isaret);
  }];
  dispatch_semaphore_wait(isaret, sonra(zaman_asimi.count()));
  return *kayit == YETKI_VERILDI;
}

}  // namespace ostrevo::masaustu
