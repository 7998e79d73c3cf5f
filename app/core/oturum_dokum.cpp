/*
 * Keeps a session's transcript as speaker-prefixed lines built from speech pieces. Each piece
 * passes through the tag filter and a trim before the lock is taken, then either extends the last
 * line or starts a new one. Readers get copies, so a later write or trim of old lines cannot
 * disturb them.
 */
#include "app/core/oturum_dokum.h"

#include "app/ortak/metin.h"

namespace ostrevo {
namespace {

// Length of the UTF-8 sequence that starts with byte c (1 for stray continuation bytes).
std::size_t utf8_boyu(unsigned char c) {
  if (c >= 0xF0) return 4;
  if (c >= 0xE0) return 3;
  if (c >= 0xC0) return 2;
  return 1;
}

}  // namespace

std::string kontrol_etiketlerini_sil(std::string_view metin) {
  std::string sonuc;
  sonuc.reserve(metin.size());
  std::size_t i = 0;
  while (i < metin.size()) {
    if (metin[i] == '<') {
      // Look for ">" after 1 to 40 code points, none of them ">".
      std::size_t j = i + 1;
      // Counts code points, not bytes, so 40 Turkish letters fit although they take more than 40
      // bytes. A truncated sequence can push j past the end, hence the bounds check before
      // metin[j] below.
      std::size_t sayi = 0;
      while (j < metin.size() && metin[j] != '>' && sayi < 40) {
        j += utf8_boyu(static_cast<unsigned char>(metin[j]));
        ++sayi;
      }
      if (sayi >= 1 && j < metin.size() && metin[j] == '>') {
        i = j + 1;
        continue;
      }
    }
    // No tag starts here, so only this byte is kept and the scan resumes right after it: "a < b"
    // and "<>" survive whole.
    sonuc.push_back(metin[i]);
    ++i;
  }
  return sonuc;
}

std::string Dokum::yaz(std::string_view kim, std::string_view metin) {
  std::string temiz = metin::kirp(kontrol_etiketlerini_sil(metin));
  if (!temiz.empty()) temiz_yaz(kim, temiz);
  return temiz;
}

void Dokum::temiz_yaz(std::string_view kim, std::string temiz) {
  if (temiz.empty()) return;
  std::string onek = std::string(kim) + ": ";
  std::lock_guard kilit(kilit_);
  // Only the last line is tested, so a speaker who returns after the other side gets a new line.
  if (!satirlar_.empty() && satirlar_.back().rfind(onek, 0) == 0) {
    satirlar_.back() += " " + temiz;
  } else {
    satirlar_.push_back(onek + temiz);
  }
  // The 401st line triggers the cut and leaves 301, so the erase runs once per 100 new lines
  // rather than on each one.
  if (satirlar_.size() > SINIR) {
    satirlar_.erase(satirlar_.begin(), satirlar_.begin() + static_cast<long>(DUSEN));
  }
}

std::vector<std::string> Dokum::satirlar() const {
  std::lock_guard kilit(kilit_);
  return satirlar_;
}

std::vector<std::string> Dokum::son(std::size_t n) const {
  std::lock_guard kilit(kilit_);
  auto bas = satirlar_.size() > n ? satirlar_.end() - static_cast<long>(n) : satirlar_.begin();
  return {bas, satirlar_.end()};
}

}  // namespace ostrevo
