/* Hand-written declaration, not Apple's header. Follows the documented UserNotifications classes
 * the menu bar uses (UNUserNotificationCenter and its delegate, UNMutableNotificationContent,
 * UNNotificationRequest; the banner presentation option from macOS 11). */
#pragma once
#import <Foundation/Foundation.h>

/* Declares what a client needs to post a notification and to choose how it appears while the app
   is in front. The client fills a mutable content, wraps it with an identifier in a request and
   adds that to the shared center. The center asks its delegate for presentation options, which
   come back through a block rather than a return value. Both option types are bit masks, so values
   are joined with bitwise or. */
typedef NS_OPTIONS(NSUInteger, UNAuthorizationOptions){
    UNAuthorizationOptionBadge = (1 << 0),
    UNAuthorizationOptionSound = (1 << 1),
    UNAuthorizationOptionAlert = (1 << 2),
};

/* Bit 2 is skipped, so list is 8 and banner is 16; asking for both gives 24. */
typedef NS_OPTIONS(NSUInteger, UNNotificationPresentationOptions){
    UNNotificationPresentationOptionBadge = (1 << 0),
    UNNotificationPresentationOptionSound = (1 << 1),
    UNNotificationPresentationOptionList = (1 << 3),
    UNNotificationPresentationOptionBanner = (1 << 4),
};

@interface UNNotificationContent : NSObject
@property(nonatomic, readonly, copy) NSString* title;
@property(nonatomic, readonly, copy) NSString* subtitle;
@property(nonatomic, readonly, copy) NSString* body;
@end

@interface UNMutableNotificationContent : UNNotificationContent
@property(nonatomic, copy) NSString* title;
@property(nonatomic, copy) NSString* subtitle;
@property(nonatomic, copy) NSString* body;
@end

@interface UNNotificationTrigger : NSObject
@end

@interface UNNotificationRequest : NSObject
+ (instancetype)requestWithIdentifier:(NSString*)identifier
                              content:(UNNotificationContent*)content
                              trigger:(nullable UNNotificationTrigger*)trigger;
@end

@interface UNNotification : NSObject
@property(nonatomic, readonly, copy) UNNotificationRequest* request;
@end

@class UNUserNotificationCenter;

/* The center holds its delegate weakly, so another owner must keep the object alive. The method is
   optional, so an implementer may leave it out; one that has it answers by calling the block with
   the chosen options. */
@protocol UNUserNotificationCenterDelegate <NSObject>
@optional
- (void)userNotificationCenter:(UNUserNotificationCenter*)center
       willPresentNotification:(UNNotification*)notification
         withCompletionHandler:(void (^)(UNNotificationPresentationOptions options))completionHandler;
@end

@interface UNUserNotificationCenter : NSObject
@property(nonatomic, nullable, weak) id<UNUserNotificationCenterDelegate> delegate;
+ (UNUserNotificationCenter*)currentNotificationCenter;
- (void)requestAuthorizationWithOptions:(UNAuthorizationOptions)options
                      completionHandler:(void (^)(BOOL granted, NSError* _Nullable error))completionHandler;
- (void)addNotificationRequest:(UNNotificationRequest*)request
         withCompletionHandler:(nullable void (^)(NSError* _Nullable error))completionHandler;
@end
