#include "ini.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "temp_folder.h"

namespace {

TEST(ReadIni, ReadsLowerCaseNamesFromAFileWrittenInUpperCase) {
  TempFolder folder;
  const auto file = folder.file("tolvik.ini");
  Write_File(file, "[cl]\r\nLOC=c:\\Program Files\\Cybiko\\CyberLoad\\\r\n[mail]\r\nSERVER=pop.example.org\r\n");
  EXPECT_EQ(Read_Ini("cl", "LOC", file), "c:\\Program Files\\Cybiko\\CyberLoad\\");
  EXPECT_EQ(Read_Ini("mail", "server", file), "pop.example.org");
}

TEST(ReadIni, CutsLongValuesTo749Characters) {
  TempFolder folder;
  const auto file = folder.file("tolvik.ini");
  for (size_t length : {749u, 750u, 2000u}) {
    SCOPED_TRACE(length);
    const std::string value(length, 'v');
    Write_File(file, "[mail]\r\nUSER=" + value + "\r\n");
    EXPECT_EQ(Read_Ini("mail", "user", file), value.substr(0, 749));
  }
}

TEST(ReadIni, BadFilesReadAsEmpty) {
  TempFolder folder;
  EXPECT_EQ(Read_Ini("mail", "user", folder.file("missing.ini")), "");
  EXPECT_EQ(Read_Ini("mail", "user", folder.path().string()), "") << "a folder";

  const auto garbage = folder.file("garbage.ini");
  std::string bytes;
  for (int i = 0; i < 100000; ++i) bytes.push_back(static_cast<char>((i * 7919) % 256));
  Write_File(garbage, bytes);
  EXPECT_EQ(Read_Ini("mail", "user", garbage), "");

  const auto large = folder.file("large.ini");
  Write_File(large, std::string(100u << 20, 'x') + "\r\n[mail]\r\nuser=found\r\n");
  EXPECT_EQ(Read_Ini("mail", "user", large), "found");
}

TEST(WriteIni, SavingTwiceLeavesOneEntryPerKey) {
  TempFolder folder;
  const auto file = folder.file("tolvik.ini");
  for (int round = 0; round < 2; ++round) {
    Write_Ini("cl", "loc", "c:\\x\\", file);
    Write_Ini("time", "hour", "7", file);
    Write_Ini("time", "min", "00", file);
    Write_Ini("mail", "server", "pop", file);
  }
  EXPECT_EQ(Read_File(file), "[cl]\r\nLOC=c:\\x\\\r\n[time]\r\nHOUR=7\r\nMIN=00\r\n[mail]\r\nSERVER=pop\r\n");
}

TEST(WriteIni, RefusedLineBreakLeavesTheFileAsItWas) {
  TempFolder folder;
  const auto file = folder.file("tolvik.ini");
  Write_Ini("mail", "user", "bob", file);
  const auto before = Read_File(file);
  EXPECT_FALSE(Try_Write_Ini("mail", "USER", "eve\r\nPASS=stolen", file));
  Write_Ini("mail", "user", "eve\nx", file);
  EXPECT_EQ(Read_File(file), before);
}

TEST(WriteIni, FailedWriteKeepsTheOldFileWhole) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  TempFolder folder;
  const auto file = folder.file("tolvik.ini");
  Write_Ini("mail", "user", "bob", file);
  chmod(folder.path().c_str(), 0500);  // no temporary file can be made beside it
  EXPECT_FALSE(Try_Write_Ini("mail", "USER", "eve", file));
  chmod(folder.path().c_str(), 0700);
  EXPECT_EQ(Read_File(file), "[mail]\r\nUSER=bob\r\n");
}

TEST(WriteIni, WriteToABadPathLeavesTheFileAndNoTemporary) {
  TempFolder folder;
  const auto file = folder.file("tolvik.ini");
  Write_Ini("mail", "user", "bob", file);
  EXPECT_FALSE(Try_Write_Ini("mail", "USER", "eve", folder.file("tolvik.ini/inner.ini")));
  EXPECT_FALSE(Try_Write_Ini("mail", "USER", "eve", folder.path().string()));
  EXPECT_EQ(Read_File(file), "[mail]\r\nUSER=bob\r\n");
  for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
    EXPECT_EQ(entry.path().filename(), "tolvik.ini") << "no temporary file is left behind";
}

TEST(SettingsPath, IsBesideTheProgram) {
  char exe[4096] = {};
  ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
  const std::string expected = std::filesystem::path(exe).parent_path().string() + "/tolvik.ini";
  EXPECT_EQ(Settings_Path(), expected);
}

}  // namespace
