/* SPDX-License-Identifier: MIT */
/* A FUSE file system that answers an interrupted request with EINTR, as some network file
 * systems do: two equal files, "a" and "b", of 1000 bytes. Every lookup, attribute query,
 * open, read and statfs takes 2 ms, and one that the kernel interrupts meanwhile (its caller
 * got a signal) is answered with EINTR. Each such answer adds a line to COUNT_FILE.
 *
 *   fuse_eintr_fs COUNT_FILE MOUNTPOINT [fuse options]
 */
#define FUSE_USE_VERSION 35
#include <errno.h>
#include <fuse.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

static const char* count_file;
static char content[1000];

/* 0 after 2 ms, or -EINTR as soon as the request is interrupted. */
static int Wait(void) {
  for (int ms = 0;; ++ms) {
    if (fuse_interrupted()) {
      FILE* count = fopen(count_file, "a");
      if (count != NULL) {
        fputs("EINTR\n", count);
        fclose(count);
      }
      return -EINTR;
    }
    if (ms == 2) return 0;
    const struct timespec step = {0, 1000000};
    nanosleep(&step, NULL);
  }
}

static int IsFile(const char* path) { return strcmp(path, "/a") == 0 || strcmp(path, "/b") == 0; }

static void* Init(struct fuse_conn_info* connection, struct fuse_config* config) {
  (void)connection;
  /* Every lookup and attribute query reaches this process. */
  config->entry_timeout = 0;
  config->attr_timeout = 0;
  config->negative_timeout = 0;
  config->direct_io = 1;
  return NULL;
}

static int GetAttributes(const char* path, struct stat* info, struct fuse_file_info* file) {
  (void)file;
  const int waited = Wait();
  if (waited != 0) return waited;
  memset(info, 0, sizeof *info);
  if (strcmp(path, "/") == 0) {
    info->st_mode = S_IFDIR | 0755;
    info->st_nlink = 2;
    return 0;
  }
  if (!IsFile(path)) return -ENOENT;
  info->st_mode = S_IFREG | 0444;
  info->st_nlink = 1;
  info->st_size = sizeof content;
  return 0;
}

static int Open(const char* path, struct fuse_file_info* file) {
  (void)file;
  const int waited = Wait();
  if (waited != 0) return waited;
  return IsFile(path) ? 0 : -ENOENT;
}

static int Read(const char* path, char* buffer, size_t size, off_t offset,
                struct fuse_file_info* file) {
  (void)path;
  (void)file;
  const int waited = Wait();
  if (waited != 0) return waited;
  if (offset >= (off_t)sizeof content) return 0;
  if (size > sizeof content - (size_t)offset) size = sizeof content - (size_t)offset;
  memcpy(buffer, content + offset, size);
  return (int)size;
}

static int FileSystem(const char* path, struct statvfs* info) {
  (void)path;
  const int waited = Wait();
  if (waited != 0) return waited;
  memset(info, 0, sizeof *info);
  info->f_bsize = 4096;
  info->f_namemax = 255;
  return 0;
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fputs("usage: fuse_eintr_fs COUNT_FILE MOUNTPOINT [fuse options]\n", stderr);
    return 2;
  }
  count_file = argv[1];
  for (size_t i = 0; i < sizeof content; ++i) content[i] = (char)(i * 7 + 3);
  static const struct fuse_operations operations = {
      .getattr = GetAttributes,
      .open = Open,
      .read = Read,
      .statfs = FileSystem,
      .init = Init,
  };
  return fuse_main(argc - 1, argv + 1, &operations, NULL);
}
