/*
 * Keeps the tools the model can call and turns one call into a result map. calistir looks the name
 * up, refuses NUL characters, lets the tool's own pre-check object, and then either parks the call
 * in the session under a fresh code or passes it to _yurut. There bagla checks the argument names,
 * sinirli_yurut does the timed run, sonuca_cevir folds value, time-out or exception into one
 * shape, and tokeni_gizle masks the phone token last. The tool table is shared between threads
 * under kilit_; the clock, time limit and token source are read without it, so they must be set
 * before calls run.
 */
#include "app/core/registry.h"

#include <boost/asio/error.hpp>
#include <boost/core/demangle.hpp>
#include <boost/system/system_error.hpp>
#include <fmt/format.h>
#include <mutex>
#include <optional>
#include <system_error>
#include <typeinfo>

#include "app/core/yurutme.h"
#include "app/ortak/gunluk.h"
#include "app/ortak/kodlama.h"
#include "app/ortak/metin.h"

namespace ostrevo {

namespace {

constexpr std::string_view TOKEN_YERINE = "[telefon token'ı]";

spdlog::logger& gunluk() { return log("core.registry"); }

// "name in setting": membership in a list, or a substring of text (an environment override).
bool listede(const Json& ayar, std::string_view ad) {
  if (ayar.is_array()) {
    for (const auto& o : ayar) {
      if (o.is_string() && o.get_ref<const std::string&>() == ad) return true;
    }
    return false;
  }
  if (ayar.is_string()) return ayar.get_ref<const std::string&>().find(ad) != std::string::npos;
  return false;
}

std::string duz_metin(const Json& deger) {
  return deger.is_string() ? deger.get<std::string>() : deger.dump();
}

// Names of the call checked against the declaration, before the tool sees them.
void bagla(const AracTanimi& tanim, const Json& argumanlar) {
  // Null stands for a call without arguments and passes here; it still fails below if the
  // declaration requires a name.
  if (!argumanlar.is_null() && !argumanlar.is_object()) {
    throw ArgumanHatasi("argümanlar bir nesne olmalı");
  }
  // A declaration without "properties" accepts no argument at all: the pointer is null and the
  // first name given is refused.
  const Json* ozellikler = json::nesne_al(tanim.parametreler, "properties");
  if (argumanlar.is_object()) {
    for (auto it = argumanlar.begin(); it != argumanlar.end(); ++it) {
      if (!ozellikler || !ozellikler->contains(it.key())) {
        throw ArgumanHatasi(fmt::format("'{}' diye bir parametre yok", it.key()));
      }
    }
  }
  if (const Json* zorunlu = json::dizi_al(tanim.parametreler, "required")) {
    for (const auto& ad : *zorunlu) {
      // Only presence counts, not value or type. With "x" required, null arguments fail with "'x'
      // eksik", while {"x": null} passes and is left to the tool.
      if (ad.is_string() && !(argumanlar.is_object() && argumanlar.contains(ad.get<std::string>()))) {
        throw ArgumanHatasi(fmt::format("'{}' eksik", ad.get<std::string>()));
      }
    }
  }
}

// Walks nested lists and objects, names as well as values. The search works on std::string, which
// knows its length, so it sees past an embedded NUL where a C string function would stop.
bool nul_var(const Json& deger) {
  if (deger.is_string()) return deger.get_ref<const std::string&>().find('\0') != std::string::npos;
  if (deger.is_array()) {
    for (const auto& o : deger) {
      if (nul_var(o)) return true;
    }
  }
  if (deger.is_object()) {
    for (auto it = deger.begin(); it != deger.end(); ++it) {
      if (it.key().find('\0') != std::string::npos || nul_var(it.value())) return true;
    }
  }
  return false;
}

// A NUL cuts a path, a command or a script short where the system reads it, so what would act
// differs from what was checked, approved and logged: such a call is refused before anything.
// The name of the first argument holding one (empty when it is in a name).
std::optional<std::string> nul_iceren_arguman(const Json& argumanlar) {
  if (!argumanlar.is_object()) return std::nullopt;  // binding refuses it anyway
  for (auto it = argumanlar.begin(); it != argumanlar.end(); ++it) {
    if (it.key().find('\0') != std::string::npos) return std::string();
    // The outermost argument is reported however deep the NUL lies: for {"a": {"b": ["\0"]}} the
    // answer is "a".
    if (nul_var(it.value())) return it.key();
  }
  return std::nullopt;
}

bool zaman_asimi_kodu(const boost::system::error_code& kod) {
  return kod == boost::asio::error::timed_out || kod == boost::system::errc::timed_out;
}

Json zaman_asimi_sonucu(const AracTanimi& tanim) {
  gunluk().warn("Araç zaman aşımı: {}", tanim.ad);
  return sonuc_hata("İşlem zaman aşımına uğradı.");
}

Json arguman_sonucu(const AracTanimi& tanim, std::string_view hata) {
  gunluk().warn("Araç argüman hatası {}: {}", tanim.ad, metin::gunluk_icin(hata));
  return sonuc_hata(fmt::format("Eksik ya da hatalı parametre: {}", hata));
}

// C++ exceptions carry no stack trace; the exception's type stands in for it.
Json hata_sonucu(const AracTanimi& tanim, std::string_view mesaj, std::string_view tur) {
  gunluk().error("Araç hatası {}: {}\n{}", tanim.ad, metin::gunluk_icin(mesaj), tur);
  return sonuc_hata(mesaj);
}

// A time-out arrives in two ways: as the flag sinirli_yurut sets when the limit ends the wait, or
// as an exception the tool threw itself. Both give the same result. The first matching handler
// wins, so the specific types must stay above std::exception.
Json sonuca_cevir(const AracTanimi& tanim, YurutmeCiktisi cikti) {
  if (cikti.zaman_asimi) return zaman_asimi_sonucu(tanim);
  if (cikti.hata) {
    try {
      std::rethrow_exception(cikti.hata);
    } catch (const ZamanAsimiHatasi&) {
      return zaman_asimi_sonucu(tanim);
    } catch (const ArgumanHatasi& e) {
      return arguman_sonucu(tanim, e.what());
    } catch (const Json::type_error& e) {
      // bagla checks names only, so an argument of the wrong JSON type shows up when the tool
      // reads it, and is reported as a parameter error.
      return arguman_sonucu(tanim, e.what());
    } catch (const boost::system::system_error& e) {
      if (zaman_asimi_kodu(e.code())) return zaman_asimi_sonucu(tanim);
      return hata_sonucu(tanim, e.what(), boost::core::demangle(typeid(e).name()));
    } catch (const std::system_error& e) {
      if (e.code() == std::errc::timed_out) return zaman_asimi_sonucu(tanim);
      return hata_sonucu(tanim, e.what(), boost::core::demangle(typeid(e).name()));
    } catch (const std::exception& e) {
      return hata_sonucu(tanim, e.what(), boost::core::demangle(typeid(e).name()));
    } catch (...) {
      return hata_sonucu(tanim, "Bilinmeyen hata", "std::exception dışı bir istisna");
    }
  }
  // A tool that builds its own result map, recognised by "durum", has it passed on unchanged,
  // which lets it report its own status. Anything else is wrapped: [1, 2] becomes the "veri" of an
  // "ok" result.
  if (cikti.deger.is_object() && cikti.deger.contains("durum")) return std::move(cikti.deger);
  return sonuc("ok", Json{{"veri", std::move(cikti.deger)}});
}

// The phone token opens the assistant to whoever holds it: no tool result carries it to the model
// (a clipboard holding the phone link, a file or a command's output that shows the settings).
void tokeni_gizle(Json& deger, const std::string& token) {
  if (deger.is_string()) {
    auto& s = deger.get_ref<std::string&>();
    // The search resumes behind the inserted text, so the replacement is never scanned again and
    // the loop ends even if the token occurs within it. The placeholder is 18 bytes in UTF-8 (ı
    // takes two), so after a hit at 5 the search goes on from 23. The token must not be empty.
    for (auto i = s.find(token); i != std::string::npos; i = s.find(token, i + TOKEN_YERINE.size())) {
      s.replace(i, token.size(), TOKEN_YERINE);
    }
  } else if (deger.is_structured()) {
    for (auto& alt : deger) tokeni_gizle(alt, token);
  }
}

}  // namespace

AracDefteri::AracDefteri() : saat_(zaman::tekduze_saat()) { _onay_araclarini_kaydet(); }

void AracDefteri::kaydet(AracTanimi tanim) {
  // Definitions are immutable once stored. Replacing one swaps the pointer, so a call already
  // running keeps the definition it started with.
  auto yeni = std::make_shared<const AracTanimi>(std::move(tanim));
  std::unique_lock kilit(kilit_);
  auto it = sira_.find(yeni->ad);
  if (it != sira_.end()) {
    araclar_[it->second] = std::move(yeni);
    return;
  }
  // sira_ maps a name to its index in araclar_, so the size must be read before the push: with two
  // tools held, the third gets index 2. The name is also read before yeni is moved away.
  sira_.emplace(yeni->ad, araclar_.size());
  araclar_.push_back(std::move(yeni));
}

// Returns shared ownership, so the definition stays usable after the lock is released; an unknown
// name gives null.
std::shared_ptr<const AracTanimi> AracDefteri::tanim(std::string_view ad) const {
  std::shared_lock kilit(kilit_);
  auto it = sira_.find(ad);
  return it == sira_.end() ? nullptr : araclar_[it->second];
}

Json AracDefteri::bildirimler(bool mac_kipinde) const {
  std::shared_lock kilit(kilit_);
  Json liste = Json::array();
  for (const auto& t : araclar_) {
    if (!mac_kipinde && t->mac_gerekir) continue;
    liste.push_back(t->bildirim());
  }
  return liste;
}

// TEHLIKELI needs approval everywhere. YAZ needs it from a remote session, or locally when the
// setting names the tool; a null session counts as local. Other levels are not held, even if the
// setting lists them.
bool AracDefteri::_onay_gerekli_mi(const AracTanimi& tanim, const Oturum* oturum,
                                    const Json& yerelde_de_onay) const {
  if (tanim.yetki == TEHLIKELI) return true;
  if (tanim.yetki == YAZ) {
    if (oturum && oturum->uzaktan()) return true;
    return listede(yerelde_de_onay, tanim.ad);
  }
  return false;
}

std::string AracDefteri::_ozet(const AracTanimi& tanim, const Json& argumanlar) const {
  if (tanim.ozetleyici) {
    try {
      return tanim.ozetleyici(argumanlar);
    } catch (const std::exception& e) {
      gunluk().debug("Özetleyici hatası {}: {}", tanim.ad, metin::gunluk_icin(e.what()));
    } catch (...) {
    }
  }
  // Fallback when there is no summariser or it threw. Null and empty values are left out: tool t
  // with {"a": 1, "b": "", "c": null} reads t(a=1).
  std::string parcalar;
  if (argumanlar.is_object()) {
    for (auto it = argumanlar.begin(); it != argumanlar.end(); ++it) {
      const Json& v = it.value();
      if (v.is_null() || (v.is_string() && v.get_ref<const std::string&>().empty())) continue;
      if (!parcalar.empty()) parcalar += ", ";
      parcalar += fmt::format("{}={}", it.key(), duz_metin(v));
    }
  }
  return fmt::format("{}({})", tanim.ad, parcalar);
}

Json AracDefteri::_beklet(const AracTanimi& tanim, const Json& argumanlar,
                          const std::shared_ptr<Oturum>& oturum) const {
  std::string ozet = _ozet(tanim, argumanlar);
  // Drawn before the session is touched: if this throws, the operation already pending there stays
  // as it was.
  std::string kod = kodlama::onaltilik(kodlama::rastgele_bayt(4));
  // The arguments are stored with the code, so what runs after approval is what was summarised
  // here. ani comes from saat_, the clock used for the operation's age.
  if (oturum) oturum->bekleyen_ayarla(BekleyenIslem{.kod = kod,
                                                    .arac = tanim.ad,
                                                    .argumanlar = argumanlar,
                                                    .ozet = ozet,
                                                    .olusturuldu = zaman::simdi(),
                                                    .ani = saat_()});
  gunluk().info("Onay bekleniyor: {}", tanim.ad);
  // The summary can contain argument values, so it goes to the debug level only; the info line
  // names just the tool.
  gunluk().debug("Onay bekleyen işlem: {}", metin::gunluk_icin(ozet));
  Json j = Json::object();
  j["durum"] = "onay_bekliyor";
  j["onay_kodu"] = kod;
  j["ozet"] = ozet;
  j["mesaj"] = fmt::format(
      "Bu işlem onay gerektiriyor. Kullanıcıya şunu yapacağını söyle: {}. Onay verirse 'onayla' aracını "
      "bu kodla çağır.",
      ozet);
  return j;
}

asio::awaitable<Json> AracDefteri::calistir(std::string ad, Json argumanlar, std::shared_ptr<Oturum> oturum,
                                            Json yerelde_de_onay) {
  auto t = tanim(ad);
  if (!t) co_return sonuc_hata(fmt::format("Bilinmeyen araç: {}", ad));
  if (auto ad_ = nul_iceren_arguman(argumanlar)) {
    gunluk().warn("Araç {} reddedildi: bir argümanda NUL karakteri var", t->ad);
    co_return sonuc_hata(ad_->empty() ? std::string("Argümanlarda NUL karakteri var; işlem yapılmadı.")
                                      : fmt::format("'{}' parametresinde NUL karakteri var; işlem yapılmadı.", *ad_));
  }
  // Runs before the approval gate, so the user is not asked to approve a call the tool would
  // refuse. A returned value is the refusal and becomes the result.
  if (t->on_denetim && argumanlar.is_object()) {
    try {
      if (auto red = t->on_denetim(argumanlar)) co_return std::move(*red);
    } catch (const std::exception& e) {
      gunluk().debug("Ön denetim hatası {}: {}", t->ad, metin::gunluk_icin(e.what()));
    }
  }
  // Approval comes before argument binding: unusable arguments fail only when the call runs.
  if (_onay_gerekli_mi(*t, oturum.get(), yerelde_de_onay)) {
    try {
      co_return _beklet(*t, argumanlar, oturum);
    } catch (const std::exception& e) {
      // Drawing the code can fail (no random source); the model gets a result all the same.
      co_return hata_sonucu(*t, e.what(), boost::core::demangle(typeid(e).name()));
    }
  }
  Json sonuc = co_await _yurut(std::move(t), std::move(argumanlar), std::move(oturum));
  co_return sonuc;
}

asio::awaitable<Json> AracDefteri::_yurut(std::shared_ptr<const AracTanimi> tanim, Json argumanlar,
                                          std::shared_ptr<Oturum> oturum) {
  try {
    bagla(*tanim, argumanlar);
  } catch (const ArgumanHatasi& e) {
    co_return arguman_sonucu(*tanim, e.what());
  }
  // Held by shared pointer because a synchronous tool may still be reading its request on a pool
  // thread after the time limit has ended this coroutine.
  auto istek = std::make_shared<const AracIstegi>(std::move(argumanlar), std::move(oturum));
  // A cancellation of the calling session leaves here as an exception, not as a tool result.
  YurutmeCiktisi cikti = co_await sinirli_yurut(tanim, std::move(istek), zaman_asimi_);
  // Converted before masking, so the text of an exception the tool threw is masked like an
  // ordinary value.
  Json sonuc = sonuca_cevir(*tanim, std::move(cikti));
  // Short hand-set tokens would blank ordinary words; those are warned about at start instead.
  if (token_kaynagi_) {
    // The length counts after trimming: 8 bytes are masked, 7 are not. This also keeps an empty
    // token away from tokeni_gizle, where it would match at every position.
    if (const std::string token = metin::kirp(token_kaynagi_()); token.size() >= 8) tokeni_gizle(sonuc, token);
  }
  co_return sonuc;
}

AracDefteri& defter() {
  // Built on the first call, which C++ makes thread-safe, so tool groups can register during
  // static initialisation in any order.
  static AracDefteri d;
  return d;
}

}  // namespace ostrevo
