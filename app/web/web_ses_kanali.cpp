#include "app/web/web_ses_kanali.h"

#include <utility>

namespace ostrevo::web {

namespace {
const std::string TEMIZLE_MESAJI = R"({"type": "clear"})";
}

WebSesKanali::WebSesKanali(std::shared_ptr<WsBaglantisi> ws) : ws_(std::move(ws)) {}

boost::asio::awaitable<std::optional<std::vector<std::uint8_t>>> WebSesKanali::al() {
  while (!kapali_) {
    WsMesaji m = co_await ws_->oku();
    if (m.tur == WsMesaji::Tur::ikili) co_return std::move(m.veri);
    if (m.tur == WsMesaji::Tur::bitti) break;
  }
  co_return std::nullopt;
}

boost::asio::awaitable<void> WebSesKanali::gonder(std::vector<std::uint8_t> pcm) {
  if (kapali_ || pcm.empty()) co_return;
  bool gitti = co_await ws_->ikili_gonder(std::move(pcm));
  if (!gitti) kapali_ = true;
}

boost::asio::awaitable<void> WebSesKanali::temizle() {
  if (kapali_) co_return;
  bool gitti = co_await ws_->metin_gonder(TEMIZLE_MESAJI);
  if (!gitti) kapali_ = true;
}

boost::asio::awaitable<void> WebSesKanali::kapat() {
  kapali_ = true;
  co_await ws_->kapat();
}

}  // namespace ostrevo::web
