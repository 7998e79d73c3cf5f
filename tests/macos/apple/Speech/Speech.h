/* Hand-written declaration, not Apple's header. Follows the documented Speech framework classes
 * the wake word uses (SFSpeechRecognizer, SFSpeechURLRecognitionRequest, SFSpeechRecognitionTask,
 * SFSpeechRecognitionResult, SFTranscription; requiresOnDeviceRecognition from macOS 10.15). */
#pragma once
#import <Foundation/Foundation.h>

/* Numbering starts at 0, so a zeroed variable reads as not determined. Only Authorized permits
   recognition; NotDetermined is the state in which a request can still prompt the user. */
typedef NS_ENUM(NSInteger, SFSpeechRecognizerAuthorizationStatus) {
  SFSpeechRecognizerAuthorizationStatusNotDetermined,
  SFSpeechRecognizerAuthorizationStatusDenied,
  SFSpeechRecognizerAuthorizationStatusRestricted,
  SFSpeechRecognizerAuthorizationStatusAuthorized,
};

@interface SFTranscription : NSObject
@property(nonatomic, readonly, copy) NSString* formattedString;
@end

@interface SFSpeechRecognitionResult : NSObject
@property(nonatomic, readonly, copy) SFTranscription* bestTranscription;
/* With partial results on, the handler runs several times for one request, and the text may change
   until this is YES. Through the getter it is read as isFinal. */
@property(nonatomic, readonly, getter=isFinal) BOOL final;
@end

@interface SFSpeechRecognitionRequest : NSObject
@property(nonatomic) BOOL shouldReportPartialResults;
/* When YES, the audio is not sent over the network, so recognition depends on the recognizer
   supporting the locale on the device. */
@property(nonatomic) BOOL requiresOnDeviceRecognition;
@end

@interface SFSpeechURLRecognitionRequest : SFSpeechRecognitionRequest
- (instancetype)init NS_UNAVAILABLE;
- (instancetype)initWithURL:(NSURL*)URL;
@end

@interface SFSpeechRecognitionTask : NSObject
- (void)cancel;
@end

@interface SFSpeechRecognizer : NSObject
+ (SFSpeechRecognizerAuthorizationStatus)authorizationStatus;
+ (void)requestAuthorization:(void (^)(SFSpeechRecognizerAuthorizationStatus status))handler;
- (nullable instancetype)initWithLocale:(NSLocale*)locale;
/* Can change while the program runs, so it is worth reading before each task and not just once
   after creation. */
@property(nonatomic, readonly, getter=isAvailable) BOOL available;
- (SFSpeechRecognitionTask*)recognitionTaskWithRequest:(SFSpeechRecognitionRequest*)request
                                         resultHandler:(void (^)(SFSpeechRecognitionResult* _Nullable result,
                                                                 NSError* _Nullable error))resultHandler;
@end
