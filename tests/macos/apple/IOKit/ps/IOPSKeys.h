/* Hand-written declaration, not Apple's header. Follows the documented power-source dictionary keys
 * and values of IOKit/ps/IOPSKeys.h, which are C string macros meant for CFSTR(). */
#pragma once
#define kIOPSTypeKey "Type"
#define kIOPSInternalBatteryType "InternalBattery"
#define kIOPSCurrentCapacityKey "Current Capacity"
#define kIOPSMaxCapacityKey "Max Capacity"
#define kIOPSPowerSourceStateKey "Power Source State"
#define kIOPSACPowerValue "AC Power"
