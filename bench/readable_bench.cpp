// The readable message file: decoding the sample corpus, a day's five messages and one 20 MB
// message with attachments, beside the plain composition of the same messages.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pop3/mailbox.h"
#include "message/html_text.h"
#include "message/message_file.h"
#include "message/readable_message.h"
#include "tests/support/stored_message.h"

namespace {

// A message as the store holds it, and its size as received.
struct Stored {
  // Owned copies, so an entry outlives the MailStore it was read from.
  std::string from, subject, header, body;
  // Header plus body bytes; the benchmarks use it as the divisor of their throughput.
  size_t size = 0;
};

// The message goes in as entry 1 of a store of its own, and the parts are copied out because that
// store ends with the call.
Stored Store(const std::string& message) {
  const MailStore store = Stored_Message(message);
  const std::string& header = store.mail_header(1);
  const std::string& body = store.mail_body(1);
  // From and subject are not added to the size, which counts header and body alone.
  return {store.mail_from(1), store.mail_subject(1), header, body, header.size() + body.size()};
}

// The sample messages of the readable message tests, largest first.
const std::vector<Stored>& Corpus() {
  // Built on the first call and never changed afterwards, so pointers into it stay valid for the
  // whole process.
  static const std::vector<Stored> corpus = [] {
    std::vector<Stored> messages;
    for (const auto& entry : std::filesystem::directory_iterator(TOLVIK_READABLE_CORPUS)) {
      if (entry.path().extension() != ".txt") continue;
      std::ifstream in(entry.path(), std::ios::binary);
      // Binary mode and stream buffer iterators hand over the file's bytes unchanged, white space
      // included.
      messages.push_back(Store({std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}));
    }
    // A directory is listed in no particular order; the sort is what makes the first five entries
    // the five largest.
    std::sort(messages.begin(), messages.end(), [](const Stored& a, const Stored& b) { return a.size > b.size; });
    return messages;
  }();
  return corpus;
}

// About 20 MB: a plain and an HTML alternative, then three attachments in base64 lines.
const Stored& Large_Message() {
  // Built once, when a benchmark first asks for it as an argument, so generating the text stays
  // outside the timed loop.
  static const Stored message = [] {
    std::string text =
        "From: =?UTF-8?Q?J=C3=B6rg?= <j@example.org>\nSubject: =?UTF-8?Q?Fotos_vom_Ausflug_=E2=80=A6?=\n"
        "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=outer\n\n--outer\n"
        "Content-Type: multipart/alternative; boundary=inner\n\n--inner\n"
        "Content-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: quoted-printable\n\n";
    for (int line = 0; line < 200; ++line) text += "Hier sind die Fotos vom Ausflug, sch=C3=B6ne Gr=C3=BC=C3=9Fe.\n";
    text += "--inner\nContent-Type: text/html; charset=utf-8\n\n<html><body>";
    for (int line = 0; line < 200; ++line) text += "<p>Hier sind die Fotos vom Ausflug.</p>\n";
    text += "</body></html>\n--inner--\n";
    const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // A fixed seed gives the same attachments on every run, which keeps figures comparable.
    unsigned seed = 1;
    for (int photo = 1; photo <= 3; ++photo) {
      text += "--outer\nContent-Type: image/jpeg; name=\"photo" + std::to_string(photo) +
              ".jpg\"\nContent-Disposition: attachment\nContent-Transfer-Encoding: base64\n\n";
      // Measured from the current length, so each attachment gets its full third: 20971520 / 3 =
      // 6990506 characters, reached after 90786 lines of 77 (6990522, an overshoot of 16).
      const size_t end = text.size() + (20u << 20) / 3;
      while (text.size() < end) {
        // 76 characters are 19 whole base64 groups, or 57 decoded bytes, so no line needs padding.
        for (int i = 0; i < 76; ++i) {
          // Unsigned arithmetic wraps by definition. The index comes from bits 16 to 21, since the
          // low bits of such a generator repeat after short periods.
          seed = seed * 1103515245u + 12345u;
          text += alphabet[(seed >> 16) % 64];
        }
        text += '\n';
      }
    }
    return Store(text + "--outer--\n");
  }();
  return message;
}

// About 20 MB of HTML and nothing else: all of it is laid out and converted before the cut.
const Stored& Large_Html_Message() {
  static const Stored message = [] {
    std::string text = "From: a@example.org\nSubject: news\nContent-Type: text/html; charset=utf-8\n\n<html><body>\n";
    // Stops at the first line that reaches 20971520 bytes, so the excess is less than one line.
    while (text.size() < (20u << 20))
      text += "<p>Gr&uuml;&szlig;e aus der <b>Redaktion</b> &ndash; <a href=\"https://example.org/a\">mehr</a></p>\n";
    return Store(text + "</body></html>\n");
  }();
  return message;
}

// HTML that opens elements without closing them and closes ones never opened: libxml2 looks
// through every open element for each end tag. 100,000 of each, and the most markup and depth
// that Html_To_Text reads: 250 open elements, then 4 MiB of stray end tags.
std::string Stray_End_Tags() {
  std::string html = "<html><body><p>kept</p>";
  for (int i = 0; i < 100000; ++i) html += "<b>x</i>";
  return html;
}
std::string Stray_End_Tags_Within_Bounds() {
  std::string html = "<html><body><p>kept</p>";
  for (int i = 0; i < 250; ++i) html += "<b>x";
  while (html.size() < (size_t{4} << 20)) html += "</i>";
  return html;
}

void Html(benchmark::State& state, const std::string& html) {
  for (auto _ : state) benchmark::DoNotOptimize(Html_To_Text(html));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(html.size()));
}

// One iteration decodes the whole list, so the time shown is for the set and not for one message.
void Decode(benchmark::State& state, const std::vector<const Stored*>& messages) {
  size_t bytes = 0;
  for (const Stored* message : messages) bytes += message->size;
  for (auto _ : state)
    for (const Stored* message : messages)
      benchmark::DoNotOptimize(Compose_Readable_Message(message->header, message->body, false));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}

// Counts the same bytes as Decode, header included although only the body is passed on, so the two
// rates share a divisor.
void Compose(benchmark::State& state, const std::vector<const Stored*>& messages) {
  size_t bytes = 0;
  for (const Stored* message : messages) bytes += message->size;
  for (auto _ : state)
    for (const Stored* message : messages)
      benchmark::DoNotOptimize(Compose_Message(message->from, message->subject, message->body, false));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}

// Pointers into Corpus(), not copies; a corpus smaller than at_most is returned whole.
std::vector<const Stored*> All(size_t at_most) {
  std::vector<const Stored*> messages;
  for (const Stored& message : Corpus())
    if (messages.size() < at_most) messages.push_back(&message);
  return messages;
}

void Decode_Corpus(benchmark::State& state) { Decode(state, All(SIZE_MAX)); }
void Compose_Corpus_Plain(benchmark::State& state) { Compose(state, All(SIZE_MAX)); }
void Decode_Five_Largest(benchmark::State& state) { Decode(state, All(5)); }
void Compose_Five_Largest_Plain(benchmark::State& state) { Compose(state, All(5)); }
void Decode_20_MB_Message(benchmark::State& state) { Decode(state, {&Large_Message()}); }
void Compose_20_MB_Message_Plain(benchmark::State& state) { Compose(state, {&Large_Message()}); }
void Decode_20_MB_Html_Message(benchmark::State& state) { Decode(state, {&Large_Html_Message()}); }
void Html_100000_Stray_End_Tags(benchmark::State& state) { Html(state, Stray_End_Tags()); }
void Html_4_MiB_Of_Stray_End_Tags_250_Deep(benchmark::State& state) { Html(state, Stray_End_Tags_Within_Bounds()); }

}  // namespace

BENCHMARK(Decode_Corpus)->Unit(benchmark::kMicrosecond);
BENCHMARK(Compose_Corpus_Plain)->Unit(benchmark::kMicrosecond);
BENCHMARK(Decode_Five_Largest)->Unit(benchmark::kMicrosecond);
BENCHMARK(Compose_Five_Largest_Plain)->Unit(benchmark::kMicrosecond);
BENCHMARK(Decode_20_MB_Message)->Unit(benchmark::kMillisecond);
BENCHMARK(Compose_20_MB_Message_Plain)->Unit(benchmark::kMillisecond);
BENCHMARK(Decode_20_MB_Html_Message)->Unit(benchmark::kMillisecond);
BENCHMARK(Html_100000_Stray_End_Tags)->Unit(benchmark::kMillisecond);
BENCHMARK(Html_4_MiB_Of_Stray_End_Tags_250_Deep)->Unit(benchmark::kMillisecond);

// The first five decodes of a process pay for setting up GMime, iconv and libxml2 as well: the
// case of the daily run, timed once before the repeated figures.
int main(int argc, char** argv) {
  // Fetched before the clock starts, which keeps reading and sorting the corpus out of the figure.
  const auto five = All(5);
  const auto start = std::chrono::steady_clock::now();
  // Has to come before the registered benchmarks: once they have decoded anything, the set-up cost
  // is already paid.
  for (const Stored* message : five)
    benchmark::DoNotOptimize(Compose_Readable_Message(message->header, message->body, false));
  const std::chrono::duration<double, std::milli> first = std::chrono::steady_clock::now() - start;
  std::printf("First_Five_Largest_In_A_New_Process %.2f ms\n", first.count());
  // Takes the library's own flags out of argv. The figure above is printed whatever filter they
  // set.
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
