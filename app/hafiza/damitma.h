// Text-model work on a finished session: distilling lasting facts, a short summary with topic
// labels, and embedding vectors for the memory server's search. All best-effort: a failure is
// logged as a warning and gives an empty outcome. The model calls run on the slow pool, so the
// event loop keeps running while they wait and short work is never queued behind them. Work
// dropped at shutdown is not a failure of this kind: IsBirakildi goes on to the caller.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/hafiza/bellek.h"
#include "app/hafiza/hafiza_istemci.h"
#include "app/ortak/havuz.h"

namespace ostrevo::hafiza {

extern const char* const DAMITMA_TALIMATI;
extern const char* const OZET_TALIMATI;

inline constexpr std::size_t DOKUM_KUYRUGU = 12000;      // characters of a transcript that are sent
inline constexpr std::size_t DAMITMA_EN_AZ = 120;
inline constexpr std::size_t OZET_EN_AZ = 100;
inline constexpr std::size_t DAMITMA_MADDE_SINIRI = 15;
inline constexpr std::size_t OZET_SINIRI = 2000;
inline constexpr std::size_t KONU_SINIRI = 6;
inline constexpr std::size_t KONU_UZUNLUGU = 60;

// How to reach the text and embedding models.
struct ModelAyari {
  std::string taban_url = "https://generativelanguage.googleapis.com";
  std::string anahtar;
  std::string gorsel_model = "gemini-flash-latest";
  std::string gomme_model = "gemini-embedding-001";
};

struct Ozet {
  std::string ozet;
  std::vector<std::string> konular;
};

// The non-blank transcript lines joined by line feeds.
std::string dokum_metni(const std::vector<std::string>& dokum);

// Stores one distilled fact (bilgi, kategori); called on the worker pool.
using BilgiEkle = std::function<BellekSonucu(const std::string&, const std::string&)>;

// The number of facts stored. A failure to write the fact file is thrown; every other failure is
// logged and gives 0.
boost::asio::awaitable<int> dokumden_ogren(ModelAyari model, BilgiEkle ekle, std::vector<std::string> dokum);

// Summary and labels; both empty on any failure or for a short transcript.
boost::asio::awaitable<Ozet> ozet_uret(ModelAyari model, std::vector<std::string> dokum);

// One entry per text, in order: the vector, or nothing. Without a key nothing is requested. A
// query asked for while the user waits runs as short work; the chunks of an ended session as slow.
boost::asio::awaitable<std::vector<std::optional<Vektor>>> gomme_uret(ModelAyari model,
                                                                        std::vector<std::string> metinler,
                                                                        IsTuru tur = IsTuru::yavas);

}  // namespace ostrevo::hafiza
