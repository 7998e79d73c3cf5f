/*
 * Holds the state a session shares between threads, handing out copies so that no caller keeps a
 * reference into guarded data. A held operation enters through bekleyen_ayarla(), starts
 * collecting answers after asistan_konustu(), and leaves through bekleyeni_al() or
 * bekleyeni_birak(), which record how it ended. The stop callback has a lock of its own, so the
 * other accessors stay usable while it runs.
 */
#include "app/core/baglam.h"

#include "app/ortak/kodlama.h"
#include "app/ortak/metin.h"

namespace ostrevo {

// Members initialise in declaration order, so saat_ must stay declared before baslangic_, which
// calls it.
Oturum::Oturum(std::string_view kaynak, zaman::Saat saat)
    : kaynak_(kaynak), saat_(std::move(saat)), oturum_id_(kodlama::uuid4()), baslangic_(saat_()) {}

void Oturum::kullanici_konustu(std::string_view metin) {
  std::string temiz = metin::kirp(metin);
  if (temiz.empty()) return;
  double simdi = saat_();
  std::lock_guard kilit(kilit_);
  // The answer keeps the piece untrimmed, with the spaces at its edges, while the last words are
  // stored trimmed.
  if (bekleyen_ && bekleyen_->anlatildi) bekleyen_->yanit.emplace_back(metin);
  son_soz_ = SonSoz{std::move(temiz), simdi};
}

void Oturum::asistan_konustu() {
  std::lock_guard kilit(kilit_);
  if (bekleyen_) bekleyen_->anlatildi = true;
}

SonSoz Oturum::son_soz() const {
  std::lock_guard kilit(kilit_);
  return son_soz_;
}

std::optional<BekleyenIslem> Oturum::bekleyen() const {
  std::lock_guard kilit(kilit_);
  return bekleyen_;
}

void Oturum::bekleyen_ayarla(BekleyenIslem islem) {
  std::lock_guard kilit(kilit_);
  bekleyen_ = std::move(islem);
}

std::optional<BekleyenIslem> Oturum::bekleyeni_al(IslemSonu sonu) {
  std::lock_guard kilit(kilit_);
  std::optional<BekleyenIslem> alinan;
  // Swapping under the lock lets just one of two racing callers get the operation; the other
  // receives nullopt and leaves the recorded end untouched.
  alinan.swap(bekleyen_);
  if (alinan) son_biten_.emplace(alinan->kod, sonu);
  return alinan;
}

void Oturum::bekleyeni_birak(std::string_view kod, IslemSonu sonu) {
  std::lock_guard kilit(kilit_);
  // The code check protects a newer operation: a late call for a replaced one changes nothing.
  if (!bekleyen_ || bekleyen_->kod != kod) return;
  son_biten_.emplace(bekleyen_->kod, sonu);
  bekleyen_.reset();
}

std::optional<IslemSonu> Oturum::islem_sonu(std::string_view kod) const {
  std::lock_guard kilit(kilit_);
  // Only the latest end is kept, so an older code gives nullopt once another operation has ended.
  if (!son_biten_ || son_biten_->first != kod) return std::nullopt;
  return son_biten_->second;
}

std::optional<std::string> Oturum::sahip_etiketi() const {
  std::lock_guard kilit(kilit_);
  return sahip_etiketi_;
}

void Oturum::sahip_etiketi_ayarla(std::string etiket) {
  std::lock_guard kilit(kilit_);
  sahip_etiketi_ = std::move(etiket);
}

void Oturum::kapat_ayarla(std::function<void()> kapat) {
  std::lock_guard kilit(kapat_kilidi_);
  kapat_ = std::move(kapat);
}

bool Oturum::kapat() {
  std::lock_guard kilit(kapat_kilidi_);
  if (!kapat_) return false;
  // A copy, in case the callback replaces itself.
  auto cagri = kapat_;
  cagri();
  return true;
}

void Oturum::ekstra_yaz(const std::string& anahtar, Json deger) {
  std::lock_guard kilit(kilit_);
  ekstra_[anahtar] = std::move(deger);
}

std::optional<Json> Oturum::ekstra(const std::string& anahtar) const {
  std::lock_guard kilit(kilit_);
  auto it = ekstra_.find(anahtar);
  if (it == ekstra_.end()) return std::nullopt;
  return *it;
}

Json Oturum::ekstralar() const {
  std::lock_guard kilit(kilit_);
  return ekstra_;
}

}  // namespace ostrevo
