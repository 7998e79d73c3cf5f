/* Hand-written declaration, not Apple's header. Follows the documented IOKit power-source calls
 * (IOKit/ps/IOPowerSources.h). */
#pragma once
#include <CoreFoundation/CoreFoundation.h>

#ifdef __cplusplus
extern "C" {
#endif
CFTypeRef IOPSCopyPowerSourcesInfo(void);
CFArrayRef IOPSCopyPowerSourcesList(CFTypeRef blob);
CFDictionaryRef IOPSGetPowerSourceDescription(CFTypeRef blob, CFTypeRef ps);
#ifdef __cplusplus
}
#endif
