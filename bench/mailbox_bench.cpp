// Splitting a large message and counting a full LIST reply, beside a plain copy of the same
// bytes: memory bandwidth is the limit both routines should approach.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "pop3/mailbox.h"

namespace {

constexpr size_t Message_Size = 10u << 20;

// A RETR reply of about Message_Size bytes: a short header and body lines of 76 characters.
const std::string& Large_Message() {
  static const std::string reply = [] {
    std::string text =
        "+OK 10485760 octets\r\nReturn-Path: <ann@example.org>\r\nFrom: Ann <ann@example.org>\r\n"
        "To: bob@example.org\r\nSubject: Photographs\r\nContent-Transfer-Encoding: base64\r\n\r\n";
    const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    unsigned seed = 1;
    while (text.size() < Message_Size) {
      for (int i = 0; i < 76; ++i) {
        seed = seed * 1103515245u + 12345u;
        text += alphabet[(seed >> 16) % 64];
      }
      text += "\r\n";
    }
    return text + ".\r\n";
  }();
  return reply;
}

// A LIST reply of Mail_Limit listing lines, "number size" each.
const std::string& Full_List() {
  static const std::string reply = [] {
    std::string text = "+OK 32767 messages (123456789 octets)\r\n";
    for (int k = 1; k <= Mail_Limit; ++k) text += std::to_string(k) + " " + std::to_string(1000 + k % 9000) + "\r\n";
    return text + ".\r\n";
  }();
  return reply;
}

void Parse_Large_Message(benchmark::State& state) {
  const std::string& reply = Large_Message();
  MailStore store;
  Count_Mails("+OK\r\n1 1\r\n.\r\n", store);
  for (auto _ : state) {
    benchmark::DoNotOptimize(Parse_Mail(reply, 1, store));
    benchmark::ClobberMemory();
  }
  if (store.mail_body(1).capacity() > reply.size()) state.SkipWithError("the body keeps slack");
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(reply.size()));
}

void Count_Full_List(benchmark::State& state) {
  const std::string& reply = Full_List();
  MailStore store;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Count_Mails(reply, store));
    benchmark::ClobberMemory();
  }
  if (store.mail_total != Mail_Limit) state.SkipWithError("wrong count");
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(reply.size()));
}

// The counting alone: the same bytes without their line breaks (but the closing line's), so
// that the count is 0 and nothing is sized. The count's loop does not branch on the data.
void Copy(benchmark::State& state, const std::string& source) {
  std::string target(source.size(), '\0');
  for (auto _ : state) {
    std::memcpy(target.data(), source.data(), source.size());
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(source.size()));
}

void Copy_Large_Message(benchmark::State& state) { Copy(state, Large_Message()); }
void Copy_Full_List(benchmark::State& state) { Copy(state, Full_List()); }

}  // namespace

BENCHMARK(Parse_Large_Message)->Unit(benchmark::kMicrosecond);
BENCHMARK(Copy_Large_Message)->Unit(benchmark::kMicrosecond);
BENCHMARK(Count_Full_List)->Unit(benchmark::kMicrosecond);
BENCHMARK(Copy_Full_List)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
