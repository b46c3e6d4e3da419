// Loaded with LD_PRELOAD by the tests: every pread of an anonymous temporary file
// (made with O_TMPFILE, or unlinked at once, which /proc names "… (deleted)")
// fails with EIO, as a failing disk fails it. Other files read as usual.

#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

typedef ssize_t (*Pread)(int, void*, size_t, off_t);

static Pread realPread;
static Pread realPread64;

__attribute__((constructor)) static void findRealReads(void) {
    realPread = (Pread)dlsym(RTLD_NEXT, "pread");
    realPread64 = (Pread)dlsym(RTLD_NEXT, "pread64");
}

static int isAnonymousTemporaryFile(int fd) {
    char link[64];
    char target[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0) return 0;
    target[n] = '\0';
    static const char deleted[] = " (deleted)";
    const size_t length = (size_t)n;
    const size_t tail = sizeof deleted - 1;
    // Shared memory (memfd) is no file on a disk.
    return target[0] == '/' && strncmp(target, "/memfd:", 7) != 0 && length > tail &&
           strcmp(target + length - tail, deleted) == 0;
}

ssize_t pread(int fd, void* into, size_t count, off_t offset) {
    if (isAnonymousTemporaryFile(fd)) {
        errno = EIO;
        return -1;
    }
    return realPread(fd, into, count, offset);
}

ssize_t pread64(int fd, void* into, size_t count, off_t offset) {
    if (isAnonymousTemporaryFile(fd)) {
        errno = EIO;
        return -1;
    }
    return realPread64(fd, into, count, offset);
}
