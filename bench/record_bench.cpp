// The new-mail pieces on a large mailbox, as a NEWONLY session uses them: the UIDL listing
// scanned, the delivered record read, the new mail chosen, the record after the delivery made
// and written. For each step its time and the heap it holds afterwards, per mailbox message.
//
//   record_bench [COUNT...]      (default 100000 300000)
//
// Prints one line of key=value figures per COUNT; the record is written under a fresh
// XDG_STATE_HOME in the temporary folder and removed.
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "pop3/delivered_record.h"
#include "pop3/new_mail.h"
#include "pop3/scan_listing.h"

namespace {

constexpr int New_Count = 3;

// Heap bytes in use now, large blocks (mapped on their own) included.
double Heap() {
  const struct mallinfo2 info = mallinfo2();
  return static_cast<double>(info.uordblks + info.hblkhd);
}

double Seconds_Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Ids as Dovecot makes them: 16 hex digits.
std::string Id(int k) {
  char id[24];
  std::snprintf(id, sizeof id, "%08X6b3b56bf", static_cast<unsigned>(k));
  return id;
}

void Measure(int count, const std::string& record_path) {
  std::string uidl = "+OK\r\n", record_ids;
  for (int k = 1; k <= count; ++k) uidl += std::to_string(k) + " " + Id(k) + "\r\n";
  uidl += ".\r\n";
  IdList written;
  for (int k = 1; k <= count - New_Count; ++k) written.Add(Id(k));
  if (!Write_Delivered_Record(record_path, IdSet(std::move(written)))) std::exit(1);

  const double base = Heap();
  auto start = std::chrono::steady_clock::now();
  const UniqueIds listing = Scan_Unique_Ids(uidl);
  const double scan_s = Seconds_Since(start), listing_bytes = Heap() - base;

  start = std::chrono::steady_clock::now();
  const DeliveredRecord before = Read_Delivered_Record(record_path);
  const double read_s = Seconds_Since(start), record_bytes = Heap() - base - listing_bytes;

  start = std::chrono::steady_clock::now();
  const NewMail chosen = Select_New_Mail(listing, before.ids, 5);
  const double select_s = Seconds_Since(start);

  start = std::chrono::steady_clock::now();
  const IdSet after = Record_After_Delivery(before.ids, listing, chosen.ids);
  const double after_s = Seconds_Since(start), after_bytes = Heap() - base - listing_bytes - record_bytes;

  start = std::chrono::steady_clock::now();
  if (!Write_Delivered_Record(record_path, after)) std::exit(1);
  const double write_s = Seconds_Since(start);

  const double per = 1.0 / count;
  std::printf(
      "record_bench: count=%d new=%zu listing_B_per_message=%.1f record_B_per_message=%.1f "
      "record_after_B_per_message=%.1f all_B_per_message=%.1f scan_ms=%.1f read_ms=%.1f select_ms=%.1f "
      "after_ms=%.1f write_ms=%.1f\n",
      count, chosen.numbers.size(), listing_bytes * per, record_bytes * per, after_bytes * per,
      (listing_bytes + record_bytes + after_bytes) * per, scan_s * 1e3, read_s * 1e3, select_s * 1e3, after_s * 1e3,
      write_s * 1e3);
}

}  // namespace

int main(int argc, char** argv) {
  std::string folder = (std::filesystem::temp_directory_path() / "tolvik-record-bench-XXXXXX").string();
  if (mkdtemp(folder.data()) == nullptr) return 1;
  setenv("XDG_STATE_HOME", folder.c_str(), 1);
  const std::string record_path = Delivered_Record_Path("127.0.0.1", "110", "bench");
  std::vector<int> counts;
  for (int i = 1; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
  if (counts.empty()) counts = {100000, 300000};
  for (const int count : counts) Measure(count, record_path);
  std::filesystem::remove_all(folder);
}
