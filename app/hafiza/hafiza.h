// The memory of the assistant as the session and the memory tools see it: lasting facts, the
// conversation archive, the memory server and the text-model steps, over one folder and one
// (optional) server client.
//
// Session start:  co_await talimat_eki()            -> facts section + summaries section
// Session end:    konusma_yaz(...)                  -> day archive (synchronous, a file append)
//                 co_await sunucuya_oturum_yaz(...) -> memory server upload (slow pool)
//                 co_await dokumden_ogren(dokum)    -> distilled facts (slow pool)
// Each end step may throw (a file that cannot be written, IsBirakildi at shutdown); the session
// guards each one on its own.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/hafiza/arsiv.h"
#include "app/hafiza/bellek.h"
#include "app/hafiza/damitma.h"
#include "app/hafiza/hafiza_istemci.h"
#include "app/ortak/zaman.h"

namespace ostrevo {
struct Ayarlar;
struct Yollar;
}  // namespace ostrevo

namespace ostrevo::hafiza {

struct HafizaAyarlari {
  std::filesystem::path dizin;  // the memory folder (VERI_DIZIN/hafiza)
  ModelAyari model;
  long long ozet_adedi = 12;
};

class Hafiza : public std::enable_shared_from_this<Hafiza> {
 public:
  // istemci may be null: everything then runs on the local files. When owned by a shared_ptr,
  // pool jobs keep it alive after their waiter has left them; otherwise it must outlive them.
  explicit Hafiza(HafizaAyarlari ayarlar, std::shared_ptr<HafizaIstemcisi> istemci = nullptr,
                  zaman::Saat saat = zaman::sistem_saati());

  // The server client when it is usable now, else null.
  std::shared_ptr<HafizaIstemcisi> sunucu() const { return kullanilabilir(istemci_); }
  const HafizaAyarlari& ayarlar() const { return ayarlar_; }

  // Facts. Blocking when a server is configured (up to its time-out): call on the worker pool.
  Json bellek_oku() const { return bellek_.bellek_oku(); }
  BellekSonucu bellege_ekle(std::string_view bilgi, std::string_view kategori = "diger",
                            std::string_view kapsam = "kisi", std::string_view tur = "taahhut") {
    return bellek_.bellege_ekle(bilgi, kategori, kapsam, tur);
  }
  BellekSonucu bellekten_sil(std::string_view arama) { return bellek_.bellekten_sil(arama); }
  std::vector<std::string> silinecekler(std::string_view arama) const { return bellek_.eslesenler(arama); }
  std::string bellek_prompt_eki() const { return bellek_.bellek_prompt_eki(); }

  // Archive. basladi and bitti are epoch seconds.
  std::optional<std::filesystem::path> konusma_yaz(const std::string& oturum_id, const std::string& kaynak,
                                                   const std::vector<std::string>& dokum, double basladi,
                                                   double bitti, bool yarida_kesildi = false) const {
    return arsiv_.konusma_yaz(oturum_id, kaynak, dokum, basladi, bitti, yarida_kesildi);
  }
  bool arsivde_var(const std::string& oturum_id, double basladi) const {
    return arsiv_.kayit_var(oturum_id, basladi);
  }
  Json konusmalari_ara(std::string_view sorgu, std::size_t adet = 5) const {
    return arsiv_.konusmalari_ara(sorgu, adet);
  }
  // Summary, chunks and their vectors to the server; true when it took the session.
  boost::asio::awaitable<bool> sunucuya_oturum_yaz(std::string kaynak, std::vector<std::string> dokum,
                                                   double basladi, double bitti) const;
  // Blocking: call on the worker pool.
  std::string ozet_prompt_eki() const;

  // Both sections for the end of the session instructions, gathered on the worker pool.
  boost::asio::awaitable<std::string> talimat_eki() const;

  // Text-model steps (see damitma.h).
  boost::asio::awaitable<int> dokumden_ogren(std::vector<std::string> dokum);
  boost::asio::awaitable<Ozet> ozet_uret(std::vector<std::string> dokum) const;
  boost::asio::awaitable<std::vector<std::optional<Vektor>>> gomme_uret(std::vector<std::string> metinler,
                                                                        IsTuru tur = IsTuru::kisa) const;

 private:
  HafizaAyarlari ayarlar_;
  std::shared_ptr<HafizaIstemcisi> istemci_;
  Bellek bellek_;
  Arsiv arsiv_;
};

HafizaAyarlari hafiza_ayarlari(const Ayarlar& ayarlar, const Yollar& yollar);

// The process's memory over settings() and yollar(), made on first use.
std::shared_ptr<Hafiza> varsayilan_hafiza();

}  // namespace ostrevo::hafiza
