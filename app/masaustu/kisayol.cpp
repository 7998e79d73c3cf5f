/*
 * Parses hotkey text into modifiers plus one key, and runs a key hook for it on a detached thread.
 * basla() checks the permission, gets a hook, stores it in the shared Durum and starts the thread,
 * which parses the text and then stays in the hook. The stored pointer is the running state:
 * calisiyor() tests it, durdur() takes it out, and the thread clears it when the hook ends by
 * itself. Durum is held by shared_ptr because durdur() does not wait, so the thread can outlive
 * the listener.
 */
#include "app/masaustu/kisayol.h"

#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "app/ortak/gunluk.h"
#include "app/ortak/metin.h"

namespace ostrevo::masaustu {

namespace {

spdlog::logger& gunluk() { return log("kisayol"); }

constexpr std::string_view ADLI_TUSLAR[] = {"space", "enter", "tab",  "esc",   "backspace", "delete",
                                            "insert", "home", "end", "page_up", "page_down", "up",
                                            "down",  "left", "right"};

bool adli_tus_mu(const std::string& ad) {
  for (auto a : ADLI_TUSLAR) {
    if (ad == a) return true;
  }
  // f1 … f20
  if (ad.size() < 2 || ad.size() > 3 || ad[0] != 'f') return false;
  int n = 0;
  for (std::size_t i = 1; i < ad.size(); ++i) {
    if (ad[i] < '0' || ad[i] > '9') return false;
    n = n * 10 + (ad[i] - '0');
  }
  // "f5" and "f20" pass; "f05" fails on its leading zero and "f21" on the range. The length check
  // above keeps n below 100.
  return ad[1] != '0' && n >= 1 && n <= 20;
}

std::string kucuk_ascii(std::string s) {
  for (auto& c : s) {
    // Bytes outside A-Z stay as they are, so multi-byte UTF-8 characters are not damaged and the
    // locale plays no part.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// The code point of one valid UTF-8 character.
char32_t kod_noktasi(const std::string& c) {
  // The text must already be checked as one valid character, since the lead byte alone decides how
  // many bytes are read. "ş", bytes C5 9F, gives (5 << 6) | 0x1F = 0x15F.
  const auto* p = reinterpret_cast<const unsigned char*>(c.data());
  if (p[0] >= 0xF0) return ((p[0] & 0x07u) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu);
  if (p[0] >= 0xE0) return ((p[0] & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
  if (p[0] >= 0xC0) return ((p[0] & 0x1Fu) << 6) | (p[1] & 0x3Fu);
  return p[0];
}

}  // namespace

Kisayol kisayol_coz(std::string_view metin) {
  const std::string tum(metin);
  auto hata = [&](const std::string& neden) {
    return std::invalid_argument("geçersiz kısayol " + metin::gunluk_icin(tum, 80) + ": " + neden);
  };
  std::vector<std::string> parcalar;
  for (std::size_t bas = 0;;) {
    const std::size_t arti = tum.find('+', bas);
    // Empty parts are kept so that they can be refused below: "<alt>+" gives "<alt>" and "". Empty
    // text gives one empty part.
    parcalar.push_back(tum.substr(bas, arti == std::string::npos ? std::string::npos : arti - bas));
    if (arti == std::string::npos) break;
    bas = arti + 1;
  }

  static const std::pair<const char*, unsigned> DEGISTIRICILER[] = {
      {"alt", ALT}, {"cmd", CMD}, {"ctrl", CTRL}, {"shift", SHIFT}};
  Kisayol k;
  bool tus_var = false;
  for (const std::string& parca : parcalar) {
    if (parca.empty()) throw hata("boş tuş");
    // The length test leaves "<" to count as a plain character, while "<>" fails the one-character
    // check below.
    const bool adli = parca.size() > 2 && parca.front() == '<' && parca.back() == '>';
    const std::string ad = adli ? kucuk_ascii(parca.substr(1, parca.size() - 2)) : "";
    unsigned bit = 0;
    for (auto [d_ad, d_bit] : DEGISTIRICILER) {
      if (ad == d_ad) bit = d_bit;
    }
    if (bit) {
      // A repeated modifier sets the same bit again and is accepted.
      k.degistiriciler |= bit;
      continue;
    }
    if (adli && !adli_tus_mu(ad)) throw hata("bilinmeyen tuş " + metin::gunluk_icin(parca, 40));
    if (!adli && (!metin::gecerli_utf8(parca) || metin::uzunluk(parca) != 1)) {
      throw hata("tek karakter ya da <ad> olmalı: " + metin::gunluk_icin(parca, 40));
    }
    if (tus_var) throw hata("birden çok tuş var");
    tus_var = true;
    if (adli) {
      k.adli_tus = ad;
    } else {
      k.karakter = kod_noktasi(parca);
      // "J" and "j" give the same hotkey; SHIFT is not added for the capital.
      if (k.karakter >= U'A' && k.karakter <= U'Z') k.karakter += U'a' - U'A';
    }
  }
  if (!tus_var) throw hata("değiştiricilerden başka tuş yok");
  return k;
}

struct KisayolDinleyici::Durum {
  // Set in the constructor before a hook thread exists, so it is read without the lock.
  std::function<void()> geri_cagri;
  mutable std::mutex kilit;
  std::shared_ptr<Kanca> kanca;  // the running hook; guarded by kilit

  // A failing callback never ends the hook.
  void guvenli_cagir() const {
    try {
      geri_cagri();
    } catch (const std::exception& e) {
      gunluk().error("Kısayol geri çağrısında hata: {}", metin::gunluk_icin(e.what()));
    } catch (...) {
      gunluk().error("Kısayol geri çağrısında hata: bilinmeyen hata");
    }
  }
};

KisayolDinleyici::KisayolDinleyici(std::string kisayol, std::function<void()> geri_cagri, Sistem sistem)
    : kisayol_(std::move(kisayol)), sistem_(std::move(sistem)), durum_(std::make_shared<Durum>()) {
  durum_->geri_cagri = std::move(geri_cagri);
}

KisayolDinleyici::~KisayolDinleyici() { durdur(); }

Baslama KisayolDinleyici::basla() {
  if (calisiyor()) return {true, "zaten çalışıyor"};
  if (!sistem_.izin_var()) return {false, "erisilebilirlik_izni_yok"};
  std::shared_ptr<Kanca> kanca = sistem_.kanca_yap ? sistem_.kanca_yap() : nullptr;
  if (!kanca) return {false, "kanca_yok"};
  {
    // Stored before the thread starts, so a durdur() right after basla() finds the hook; Kanca
    // allows durdur() before calistir().
    std::lock_guard k(durum_->kilit);
    durum_->kanca = kanca;
  }
  // Detached: the hook must not hold the process at exit. The text is checked on the hook's
  // thread, so a bad one shows in the error log only.
  std::thread([d = durum_, kanca, metin = kisayol_] {
    try {
      const Kisayol kisayol = kisayol_coz(metin);
      kanca->calistir(kisayol, [d] { d->guvenli_cagir(); });
    } catch (const std::exception& e) {
      gunluk().error("Kısayol dinleyici durdu: {}", metin::gunluk_icin(e.what()));
    }
    std::lock_guard k(d->kilit);
    // After durdur() and a new basla() the pointer belongs to another hook, which this older
    // thread must not clear.
    if (d->kanca == kanca) d->kanca.reset();
  }).detach();
  gunluk().info("Kısayol dinleniyor: {}", kisayol_);
  return {true, "tamam"};
}

void KisayolDinleyici::durdur() {
  std::shared_ptr<Kanca> kanca;
  {
    std::lock_guard k(durum_->kilit);
    // Taken out under the lock but stopped outside it, so a slow stop does not block calisiyor()
    // or the ending thread, which needs the same lock. A second durdur() finds null and returns.
    kanca = std::exchange(durum_->kanca, nullptr);
  }
  if (!kanca) return;
  try {
    kanca->durdur();
  } catch (...) {
    // A hook that fails to stop is gone for us all the same.
  }
}

bool KisayolDinleyici::calisiyor() const {
  std::lock_guard k(durum_->kilit);
  return durum_->kanca != nullptr;
}

}  // namespace ostrevo::masaustu
