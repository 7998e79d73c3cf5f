// Client of the ISP business system Servadin (Customer API v2): an access token shared by every
// caller, one API call with its envelope rules, and the search, line check and ticket calls built
// on it. Blocking: call it on the worker pool. Safe to use from several threads.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/ortak/http_istemci.h"
#include "app/ortak/json.h"
#include "app/ortak/zaman.h"

namespace ostrevo {
struct Ayarlar;
}

namespace ostrevo::iss {

// Seconds before its expiry at which a token is no longer handed out.
inline constexpr double TOKEN_YENILEME_PAYI = 60.0;

struct IssAyari {
  std::string taban_url;       // paths are appended to it as they are
  std::string istemci_kimligi;
  std::string istemci_sirri;
  std::chrono::milliseconds sure{15000};  // every request of the client

  // All three of address, identifier and secret are set.
  bool tamam() const;
};

IssAyari ayarlardan(const Ayarlar& ayarlar);

// A failure the API reported (or a refused token): a short code, usually the API's own, and the
// detailed text, which is also what() gives.
class IssHatasi : public std::runtime_error {
 public:
  IssHatasi(std::string kod, const std::string& mesaj);
  const std::string& kod() const { return kod_; }
  std::string mesaj() const { return what(); }

 private:
  std::string kod_;
};

using Sorgu = std::vector<std::pair<std::string, std::string>>;

// Throws IssHatasi for what the API reports. A lost connection or a broken token answer throws a
// plain error, a time-out ZamanAsimiHatasi. No error text holds the secret or a token.
class IssIstemcisi {
 public:
  explicit IssIstemcisi(IssAyari ayar, zaman::Saat saat = zaman::sistem_saati());
  IssIstemcisi(const IssIstemcisi&) = delete;
  IssIstemcisi& operator=(const IssIstemcisi&) = delete;

  bool yapilandirilmis() const { return ayar_.tamam(); }

  // The cached token while it is good for more than TOKEN_YENILEME_PAYI seconds, else a new one.
  // One lock covers the cache and the request, so callers at once share one token request.
  std::string _token_al(bool zorla = false);

  // One call at the base address followed by yol: the answer's "data", null when it has none.
  // A refused token ("INVALID_TOKEN") is retried once with a new token.
  Json istek(const std::string& metot, const std::string& yol, const Sorgu& params = {},
             const Json* govde = nullptr);

  // Subscriber records for a search text (phone numbers normalised first); possibly empty.
  Json abone_ara(const std::string& sorgu, long long adet = 5);
  Json baglanti_kontrol(const std::string& abone_no);
  Json ariza_kaydi_ac(const std::string& abone_no, const std::string& aciklama);

 private:
  HttpYanit gonder(const HttpIstek& istek);
  HttpIstemci& http();

  IssAyari ayar_;
  zaman::Saat saat_;
  std::mutex kilit_;
  std::optional<std::string> token_;
  double token_biter_ = 0;  // epoch seconds
  std::once_flag http_kuruldu_;
  std::unique_ptr<HttpIstemci> http_;
};

// The process's one client, made on first use from the settings.
std::shared_ptr<IssIstemcisi> istemci();

// What one API answer says: its "data" (null when it has none), or the IssHatasi it reports. The
// error list decides before the status, as the API also reports errors with status 200.
Json zarfi_ac(long durum, std::string_view govde);

// The records of a search payload: the list itself, or the first non-empty list among its
// "records", "rows" and "customers"; else an empty list.
Json arama_kayitlari(const Json& veri);

// Phone numbers written with the country code (90) or the trunk prefix (0), in any punctuation,
// become their ten national digits; any other text comes back trimmed and otherwise as typed.
std::string telefon_normalize(std::string_view sorgu);

// The subscriber fields worth telling, without empty ones, and the unpaid invoices (three at most).
Json _sadelestir(const Json& kayit);

}  // namespace ostrevo::iss
