// What a session tells a screen that follows the conversation beside its audio: captions of both
// sides, the operation that waits for spoken approval, a tool at work and a renewed connection.
// A transport without a screen ignores them.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace ostrevo {

// One transcript piece exactly as the session's transcript took it: control tags removed, trimmed,
// never empty. Pieces of the same side in a row belong to one line.
struct Altyazi {
  bool kullanici = false;
  std::string ad;  // "Sen", or the persona's name
  std::string metin;
  bool operator==(const Altyazi&) const = default;
};

// The held operation as the user may see it: never its approval code, which would let whoever
// reads the screen approve in the user's place.
struct IslemDurumu {
  enum class Durum { bekliyor, onaylandi, reddedildi, suresi_doldu };
  Durum durum = Durum::bekliyor;
  std::uint64_t no = 0;  // counts the session's held operations; ties a later state to its card
  std::string ozet;      // bekliyor only
  double kalan_sn = 0;   // bekliyor only: seconds left to approve it
  bool operator==(const IslemDurumu&) const = default;
};

// A tool started (its name) or the running one finished (empty name).
struct AracEtkinligi {
  std::string ad;
  bool operator==(const AracEtkinligi&) const = default;
};

// The session ends because the user chose another persona; the next session speaks as `ad`.
struct TemsilciDegisti {
  std::string ad;
  bool operator==(const TemsilciDegisti&) const = default;
};

// The model's connection was replaced and the conversation goes on.
struct BaglantiYenilendi {
  bool operator==(const BaglantiYenilendi&) const = default;
};

// The session ends with a failure whose cause the user can act on: one Turkish sentence, and
// whether trying again without a change is pointless (a refused key) or may help (no internet).
struct OturumHatasi {
  std::string metin;
  bool kalici = false;
  bool operator==(const OturumHatasi&) const = default;
};

using OturumBildirimi =
    std::variant<Altyazi, IslemDurumu, AracEtkinligi, TemsilciDegisti, BaglantiYenilendi, OturumHatasi>;

}  // namespace ostrevo
