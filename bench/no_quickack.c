// Preloaded into a client (LD_PRELOAD) to show what TCP_QUICKACK buys: each socket keeps its
// first TCP_QUICKACK (the one set on connect) and every later one is dropped, as if the flag
// were never set again after a read. NO_QUICKACK=all drops the first one too.
//
//   cc -shared -fPIC -O2 -o no_quickack.so bench/no_quickack.c -ldl
#define _GNU_SOURCE
#include <dlfcn.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>

enum { Tracked = 4096 };
static unsigned char armed_once[Tracked];

// A new socket on a reused descriptor gets its first TCP_QUICKACK again.
int socket(int domain, int type, int protocol) {
  static int (*real)(int, int, int);
  if (!real) real = (int (*)(int, int, int))dlsym(RTLD_NEXT, "socket");
  const int fd = real(domain, type, protocol);
  if (fd >= 0 && fd < Tracked) armed_once[fd] = 0;
  return fd;
}

int setsockopt(int fd, int level, int name, const void* value, socklen_t length) {
  static int (*real)(int, int, int, const void*, socklen_t);
  if (!real) real = (int (*)(int, int, int, const void*, socklen_t))dlsym(RTLD_NEXT, "setsockopt");
  if (level == IPPROTO_TCP && name == TCP_QUICKACK && fd >= 0 && fd < Tracked) {
    const char* mode = getenv("NO_QUICKACK");
    if ((mode && strcmp(mode, "all") == 0) || armed_once[fd]) return 0;
    armed_once[fd] = 1;
  }
  return real(fd, level, name, value, length);
}
