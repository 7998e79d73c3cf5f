// HTTPS and WSS on the phone server's own port, for a phone on the home network without a tunnel:
// browsers give the microphone only to a secure page. Each accepted connection is opened with TLS
// here and its plain bytes are handed to the ordinary connection handler through a socket pair,
// so the page, the token checks and the WebSocket are the same code with or without TLS. The only
// translation unit of the server that instantiates OpenSSL's stream.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <filesystem>
#include <memory>

namespace ostrevo::web {

class TlsBaglami {
 public:
  // Loads the certificate chain and the private key (PEM). Throws SunucuHatasi naming the file
  // that is missing, unreadable or not PEM, or both when they do not belong together.
  TlsBaglami(const std::filesystem::path& sertifika, const std::filesystem::path& anahtar);
  ~TlsBaglami();
  TlsBaglami(const TlsBaglami&) = delete;
  TlsBaglami& operator=(const TlsBaglami&) = delete;

  // The TLS handshake with the phone within `el_sikisma`, then bytes both ways between it and
  // `duz` (the plain side) until either ends; both are closed on the way out.
  boost::asio::awaitable<void> aktar(boost::asio::ip::tcp::socket dis, boost::asio::ip::tcp::socket duz,
                                     std::chrono::milliseconds el_sikisma) const;

 private:
  struct Ic;
  std::unique_ptr<Ic> ic_;
};

// A connected pair of local stream sockets on this executor, each wrapped as a TCP socket (the
// connection handler and the WebSocket reader take one; the calls they make work on either kind).
// Throws boost::system::system_error.
std::pair<boost::asio::ip::tcp::socket, boost::asio::ip::tcp::socket> soket_cifti(const boost::asio::any_io_executor& ex);

}  // namespace ostrevo::web
