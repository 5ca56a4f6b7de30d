/* The least a program can do with a store file, as the floor that zentrova-cli is measured
   against: "read" reads the whole file; "replace" reads it, then replaces it durably with the
   same bytes (write a new file beside it, fsync, rename over the old one, fsync the directory).
   Usage: store_floor read|replace PATH */
#include <fcntl.h>
#include <libgen.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static int fail(const char *what) {
  perror(what);
  return 1;
}

int main(int argc, char **argv) {
  if (argc != 3 || (strcmp(argv[1], "read") != 0 && strcmp(argv[1], "replace") != 0)) {
    fprintf(stderr, "usage: %s read|replace PATH\n", argv[0]);
    return 2;
  }
  const char *path = argv[2];
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  struct stat info;
  if (fd < 0 || fstat(fd, &info) != 0) return fail(path);
  size_t size = (size_t)info.st_size;
  char *buffer = malloc(size ? size : 1);
  size_t done = 0;
  while (buffer && done < size) {
    ssize_t got = read(fd, buffer + done, size - done);
    if (got <= 0) return fail(path);
    done += (size_t)got;
  }
  close(fd);
  if (!buffer) return fail("malloc");
  if (strcmp(argv[1], "read") == 0) {
    free(buffer);
    return 0;
  }

  char temp[4096];
  snprintf(temp, sizeof temp, "%s.floor", path);
  int out = open(temp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out < 0 || write(out, buffer, size) != (ssize_t)size || fsync(out) != 0 || close(out) != 0 ||
      rename(temp, path) != 0)
    return fail(temp);
  char directory_path[4096];
  snprintf(directory_path, sizeof directory_path, "%s", path);
  int directory = open(dirname(directory_path), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0 || fsync(directory) != 0) return fail("directory");
  close(directory);
  free(buffer);
  return 0;
}
