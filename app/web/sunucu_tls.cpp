/*
 * Terminates TLS in front of the plain connection handler. TlsBaglami loads and checks the
 * certificate and key once, in its constructor; aktar then runs per connection, doing the
 * handshake and relaying bytes between the phone and one end of a socket pair. soket_cifti makes
 * such a pair. Setup problems are thrown as exceptions, while network errors during a relay just
 * end it and close both sockets.
 */
#include "app/web/sunucu_tls.h"

#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/x509.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <fmt/format.h>

#include <array>
#include <cerrno>

#include "app/ortak/gunluk.h"
#include "app/ortak/soket.h"
#include "app/web/sunucu.h"

namespace ostrevo::web {

namespace asio = boost::asio;
namespace ssl = asio::ssl;
namespace fs = std::filesystem;
using tcp = asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;

namespace {

// Completions come back as tuples holding the error code instead of throwing, so a dropped
// connection is an ordinary value to test.
constexpr auto SONUC = asio::as_tuple(asio::use_awaitable);

// The error_code overloads do not throw; a path that cannot be examined gives false and is
// reported as missing.
void dosya_var_mi(const fs::path& yol, const char* ne) {
  std::error_code hk;
  if (!fs::exists(yol, hk)) {
    throw SunucuHatasi(fmt::format("Telefon sunucusu başlatılamadı: {} dosyası yok: {}", ne, yol.string()));
  }
  if (!fs::is_regular_file(yol, hk)) {
    throw SunucuHatasi(fmt::format("Telefon sunucusu başlatılamadı: {} bir dosya değil: {}", ne, yol.string()));
  }
}

// One direction of the relay, until its source ends or a write fails.
template <class Kaynak, class Hedef>
asio::awaitable<void> pompala(Kaynak& kaynak, Hedef& hedef) {
  // The buffer lives in the coroutine frame and is reused only after the whole write has finished,
  // so a slow receiver holds back reading from the source.
  std::array<char, 16 * 1024> tampon;
  for (;;) {
    auto [oec, n] = co_await kaynak.async_read_some(asio::buffer(tampon), SONUC);
    if (oec || n == 0) co_return;
    auto [yec, m] = co_await asio::async_write(hedef, asio::buffer(tampon.data(), n), SONUC);
    if (yec) co_return;
  }
}

}  // namespace

// Holding the context behind a pointer keeps OpenSSL types out of the header. The destructor is
// defined in this file because unique_ptr needs the complete type there.
struct TlsBaglami::Ic {
  ssl::context baglam{ssl::context::tls_server};
};

TlsBaglami::TlsBaglami(const fs::path& sertifika, const fs::path& anahtar) : ic_(std::make_unique<Ic>()) {
  dosya_var_mi(sertifika, "TLS sertifikası (tls_sertifika)");
  dosya_var_mi(anahtar, "TLS anahtarı (tls_anahtar)");
  auto& b = ic_->baglam;
  // Rules out everything older than TLS 1.2.
  b.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 | ssl::context::single_dh_use);
  boost::system::error_code ec;
  b.use_certificate_chain_file(sertifika.string(), ec);
  if (ec) {
    throw SunucuHatasi(fmt::format(
        "Telefon sunucusu başlatılamadı: TLS sertifikası okunamadı ({}): PEM biçiminde bir sertifika değil ya da "
        "okunamıyor",
        sertifika.string()));
  }
  b.use_private_key_file(anahtar.string(), ssl::context::pem, ec);
  // OpenSSL compares a key with the certificate already loaded, so a mismatched pair can surface
  // as a load error. It is told apart here to name both files instead of calling the key
  // unreadable. This depends on loading the certificate first.
  if (ec && ec.category() == asio::error::get_ssl_category() &&
      ERR_GET_REASON(static_cast<unsigned long>(ec.value())) == X509_R_KEY_VALUES_MISMATCH) {
    throw SunucuHatasi(fmt::format("Telefon sunucusu başlatılamadı: TLS sertifikası ile anahtarı birbirine ait değil ({}, {})",
                                   sertifika.string(), anahtar.string()));
  }
  if (ec) {
    throw SunucuHatasi(fmt::format(
        "Telefon sunucusu başlatılamadı: TLS anahtarı okunamadı ({}): PEM biçiminde, parolasız bir özel anahtar "
        "değil ya da okunamıyor",
        anahtar.string()));
  }
  if (SSL_CTX_check_private_key(b.native_handle()) != 1) {
    throw SunucuHatasi(fmt::format("Telefon sunucusu başlatılamadı: TLS sertifikası ile anahtarı birbirine ait değil ({}, {})",
                                   sertifika.string(), anahtar.string()));
  }
}

TlsBaglami::~TlsBaglami() = default;

// The sockets are taken by value, so the coroutine owns them across its suspensions, whatever the
// caller does with its own variables.
asio::awaitable<void> TlsBaglami::aktar(tcp::socket dis, tcp::socket duz, std::chrono::milliseconds el_sikisma) const {
  ssl::stream<tcp::socket> tls(std::move(dis), ic_->baglam);
  asio::steady_timer sure(co_await asio::this_coro::executor, el_sikisma);
  // Also ends when the plain side goes first (the server is stopping).
  auto sonuc = co_await (tls.async_handshake(ssl::stream_base::server, SONUC) || sure.async_wait(SONUC) ||
                         duz.async_wait(tcp::socket::wait_read, SONUC));
  boost::system::error_code yoksay;
  // Nothing here throws on failure, so the first operation to finish wins even if it failed. Index
  // 0 is the handshake, whose own error code must still be tested; 1 is the timeout and 2 the
  // plain side.
  if (sonuc.index() != 0 || std::get<0>(std::get<0>(sonuc))) {
    // A browser that does not trust the certificate yet ends here: normal while setting up.
    log("web.sunucu").debug("TLS el sıkışması olmadı");
    tls.lowest_layer().close(yoksay);
    duz.close(yoksay);
    co_return;
  }
  // Whichever direction ends first cancels the other, so neither pump is left waiting on a
  // connection that is finished.
  co_await (pompala(tls, duz) || pompala(duz, tls));
  duz.close(yoksay);
  tls.lowest_layer().close(yoksay);
}

std::pair<tcp::socket, tcp::socket> soket_cifti(const asio::any_io_executor& ex) {
  int fd[2];
  // SOCK_CLOEXEC is not on every system: both ends are marked close-on-exec right after.
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fd) != 0) {
    throw boost::system::system_error(errno, boost::system::system_category(), "socketpair");
  }
  // A child process that inherited an end would keep it open, and the other end would then not see
  // the close.
  exec_kapali(fd[0]);
  exec_kapali(fd[1]);
  tcp::socket a(ex), b(ex);
  boost::system::error_code ec;
  // The protocol is only a label for Asio's socket type; the descriptors remain AF_UNIX.
  a.assign(tcp::v4(), fd[0], ec);
  // No socket object owns either descriptor yet, so both are closed by hand.
  if (ec) {
    ::close(fd[0]);
    ::close(fd[1]);
    throw boost::system::system_error(ec);
  }
  b.assign(tcp::v4(), fd[1], ec);
  if (ec) {
    ::close(fd[1]);
    // Only fd[1] was closed by hand: a already owns fd[0] and closes it in its destructor.
    throw boost::system::system_error(ec);
  }
  a.non_blocking(true);
  b.non_blocking(true);
  return {std::move(a), std::move(b)};
}

}  // namespace ostrevo::web
