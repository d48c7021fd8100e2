// The least a one-command-at-a-time POP3 client can wait: a plain blocking socket, each command
// sent only when the reply to the one before is complete, a large read buffer, and no look at
// a reply beyond finding its end.
//
//   pop3_floor_client HOST PORT USER PASS COUNT
//
// Sends USER, PASS, STAT, LIST, RETR 1 to COUNT, QUIT (never DELE). Prints one line of
// key=value figures, timed from connect to the reply to QUIT.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr size_t Buffer_Size = 1 << 20;

struct Connection {
  int fd = -1;
  std::vector<char> buffer = std::vector<char>(Buffer_Size);
  long long bytes = 0;
  long long reads = 0;
};

bool Send_Line(Connection& c, const std::string& line) {
  const std::string data = line + "\r\n";
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = send(c.fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

// Reads until the reply ends: CR LF for one line, CR LF "." CR LF for several. Only the last
// bytes read are kept, to see the end across reads. The first byte tells a positive reply.
bool Read_Reply(Connection& c, bool multi_line, bool& positive) {
  const char* end_mark = multi_line ? "\r\n.\r\n" : "\r\n";
  size_t end_length = multi_line ? 5 : 2;
  char tail[5] = {};
  size_t tail_length = 0;
  bool first = true;
  for (;;) {
    const ssize_t n = recv(c.fd, c.buffer.data(), c.buffer.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    ++c.reads;
    c.bytes += n;
    if (first) {
      positive = c.buffer[0] == '+';
      first = false;
      // A one-line negative reply to a multi-line command ends at its CR LF.
      if (multi_line && !positive) end_mark = "\r\n", end_length = 2;
    }
    // The last five bytes seen so far, over all reads of this reply.
    const size_t got = size_t(n);
    if (got >= 5) {
      std::memcpy(tail, c.buffer.data() + got - 5, 5);
      tail_length = 5;
    } else {
      const size_t keep = std::min<size_t>(tail_length, 5 - got);
      std::memmove(tail, tail + tail_length - keep, keep);
      std::memcpy(tail + keep, c.buffer.data(), got);
      tail_length = keep + got;
    }
    if (tail_length >= end_length && std::memcmp(tail + tail_length - end_length, end_mark, end_length) == 0)
      return true;
  }
}

bool Command(Connection& c, const std::string& line, bool multi_line) {
  bool positive = false;
  if (!Send_Line(c, line) || !Read_Reply(c, multi_line, positive)) {
    std::fprintf(stderr, "pop3_floor_client: connection lost after %s\n", line.substr(0, 4).c_str());
    return false;
  }
  if (!positive) std::fprintf(stderr, "pop3_floor_client: negative reply to %s\n", line.substr(0, 4).c_str());
  return positive;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s HOST PORT USER PASS COUNT\n", argv[0]);
    return 2;
  }
  const long count = std::atol(argv[5]);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(uint16_t(std::atoi(argv[2])));
  if (inet_pton(AF_INET, argv[1], &address.sin_addr) != 1) {
    std::fprintf(stderr, "pop3_floor_client: HOST must be an IPv4 address\n");
    return 2;
  }

  Connection c;
  rusage cpu0{}, cpu1{};
  getrusage(RUSAGE_SELF, &cpu0);
  const auto t0 = std::chrono::steady_clock::now();
  c.fd = socket(AF_INET, SOCK_STREAM, 0);
  const int one = 1;
  setsockopt(c.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  timeval limit{60, 0};  // a stalled server ends the run
  setsockopt(c.fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  if (connect(c.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    std::perror("pop3_floor_client: connect");
    return 1;
  }
  bool positive = false;
  bool ok = Read_Reply(c, false, positive) && Command(c, std::string("USER ") + argv[3], false) &&
            Command(c, std::string("PASS ") + argv[4], false) && Command(c, "STAT", false) && Command(c, "LIST", true);
  for (long n = 1; ok && n <= count; ++n) ok = Command(c, "RETR " + std::to_string(n), true);
  ok = ok && Command(c, "QUIT", false);
  close(c.fd);
  const auto t1 = std::chrono::steady_clock::now();
  getrusage(RUSAGE_SELF, &cpu1);

  const double seconds = std::chrono::duration<double>(t1 - t0).count();
  const auto cpu = [](const rusage& u) {
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
  };
  std::printf(
      "pop3_floor_client: messages=%ld seconds=%.4f msg_per_s=%.1f MB_per_s=%.2f bytes_received=%lld "
      "reads=%lld cpu=%.4f cpu_ratio=%.4f\n",
      count, seconds, static_cast<double>(count) / seconds, static_cast<double>(c.bytes) / seconds / 1e6, c.bytes,
      c.reads, cpu(cpu1) - cpu(cpu0), (cpu(cpu1) - cpu(cpu0)) / seconds);
  return ok ? 0 : 1;
}
