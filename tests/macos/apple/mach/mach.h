/* Hand-written declaration, not Apple's header. Follows the documented Mach host statistics calls
 * (host_statistics, host_statistics64, host_page_size) with the structures of mach/host_info.h and
 * mach/vm_statistics.h as published in Apple's open-source kernel headers. */
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Lets code read CPU ticks, memory page counts and the page size of the host. A caller takes the
   port from mach_host_self, then passes it with a flavor, a structure cast to integer_t* and that
   structure's count. The flavor decides which structure is filled, so flavor, buffer and count
   must match. The output holds usable data only when the call returns KERN_SUCCESS. */
typedef int kern_return_t;
typedef unsigned int natural_t;
typedef int integer_t;
typedef natural_t mach_port_t;
typedef mach_port_t host_t;
typedef natural_t mach_msg_type_number_t;
typedef uintptr_t vm_size_t;
typedef integer_t* host_info_t;
typedef integer_t* host_info64_t;
typedef integer_t host_flavor_t;
#define KERN_SUCCESS 0

#define CPU_STATE_USER 0
#define CPU_STATE_SYSTEM 1
#define CPU_STATE_IDLE 2
#define CPU_STATE_NICE 3
#define CPU_STATE_MAX 4
#define HOST_CPU_LOAD_INFO 3
#define HOST_VM_INFO64 4

/* Ticks are running totals indexed by CPU_STATE_*, so a load figure needs the difference of two
   readings. Unsigned subtraction stays right across one wrap of a counter. */
typedef struct host_cpu_load_info {
  natural_t cpu_ticks[CPU_STATE_MAX];
} host_cpu_load_info_data_t;
#define HOST_CPU_LOAD_INFO_COUNT ((mach_msg_type_number_t)(sizeof(host_cpu_load_info_data_t) / sizeof(integer_t)))

/* The fields are filled by position, so their order and widths must not change. The 32-bit fields
   come in even groups, which keeps each 64-bit field on an 8-byte boundary without padding. */
typedef struct __attribute__((aligned(8))) vm_statistics64 {
  natural_t free_count;
  natural_t active_count;
  natural_t inactive_count;
  natural_t wire_count;
  uint64_t zero_fill_count;
  uint64_t reactivations;
  uint64_t pageins;
  uint64_t pageouts;
  uint64_t faults;
  uint64_t cow_faults;
  uint64_t lookups;
  uint64_t hits;
  uint64_t purges;
  natural_t purgeable_count;
  natural_t speculative_count;
  uint64_t decompressions;
  uint64_t compressions;
  uint64_t swapins;
  uint64_t swapouts;
  natural_t compressor_page_count;
  natural_t throttled_count;
  natural_t external_page_count;
  natural_t internal_page_count;
  uint64_t total_uncompressed_pages_in_compressor;
} vm_statistics64_data_t;
/* Counted in integer_t units, not bytes: 152 / 4 = 38. */
#define HOST_VM_INFO64_COUNT ((mach_msg_type_number_t)(sizeof(vm_statistics64_data_t) / sizeof(integer_t)))

mach_port_t mach_host_self(void);
/* The count goes in as the buffer's capacity and comes back as the number of units filled, so set
   it again before each call. */
kern_return_t host_statistics(host_t host_priv, host_flavor_t flavor, host_info_t host_info_out,
                              mach_msg_type_number_t* host_info_outCnt);
kern_return_t host_statistics64(host_t host_priv, host_flavor_t flavor, host_info64_t host_info64_out,
                                mach_msg_type_number_t* host_info64_outCnt);
kern_return_t host_page_size(host_t host, vm_size_t* out_page_size);

#ifdef __cplusplus
}
#endif
