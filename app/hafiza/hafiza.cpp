/*
 * Ties the fact store, the day archive, the memory server and the text-model steps to one set of
 * settings. Server paths first ask for a usable client and end with an empty or false result when
 * there is none. An upload goes in order: summary, pieces, vectors, then one request from the slow
 * pool.
 */
#include "app/hafiza/hafiza.h"

#include "app/config/ayarlar.h"
#include "app/hafiza/yardimci.h"
#include "app/ortak/havuz.h"

namespace ostrevo::hafiza {

// bellek_ and arsiv_ are built from ayarlar_.dizin, so ayarlar_ must stay declared before them in
// the class: members are built in declaration order, whatever this list says.
Hafiza::Hafiza(HafizaAyarlari ayarlar, std::shared_ptr<HafizaIstemcisi> istemci, zaman::Saat saat)
    : ayarlar_(std::move(ayarlar)),
      istemci_(std::move(istemci)),
      bellek_(ayarlar_.dizin, istemci_, std::move(saat)),
      arsiv_(ayarlar_.dizin) {}

boost::asio::awaitable<bool> Hafiza::sunucuya_oturum_yaz(std::string kaynak, std::vector<std::string> dokum,
                                                         double basladi, double bitti) const {
  auto sunucu = this->sunucu();
  if (!sunucu) co_return false;
  const auto satirlar = dolu_satirlar(dokum);
  if (satirlar.empty()) co_return false;

  const Ozet ozet = co_await ozet_uret(satirlar);
  const auto metinler = parcala(satirlar);
  const auto vektorler = co_await gomme_uret(metinler, IsTuru::yavas);
  std::vector<Parca> parcalar;
  for (std::size_t i = 0; i < metinler.size(); ++i) {
    // The vector list may be shorter than the pieces: with 3 pieces and 2 vectors, the third is
    // still sent, without a vector.
    parcalar.push_back({metinler[i], i < vektorler.size() ? vektorler[i] : std::nullopt});
  }
  // The job owns its data and a reference to the client, and does not touch this object, so it can
  // finish after the waiter is gone.
  auto gonder = [sunucu, kaynak, basladi, bitti, ozet, parcalar = std::move(parcalar)] {
    return sunucu->oturum_kaydet(kaynak, basladi, bitti, ozet.ozet, ozet.konular, parcalar);
  };
  co_return co_await yavas_havuzda(std::move(gonder));
}

std::string Hafiza::ozet_prompt_eki() const {
  auto sunucu = this->sunucu();
  if (!sunucu) return {};
  auto ozetler = sunucu->ozetler(ayarlar_.ozet_adedi);
  if (!ozetler) return {};
  return ozet_bolumu(*ozetler);
}

boost::asio::awaitable<std::string> Hafiza::talimat_eki() const {
  // ben is unused by name but keeps the object alive while the job runs; it is null when no
  // shared_ptr owns the object.
  auto topla = [ben = weak_from_this().lock(), this] { return bellek_prompt_eki() + ozet_prompt_eki(); };
  co_return co_await havuzda(std::move(topla));
}

boost::asio::awaitable<int> Hafiza::dokumden_ogren(std::vector<std::string> dokum) {
  BilgiEkle ekle = [ben = weak_from_this().lock(), this](const std::string& bilgi, const std::string& kategori) {
    return bellek_.bellege_ekle(bilgi, kategori);
  };
  // The hafiza:: prefix is needed: the member of the same name hides the free function.
  co_return co_await hafiza::dokumden_ogren(ayarlar_.model, std::move(ekle), std::move(dokum));
}

boost::asio::awaitable<Ozet> Hafiza::ozet_uret(std::vector<std::string> dokum) const {
  return hafiza::ozet_uret(ayarlar_.model, std::move(dokum));
}

boost::asio::awaitable<std::vector<std::optional<Vektor>>> Hafiza::gomme_uret(std::vector<std::string> metinler,
                                                                                IsTuru tur) const {
  return hafiza::gomme_uret(ayarlar_.model, std::move(metinler), tur);
}

HafizaAyarlari hafiza_ayarlari(const Ayarlar& ayarlar, const Yollar& yollar) {
  HafizaAyarlari h;
  h.dizin = yollar.hafiza_dir();
  h.model.taban_url = ayarlar.gemini_taban_url;
  h.model.anahtar = ayarlar.gemini_api_key;
  h.model.gorsel_model = ayarlar.gorsel_model;
  h.model.gomme_model = ayarlar.gomme_model;
  h.ozet_adedi = ayarlar.ozet_adedi;
  return h;
}

// Built once, even with several first callers. If istemci() throws, the null client is kept for
// the whole run; an exception from the settings or paths escapes, and the next call tries again.
std::shared_ptr<Hafiza> varsayilan_hafiza() {
  static const std::shared_ptr<Hafiza> tek = [] {
    std::shared_ptr<HafizaIstemcisi> sunucu;
    try {
      sunucu = istemci();
    } catch (...) {
      // Without a client everything runs on the local files.
    }
    return std::make_shared<Hafiza>(hafiza_ayarlari(settings(), yollar()), std::move(sunucu));
  }();
  return tek;
}

}  // namespace ostrevo::hafiza
