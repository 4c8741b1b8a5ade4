// SPDX-License-Identifier: MIT
// openat2_refused ERRNO PROGRAM [ARGUMENT...]: runs PROGRAM with every openat2 system call
// answered with ERRNO (EINVAL, as a kernel without OPENAT2_REGULAR answers the flag; ENOSYS, as
// one without openat2 answers), by a seccomp filter that it and its children inherit.
#include <errno.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#if defined(__x86_64__)
#define FILTERED_ARCH AUDIT_ARCH_X86_64
#elif defined(__i386__)
#define FILTERED_ARCH AUDIT_ARCH_I386
#elif defined(__aarch64__)
#define FILTERED_ARCH AUDIT_ARCH_AARCH64
#else
#error "no seccomp architecture for this target"
#endif

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: %s EINVAL|ENOSYS PROGRAM [ARGUMENT...]\n", argv[0]);
    return 2;
  }
  int answer = 0;
  if (strcmp(argv[1], "EINVAL") == 0) {
    answer = EINVAL;
  } else if (strcmp(argv[1], "ENOSYS") == 0) {
    answer = ENOSYS;
  } else {
    fprintf(stderr, "%s: no errno %s\n", argv[0], argv[1]);
    return 2;
  }
  // A program of another architecture (x32 included) is killed rather than let through.
  struct sock_filter program[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, FILTERED_ARCH, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat2, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (unsigned)answer),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  struct sock_fprog filter = {sizeof program / sizeof program[0], program};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) != 0) {
    perror("openat2_refused: seccomp");
    return 1;
  }
  execv(argv[2], argv + 2);
  perror("openat2_refused: exec");
  return 127;
}
