#include "platform/termination_signals.h"

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>

#include <sys/socket.h>
#include <unistd.h>

namespace {

// The handler's end of a socket pair: writing one byte is all a signal handler may safely do.
int signal_fd = -1;

void on_signal(int) {
  const int saved = errno;
  const char byte = 1;
  (void)!write(signal_fd, &byte, 1);
  errno = saved;
}

}  // namespace

void On_Termination_Signals(QObject* context, std::function<void()> end) {
  int fds[2];
  if (signal_fd >= 0 || socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds) != 0) return;
  signal_fd = fds[0];
  auto* notifier = new QSocketNotifier(fds[1], QSocketNotifier::Read, context);
  QObject::connect(notifier, &QSocketNotifier::activated, context, [fd = fds[1], end = std::move(end)] {
    char bytes[16];
    while (read(fd, bytes, sizeof bytes) > 0) {
    }
    end();
  });
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
}
