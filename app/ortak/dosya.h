// File reads and crash-safe rewrites. A rewrite goes through a temporary file in the same folder,
// fsync and rename, so a crash or a full disk leaves either the old file or the new one.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

namespace ostrevo {

// A value or the reason there is none (an OS error text, in Turkish where it is ours).
template <typename T>
class Sonuc {
 public:
  Sonuc(T deger) : deger_(std::move(deger)) {}  // NOLINT: implicit by design
  static Sonuc hata(std::string neden) { return Sonuc(std::move(neden), 0); }
  explicit operator bool() const { return deger_.has_value(); }
  T& operator*() { return *deger_; }
  const T& operator*() const { return *deger_; }
  T* operator->() { return &*deger_; }
  const std::string& error() const { return hata_; }

 private:
  Sonuc(std::string neden, int) : hata_(std::move(neden)) {}
  std::optional<T> deger_;
  std::string hata_;
};

template <>
class Sonuc<void> {
 public:
  Sonuc() = default;
  static Sonuc hata(std::string neden) {
    Sonuc s;
    s.hata_ = std::move(neden);
    s.ok_ = false;
    return s;
  }
  explicit operator bool() const { return ok_; }
  const std::string& error() const { return hata_; }

 private:
  bool ok_ = true;
  std::string hata_;
};

Sonuc<std::string> dosya_oku(const std::filesystem::path& yol);

// Creates the parent folders, writes a temporary file with the given mode, fsyncs it and renames
// it over the target.
Sonuc<void> dosya_yaz_atomik(const std::filesystem::path& yol, std::string_view icerik, mode_t kip = 0644);

// Writes a new file and never replaces one: when the name is taken, "ad (2).uzantı", "ad (3).uzantı"
// and so on, the first that is free. The path actually written.
Sonuc<std::filesystem::path> yeni_dosya_yaz(const std::filesystem::path& yol, std::string_view icerik,
                                            mode_t kip = 0644);

// Appends with one write call (O_APPEND), creating the file and its folders when needed.
Sonuc<void> dosyaya_ekle(const std::filesystem::path& yol, std::string_view icerik);

// Files that hold a person's data (memory, archive, persona choice): created 0600 in folders of
// 0700, whatever the umask, so no other local user reads them. Missing folders are created 0700;
// the file's own folder is narrowed to 0700 too (it is ours: the memory folder or one inside it).
Sonuc<void> kisisel_klasor(const std::filesystem::path& klasor);
Sonuc<void> kisisel_yaz_atomik(const std::filesystem::path& yol, std::string_view icerik);
Sonuc<void> kisisel_ekle(const std::filesystem::path& yol, std::string_view icerik);
Sonuc<std::filesystem::path> kisisel_yeni_dosya(const std::filesystem::path& yol, std::string_view icerik);

// At start: everything under kok made the user's alone (folders 0700, files 0600), as an earlier
// version or another umask may have left them wider. Links are not followed.
void kisisel_daralt(const std::filesystem::path& kok);

}  // namespace ostrevo
