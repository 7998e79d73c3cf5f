/* Hand-written declaration, not Apple's header. Follows the documented CoreGraphics API: display
 * capture and bitmap contexts (CGDirectDisplay, CGImage, CGBitmapContext), event taps (CGEvent,
 * CGEventTypes) and the screen-capture access calls of CGWindow (macOS 10.15), limited to what the
 * macOS layer calls. Availability attributes are kept as documented, though a Linux target ignores
 * them. */
#pragma once
#include <stdbool.h>
#include <CoreFoundation/CoreFoundation.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 8 bytes, as on 64-bit macOS. */
typedef double CGFloat;
typedef struct CGPoint {
  CGFloat x;
  CGFloat y;
} CGPoint;
typedef struct CGSize {
  CGFloat width;
  CGFloat height;
} CGSize;
typedef struct CGRect {
  CGPoint origin;
  CGSize size;
} CGRect;
/* static inline gives each including source its own copy, so the header causes no duplicate
   symbols. */
static inline CGRect CGRectMake(CGFloat x, CGFloat y, CGFloat width, CGFloat height) {
  CGRect r = {{x, y}, {width, height}};
  return r;
}

typedef uint32_t CGDirectDisplayID;
typedef struct CGImage* CGImageRef;
typedef struct CGColorSpace* CGColorSpaceRef;
typedef struct CGContext* CGContextRef;
CGDirectDisplayID CGMainDisplayID(void);
/* Returns an image the caller must release, or NULL on failure. The attribute makes a build that
   targets macOS 15 or later reject the call. */
CGImageRef CGDisplayCreateImage(CGDirectDisplayID displayID)
    __attribute__((availability(macos, introduced = 10.6, deprecated = 14.0, obsoleted = 15.0)));
size_t CGImageGetWidth(CGImageRef image);
size_t CGImageGetHeight(CGImageRef image);
CGColorSpaceRef CGColorSpaceCreateDeviceRGB(void);

/* First and Last say where alpha sits in the pixel. The Skip values keep the byte but ignore its
   content. */
typedef CF_ENUM(uint32_t, CGImageAlphaInfo){kCGImageAlphaNone = 0, kCGImageAlphaPremultipliedLast = 1,
                                            kCGImageAlphaPremultipliedFirst = 2, kCGImageAlphaLast = 3,
                                            kCGImageAlphaFirst = 4, kCGImageAlphaNoneSkipLast = 5,
                                            kCGImageAlphaNoneSkipFirst = 6, kCGImageAlphaOnly = 7};
/* The byte order occupies bits 12 to 14: 4 << 12 is 0x4000, which lies inside the mask 0x7000. */
typedef CF_ENUM(uint32_t, CGImageByteOrderInfo){kCGImageByteOrderMask = 0x7000, kCGImageByteOrder32Big = (4 << 12)};
/* Alpha info uses the low five bits, so it can be ORed with a byte order: premultiplied last with
   32Big is 1 | 0x4000 = 0x4001, which puts R, G, B, A in memory in that order. */
typedef CF_OPTIONS(uint32_t, CGBitmapInfo){kCGBitmapAlphaInfoMask = 0x1F, kCGBitmapByteOrderMask = kCGImageByteOrderMask,
                                           kCGBitmapByteOrder32Big = kCGImageByteOrder32Big};
/* A caller's buffer must hold height * bytesPerRow bytes and outlive the context. At 8 bits and
   four components a row of 1920 pixels needs at least 7680 bytes. An unsupported combination
   returns NULL. */
CGContextRef CGBitmapContextCreate(void* data, size_t width, size_t height, size_t bitsPerComponent, size_t bytesPerRow,
                                   CGColorSpaceRef space, uint32_t bitmapInfo);
void CGContextDrawImage(CGContextRef c, CGRect rect, CGImageRef image);

typedef struct __CGEvent* CGEventRef;
typedef struct __CGEventTapProxy* CGEventTapProxy;
/* The two disabled values are notices sent to the callback, not events to subscribe to; they are
   far too large to be shifted into a mask. */
typedef CF_ENUM(uint32_t, CGEventType){kCGEventNull = 0, kCGEventKeyDown = 10, kCGEventKeyUp = 11,
                                       kCGEventFlagsChanged = 12, kCGEventTapDisabledByTimeout = 0xFFFFFFFE,
                                       kCGEventTapDisabledByUserInput = 0xFFFFFFFF};
typedef uint64_t CGEventMask;
/* The cast comes first so that the shift is done in 64 bits. Key down, key up and flags changed
   are bits 10, 11 and 12, together 0x1C00. */
#define CGEventMaskBit(eventType) ((CGEventMask)1 << (eventType))
/* One bit per modifier, and several can be set at once, so test with & and not with ==. */
typedef CF_OPTIONS(uint64_t, CGEventFlags){kCGEventFlagMaskShift = 0x00020000, kCGEventFlagMaskControl = 0x00040000,
                                           kCGEventFlagMaskAlternate = 0x00080000,
                                           kCGEventFlagMaskCommand = 0x00100000};
typedef CF_ENUM(uint32_t, CGEventTapLocation){kCGHIDEventTap = 0, kCGSessionEventTap, kCGAnnotatedSessionEventTap};
typedef CF_ENUM(uint32_t, CGEventTapPlacement){kCGHeadInsertEventTap = 0, kCGTailAppendEventTap};
typedef CF_ENUM(uint32_t, CGEventTapOptions){kCGEventTapOptionDefault = 0, kCGEventTapOptionListenOnly = 1};
typedef CF_ENUM(uint32_t, CGEventField){kCGKeyboardEventAutorepeat = 8, kCGKeyboardEventKeycode = 9};
/* In a default tap, returning the event passes it on and returning NULL swallows it. A listen-only
   tap cannot change the stream. */
typedef CGEventRef (*CGEventTapCallBack)(CGEventTapProxy proxy, CGEventType type, CGEventRef event, void* userInfo);
/* NULL when the tap cannot be created, for instance without the needed permission. Events arrive
   only once a run loop source for the port is running. */
CFMachPortRef CGEventTapCreate(CGEventTapLocation tap, CGEventTapPlacement place, CGEventTapOptions options,
                               CGEventMask eventsOfInterest, CGEventTapCallBack callback, void* userInfo);
/* Also turns a tap back on after the system has disabled it for a slow callback. */
void CGEventTapEnable(CFMachPortRef tap, bool enable);
int64_t CGEventGetIntegerValueField(CGEventRef event, CGEventField field);
CGEventFlags CGEventGetFlags(CGEventRef event);

/* Reports the current permission without prompting; the request call below may show the system's
   dialog. */
bool CGPreflightScreenCaptureAccess(void) __attribute__((availability(macos, introduced = 10.15)));
bool CGRequestScreenCaptureAccess(void) __attribute__((availability(macos, introduced = 10.15)));

#ifdef __cplusplus
}
#endif
