// The single tool registry: declarations for the model, the permission gate, time-limited runs
// and the spoken-approval check. Every outcome of a call is a result map; only a cancellation of
// the calling session leaves calistir as an exception.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/arac.h"
#include "app/core/baglam.h"
#include "app/ortak/json.h"
#include "app/ortak/zaman.h"

namespace ostrevo {

// Seconds a held operation stays approvable.
inline constexpr double ONAY_OMRU = 120.0;

struct OnayDenetimi {
  bool gecerli = false;
  std::string sebep;  // empty when valid
};

class AracDefteri {
 public:
  // Registers the approval tools `onayla` and `iptal_et` first.
  AracDefteri();
  AracDefteri(const AracDefteri&) = delete;
  AracDefteri& operator=(const AracDefteri&) = delete;

  // A name registered again keeps its place and takes the new definition. Meant for start-up,
  // before sessions run; safe to call later too.
  void kaydet(AracTanimi tanim);
  std::shared_ptr<const AracTanimi> tanim(std::string_view ad) const;
  // Declarations in registration order; Mac-only tools left out unless mac_kipinde.
  Json bildirimler(bool mac_kipinde = true) const;

  // Runs one call of the model. oturum is null outside any session. yerelde_de_onay is the
  // setting of that name: a list of tool names, or text searched for the name; null counts as
  // an empty list.
  asio::awaitable<Json> calistir(std::string ad, Json argumanlar, std::shared_ptr<Oturum> oturum,
                                        Json yerelde_de_onay = nullptr);

  // Whether the held operation of this session may run now, judged from the code, its age and
  // the user's own answer to it.
  OnayDenetimi onay_dogrula(std::string_view kod, const std::shared_ptr<Oturum>& oturum) const;
  // Seconds left to approve the held operation; 0 once it has expired.
  double kalan_sure(const BekleyenIslem& islem) const;
  // Runs the held operation once, with its stored arguments. Does not check approval.
  asio::awaitable<Json> bekleyeni_yurut(std::shared_ptr<Oturum> oturum);

  // Limit of one tool run (25 s). Set before sessions run.
  void zaman_asimi_ayarla(std::chrono::milliseconds sure) { zaman_asimi_ = sure; }
  std::chrono::milliseconds zaman_asimi() const { return zaman_asimi_; }
  // Steady clock for the age of held operations. Set before sessions run.
  void saat_ayarla(zaman::Saat saat) { saat_ = std::move(saat); }
  // The phone token, asked after every tool run: a result that holds it (the clipboard with the
  // phone link, a settings file read by a command) shows "[telefon token'ı]" instead. Set before
  // sessions run.
  void token_kaynagi_ayarla(std::function<std::string()> kaynak) { token_kaynagi_ = std::move(kaynak); }

  bool _onay_gerekli_mi(const AracTanimi& tanim, const Oturum* oturum, const Json& yerelde_de_onay) const;
  std::string _ozet(const AracTanimi& tanim, const Json& argumanlar) const;
  asio::awaitable<Json> _yurut(std::shared_ptr<const AracTanimi> tanim, Json argumanlar,
                                      std::shared_ptr<Oturum> oturum);

 private:
  Json _beklet(const AracTanimi& tanim, const Json& argumanlar, const std::shared_ptr<Oturum>& oturum) const;
  asio::awaitable<Json> _onayla(std::shared_ptr<Oturum> oturum, std::string kod);
  void _onay_araclarini_kaydet();

  mutable std::shared_mutex kilit_;
  std::vector<std::shared_ptr<const AracTanimi>> araclar_;
  std::map<std::string, std::size_t, std::less<>> sira_;
  std::chrono::milliseconds zaman_asimi_{25000};
  zaman::Saat saat_;
  std::function<std::string()> token_kaynagi_;
};

// The process-wide registry every tool group registers in.
AracDefteri& defter();

}  // namespace ostrevo
