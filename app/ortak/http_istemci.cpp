#include "app/ortak/http_istemci.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <array>
#include <mutex>
#include <string_view>

#include "app/ortak/soket.h"

namespace ostrevo {

namespace {

void curl_hazirla() {
  static std::once_flag bayrak;
  std::call_once(bayrak, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

char kucuk(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool ayni_ad(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return kucuk(x) == kucuk(y); });
}

std::string_view kirp(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

struct Toplayici {
  std::string govde;
  std::map<std::string, std::string> basliklar;
  std::size_t azami_govde = 0;
  bool fazla_uzun = false;
};

// Callbacks run inside C code: nothing may escape them, so an allocation failure aborts the
// transfer instead.
size_t govde_al(char* veri, size_t boy, size_t adet, void* kullanici) {
  try {
    auto& t = *static_cast<Toplayici*>(kullanici);
    if (boy * adet > t.azami_govde - t.govde.size()) {
      t.fazla_uzun = true;
      return 0;
    }
    t.govde.append(veri, boy * adet);
    return boy * adet;
  } catch (...) {
    return 0;
  }
}

// Every socket libcurl opens is kept from child processes; libcurl does not mark them itself.
int soket_hazirla(void*, curl_socket_t fd, curlsocktype) {
  exec_kapali(fd);
  return CURL_SOCKOPT_OK;
}

size_t baslik_al(char* veri, size_t boy, size_t adet, void* kullanici) {
  try {
    auto& t = *static_cast<Toplayici*>(kullanici);
    std::string_view satir(veri, boy * adet);
    if (satir.starts_with("HTTP/")) {
      t.basliklar.clear();  // a new status line (redirect, 100 Continue): keep the last answer's
      return boy * adet;
    }
    auto iki_nokta = satir.find(':');
    if (iki_nokta == std::string_view::npos || iki_nokta == 0) return boy * adet;
    std::string ad(kirp(satir.substr(0, iki_nokta)));
    std::transform(ad.begin(), ad.end(), ad.begin(), kucuk);
    std::string_view deger = kirp(satir.substr(iki_nokta + 1));
    auto [yer, yeni] = t.basliklar.try_emplace(std::move(ad), deger);
    if (!yeni) yer->second.append(", ").append(deger);
    return boy * adet;
  } catch (...) {
    return 0;
  }
}

bool satir_sonu_var(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

struct SlistSil {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Slist = std::unique_ptr<curl_slist, SlistSil>;

bool ekle(Slist& liste, const std::string& satir) {
  curl_slist* yeni = curl_slist_append(liste.get(), satir.c_str());
  if (!yeni) return false;
  liste.release();
  liste.reset(yeni);
  return true;
}

HttpYanit hatali(std::string neden) {
  HttpYanit y;
  y.hata = std::move(neden);
  return y;
}

// The failures a person can act on, in Turkish; curl's own (English) text for the rest.
std::string curl_hatasi(CURLcode kod, const std::string& ayrinti, const std::string& url) {
  std::string host = url;
  if (auto bas = host.find("://"); bas != std::string::npos) host.erase(0, bas + 3);
  host = host.substr(0, host.find_first_of("/?#"));
  switch (kod) {
    case CURLE_COULDNT_RESOLVE_HOST:
      return "adres çözülemedi (" + host + "): internet bağlantısını ve ağın ad sunucusunu (DNS) denetle";
    case CURLE_COULDNT_RESOLVE_PROXY: return "vekil sunucunun adresi çözülemedi: vekil ayarını denetle";
    case CURLE_COULDNT_CONNECT:
      return "bağlanılamadı (" + host + "): bağlantı reddedildi ya da ağa ulaşılamıyor";
    case CURLE_OPERATION_TIMEDOUT: return "zaman aşımı (" + host + ")";
    case CURLE_PEER_FAILED_VERIFICATION: return "sunucunun TLS sertifikası doğrulanamadı (" + host + ")";
    case CURLE_SSL_CONNECT_ERROR: return "TLS bağlantısı kurulamadı (" + host + ")";
    default: return ayrinti;
  }
}

}  // namespace

// Each easy handle keeps its own idle connections; handles are pooled so that a thread's next
// request finds a warm connection. The share object carries the DNS cache and TLS sessions
// across handles. (libcurl does not support sharing the connection cache itself between threads
// that run at the same time.)
struct HttpIstemci::Ic {
  CURLSH* paylasim = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> kilitler;
  std::mutex havuz_kilidi;
  std::vector<CURL*> bos_tutamaklar;

  static void kilitle(CURL*, curl_lock_data veri, curl_lock_access, void* ic) {
    static_cast<Ic*>(ic)->kilitler[static_cast<std::size_t>(veri)].lock();
  }
  static void birak(CURL*, curl_lock_data veri, void* ic) {
    static_cast<Ic*>(ic)->kilitler[static_cast<std::size_t>(veri)].unlock();
  }

  Ic() {
    paylasim = curl_share_init();
    if (!paylasim) return;
    curl_share_setopt(paylasim, CURLSHOPT_LOCKFUNC, &Ic::kilitle);
    curl_share_setopt(paylasim, CURLSHOPT_UNLOCKFUNC, &Ic::birak);
    curl_share_setopt(paylasim, CURLSHOPT_USERDATA, this);
    curl_share_setopt(paylasim, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(paylasim, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }

  ~Ic() {
    for (CURL* t : bos_tutamaklar) curl_easy_cleanup(t);
    if (paylasim) curl_share_cleanup(paylasim);
  }

  CURL* al() {
    {
      std::lock_guard kilit(havuz_kilidi);
      if (!bos_tutamaklar.empty()) {
        CURL* t = bos_tutamaklar.back();
        bos_tutamaklar.pop_back();
        return t;
      }
    }
    return curl_easy_init();
  }

  void geri_ver(CURL* t) {
    curl_easy_reset(t);  // drops pointers into this request's buffers; live connections stay
    std::lock_guard kilit(havuz_kilidi);
    bos_tutamaklar.push_back(t);
  }
};

HttpIstemci::HttpIstemci() {
  curl_hazirla();
  ic_ = std::make_unique<Ic>();
}

HttpIstemci::~HttpIstemci() = default;

namespace {

std::atomic<bool> istekler_kesildi{false};

// libcurl asks this at least about once a second, also while a service sends nothing.
int ilerleme(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) { return istekler_kesildi.load() ? 1 : 0; }

}  // namespace

void istekleri_kes() { istekler_kesildi = true; }

HttpYanit HttpIstemci::gonder(const HttpIstek& istek) {
  if (istekler_kesildi) return hatali("program kapanıyor; istek gönderilmedi");
  const std::string& y = istek.yontem;
  if (y != "GET" && y != "POST" && y != "PUT" && y != "PATCH" && y != "DELETE" && y != "HEAD") {
    return hatali("desteklenmeyen HTTP yöntemi: " + y);
  }

  // Names and values come from callers that may pass outside text: a line break would let it
  // add headers or split the request.
  Slist basliklar;
  bool icerik_turu_var = false;
  for (const auto& [ad, deger] : istek.basliklar) {
    if (ad.empty() || ad.find(':') != std::string::npos || satir_sonu_var(ad) ||
        satir_sonu_var(deger)) {
      return hatali("geçersiz HTTP başlığı: " + ad);
    }
    if (ayni_ad(ad, "Content-Type")) icerik_turu_var = true;
    // "Name;" is libcurl's way to send a header with an empty value.
    if (!ekle(basliklar, deger.empty() ? ad + ";" : ad + ": " + deger)) return hatali("bellek yetmedi");
  }
  bool govdeli = !istek.govde.empty() || y == "POST" || y == "PUT" || y == "PATCH";
  // Without these libcurl would label a body as a form and hold large bodies for 100 Continue.
  if (govdeli && !icerik_turu_var && !ekle(basliklar, "Content-Type:")) return hatali("bellek yetmedi");
  if (!ekle(basliklar, "Expect:")) return hatali("bellek yetmedi");

  CURL* t = ic_->al();
  if (!t) return hatali("HTTP istemcisi başlatılamadı");
  struct Iade {
    Ic& ic;
    CURL* t;
    ~Iade() { ic.geri_ver(t); }
  } iade{*ic_, t};

  Toplayici toplayici;
  toplayici.azami_govde = istek.azami_govde;
  char hata_metni[CURL_ERROR_SIZE];
  hata_metni[0] = '\0';

  const long toplam = std::max<long>(1, static_cast<long>(istek.sure.count()));
  curl_easy_setopt(t, CURLOPT_URL, istek.url.c_str());
  curl_easy_setopt(t, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(t, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(t, CURLOPT_TIMEOUT_MS, toplam);
  // Connecting is part of the request: a caller's limit (the memory server's 12 s) holds whole.
  curl_easy_setopt(t, CURLOPT_CONNECTTIMEOUT_MS, toplam);
  curl_easy_setopt(t, CURLOPT_TCP_NODELAY, 1L);
  curl_easy_setopt(t, CURLOPT_SOCKOPTFUNCTION, &soket_hazirla);
  curl_easy_setopt(t, CURLOPT_ERRORBUFFER, hata_metni);
  curl_easy_setopt(t, CURLOPT_USERAGENT, "ostrevo/1");
  if (ic_->paylasim) curl_easy_setopt(t, CURLOPT_SHARE, ic_->paylasim);
  curl_easy_setopt(t, CURLOPT_WRITEFUNCTION, &govde_al);
  curl_easy_setopt(t, CURLOPT_WRITEDATA, &toplayici);
  curl_easy_setopt(t, CURLOPT_HEADERFUNCTION, &baslik_al);
  curl_easy_setopt(t, CURLOPT_HEADERDATA, &toplayici);
  curl_easy_setopt(t, CURLOPT_HTTPHEADER, basliklar.get());
  curl_easy_setopt(t, CURLOPT_XFERINFOFUNCTION, &ilerleme);
  curl_easy_setopt(t, CURLOPT_NOPROGRESS, 0L);

  if (y == "GET") {
    curl_easy_setopt(t, CURLOPT_HTTPGET, 1L);
  } else if (y == "HEAD") {
    curl_easy_setopt(t, CURLOPT_NOBODY, 1L);
  } else if (y != "POST") {
    curl_easy_setopt(t, CURLOPT_CUSTOMREQUEST, y.c_str());
  }
  if (govdeli && y != "HEAD" && y != "GET") {
    curl_easy_setopt(t, CURLOPT_POSTFIELDS, istek.govde.data());
    curl_easy_setopt(t, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(istek.govde.size()));
  }

  if (istek.temel_kimlik) {
    curl_easy_setopt(t, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    curl_easy_setopt(t, CURLOPT_USERNAME, istek.temel_kimlik->first.c_str());
    curl_easy_setopt(t, CURLOPT_PASSWORD, istek.temel_kimlik->second.c_str());
  }

  CURLcode kod = curl_easy_perform(t);
  if (toplayici.fazla_uzun) {
    return hatali("yanıt çok büyük: en fazla " + std::to_string(istek.azami_govde) + " bayt kabul edilir");
  }
  if (kod != CURLE_OK) {
    HttpYanit yanit = hatali(curl_hatasi(kod, hata_metni[0] != '\0' ? hata_metni : curl_easy_strerror(kod), istek.url));
    yanit.zaman_asimi = kod == CURLE_OPERATION_TIMEDOUT;
    return yanit;
  }
  HttpYanit yanit;
  curl_easy_getinfo(t, CURLINFO_RESPONSE_CODE, &yanit.durum);
  yanit.govde = std::move(toplayici.govde);
  yanit.basliklar = std::move(toplayici.basliklar);
  return yanit;
}

void json_govde(HttpIstek& istek, std::string govde) {
  std::erase_if(istek.basliklar, [](const auto& b) { return ayni_ad(b.first, "Content-Type"); });
  istek.basliklar.emplace_back("Content-Type", "application/json");
  istek.govde = std::move(govde);
}

}  // namespace ostrevo
