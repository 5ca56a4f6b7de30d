/* The least a program can do to replace a file durably: write a new file of the given size
   next to it, fsync it, rename it over the old one, fsync the directory. With a command after
   "--" it first runs that command and waits for it, so one process pair can be timed without a
   shell in between.
   Usage: durable_replace PATH SIZE [-- COMMAND ARGS...] */
#include <fcntl.h>
#include <libgen.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

int main(int argc, char **argv) {
  if (argc < 3 || (argc > 3 && (argc < 5 || strcmp(argv[3], "--") != 0))) {
    fprintf(stderr, "usage: %s PATH SIZE [-- COMMAND ARGS...]\n", argv[0]);
    return 2;
  }
  if (argc > 3) {
    pid_t child;
    int status;
    if (posix_spawnp(&child, argv[4], NULL, NULL, argv + 4, environ) != 0 ||
        waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      fprintf(stderr, "%s failed\n", argv[4]);
      return 1;
    }
  }
  const char *path = argv[1];
  size_t size = strtoul(argv[2], NULL, 10);
  char temp[4096];
  snprintf(temp, sizeof temp, "%s.tmp", path);
  char *buffer = calloc(1, size ? size : 1);
  int fd = open(temp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (!buffer || fd < 0 || write(fd, buffer, size) != (ssize_t)size || fsync(fd) != 0 ||
      close(fd) != 0 || rename(temp, path) != 0) {
    perror(path);
    return 1;
  }
  char directory_path[4096];
  snprintf(directory_path, sizeof directory_path, "%s", path);
  int directory = open(dirname(directory_path), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0 || fsync(directory) != 0) {
    perror("directory");
    return 1;
  }
  close(directory);
  free(buffer);
  return 0;
}
