// Our UTF-8 text as an NSString. Foundation answers invalid UTF-8 with nil, and AppKit raises on a
// nil title or text; here each ill-formed sequence becomes U+FFFD instead, so the result is never nil.
#pragma once

#import <Foundation/Foundation.h>
#include <unicode/unistr.h>

#include <string>
#include <string_view>

namespace ostrevo::masaustu {

inline NSString* ns_metin(std::string_view s) {
  const icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  return [NSString stringWithCharacters:reinterpret_cast<const unichar*>(u.getBuffer())
                                 length:static_cast<NSUInteger>(u.length())];
}

// Foundation's text back as UTF-8; nil gives "".
inline std::string utf8(NSString* s) {
  const char* c = s.UTF8String;
  return c ? std::string(c) : std::string();
}

}  // namespace ostrevo::masaustu
