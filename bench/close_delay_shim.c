/* The benchmark's "scanner" mode: loaded with LD_PRELOAD into the tool under
 * test, it makes every close() of a regular file opened for writing wait
 * TIRVALEN_CLOSE_DELAY_MS milliseconds first, as an on-access scanner makes a
 * Windows program wait when it closes a new file. Other closes, and a process
 * without the variable, are left alone. Linux only; built by tools/CMakeLists.txt. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static int (*real_close)(int);
static long delay_ms;

__attribute__((constructor)) static void init_close_delay(void) {
    real_close = (int (*)(int))dlsym(RTLD_NEXT, "close");
    const char *text = getenv("TIRVALEN_CLOSE_DELAY_MS");
    if (text != NULL) delay_ms = strtol(text, NULL, 10);
    if (delay_ms < 0) delay_ms = 0;
}

static int written_file(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) return 0;
    struct stat status;
    return fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

static void wait_ms(long ms) {
    struct timespec left = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

int close(int fd) {
    if (real_close == NULL) real_close = (int (*)(int))dlsym(RTLD_NEXT, "close");
    if (delay_ms > 0 && written_file(fd)) {
        const int saved = errno;
        wait_ms(delay_ms);
        errno = saved;
    }
    return real_close(fd);
}
