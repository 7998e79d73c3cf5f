#include "app/masaustu/uyandirma.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <portaudio.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "app/audio/portaudio_kullanimi.h"
#include "app/config/ayarlar.h"
#include "app/audio/seviye.h"
#include "app/ortak/gunluk.h"
#include "app/ortak/metin.h"

namespace ostrevo::masaustu {

namespace fs = std::filesystem;

namespace {

spdlog::logger& gunluk() { return log("uyandirma"); }

// A text in quotes for a log line, the way the listener's messages have always shown it.
std::string tirnakli(std::string_view s) {
  const char tirnak = s.find('\'') != std::string_view::npos && s.find('"') == std::string_view::npos ? '"' : '\'';
  std::string sonuc(1, tirnak);
  for (char c : metin::gunluk_icin(s, s.size())) {
    if (c == '\\' || c == tirnak) sonuc += '\\';
    sonuc += c;
  }
  return sonuc + tirnak;
}

void le_yaz(std::string& s, std::uint32_t deger, int bayt) {
  for (int i = 0; i < bayt; ++i) s += static_cast<char>((deger >> (8 * i)) & 0xFF);
}

// The user's private runtime folder (XDG_RUNTIME_DIR, ours alone), else the data folder: never a
// shared temporary folder, where another user could take a name first and stop the wake word.
fs::path ozel_gecici_klasor() {
  if (const char* r = std::getenv("XDG_RUNTIME_DIR"); r && *r == '/') {
    struct stat st {};
    if (::stat(r, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0) return r;
  }
  return yollar().veri_dizin;
}

// A new file of an unpredictable name (mkstemps: 0600, created, never an existing one).
fs::path yeni_gecici_dosya(std::string_view icerik) {
  std::string ad = (ozel_gecici_klasor() / "zevrin-uyandirma-XXXXXX.wav").string();
  const int fd = ::mkstemps(ad.data(), 4);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), ad);
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  const fs::path yol = ad;
  std::size_t yazilan = 0;
  while (yazilan < icerik.size()) {
    const ssize_t n = ::write(fd, icerik.data() + yazilan, icerik.size() - yazilan);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int hata = errno;
      ::close(fd);
      ::unlink(ad.c_str());
      throw std::system_error(hata, std::generic_category(), ad);
    }
    yazilan += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) {
    const int hata = errno;
    ::unlink(ad.c_str());
    throw std::system_error(hata, std::generic_category(), ad);
  }
  return yol;
}

// PortAudio's default input as blocking reads.
class PortAudioKaynagi : public ParcaKaynagi {
 public:
  PortAudioKaynagi() {
    portaudio_.emplace();
    std::lock_guard kilit(ses::portaudio_kilidi());
    const PaDeviceIndex aygit = Pa_GetDefaultInputDevice();
    if (aygit == paNoDevice) throw std::runtime_error("Mikrofon bulunamadı.");
    const PaDeviceInfo* bilgi = Pa_GetDeviceInfo(aygit);
    PaStreamParameters ayar{};
    ayar.device = aygit;
    ayar.channelCount = 1;
    ayar.sampleFormat = paInt16;
    ayar.suggestedLatency = bilgi ? bilgi->defaultLowInputLatency : 0.05;
    PaError hata = Pa_OpenStream(&akis_, &ayar, nullptr, ORNEKLEME_HZ, BLOK_KARE, paClipOff, nullptr, nullptr);
    if (hata != paNoError) throw std::runtime_error("Mikrofon açılamadı: " + ses::portaudio_hatasi(hata));
    hata = Pa_StartStream(akis_);
    if (hata != paNoError) {
      Pa_CloseStream(std::exchange(akis_, nullptr));
      throw std::runtime_error("Mikrofon açılamadı: " + ses::portaudio_hatasi(hata));
    }
  }

  // Each step on its own; a failing one does not keep the next from running.
  ~PortAudioKaynagi() override {
    if (!akis_) return;
    Pa_StopStream(akis_);
    std::lock_guard kilit(ses::portaudio_kilidi());
    Pa_CloseStream(akis_);
  }

  void blok_oku(std::span<std::uint8_t> hedef) override {
    const PaError hata = Pa_ReadStream(akis_, hedef.data(), static_cast<unsigned long>(hedef.size() / 2));
    // An overflow only says some frames were lost while we were recognising; the block is good.
    if (hata != paNoError && hata != paInputOverflowed) throw std::runtime_error(ses::portaudio_hatasi(hata));
  }

 private:
  std::optional<ses::PortAudioKullanimi> portaudio_;  // destroyed last: terminates after the close
  PaStream* akis_ = nullptr;
};

}  // namespace

std::unique_ptr<ParcaKaynagi> mikrofon_ac() { return std::make_unique<PortAudioKaynagi>(); }

std::string sadelestir(std::string_view metin) {
  const std::string katli = metin::turkce_sadelestir(metin);
  std::string sonuc;
  sonuc.reserve(katli.size());
  bool dizide = false;
  for (char c : katli) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ') {
      sonuc += c;
      dizide = false;
    } else if (!dizide) {
      sonuc += ' ';
      dizide = true;
    }
  }
  return sonuc;
}

std::string wav_icerigi(std::span<const std::uint8_t> pcm) {
  const auto veri = static_cast<std::uint32_t>(pcm.size());
  std::string s = "RIFF";
  le_yaz(s, 36 + veri, 4);
  s += "WAVEfmt ";
  le_yaz(s, 16, 4);                 // format block size
  le_yaz(s, 1, 2);                  // PCM
  le_yaz(s, 1, 2);                  // mono
  le_yaz(s, ORNEKLEME_HZ, 4);
  le_yaz(s, ORNEKLEME_HZ * 2, 4);   // bytes a second
  le_yaz(s, 2, 2);                  // bytes a frame
  le_yaz(s, 16, 2);                 // bits a sample
  s += "data";
  le_yaz(s, veri, 4);
  s.append(reinterpret_cast<const char*>(pcm.data()), pcm.size());
  return s;
}

// What a listener and its threads share. Each start gets a run flag of its own, so a thread left
// over from an earlier run never picks up a later run's flag.
struct UyandirmaDinleyici::Durum {
  std::string sozcuk;
  std::function<void()> geri_cagri;
  std::shared_ptr<Tanici> tanici;
  std::string dil;
  KaynakAc kaynak_ac;

  std::mutex kilit;
  std::shared_ptr<std::atomic<bool>> calisma;  // the current run's flag; guarded by kilit

  bool eslesti(std::string_view metin) const;
  std::optional<std::vector<std::uint8_t>> parca_oku(ParcaKaynagi& kaynak, const std::atomic<bool>& bayrak) const;
  std::string tani(std::span<const std::uint8_t> parca) const;
  void dongu(std::atomic<bool>& bayrak) const;
};

bool UyandirmaDinleyici::Durum::eslesti(std::string_view metin) const {
  if (sozcuk.empty()) return false;
  const std::string t = sadelestir(metin);
  static constexpr std::string_view EKLER[] = {"", "um", "a", "e", "u"};
  // Folding has left only a–z, 0–9 and spaces, so the text's white space is the space and the
  // punctuation that may follow the word has become a space too.
  for (auto i = t.find(sozcuk); i != std::string::npos; i = t.find(sozcuk, i + 1)) {
    if (i > 0 && t[i - 1] != ' ') continue;
    const std::string_view kalan = std::string_view(t).substr(i + sozcuk.size());
    for (auto ek : EKLER) {
      if (!kalan.starts_with(ek)) continue;
      if (kalan.size() == ek.size() || kalan[ek.size()] == ' ') return true;
    }
  }
  return false;
}

std::optional<std::vector<std::uint8_t>> UyandirmaDinleyici::Durum::parca_oku(ParcaKaynagi& kaynak,
                                                                             const std::atomic<bool>& bayrak) const {
  std::vector<std::uint8_t> parca;
  parca.reserve((PARCA_KARE + BLOK_KARE) * 2);
  std::vector<std::uint8_t> blok(BLOK_KARE * 2);
  for (unsigned long okunan = 0; okunan < PARCA_KARE && bayrak; okunan += BLOK_KARE) {
    try {
      kaynak.blok_oku(blok);
    } catch (const std::exception& e) {
      gunluk().warn("Mikrofon okunamadı: {}", metin::gunluk_icin(e.what()));
      return std::nullopt;
    }
    parca.insert(parca.end(), blok.begin(), blok.end());
  }
  if (parca.empty()) return std::nullopt;
  return parca;
}

std::string UyandirmaDinleyici::Durum::tani(std::span<const std::uint8_t> parca) const {
  std::string metin;
  fs::path yol;
  try {
    yol = yeni_gecici_dosya(wav_icerigi(parca));
    metin = tanici->tani(yol, dil);
  } catch (const std::exception& e) {
    gunluk().debug("Tanıma başarısız: {}", ostrevo::metin::gunluk_icin(e.what()));
    metin.clear();
  }
  if (!yol.empty()) {
    std::error_code yok_say;
    fs::remove(yol, yok_say);
  }
  return metin;
}

void UyandirmaDinleyici::Durum::dongu(std::atomic<bool>& bayrak) const {
  std::unique_ptr<ParcaKaynagi> kaynak;
  try {
    kaynak = kaynak_ac();
    while (bayrak) {
      auto parca = parca_oku(*kaynak, bayrak);
      if (!parca || !bayrak) break;
      if (!ses::sesli_mi(*parca)) continue;
      const std::string metin = tani(*parca);
      if (metin.empty() || !eslesti(metin)) continue;
      // Claimed in one step, so a stop that comes at this moment either wins (no callback) or
      // comes after the callback was decided.
      bool beklenen = true;
      if (!bayrak.compare_exchange_strong(beklenen, false)) break;
      // What was said is the user's speech: only the fact reaches the info log.
      gunluk().info("Uyandırma sözcüğü duyuldu.");
      gunluk().debug("Duyulan: {}", tirnakli(metin::bas(metin::kirp(metin), 60)));
      try {
        geri_cagri();
      } catch (const std::exception& e) {
        gunluk().error("Uyandırma geri çağrısında hata: {}", metin::gunluk_icin(e.what()));
      } catch (...) {
        gunluk().error("Uyandırma geri çağrısında hata: bilinmeyen hata");
      }
      break;
    }
  } catch (const std::exception& e) {
    gunluk().error("Uyandırma dinleyicisi durdu: {}", metin::gunluk_icin(e.what()));
  }
  bayrak = false;
  kaynak.reset();
}

UyandirmaDinleyici::UyandirmaDinleyici(std::string_view sozcuk, std::function<void()> geri_cagri,
                                       std::shared_ptr<Tanici> tanici, std::string dil, KaynakAc kaynak_ac)
    : sozcuk_(metin::kirp(sadelestir(sozcuk))), durum_(std::make_shared<Durum>()) {
  durum_->sozcuk = sozcuk_;
  durum_->geri_cagri = std::move(geri_cagri);
  durum_->tanici = std::move(tanici);
  durum_->dil = std::move(dil);
  durum_->kaynak_ac = std::move(kaynak_ac);
}

UyandirmaDinleyici::~UyandirmaDinleyici() { durdur(); }

Baslama UyandirmaDinleyici::basla() {
  if (calisiyor()) return {true, "zaten çalışıyor"};
  if (sozcuk_.empty()) return {false, "uyandırma sözcüğü boş"};
  if (durum_->tanici->yetki_durumu() != YETKI_VERILDI) return {false, "konusma_tanima_izni_yok"};
  auto bayrak = std::make_shared<std::atomic<bool>>(true);
  {
    std::lock_guard k(durum_->kilit);
    durum_->calisma = bayrak;
  }
  // Detached: a listener still finishing a recognition must not hold the process at exit.
  std::thread([d = durum_, bayrak] { d->dongu(*bayrak); }).detach();
  gunluk().info("Uyandırma dinleyicisi açık — sözcük: {}", tirnakli(sozcuk_));
  return {true, "tamam"};
}

void UyandirmaDinleyici::durdur() {
  std::lock_guard k(durum_->kilit);
  if (durum_->calisma) *durum_->calisma = false;
}

bool UyandirmaDinleyici::calisiyor() const {
  std::lock_guard k(durum_->kilit);
  return durum_->calisma && *durum_->calisma;
}

bool UyandirmaDinleyici::eslesti(std::string_view metin) const { return durum_->eslesti(metin); }

}  // namespace ostrevo::masaustu
