/* Hand-written declaration, not Apple's header. Follows the documented Accessibility trust calls of
 * HIServices (AXUIElement.h), which ApplicationServices brings in with CoreGraphics. */
#pragma once
#include <CoreFoundation/CoreFoundation.h>
#include <CoreGraphics/CoreGraphics.h>

#ifdef __cplusplus
extern "C" {
#endif
Boolean AXIsProcessTrusted(void);
Boolean AXIsProcessTrustedWithOptions(CFDictionaryRef options);
extern CFStringRef kAXTrustedCheckOptionPrompt;
#ifdef __cplusplus
}
#endif
