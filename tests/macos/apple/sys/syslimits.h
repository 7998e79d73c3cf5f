/* Hand-written declaration, not Apple's header. Follows Darwin's <sys/syslimits.h> for the one
 * limit used: OPEN_MAX, the highest soft limit of open files setrlimit accepts. */
#pragma once
#define OPEN_MAX 10240
