/* Hand-written declaration, not Apple's header. Follows Darwin's statfs(2) and its struct statfs
 * (the 64-bit inode layout of sys/mount.h); glibc's <sys/mount.h> declares neither. */
#pragma once
#include <stdint.h>
#include <sys/types.h>

typedef struct {
  int32_t val[2];
} darwin_fsid_t;

struct statfs {
  uint32_t f_bsize;
  int32_t f_iosize;
  uint64_t f_blocks;
  uint64_t f_bfree;
  uint64_t f_bavail;
  uint64_t f_files;
  uint64_t f_ffree;
  darwin_fsid_t f_fsid;
  uid_t f_owner;
  uint32_t f_type;
  uint32_t f_flags;
  uint32_t f_fssubtype;
  char f_fstypename[16];
  char f_mntonname[1024];
  char f_mntfromname[1024];
  uint32_t f_flags_ext;
  uint32_t f_reserved[7];
};

#ifdef __cplusplus
extern "C" {
#endif
int statfs(const char* path, struct statfs* buf);
#ifdef __cplusplus
}
#endif
