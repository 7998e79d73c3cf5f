/* Hand-written declaration, not Apple's header. Follows the documented AppKit members the menu bar
 * uses that GNUstep's AppKit lacks: -[NSApplication setActivationPolicy:] (10.6), NSStatusItem's
 * button (10.10), NSAlert's accessoryView (10.5) and NSEventTypeApplicationDefined (10.12).
 * Force-included after GNUstep's AppKit for files that import AppKit. */
#pragma once
#import <AppKit/AppKit.h>

@interface NSApplication (AppleAppKit)
- (BOOL)setActivationPolicy:(NSApplicationActivationPolicy)activationPolicy;
@end

@interface NSStatusItem (AppleAppKit)
@property(readonly, strong, nullable) NSStatusBarButton* button;
@end

@interface NSAlert (AppleAppKit)
@property(nullable, strong) NSView* accessoryView;
@end

static const NSEventType NSEventTypeApplicationDefined = NSApplicationDefined;
