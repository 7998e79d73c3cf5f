/*
 * Maps a parsed HTTP request to an answer, a permission to upgrade, or a time at which to ask
 * again. The path picks a route first, then the method is checked, then the route's handler runs.
 * The WebSocket and token-check routes consult the shared limiter before they compare tokens and
 * report a success back to it. Nothing here waits: a request that must wait is handed back to the
 * caller, which routes it a second time with its turn marked as taken. Files are read from disk at
 * each request, so a changed page needs no restart.
 */
#include "app/web/rotalar.h"

#include <boost/url/parse.hpp>

#include <array>
#include <optional>
#include <algorithm>

#include "app/ortak/dosya.h"
#include "app/ortak/gunluk.h"
#include "app/ortak/json.h"
#include "app/ortak/kodlama.h"
#include "app/ortak/metin.h"
#include "app/web/guvenlik_basliklari.h"
#include "app/web/koken.h"

namespace ostrevo::web {

namespace {

spdlog::logger& gunluk() { return log("web.sunucu"); }

const std::string METIN = "text/plain; charset=utf-8";

HttpYaniti metin_yaniti(int durum, std::string govde) { return {durum, METIN, std::move(govde), {}}; }

HttpYaniti bos_yanit(int durum) { return {durum, "", "", {}}; }

// Pages and the worklet change with the program; make the browser ask again each time.
HttpYaniti dosya_yaniti(std::string icerik_turu, std::string govde, bool taze) {
  HttpYaniti y{200, std::move(icerik_turu), std::move(govde), {}};
  if (taze) y.basliklar.emplace_back("Cache-Control", "no-cache");
  return y;
}

// Parameter values arrive percent-decoded. A missing "t", or one without a value, leaves the given
// token empty, and an unset token function gives an empty expected one; both end in a refusal.
bool token_var(const boost::urls::url_view& url, const RotaAyari& ayar) {
  std::string verilen;
  if (auto it = url.params().find("t"); it != url.params().end() && (*it).has_value) {
    verilen = (*it).value;
  }
  return token_gecerli(verilen, ayar.token ? ayar.token() : std::string());
}

// The page itself needs no token; the identity line is written only when the address carries it.
RotaSonucu telefon_sayfasi(const HttpIstegi& istek, const boost::urls::url_view& url, const RotaAyari& ayar) {
  auto sayfa = dosya_oku(ayar.web_dizini / "telefon.html");
  if (!sayfa) return metin_yaniti(500, "telefon.html bulunamadı");
  if (std::string kimlik = access_kimligi(istek.access); !kimlik.empty() && token_var(url, ayar)) {
    gunluk().info("Telefon sayfası açıldı — Access kimliği: {}", kimlik);
  }
  HttpYaniti y{200, "text/html; charset=utf-8", std::move(*sayfa), {}};
  // Built from y.govde because sayfa has been moved from by now. The policy carries hashes of the
  // inline scripts and styles, so it must be computed over the very bytes that are sent.
  y.basliklar = sayfa_basliklari(y.govde, istek.host);
  return y;
}

RotaSonucu ses_isleyici(const RotaAyari& ayar) {
  auto betik = dosya_oku(ayar.web_dizini / "ses-isleyici.js");
  if (!betik) return bos_yanit(404);
  return dosya_yaniti("text/javascript; charset=utf-8", std::move(*betik), true);
}

// An empty izin() means this line is dropped; a number is how many were dropped since the last one
// written. Without a Seyrek each line is written, with no count.
void seyrek_uyar(Seyrek* seyrek, std::string satir) {
  auto atlanan = seyrek ? seyrek->izin() : std::optional<std::uint64_t>(0);
  if (!atlanan) return;
  if (*atlanan > 0) satir += fmt::format("; önceki satırdan beri {} deneme daha yazılmadı", *atlanan);
  gunluk().warn("{}", satir);
}

std::optional<RotaSonucu> sinir_denetimi(const HttpIstegi& istek, const RotaAyari& ayar);

// A page of another site, a burst of guesses: refused before the token is compared.
std::optional<RotaSonucu> ws_on_denetim(const HttpIstegi& istek, const RotaAyari& ayar) {
  // Comes before the limiter, so a foreign page is turned away without taking a turn from it.
  if (!koken_izinli(istek.origin, istek.host, ayar.ek_kokenler)) {
    seyrek_uyar(ayar.koken_gunlugu.get(), fmt::format("Başka bir siteden bağlanma denemesi reddedildi (Origin: {}, {})",
                                                      metin::gunluk_icin(istek.origin, 200), istek.uc));
    return metin_yaniti(403, "izin verilmeyen köken");
  }
  return sinir_denetimi(istek, ayar);
}

// Failed token checks are limited for the whole server: past the budget a guess waits its turn, or
// is refused at once without a comparison. Every route that compares a token goes through here.
std::optional<RotaSonucu> sinir_denetimi(const HttpIstegi& istek, const RotaAyari& ayar) {
  // A request that has waited must not queue again: the caller retries once and then expects a
  // final answer, not another TokenSirasi.
  if (istek.sirasi_geldi || !ayar.sinir) return std::nullopt;
  const auto simdi = std::chrono::steady_clock::now();
  // Three outcomes: no value means refuse with 429, a time later than simdi means wait until then,
  // and anything else lets the comparison go ahead now.
  auto sira = ayar.sinir->sira_al(simdi);
  if (!sira) {
    seyrek_uyar(ayar.sinir_gunlugu.get(), fmt::format("Çok fazla geçersiz token denemesi; yenileri bekletilmeden "
                                                      "reddediliyor ({})", istek.uc));
    HttpYaniti y = metin_yaniti(429, "çok fazla deneme");
    y.basliklar.emplace_back("Retry-After", "1");
    return y;
  }
  if (*sira > simdi) return TokenSirasi{*sira};
  return std::nullopt;
}

void reddi_yaz(const HttpIstegi& istek, const RotaAyari& ayar) {
  seyrek_uyar(ayar.red_gunlugu.get(), fmt::format("Geçersiz token ile bağlanma denemesi ({})", istek.uc));
}

RotaSonucu ws_isle(const HttpIstegi& istek, const boost::urls::url_view& url, const RotaAyari& ayar) {
  if (auto red = ws_on_denetim(istek, ayar)) return std::move(*red);
  if (!token_var(url, ayar)) {
    reddi_yaz(istek, ayar);
    return metin_yaniti(401, "yetkisiz");
  }
  if (ayar.sinir) ayar.sinir->basarili();
  std::string kimlik = access_kimligi(istek.access);
  // Without an Access identity the log label is the literal word "token", never the token's value.
  WsIzni izin{kimlik.empty() ? "token" : kimlik, {}};
  // The key is passed on unchecked. The server looks it up among the held sessions and opens a new
  // session when it finds none.
  if (auto it = url.params().find("d"); it != url.params().end() && (*it).has_value) {
    izin.devam_anahtari = (*it).value;
  }
  return izin;
}

// The page asks before it opens the microphone, so a wrong token is said at once, not after the
// prompt and a round of failed connections. Counted with the WebSocket's refusals.
RotaSonucu token_denetimi(const HttpIstegi& istek, const boost::urls::url_view& url, const RotaAyari& ayar) {
  if (auto red = sinir_denetimi(istek, ayar)) return std::move(*red);
  if (token_var(url, ayar)) {
    if (ayar.sinir) ayar.sinir->basarili();
    HttpYaniti y = bos_yanit(204);
    // A stored 204 could otherwise go on answering for a token that has since changed.
    y.basliklar.emplace_back("Cache-Control", "no-store");
    return y;
  }
  reddi_yaz(istek, ayar);
  return metin_yaniti(401, "yetkisiz");
}

RotaSonucu saglik(const RotaAyari& ayar) {
  // The server's own port-in-use probe looks for "durum" equal to "ayakta" here to recognise
  // another running instance; change both together.
  Json govde = {{"durum", "ayakta"}, {"kip", ayar.kip}};
  return HttpYaniti{200, "application/json", json::sikisik(govde), {}};
}

RotaSonucu statik(const std::string& ad, const RotaAyari& ayar) {
  static const std::array<std::string_view, 3> SUNULANLAR = {"manifest.json", "ikon-192.png", "ikon-512.png"};
  // The name joins the directory path only if it is one of these three, so "/ikon-999.png" passes
  // the path scan and still gets 404.
  if (std::find(SUNULANLAR.begin(), SUNULANLAR.end(), ad) == SUNULANLAR.end()) return bos_yanit(404);
  auto icerik = dosya_oku(ayar.web_dizini / ad);
  if (!icerik) return bos_yanit(404);
  // The length test comes first because compare throws when its start lies past the end. For
  // "manifest.json" it compares the 5 characters from position 8.
  bool json_mu = ad.size() >= 5 && ad.compare(ad.size() - 5, 5, ".json") == 0;
  return dosya_yaniti(json_mu ? "application/manifest+json" : "image/png", std::move(*icerik), false);
}

// "/manifest.json", or "/ikon-", one or more decimal digits and ".png". A plain scan: a regex
// matcher recurses per character and a long path would overflow a small thread stack.
bool statik_yol_mu(std::string_view yol) {
  if (yol == "/manifest.json") return true;
  constexpr std::string_view BAS = "/ikon-", SON = ".png";
  // The fixed parts take 6 + 4 characters, so a match needs at least 11, as in "/ikon-1.png"; that
  // guarantees one digit and keeps the subtraction below from wrapping.
  if (yol.size() <= BAS.size() + SON.size() || !yol.starts_with(BAS) || !yol.ends_with(SON)) return false;
  auto rakamlar = yol.substr(BAS.size(), yol.size() - BAS.size() - SON.size());
  return std::all_of(rakamlar.begin(), rakamlar.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

bool token_gecerli(std::string_view verilen, std::string_view beklenen) {
  std::string b = metin::kirp(beklenen);
  // With no token configured, an empty guess would otherwise equal the empty expected value and be
  // let in.
  if (b.empty()) return false;
  return kodlama::sabit_zamanda_esit(metin::kirp(verilen), b);
}

std::string access_kimligi(std::string_view baslik) {
  // An e-mail address is at most 254 characters.
  return metin::gunluk_icin(metin::kirp(baslik), 254);
}

// Without a '?', find gives npos and substr keeps the whole target; "/ws?t=abc" becomes "/ws".
std::string gunluk_yolu(std::string_view hedef) { return std::string(hedef.substr(0, hedef.find('?'))); }

namespace {

RotaSonucu rotayi_bul(const HttpIstegi& istek, const RotaAyari& ayar) {
  // Accepts only a target that starts with a slash, with an optional query. The resulting view
  // points into istek.hedef, so the request must outlive its use.
  auto cozulen = boost::urls::parse_origin_form(istek.hedef);
  if (!cozulen) return metin_yaniti(400, "geçersiz istek");
  const boost::urls::url_view& url = *cozulen;
  std::string yol = url.path();

  enum class Rota { sayfa, ws, dogrula, saglik, statik, isleyici };
  std::optional<Rota> rota;
  if (yol == "/" || yol == "/telefon") rota = Rota::sayfa;
  else if (yol == "/ws") rota = Rota::ws;
  else if (yol == "/dogrula") rota = Rota::dogrula;
  else if (yol == "/saglik") rota = Rota::saglik;
  else if (yol == "/ses-isleyici.js") rota = Rota::isleyici;
  else if (statik_yol_mu(yol)) rota = Rota::statik;
  // Checked before the method, so a POST to an unknown path gets 404 and only a known path answers
  // 405.
  if (!rota) return metin_yaniti(404, "bulunamadı");

  if (istek.yontem != "GET" && istek.yontem != "HEAD") {
    HttpYaniti y = metin_yaniti(405, "bu yöntem desteklenmiyor");
    y.basliklar.emplace_back("Allow", "GET, HEAD");
    return y;
  }

  switch (*rota) {
    case Rota::sayfa: return telefon_sayfasi(istek, url, ayar);
    case Rota::ws: return ws_isle(istek, url, ayar);
    case Rota::dogrula: return token_denetimi(istek, url, ayar);
    case Rota::saglik: return saglik(ayar);
    case Rota::isleyici: return ses_isleyici(ayar);
    // Drops the leading slash, because the served names are listed without it.
    case Rota::statik: return statik(yol.substr(1), ayar);
  }
  return metin_yaniti(404, "bulunamadı");
}

}  // namespace

RotaSonucu yonlendir(const HttpIstegi& istek, const RotaAyari& ayar) {
  RotaSonucu sonuc = rotayi_bul(istek, ayar);
  if (auto* y = std::get_if<HttpYaniti>(&sonuc)) {
    for (auto& b : ortak_basliklar()) {
      // The page already carries both common headers, so only missing ones are added. Names are
      // compared exactly, so handlers must spell them as ortak_basliklar does. The other two
      // result types pass through unchanged.
      if (std::none_of(y->basliklar.begin(), y->basliklar.end(), [&](const auto& v) { return v.first == b.first; })) {
        y->basliklar.push_back(std::move(b));
      }
    }
  }
  return sonuc;
}

}  // namespace ostrevo::web
