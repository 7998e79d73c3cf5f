// Writes one conversation's journal on a thread of its own, so the conversation never waits for
// the disk: ekle() only queues. Lines are written as they come; fdatasync runs when asked (a
// turn's end) and at the latest ESITLEME_ARALIGI after the first unsynced line. The file is 0600
// in a 0700 folder and locked (flock) while this lives, so a start-up of another process never
// takes a live conversation for one that was cut short.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>

#include "app/ortak/json.h"

namespace ostrevo::hafiza {

inline constexpr std::chrono::seconds ESITLEME_ARALIGI{2};

// The file's data to the disk (fdatasync; a Mac has only fsync for it). False on failure.
bool diske_indir(int fd);

class GunceYazici {
 public:
  // Blocking (call off the loop): creates <dizin>/<oturum_id>.jsonl with the header as its first
  // line, synced. Throws std::runtime_error with a Turkish reason.
  static std::shared_ptr<GunceYazici> ac(const std::filesystem::path& dizin, const Json& baslik);
  // Waits for the thread (at most one write and one sync); the file stays.
  ~GunceYazici();
  GunceYazici(const GunceYazici&) = delete;
  GunceYazici& operator=(const GunceYazici&) = delete;

  const std::filesystem::path& yol() const { return yol_; }

  // Never blocks on the disk.
  void ekle(const Json& satir);
  // Asks for a sync of everything queued so far, soon; does not wait.
  void esitle();
  // Blocking: everything queued so far is written and synced.
  void bosalt();
  // Blocking: writes and syncs what is queued, then removes the file while still holding its lock
  // and closes it. Nothing can be added afterwards.
  void kapat_ve_sil();

  struct Ic;
  explicit GunceYazici(std::unique_ptr<Ic> ic);

 private:
  std::filesystem::path yol_;
  std::unique_ptr<Ic> ic_;
};

}  // namespace ostrevo::hafiza
