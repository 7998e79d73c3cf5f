// The Mac's own microphone and speaker as a session transport, over PortAudio: 16 kHz capture read
// on the worker pool, 24 kHz playback through a bounded queue drained by a thread of its own, so
// the event loop never waits for the device. Unless turned off (headphones), the speaker's echo is
// cancelled from the microphone before a chunk leaves the channel.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/audio/portaudio_kullanimi.h"
#include "app/core/baglam.h"

namespace ostrevo::ses {

class YerelSes : public Tasima {
 public:
  static constexpr int MIKROFON_HZ = 16000;
  static constexpr int HOPARLOR_HZ = 24000;
  // Frames per microphone read (2048 bytes, 64 ms) and per device buffer.
  static constexpr unsigned long KARE = 1024;
  // Chunks waiting for playback at most; a new one beyond this drops the oldest.
  static constexpr std::size_t KUYRUK_SINIRI = 200;
  // How long kapat() waits for the device to be released before leaving that to the background.
  static constexpr std::chrono::milliseconds KAPANIS_BEKLEMESI{250};

  // Opens the default microphone, then the default speaker, and starts the playback thread.
  // Blocks on the device: on the event loop's thread use ac(). Throws SesAygitiHatasi with a
  // Turkish message ("Mikrofon bulunamadı.", "Mikrofon açılamadı: …", "Hoparlör …", "Ses sistemi
  // başlatılamadı: …"); whatever was already opened is released first.
  explicit YerelSes(bool yanki_giderme = true);
  // The same, run on the worker pool.
  static boost::asio::awaitable<std::unique_ptr<YerelSes>> ac(bool yanki_giderme = true);
  // Closes the channel if it is still open, without waiting for the device.
  ~YerelSes() override;
  YerelSes(const YerelSes&) = delete;
  YerelSes& operator=(const YerelSes&) = delete;

  std::string kaynak() const override { return std::string(KAYNAK_YEREL); }
  // 1024 frames of 16 kHz mono s16le; nullopt once closed or when the device read fails. With
  // echo cancellation the audio runs 10 ms (and a few ms of the canceller's own) behind the device.
  boost::asio::awaitable<std::optional<std::vector<std::uint8_t>>> al() override;
  // Queues one chunk of 24 kHz mono s16le without waiting.
  boost::asio::awaitable<void> gonder(std::vector<std::uint8_t> pcm) override;
  // Drops every queued chunk; the one being written stops at its next device-buffer slice.
  boost::asio::awaitable<void> temizle() override;
  // Returns at once or within KAPANIS_BEKLEMESI: a read or write still in flight finishes on its
  // own thread, and the streams are closed and PortAudio released after it. Logs the channel's
  // latencies once: a microphone buffer's way to the session, and a received chunk's way to the
  // speaker (its time in the queue plus the device's output latency).
  boost::asio::awaitable<void> kapat() override;

  bool kapali() const;
  // Chunks waiting in the playback queue.
  std::size_t kuyruktaki() const;
  // Whether the playback thread is writing a chunk to the device right now.
  bool caliyor() const;

 private:
  struct Durum;
  void kapatmaya_basla();

  std::shared_ptr<Durum> durum_;
};

}  // namespace ostrevo::ses
