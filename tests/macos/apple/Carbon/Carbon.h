/* Hand-written declaration, not Apple's header. Follows the documented parts of Carbon the hotkey
 * uses: HIToolbox's virtual key codes (Events.h) and Text Input Sources (TextInputSources.h), and
 * CarbonCore's UCKeyTranslate (UnicodeUtilities.h) with LMGetKbdType. */
#pragma once
#include <ApplicationServices/ApplicationServices.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Codes name key positions, not characters, and follow no order: F4 is 0x76 but F5 is 0x60, so
   range tests on them do not work. kVK_Delete is the backspace key. */
enum {
  kVK_Return = 0x24, kVK_Tab = 0x30, kVK_Space = 0x31, kVK_Delete = 0x33, kVK_Escape = 0x35, kVK_F17 = 0x40,
  kVK_F18 = 0x4F, kVK_F19 = 0x50, kVK_F20 = 0x5A, kVK_F5 = 0x60, kVK_F6 = 0x61, kVK_F7 = 0x62, kVK_F3 = 0x63,
  kVK_F8 = 0x64, kVK_F9 = 0x65, kVK_F11 = 0x67, kVK_F13 = 0x69, kVK_F16 = 0x6A, kVK_F14 = 0x6B, kVK_F10 = 0x6D,
  kVK_F12 = 0x6F, kVK_F15 = 0x71, kVK_Help = 0x72, kVK_Home = 0x73, kVK_PageUp = 0x74, kVK_ForwardDelete = 0x75,
  kVK_F4 = 0x76, kVK_End = 0x77, kVK_F2 = 0x78, kVK_PageDown = 0x79, kVK_F1 = 0x7A, kVK_LeftArrow = 0x7B,
  kVK_RightArrow = 0x7C, kVK_DownArrow = 0x7D, kVK_UpArrow = 0x7E
};

typedef struct __TISInputSource* TISInputSourceRef;
/* The property's value is a CFDataRef whose bytes are the UCKeyboardLayout; it can be NULL for an
   input source without such data. */
extern const CFStringRef kTISPropertyUnicodeKeyLayoutData;
extern const CFStringRef kTISNotifySelectedKeyboardInputSourceChanged;
/* A Copy call: the caller owns the result and releases it. */
TISInputSourceRef TISCopyCurrentKeyboardLayoutInputSource(void);
/* A Get call: the pointer is borrowed from inputSource, so it must not be released or used after
   the source is gone. */
void* TISGetInputSourceProperty(TISInputSourceRef inputSource, CFStringRef propertyKey);

typedef struct UCKeyboardLayout UCKeyboardLayout; /* opaque here: only pointed to */
enum { kUCKeyActionDown = 0, kUCKeyActionUp = 1, kUCKeyActionAutoKey = 2, kUCKeyActionDisplay = 3 };
enum { kUCKeyTranslateNoDeadKeysBit = 0 };
/* UCKeyTranslate takes this mask, 1 << 0 = 1, and not the bit number, which is 0 and would set
   nothing. */
enum { kUCKeyTranslateNoDeadKeysMask = 1L << kUCKeyTranslateNoDeadKeysBit };
/* deadKeyState carries a pending accent between calls and starts at 0. Lengths count UniChars, not
   bytes. */
OSStatus UCKeyTranslate(const UCKeyboardLayout* keyLayoutPtr, UInt16 virtualKeyCode, UInt16 keyAction,
                        UInt32 modifierKeyState, UInt32 keyboardType, OptionBits keyTranslateOptions, UInt32* deadKeyState,
                        UniCharCount maxStringLength, UniCharCount* actualStringLength, UniChar unicodeString[]);
UInt8 LMGetKbdType(void);

#ifdef __cplusplus
}
#endif
