/* SPDX-License-Identifier: MIT */
/* The two yardsticks of bench/command_bench.py, each one process over the files named:
 *   command_bench_host calls LIBRARY FILE...  CheckFileCRC_VC on consecutive pairs of the files,
 *                                             through the shared library loaded as a host loads
 *                                             it, so that each file is read once: the per-file
 *                                             cost of the calls
 *   command_bench_host read FILE...           each file opened, read to its end through one
 *                                             1 MiB buffer, and closed: the plain read
 *   command_bench_host read-on N FILE...      the plain read on N threads, each with its own
 *                                             buffer, taking the next file not yet taken: the
 *                                             floor of --jobs N
 * Exits 0 when every call gave a comparison (1 or -1), or every file was read. */
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <uchar.h>
#include <unistd.h>

typedef int32_t (*Check)(const char16_t*, const char16_t*);

enum { kReadSize = 1 << 20 };

/* ASCII names only: the benchmark's trees have no others. */
static char16_t* Path(const char* name) {
  size_t length = strlen(name);
  char16_t* path = malloc((length + 1) * sizeof *path);
  if (path == NULL) exit(2);
  for (size_t i = 0; i <= length; ++i) path[i] = (unsigned char)name[i];
  return path;
}

static int Calls(const char* library_path, int count, char** names) {
  void* library = dlopen(library_path, RTLD_NOW);
  Check check = library != NULL ? (Check)dlsym(library, "CheckFileCRC_VC") : NULL;
  if (check == NULL) {
    fprintf(stderr, "command_bench_host: cannot load CheckFileCRC_VC from %s\n", library_path);
    return 2;
  }
  int failed = 0;
  for (int i = 0; i < count; i += 2) {
    char16_t* first = Path(names[i]);
    char16_t* second = Path(names[i + 1 < count ? i + 1 : i]);
    int32_t result = check(first, second);
    failed |= result != 1 && result != -1;
    free(first);
    free(second);
  }
  return failed;
}

/* The files of one run, and the index of the next one that no thread has taken. */
struct Files {
  int count;
  char** names;
  atomic_int next;
  atomic_int failed;
};

static void* ReadFiles(void* files_) {
  struct Files* files = files_;
  char* buffer = malloc(kReadSize);
  if (buffer == NULL) {
    atomic_store(&files->failed, 2);
    return NULL;
  }
  for (int i; (i = atomic_fetch_add(&files->next, 1)) < files->count;) {
    int fd = open(files->names[i], O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      atomic_store(&files->failed, 1);
      continue;
    }
    ssize_t got;
    while ((got = read(fd, buffer, kReadSize)) > 0) {
    }
    if (got < 0) atomic_store(&files->failed, 1);
    close(fd);
  }
  free(buffer);
  return NULL;
}

/* On the calling thread alone when threads is 1. */
static int Read(int threads, int count, char** names) {
  struct Files files = {count, names, 0, 0};
  if (threads <= 1) {
    ReadFiles(&files);
    return atomic_load(&files.failed);
  }
  pthread_t* started = calloc((size_t)threads, sizeof *started);
  if (started == NULL) return 2;
  for (int i = 0; i < threads; ++i) {
    if (pthread_create(&started[i], NULL, ReadFiles, &files) != 0) return 2;
  }
  for (int i = 0; i < threads; ++i) pthread_join(started[i], NULL);
  free(started);
  return atomic_load(&files.failed);
}

int main(int argc, char** argv) {
  if (argc >= 3 && strcmp(argv[1], "calls") == 0) return Calls(argv[2], argc - 3, argv + 3);
  if (argc >= 2 && strcmp(argv[1], "read") == 0) return Read(1, argc - 2, argv + 2);
  if (argc >= 3 && strcmp(argv[1], "read-on") == 0) {
    return Read(atoi(argv[2]), argc - 3, argv + 3);
  }
  fputs("usage: command_bench_host calls LIBRARY FILE... | read FILE... | read-on N FILE...\n",
        stderr);
  return 2;
}
