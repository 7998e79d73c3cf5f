// The WebSocket frame layer as either end of a connection: the peer's bytes arrive in pieces of a
// size the input chooses, part of them already read with the upgrade, and every message read must
// keep the promises (within the limit, text is UTF-8); the connection must end by itself, with our
// close frame or the peer's, once the peer has said all it had.
//
// Input: byte 0 picks the role (bit 0: we are the server, so the peer masks); byte 1 the size of
// each piece (1 to 256 bytes); byte 2 how many bytes came with the upgrade; the rest is what the
// peer sends.
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <chrono>

#include "app/ortak/metin.h"
#include "app/ortak/ws_akisi.h"
#include "tests/fuzz/ortak.h"

using namespace ostrevo;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

constexpr std::size_t SINIR = 4096;

// The peer: its bytes in pieces, letting our reader run between them, then the end of its sending.
asio::awaitable<void> es_yazar(tcp::socket& es, std::string_view veri, std::size_t parca) {
  error_code ec;
  while (!veri.empty() && !ec) {
    const std::size_t n = std::min(parca, veri.size());
    co_await asio::async_write(es, asio::buffer(veri.data(), n), asio::redirect_error(asio::use_awaitable, ec));
    veri.remove_prefix(n);
    co_await asio::post(asio::use_awaitable);
  }
  es.shutdown(tcp::socket::shutdown_send, ec);
}

// The peer reads what we send (pongs, our close), so our writes never wait on it.
asio::awaitable<void> es_okur(tcp::socket& es) {
  char tampon[4096];
  error_code ec;
  while (!ec) co_await es.async_read_some(asio::buffer(tampon), asio::redirect_error(asio::use_awaitable, ec));
}

asio::awaitable<void> biz_okuruz(ws::WsAkisi& biz, bool& bitti) {
  for (;;) {
    std::string_view veri;
    error_code ec;
    const ws::Okuma tur = co_await biz.oku(veri, ec);
    if (tur != ws::Okuma::metin && tur != ws::Okuma::ikili) break;
    fuzz::dogrula(veri.size() <= SINIR, "sınırı aşan mesaj teslim edildi");
    if (tur == ws::Okuma::metin) {
      fuzz::dogrula(metin::gecerli_utf8(veri), "geçersiz UTF-8 metin teslim edildi");
    }
  }
  bitti = true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* veri, std::size_t boyut) {
  static const bool hazir = (fuzz::hazirla(), true);
  (void)hazir;
  if (boyut < 3) return 0;
  const bool sunucu = (veri[0] & 1) != 0;
  const std::size_t parca = std::size_t{veri[1]} + 1;
  std::string_view akis = fuzz::metin(veri + 3, boyut - 3);
  const std::string_view artan = akis.substr(0, std::min<std::size_t>(veri[2], akis.size()));
  akis.remove_prefix(artan.size());

  int ciftler[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, ciftler) != 0) return 0;  // nothing is started: no child to inherit them
  asio::io_context io;
  // The frame layer reads and writes the descriptor as a stream; the family does not matter to it.
  tcp::socket es(io, tcp::v4(), ciftler[0]);
  es.non_blocking(true);
  ws::AkisAyari ayar;
  ayar.azami_mesaj = SINIR;
  ayar.kapanis_suresi = std::chrono::milliseconds(200);
  bool bitti = false;
  {
    ws::WsAkisi biz(tcp::socket(io, tcp::v4(), ciftler[1]), sunucu ? ws::Rol::sunucu : ws::Rol::istemci, artan,
                    ayar);
    asio::co_spawn(io, es_yazar(es, akis, parca), asio::detached);
    asio::co_spawn(io, es_okur(es), asio::detached);
    asio::co_spawn(io, biz_okuruz(biz, bitti), asio::detached);
    io.run_for(std::chrono::seconds(5));
    fuzz::dogrula(bitti, "bağlantı, karşı taraf göndermeyi bitirdiği hâlde bitmedi");
  }
  error_code yok;
  es.close(yok);
  io.restart();
  io.run_for(std::chrono::seconds(1));
  return 0;
}
