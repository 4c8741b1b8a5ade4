// SPDX-License-Identifier: MIT
// Linux file systems whose files are the kernel's interfaces, not content: reading one can act
// on the kernel or wait on it (a read of /proc/kmsg consumes the kernel log, one of an
// rpc_pipefs pipe waits for an upcall), and most report size 0. A file on any of them is never
// opened for reading. Each is known by the f_type that statfs reports; the numbers come from
// <linux/magic.h> where it names them, else from the kernel source that defines them.
#pragma once

namespace filecrc {

struct PseudoFilesystem {
  unsigned long magic;
  const char* name;
};

inline constexpr PseudoFilesystem kPseudoFilesystems[] = {
    {0x9fa0, "proc"},              // PROC_SUPER_MAGIC
    {0x62656572, "sysfs"},         // SYSFS_MAGIC
    {0x64626720, "debugfs"},       // DEBUGFS_MAGIC
    {0x74726163, "tracefs"},       // TRACEFS_MAGIC
    {0x73636673, "securityfs"},    // SECURITYFS_MAGIC
    {0x62656570, "configfs"},      // CONFIGFS_MAGIC, fs/configfs/mount.c
    {0x27e0eb, "cgroup"},          // CGROUP_SUPER_MAGIC
    {0x63677270, "cgroup2"},       // CGROUP2_SUPER_MAGIC
    {0x42494e4d, "binfmt_misc"},   // BINFMTFS_MAGIC
    {0x19800202, "mqueue"},        // MQUEUE_MAGIC, ipc/mqueue.c
    {0x6e736673, "nsfs"},          // NSFS_MAGIC (/proc/self/ns/*)
    {0x50494446, "pidfs"},         // PID_FS_MAGIC, Linux 6.9 (pidfds through /proc/self/fd)
    {0xcafe4a11, "bpf"},           // BPF_FS_MAGIC
    {0x6165676c, "pstore"},        // PSTOREFS_MAGIC
    {0xde5e81e4, "efivarfs"},      // EFIVARFS_MAGIC
    {0xf97cff8c, "selinuxfs"},     // SELINUX_MAGIC
    {0x43415d53, "smackfs"},       // SMACK_MAGIC
    {0x65735543, "fusectl"},       // FUSE_CTL_SUPER_MAGIC, fs/fuse/control.c
    {0x1cd1, "devpts"},            // DEVPTS_SUPER_MAGIC
    {0x67596969, "rpc_pipefs"},    // RPCAUTH_GSSMAGIC, net/sunrpc/rpc_pipe.c
    {0x6e667364, "nfsd"},          // NFSD_MAGIC, fs/nfsd/nfsctl.c
    {0xabba1974, "xenfs"},         // XENFS_SUPER_MAGIC
    {0x09041934, "anon_inodefs"},  // ANON_INODE_FS_MAGIC (through /proc/self/fd)
    {0x5345434d, "secretmem"},     // SECRETMEM_MAGIC (through /proc/self/fd)
};

// The file system's name, or null for one whose files are content.
inline const char* PseudoFilesystemName(unsigned long magic) {
  for (const PseudoFilesystem& system : kPseudoFilesystems) {
    if (system.magic == magic) return system.name;
  }
  return nullptr;
}

}  // namespace filecrc
