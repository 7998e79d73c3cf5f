// Client of the remote memory server that lets several installations share one memory. Blocking:
// call it on the worker pool. It never throws: every failure is logged and answered with nothing
// (or false), and the callers fall back to the local files. Safe to use from several threads.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/ortak/http_istemci.h"
#include "app/ortak/json.h"

namespace ostrevo {
struct Ayarlar;
}

namespace ostrevo::hafiza {

using Vektor = std::vector<double>;

// A searchable piece of a session sent to the server; a missing vector goes as null.
struct Parca {
  std::string metin;
  std::optional<Vektor> vektor;
};

class HafizaIstemcisi {
 public:
  static constexpr int ZAMAN_ASIMI = 12;  // seconds per request
  static constexpr int KAPANMA_ESIGI = 3; // failures in a row that shut the client off

  // Trailing "/" characters of the base address are dropped. The time limit is for tests.
  HafizaIstemcisi(std::string taban, std::string token,
                  std::chrono::milliseconds sure = std::chrono::seconds(ZAMAN_ASIMI));

  // Configured and not shut off.
  bool acik() const;
  int hata_sayisi() const;
  const std::string& taban() const { return taban_; }

  // GET /v1/bellek: the "bilgiler" array; nothing on failure or when the answer lacks it.
  std::optional<Json> bellek();
  // POST /v1/bellek: the answer object ("eklendi", "gerekceler"), or nothing.
  std::optional<Json> bilgi_ekle(const std::string& bilgi, const std::string& kategori = "diger",
                                 const std::string& kapsam = "kisi",
                                 const std::string& tur = "taahhut");
  // DELETE /v1/bellek/{kimlik}: whether the server says it removed the fact.
  bool bilgi_sil(const std::string& kimlik);
  // GET /v1/ozetler?adet=N: the "ozetler" array, newest first, or nothing.
  std::optional<Json> ozetler(long long adet = 12);
  // POST /v1/oturum: whether an answer arrived.
  bool oturum_kaydet(const std::string& cihaz, double basladi, double bitti, const std::string& ozet,
                     const std::vector<std::string>& konular, const std::vector<Parca>& parcalar);
  // POST /v1/ara: the "sonuclar" array, or nothing.
  std::optional<Json> ara(const std::string& sorgu, const std::optional<Vektor>& vektor,
                          long long adet = 6);
  // POST /v1/kiraci with the given object: whether an answer arrived.
  bool kiraci_ayarla(const Json& alanlar);
  // GET /v1/durum: the whole answer, or nothing.
  std::optional<Json> durum();

 private:
  std::optional<Json> istek(const std::string& yontem, const std::string& yol, const Json* govde);
  void basarili_oldu();
  int basarisiz_oldu();
  void token_gecersiz();
  HttpIstemci& http();

  std::string taban_;
  std::string token_;
  std::chrono::milliseconds sure_;
  std::once_flag http_kuruldu_;
  std::unique_ptr<HttpIstemci> http_;
  mutable std::mutex sayac_kilidi_;
  int hata_sayisi_ = 0;
};

// The process's one client, made on first use from the settings of that moment.
std::shared_ptr<HafizaIstemcisi> istemci();
std::shared_ptr<HafizaIstemcisi> istemci_yap(const Ayarlar& ayarlar);

// The client when it may be used now, else null: the one gate between the remote and local paths.
std::shared_ptr<HafizaIstemcisi> kullanilabilir(const std::shared_ptr<HafizaIstemcisi>& istemci);

}  // namespace ostrevo::hafiza
