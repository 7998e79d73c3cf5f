// The transcript of one session: lines "{kim}: {text}". Written by the session's event task, read
// from any thread (the menu bar shows the last lines), so every access copies under a lock.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace ostrevo {

// Removes control tags: "<", 1 to 40 characters none of which is ">", then ">".
std::string kontrol_etiketlerini_sil(std::string_view metin);

class Dokum {
 public:
  static constexpr std::size_t SINIR = 400;   // more lines than this drops the oldest
  static constexpr std::size_t DUSEN = 100;   // lines dropped at once

  // Cleans the text; a piece of the same speaker as the last line joins that line. Returns the
  // cleaned piece, empty when nothing was left to write.
  std::string yaz(std::string_view kim, std::string_view metin);
  // A piece already cleaned by yaz, as a journal gives it back: merged and capped the same way.
  void temiz_yaz(std::string_view kim, std::string temiz);
  std::vector<std::string> satirlar() const;
  // The last n lines (all when fewer).
  std::vector<std::string> son(std::size_t n) const;

 private:
  mutable std::mutex kilit_;
  std::vector<std::string> satirlar_;
};

}  // namespace ostrevo
