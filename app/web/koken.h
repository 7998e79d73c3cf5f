// Which pages may open the phone WebSocket. A browser always sends Origin with a WebSocket
// upgrade, so a page from another site is recognised before its token is even looked at.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ostrevo::web {

// "host" or "host:port", lower-cased, with the scheme and a default port (80, 443) left out; empty
// when the text is not an origin or a host ("null", a path, spaces).
std::string koken_anahtari(std::string_view koken_ya_da_host);

// A Host header's value made only of host-name, address and port characters.
bool host_gecerli(std::string_view host);

// An upgrade without Origin (a program, not a browser) is allowed; one with Origin only when it
// names the request's own Host or one of the extra origins (the scheme and default port ignored).
bool koken_izinli(std::string_view origin, std::string_view host, const std::vector<std::string>& ek_kokenler);

}  // namespace ostrevo::web
