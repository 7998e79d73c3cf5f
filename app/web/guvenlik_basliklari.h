// The headers that keep the phone page to itself: no other site may frame it, no script or style
// but its own runs in it, the browser sniffs no type, and no referrer or cached copy carries the
// address (which holds the token on the first visit).
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ostrevo::web {

using Basliklar = std::vector<std::pair<std::string, std::string>>;

// The policy for one page: everything from 'self', its own inline scripts and styles by hash (so
// the page stays one file), the socket on the request's host, and no framing.
std::string icerik_politikasi(std::string_view html, std::string_view host);

// The page's headers: the policy above, nosniff, no-referrer, no-store.
Basliklar sayfa_basliklari(std::string_view html, std::string_view host);

// What every other answer gets: nosniff and no-referrer.
Basliklar ortak_basliklar();

}  // namespace ostrevo::web
