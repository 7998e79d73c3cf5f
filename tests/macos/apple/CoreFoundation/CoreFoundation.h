/* Hand-written declaration, not Apple's header. Follows the documented CoreFoundation API (CFBase,
 * CFData, CFArray, CFDictionary, CFNumber, CFString, CFRunLoop, CFMachPort, CFNotificationCenter)
 * and the MacTypes it needs, limited to what the macOS layer calls. CF_ENUM and CF_OPTIONS expand
 * as CFAvailability.h does for C++, so enum arithmetic is judged the way Apple's clang judges it. */
#pragma once
#include <stddef.h>
#include <stdint.h>

/* After typedef this yields a forward declaration with a fixed underlying type, the type name, and
   then the enum body that follows the macro. Open extensibility tells clang that values outside
   the list may occur. */
#define CF_ENUM(_type, _name) enum __attribute__((enum_extensibility(open))) _name : _type _name; enum _name : _type
#if defined(__cplusplus)
/* In C++ the type name is the plain integer and the constants sit in an unnamed enum. An OR of two
   flags is an integer, which C++ would not convert back to a named enum without a cast. */
#define CF_OPTIONS(_type, _name) _type _name; enum __attribute__((flag_enum, enum_extensibility(open))) : _type
#else
/* C converts integers to enums implicitly, so here the flags can keep a named enum type. */
#define CF_OPTIONS(_type, _name) enum __attribute__((flag_enum, enum_extensibility(open))) _name : _type _name; enum _name : _type
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* MacTypes */
typedef unsigned char UInt8;
typedef unsigned short UInt16;
/* int rather than long, because long is 8 bytes on 64-bit macOS and these types must stay at 4. */
typedef unsigned int UInt32;
typedef signed int SInt32;
typedef SInt32 OSStatus;
typedef UInt32 OptionBits;
typedef unsigned char Boolean;
typedef UInt16 UniChar;
typedef unsigned long UniCharCount;
enum { noErr = 0 };

/* CFBase */
typedef signed long CFIndex;
typedef unsigned long CFOptionFlags;
/* Every object reference converts to this implicitly, which lets CFRelease take any of them. */
typedef const void* CFTypeRef;
/* Each reference points to its own incomplete struct, so passing a string where a data object is
   expected fails to compile. */
typedef const struct __CFString* CFStringRef;
typedef const struct __CFAllocator* CFAllocatorRef;
typedef CF_ENUM(CFIndex, CFComparisonResult){kCFCompareLessThan = -1L, kCFCompareEqualTo = 0, kCFCompareGreaterThan = 1};
/* Balances a Create, Copy or retain; results of Get calls are not released. Passing NULL crashes. */
void CFRelease(CFTypeRef cf);

/* CFData, CFArray */
typedef const struct __CFData* CFDataRef;
/* Points into the object itself, so it is valid only as long as theData is. */
const UInt8* CFDataGetBytePtr(CFDataRef theData);
typedef const struct __CFArray* CFArrayRef;
CFIndex CFArrayGetCount(CFArrayRef theArray);
/* The element is borrowed from the array, and idx must lie in 0 to count - 1. */
const void* CFArrayGetValueAtIndex(CFArrayRef theArray, CFIndex idx);

/* CFDictionary; the callback structs keep their documented field count, with opaque pointers. */
typedef const struct __CFDictionary* CFDictionaryRef;
/* The real constants of this type live in the framework, so field order and size must match even
   though the pointers are never called from here. */
typedef struct {
  CFIndex version;
  const void* retain;
  const void* release;
  const void* copyDescription;
  const void* equal;
  const void* hash;
} CFDictionaryKeyCallBacks;
typedef struct {
  CFIndex version;
  const void* retain;
  const void* release;
  const void* copyDescription;
  const void* equal;
} CFDictionaryValueCallBacks;
/* With these callbacks a dictionary retains its keys and compares them by CFEqual; without them
   keys are compared as bare pointers. */
extern const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks;
extern const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks;
/* keys and values are parallel arrays of numValues entries. The caller owns the returned
   dictionary. */
CFDictionaryRef CFDictionaryCreate(CFAllocatorRef allocator, const void** keys, const void** values, CFIndex numValues,
                                   const CFDictionaryKeyCallBacks* keyCallBacks,
                                   const CFDictionaryValueCallBacks* valueCallBacks);
/* NULL when the key is absent; otherwise a borrowed value. */
const void* CFDictionaryGetValue(CFDictionaryRef theDict, const void* key);

/* CFNumber (CFBoolean) */
typedef const struct __CFBoolean* CFBooleanRef;
extern const CFBooleanRef kCFBooleanTrue;
typedef const struct __CFNumber* CFNumberRef;
typedef CF_ENUM(CFIndex, CFNumberType){kCFNumberSInt32Type = 3, kCFNumberIntType = 9, kCFNumberLongType = 10};
/* theType must describe the variable behind valuePtr, such as kCFNumberIntType for an int. The
   result is false when the conversion loses information. */
Boolean CFNumberGetValue(CFNumberRef number, CFNumberType theType, void* valuePtr);

/* CFString */
typedef CF_OPTIONS(CFOptionFlags, CFStringCompareFlags){kCFCompareCaseInsensitive = 1};
/* Equality is 0, so the result must be compared with kCFCompareEqualTo and not used as a truth
   value. */
CFComparisonResult CFStringCompare(CFStringRef theString1, CFStringRef theString2, CFStringCompareFlags compareOptions);
/* The empty strings around cStr make anything but a literal fail to compile. The result is a
   constant that needs no release. */
#define CFSTR(cStr) ((CFStringRef)__builtin___CFStringMakeConstantString("" cStr ""))

/* CFRunLoop, CFMachPort */
typedef double CFTimeInterval;
typedef struct __CFRunLoop* CFRunLoopRef;
typedef struct __CFRunLoopSource* CFRunLoopSourceRef;
typedef CFStringRef CFRunLoopMode;
typedef struct __CFMachPort* CFMachPortRef;
extern const CFRunLoopMode kCFRunLoopDefaultMode;
/* Stands for a set of modes: sources can be added to it, but the loop cannot be run in it. */
extern const CFRunLoopMode kCFRunLoopCommonModes;
typedef CF_ENUM(SInt32, CFRunLoopRunResult){kCFRunLoopRunFinished = 1, kCFRunLoopRunStopped = 2,
                                            kCFRunLoopRunTimedOut = 3, kCFRunLoopRunHandledSource = 4};
CFRunLoopRef CFRunLoopGetCurrent(void);
void CFRunLoopAddSource(CFRunLoopRef rl, CFRunLoopSourceRef source, CFRunLoopMode mode);
void CFRunLoopRemoveSource(CFRunLoopRef rl, CFRunLoopSourceRef source, CFRunLoopMode mode);
/* Runs the calling thread's loop. It returns kCFRunLoopRunFinished at once if the mode has no
   sources or timers, so a caller that loops on it can spin. */
CFRunLoopRunResult CFRunLoopRunInMode(CFRunLoopMode mode, CFTimeInterval seconds, Boolean returnAfterSourceHandled);
/* The port delivers nothing until this source is added to a run loop. The caller owns the source. */
CFRunLoopSourceRef CFMachPortCreateRunLoopSource(CFAllocatorRef allocator, CFMachPortRef port, CFIndex order);
/* Stops further callbacks from the port and invalidates its run loop source; the reference itself
   still has to be released. */
void CFMachPortInvalidate(CFMachPortRef port);

/* CFNotificationCenter */
typedef struct __CFNotificationCenter* CFNotificationCenterRef;
typedef CFStringRef CFNotificationName;
typedef void (*CFNotificationCallback)(CFNotificationCenterRef center, void* observer, CFNotificationName name,
                                       const void* object, CFDictionaryRef userInfo);
typedef CF_ENUM(CFIndex, CFNotificationSuspensionBehavior){
    CFNotificationSuspensionBehaviorDrop = 1, CFNotificationSuspensionBehaviorCoalesce = 2,
    CFNotificationSuspensionBehaviorHold = 3, CFNotificationSuspensionBehaviorDeliverImmediately = 4};
CFNotificationCenterRef CFNotificationCenterGetDistributedCenter(void);
/* observer is handed back to the callback as a bare pointer and is not retained, so it must
   outlive the registration. */
void CFNotificationCenterAddObserver(CFNotificationCenterRef center, const void* observer, CFNotificationCallback callBack,
                                     CFStringRef name, const void* object,
                                     CFNotificationSuspensionBehavior suspensionBehavior);

#ifdef __cplusplus
}
#endif
