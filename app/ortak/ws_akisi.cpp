#include "app/ortak/ws_akisi.h"

#include <simdjson.h>

#include <array>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <cstring>
#include <random>
#include <vector>

#include "app/ortak/tcp_okuma.h"

namespace ostrevo::ws {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

// Larger than an audio message with its frame; a bigger frame grows the buffer for as long as it
// is needed.
constexpr std::size_t OKUMA_TAMPONU = 16 * 1024;
constexpr std::size_t EN_BUYUK_BASLIK = 14;

enum Islem : std::uint8_t { DEVAM = 0x0, METIN = 0x1, IKILI = 0x2, KAPAT = 0x8, PING = 0x9, PONG = 0xA };

using Saat = std::chrono::steady_clock;

// Parks coroutines until uyandir() (the rare waits: a turn to write, the end of a close). The
// waits live in the loop's timer queue, so an event loop torn down meanwhile frees them.
class Uyandirici {
 public:
  explicit Uyandirici(const asio::any_io_executor& ex) : t_(ex, Saat::time_point::max()) {}
  asio::awaitable<void> bekle() {
    error_code yok;
    co_await t_.async_wait(
        asio::bind_cancellation_slot(asio::cancellation_slot(), asio::redirect_error(asio::use_awaitable, yok)));
  }
  void uyandir() { t_.cancel(); }

 private:
  asio::steady_timer t_;
};

struct Baslik {
  bool fin = false;
  std::uint8_t rsv = 0;
  std::uint8_t islem = 0;
  bool maskeli = false;
  std::uint64_t uzunluk = 0;
  std::size_t boy = 0;
  std::array<unsigned char, 4> anahtar{};
};

// false while the header is still incomplete.
bool baslik_coz(const unsigned char* p, std::size_t n, Baslik& b) {
  if (n < 2) return false;
  b.fin = (p[0] & 0x80) != 0;
  b.rsv = p[0] & 0x70;
  b.islem = p[0] & 0x0F;
  b.maskeli = (p[1] & 0x80) != 0;
  const unsigned kisa = p[1] & 0x7F;
  b.boy = 2 + (kisa == 126 ? 2 : kisa == 127 ? 8 : 0) + (b.maskeli ? 4 : 0);
  if (n < b.boy) return false;
  if (kisa == 126) {
    b.uzunluk = (std::uint64_t{p[2]} << 8) | p[3];
  } else if (kisa == 127) {
    b.uzunluk = 0;
    for (int i = 0; i < 8; ++i) b.uzunluk = (b.uzunluk << 8) | p[2 + i];
  } else {
    b.uzunluk = kisa;
  }
  if (b.maskeli) std::memcpy(b.anahtar.data(), p + b.boy - 4, 4);
  return true;
}

std::size_t baslik_yaz(unsigned char* p, std::uint8_t islem, std::size_t n, const unsigned char* anahtar) {
  p[0] = static_cast<unsigned char>(0x80 | islem);
  const unsigned char maske = anahtar ? 0x80 : 0;
  std::size_t i = 2;
  if (n < 126) {
    p[1] = static_cast<unsigned char>(maske | n);
  } else if (n <= 0xFFFF) {
    p[1] = maske | 126;
    p[2] = static_cast<unsigned char>(n >> 8);
    p[3] = static_cast<unsigned char>(n);
    i = 4;
  } else {
    p[1] = maske | 127;
    for (int k = 0; k < 8; ++k) p[2 + k] = static_cast<unsigned char>(static_cast<std::uint64_t>(n) >> (56 - 8 * k));
    i = 10;
  }
  if (anahtar) {
    std::memcpy(p + i, anahtar, 4);
    i += 4;
  }
  return i;
}

// hedef may be kaynak. Eight bytes at a time; the compiler widens the loop further.
void maskele(char* hedef, const char* kaynak, std::size_t n, const unsigned char* anahtar) {
  std::uint64_t k8;
  std::memcpy(&k8, anahtar, 4);
  std::memcpy(reinterpret_cast<char*>(&k8) + 4, anahtar, 4);
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t v;
    std::memcpy(&v, kaynak + i, 8);
    v ^= k8;
    std::memcpy(hedef + i, &v, 8);
  }
  for (; i < n; ++i) hedef[i] = static_cast<char>(kaynak[i] ^ static_cast<char>(anahtar[i & 3]));
}

bool utf8_mi(std::string_view s) { return simdjson::validate_utf8(s.data(), s.size()); }

bool gecerli_kapanis_kodu(std::uint16_t k) {
  return (k >= 1000 && k <= 1003) || (k >= 1007 && k <= 1014) || (k >= 3000 && k <= 4999);
}

}  // namespace

struct WsAkisi::Durum : std::enable_shared_from_this<WsAkisi::Durum> {
  Durum(tcp::socket s, Rol r, AkisAyari a)
      : soket(std::move(s)), rol(r), ayar(std::move(a)), sira(soket.get_executor()), bitis(soket.get_executor()) {}

  tcp::socket soket;
  Rol rol;
  AkisAyari ayar;

  tcp_okuma::Okuyucu okuyucu{soket};
  std::unique_ptr<char[]> tampon{new char[OKUMA_TAMPONU]};
  std::size_t kapasite = OKUMA_TAMPONU;
  std::size_t bas = 0, son = 0;  // unread bytes

  std::string parca;  // a fragmented message so far
  bool parcali = false;
  bool parca_metin = false;

  std::string yazma;  // a client's frame, masked
  bool yaziliyor = false;
  Uyandirici sira;
  std::mt19937 rastgele{std::random_device{}()};

  bool kapanis_gonderildi = false;
  bool bitti = false;  // the socket is closed
  Uyandirici bitis;
  std::uint16_t kod = 0;
  std::string sebep;

  void kopar() noexcept {
    if (bitti) return;
    bitti = true;
    error_code yok;
    soket.close(yok);  // ends a waiting receive
    sira.uyandir();
    bitis.uyandir();
  }

  // Room for gerekli bytes from bas on, with space left to receive into.
  void yer_ac(std::size_t gerekli) {
    if (kapasite - bas >= gerekli && son < kapasite) return;
    const std::size_t mevcut = son - bas;
    if (kapasite < gerekli) {
      const std::size_t yeni = std::max(gerekli, 2 * kapasite);
      std::unique_ptr<char[]> t(new char[yeni]);
      std::memcpy(t.get(), tampon.get() + bas, mevcut);
      tampon = std::move(t);
      kapasite = yeni;
    } else {
      std::memmove(tampon.get(), tampon.get() + bas, mevcut);
    }
    bas = 0;
    son = mevcut;
  }

  // Empty again: an unusually large frame does not keep its buffer.
  void bosalt() {
    bas = son = 0;
    if (kapasite > 4 * OKUMA_TAMPONU) {
      tampon.reset(new char[OKUMA_TAMPONU]);
      kapasite = OKUMA_TAMPONU;
    }
  }

  // At least one more byte, or ec.
  asio::awaitable<void> doldur(error_code& ec) {
    if (bitti) {
      ec = asio::error::operation_aborted;
      co_return;
    }
    son += co_await okuyucu.al(asio::buffer(tampon.get() + son, kapasite - son), ec);
  }

  // One whole frame. A send the socket takes at once never suspends; the rest of one it does not
  // goes out as it drains, and nothing can cancel that half-way.
  // yerinde: veri may be masked where it is (the caller gives it up).
  asio::awaitable<void> yaz(std::uint8_t islem, std::string_view veri, error_code& ec, char* yerinde = nullptr) {
    auto self = shared_from_this();
    while (yaziliyor && !bitti) co_await sira.bekle();
    if (bitti || (kapanis_gonderildi && islem != KAPAT)) {
      ec = asio::error::broken_pipe;
      co_return;
    }
    std::array<unsigned char, EN_BUYUK_BASLIK> baslik;
    std::array<asio::const_buffer, 2> parcalar;
    if (rol == Rol::istemci) {
      const std::uint32_t r = rastgele();
      unsigned char anahtar[4];
      std::memcpy(anahtar, &r, 4);
      const std::size_t boy = baslik_yaz(baslik.data(), islem, veri.size(), anahtar);
      if (yerinde) {
        maskele(yerinde, yerinde, veri.size(), anahtar);
        parcalar = {asio::buffer(baslik.data(), boy), asio::buffer(yerinde, veri.size())};
      } else {
        yazma.resize(boy + veri.size());
        std::memcpy(yazma.data(), baslik.data(), boy);
        maskele(yazma.data() + boy, veri.data(), veri.size(), anahtar);
        parcalar = {asio::buffer(yazma), asio::const_buffer()};
      }
    } else {
      const std::size_t boy = baslik_yaz(baslik.data(), islem, veri.size(), nullptr);
      parcalar = {asio::buffer(baslik.data(), boy), asio::buffer(veri)};
    }
    const std::size_t toplam = parcalar[0].size() + parcalar[1].size();
    std::size_t n = soket.write_some(parcalar, ec);
    if (ec == asio::error::would_block) {
      ec = {};
      n = 0;
    }
    if (!ec && n < toplam) {
      std::array<asio::const_buffer, 2> kalan = parcalar;
      for (auto& p : kalan) {
        const std::size_t atla = std::min(n, p.size());
        p += atla;
        n -= atla;
      }
      yaziliyor = true;
      co_await asio::async_write(soket, kalan,
                                 asio::bind_cancellation_slot(asio::cancellation_slot(),
                                                              asio::redirect_error(asio::use_awaitable, ec)));
      yaziliyor = false;
      sira.uyandir();
    }
    if (ec) kopar();
    if (yazma.capacity() > 4 * OKUMA_TAMPONU) std::string().swap(yazma);
  }

  // A fault of the peer: the connection ends with a close frame carrying the code.
  asio::awaitable<Okuma> boz(std::uint16_t k, boost::system::errc::errc_t neden, error_code& ec) {
    const char kod_baytlari[2] = {static_cast<char>(k >> 8), static_cast<char>(k & 0xFF)};
    co_await sok(std::string_view(kod_baytlari, 2));
    ec = boost::system::errc::make_error_code(neden);
    co_return k == 1009 ? Okuma::cok_buyuk : Okuma::hata;
  }

  // The end of a connection: our close frame (unless one went out already), then a server ends
  // TCP first and a client waits for it to. What still comes is dropped; all of it within
  // kapanis_suresi.
  asio::awaitable<void> sok(std::string_view kapanis_cercevesi) {
    auto self = shared_from_this();
    asio::steady_timer bekci(soket.get_executor(), ayar.kapanis_suresi);
    bekci.async_wait([w = weak_from_this()](const error_code& e) {
      if (auto d = w.lock(); d && !e) d->kopar();
    });
    error_code ec;
    if (!kapanis_gonderildi) {
      kapanis_gonderildi = true;
      co_await yaz(KAPAT, kapanis_cercevesi, ec);
    }
    if (!ec && rol == Rol::sunucu) soket.shutdown(tcp::socket::shutdown_send, ec);
    while (!ec) {
      bosalt();
      co_await doldur(ec);
    }
    kopar();
  }
};

WsAkisi::WsAkisi(tcp::socket soket, Rol rol, std::string_view artan, AkisAyari ayar)
    : d_(std::make_shared<Durum>(std::move(soket), rol, std::move(ayar))) {
  error_code yok;
  d_->soket.non_blocking(true, yok);
  d_->yer_ac(artan.size() + 1);
  if (!artan.empty()) std::memcpy(d_->tampon.get(), artan.data(), artan.size());
  d_->son = artan.size();
}

WsAkisi::~WsAkisi() { d_->kopar(); }

asio::awaitable<Okuma> WsAkisi::oku(std::string_view& veri, error_code& ec) {
  auto d = d_;
  ec = {};
  if (!d->parcali && d->parca.capacity() > 4 * OKUMA_TAMPONU) std::string().swap(d->parca);
  for (;;) {
    if (d->bas == d->son) d->bosalt();
    const std::size_t mevcut = d->son - d->bas;
    auto* p = reinterpret_cast<unsigned char*>(d->tampon.get() + d->bas);
    Baslik b;
    if (!baslik_coz(p, mevcut, b)) {
      d->yer_ac(EN_BUYUK_BASLIK);
    } else {
      using boost::system::errc::illegal_byte_sequence;
      using boost::system::errc::protocol_error;
      const bool kontrol = (b.islem & 0x8) != 0;
      const bool tanimsiz = (b.islem > IKILI && b.islem < KAPAT) || b.islem > PONG;
      if (b.rsv != 0 || tanimsiz) co_return co_await d->boz(1002, protocol_error, ec);
      if (kontrol && (!b.fin || b.uzunluk > 125)) co_return co_await d->boz(1002, protocol_error, ec);
      // A client masks every frame, a server none.
      if (b.maskeli != (d->rol == Rol::sunucu)) co_return co_await d->boz(1002, protocol_error, ec);
      // A 64-bit length with its top bit set is no length at all.
      if (b.uzunluk >> 63) co_return co_await d->boz(1002, protocol_error, ec);
      // Subtracted from the limit, never added to what came before: a length near 2^64 must not
      // wrap into a small total.
      const std::size_t onceki = d->parcali ? d->parca.size() : 0;
      if (!kontrol && (onceki > d->ayar.azami_mesaj || b.uzunluk > d->ayar.azami_mesaj - onceki)) {
        co_return co_await d->boz(1009, boost::system::errc::message_size, ec);
      }
      const std::size_t n = static_cast<std::size_t>(b.uzunluk);
      if (mevcut >= b.boy + n) {
        char* yuk = d->tampon.get() + d->bas + b.boy;
        if (b.maskeli) maskele(yuk, yuk, n, b.anahtar.data());
        d->bas += b.boy + n;
        const std::string_view icerik(yuk, n);
        switch (b.islem) {
          case PING: {
            const std::string kopya(icerik);
            if (d->ayar.kontrol) d->ayar.kontrol(true);
            error_code yok;
            if (!d->kapanis_gonderildi) co_await d->yaz(PONG, kopya, yok);
            continue;
          }
          case PONG:
            if (d->ayar.kontrol) d->ayar.kontrol(false);
            continue;
          case KAPAT: {
            if (n == 1) co_return co_await d->boz(1002, protocol_error, ec);
            if (n >= 2) {
              d->kod = static_cast<std::uint16_t>((static_cast<unsigned char>(icerik[0]) << 8) |
                                                  static_cast<unsigned char>(icerik[1]));
              if (!gecerli_kapanis_kodu(d->kod)) co_return co_await d->boz(1002, protocol_error, ec);
              if (!utf8_mi(icerik.substr(2))) co_return co_await d->boz(1007, illegal_byte_sequence, ec);
              d->sebep.assign(icerik.substr(2));
            }
            // The answer carries the peer's code back.
            const std::string cevap(icerik.substr(0, n >= 2 ? 2 : 0));
            co_await d->sok(cevap);
            co_return Okuma::kapandi;
          }
          case DEVAM:
            if (!d->parcali) co_return co_await d->boz(1002, protocol_error, ec);
            d->parca.append(icerik);
            if (!b.fin) continue;
            d->parcali = false;
            if (d->parca_metin && !utf8_mi(d->parca)) {
              co_return co_await d->boz(1007, illegal_byte_sequence, ec);
            }
            veri = d->parca;
            co_return d->parca_metin ? Okuma::metin : Okuma::ikili;
          default:  // METIN, IKILI
            if (d->parcali) co_return co_await d->boz(1002, protocol_error, ec);
            if (!b.fin) {
              d->parcali = true;
              d->parca_metin = b.islem == METIN;
              d->parca.assign(icerik);
              continue;
            }
            if (b.islem == METIN && !utf8_mi(icerik)) {
              co_return co_await d->boz(1007, illegal_byte_sequence, ec);
            }
            veri = icerik;
            co_return b.islem == METIN ? Okuma::metin : Okuma::ikili;
        }
      }
      d->yer_ac(b.boy + n);
    }
    co_await d->doldur(ec);
    if (ec) {
      d->kopar();
      co_return Okuma::hata;
    }
  }
}

asio::awaitable<void> WsAkisi::gonder(std::string_view veri, bool metin, error_code& ec) {
  ec = {};
  co_await d_->yaz(metin ? METIN : IKILI, veri, ec);
}

asio::awaitable<void> WsAkisi::gonder_yerinde(std::string& veri, bool metin, error_code& ec) {
  ec = {};
  co_await d_->yaz(metin ? METIN : IKILI, veri, ec, veri.data());
}

asio::awaitable<void> WsAkisi::ping(error_code& ec) {
  ec = {};
  co_await d_->yaz(PING, {}, ec);
}

asio::awaitable<void> WsAkisi::kapat(std::uint16_t kod, std::string_view sebep) {
  auto d = d_;
  if (d->kapanis_gonderildi || d->bitti) co_return;
  d->kapanis_gonderildi = true;
  std::string yuk{static_cast<char>(kod >> 8), static_cast<char>(kod & 0xFF)};
  yuk.append(sebep.substr(0, 123));
  asio::steady_timer bekci(d->soket.get_executor(), d->ayar.kapanis_suresi);
  bekci.async_wait([w = std::weak_ptr<Durum>(d)](const error_code& e) {
    if (auto x = w.lock(); x && !e) x->kopar();
  });
  error_code ec;
  co_await d->yaz(KAPAT, yuk, ec);
  while (!d->bitti) co_await d->bitis.bekle();
}

void WsAkisi::kopar() noexcept { d_->kopar(); }

std::uint16_t WsAkisi::kapanis_kodu() const { return d_->kod; }

const std::string& WsAkisi::kapanis_sebebi() const { return d_->sebep; }

}  // namespace ostrevo::ws
