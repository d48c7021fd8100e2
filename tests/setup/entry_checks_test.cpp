#include "entry_checks.h"

#include <gtest/gtest.h>

namespace {

TEST(ReadNumber, ReadsPlainDecimalNumbersOnly) {
  struct Case {
    const char* text;
    std::optional<double> number;
  };
  const Case cases[] = {
      {"7", 7},         {"12", 12},     {"00", 0},      {"07", 7},    {"+7", 7},      {"-1", -1},
      {"7.5", 7.5},     {".5", 0.5},    {"7.", 7},      {" 7", 7},    {"7 ", 7},      {"\t12\t", 12},
      {"59.99", 59.99}, {"-0.5", -0.5},

      {"", std::nullopt},    {" ", std::nullopt},    {"\t", std::nullopt},   {"1e", std::nullopt},
      {"1e2", std::nullopt}, {"x", std::nullopt},    {"7a", std::nullopt},   {"a7", std::nullopt},
      {"0x1", std::nullopt}, {"1,5", std::nullopt},  {".", std::nullopt},    {"-", std::nullopt},
      {"+", std::nullopt},   {"--1", std::nullopt},  {"+-1", std::nullopt},  {"1.2.3", std::nullopt},
      {"7 5", std::nullopt}, {"- 7", std::nullopt},  {"\n7", std::nullopt},  {"7\r", std::nullopt},
      {"inf", std::nullopt}, {"nan", std::nullopt},  {"\xB7", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\"");
    const auto number = Read_Number(c.text);
    ASSERT_EQ(number.has_value(), c.number.has_value());
    if (number) {
      EXPECT_DOUBLE_EQ(*number, *c.number);
    }
  }
}

TEST(CheckSingleLines, NamesTheFirstFieldHoldingALineBreakInTheOrderOfWriting) {
  const Entries good{"pop.example.org", "110", "ann", "secret", "7", "00", "c:\\Cybiko\\"};
  struct Case {
    const char* name;
    void (*edit)(Entries&);
    const char* message;  // nullptr: accepted
  };
  const Case cases[] = {
      {"all on one line", [](Entries&) {}, nullptr},
      {"blanks and tabs", [](Entries& e) { e.server = " \t "; }, nullptr},
      {"server LF", [](Entries& e) { e.server = "pop\nexample"; },
       "The POP3 Server entry holds a line break. Please type it on one line."},
      {"port CR", [](Entries& e) { e.port = "110\r"; }, "The Port entry holds a line break. Please type it on one line."},
      {"user CR LF", [](Entries& e) { e.user = "ann\r\nPASS x"; },
       "The User Name entry holds a line break. Please type it on one line."},
      {"password LF", [](Entries& e) { e.pass = "\nsecret"; }, "The Pass entry holds a line break. Please type it on one line."},
      {"path LF", [](Entries& e) { e.path = "c:\\\n"; },
       "The CyberLoad Path entry holds a line break. Please type it on one line."},
      {"hour LF", [](Entries& e) { e.hour = "7\n"; }, "The hour entry holds a line break. Please type it on one line."},
      {"minute CR", [](Entries& e) { e.minute = "\r0"; }, "The minute entry holds a line break. Please type it on one line."},
      {"path before server", [](Entries& e) { e.server = e.path = "a\nb"; },
       "The CyberLoad Path entry holds a line break. Please type it on one line."},
      {"server before password", [](Entries& e) { e.server = e.pass = "a\rb"; },
       "The POP3 Server entry holds a line break. Please type it on one line."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Entries entries = good;
    c.edit(entries);
    const auto refusal = Check_Single_Lines(entries);
    ASSERT_EQ(refusal.has_value(), c.message != nullptr);
    if (refusal) {
      EXPECT_EQ(refusal->message, c.message);
      EXPECT_EQ(refusal->title, "Sorry...");
    }
  }
}

}  // namespace
