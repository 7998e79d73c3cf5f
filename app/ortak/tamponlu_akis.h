// A read buffer under a plain-TCP WebSocket. Beast reads a frame through its own 1.5 KiB buffer,
// so an audio message of a few kB costs two or three receive calls; with this layer one call
// brings the whole message (and whatever followed it). Only for the translation units that
// already instantiate Beast.
#pragma once

#include <boost/beast/core/buffered_read_stream.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/teardown.hpp>
#include <cstddef>
#include <utility>

namespace ostrevo {

using TamponluAkis = boost::beast::buffered_read_stream<boost::beast::tcp_stream, boost::beast::flat_buffer>;

// Larger than an audio message with its frame, small enough that a few hundred connections stay
// cheap (only the part a read fills is ever touched).
inline constexpr std::size_t OKUMA_TAMPONU = 16 * 1024;

// Gives the layer its buffer up front: grown on demand it would stay at 512 bytes.
inline void tampon_hazirla(TamponluAkis& akis) {
  akis.capacity(OKUMA_TAMPONU);
  akis.buffer().reserve(OKUMA_TAMPONU);
}

}  // namespace ostrevo

// The WebSocket's closing handshake ends the TCP connection under the buffer; Beast finds these
// by argument-dependent lookup, so they live in its namespace. Bytes still buffered are dropped,
// as the socket's own teardown drops what it reads.
namespace boost::beast {

template <class Stream, class DynamicBuffer>
void teardown(role_type role, buffered_read_stream<Stream, DynamicBuffer>& akis, error_code& ec) {
  using beast::websocket::teardown;
  teardown(role, akis.next_layer(), ec);
}

template <class Stream, class DynamicBuffer, class TeardownHandler>
void async_teardown(role_type role, buffered_read_stream<Stream, DynamicBuffer>& akis, TeardownHandler&& isleyici) {
  using beast::websocket::async_teardown;
  async_teardown(role, akis.next_layer(), std::forward<TeardownHandler>(isleyici));
}

}  // namespace boost::beast
