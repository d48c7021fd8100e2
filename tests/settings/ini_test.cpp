/*
 * Tests reading and writing of ini files against real files in a temporary folder. Reading goes
 * through Read_Ini, which looks at the file on each call, or IniSnapshot, which keeps the text as
 * it stood; both give "" for what they cannot find or open. Writing changes single entries and
 * must leave everything else byte for byte, so most write tests compare the whole file afterwards.
 * The failing writes also check that the old file survives and, in places, that no temporary file
 * stays behind.
 */
#include "settings/ini.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/temp_folder.h"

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
  // 749 is the longest value kept whole, 750 the shortest that is cut.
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
  // As 7919 is odd, each run of 256 steps goes through every byte value once, zero and line breaks
  // included, and the bytes are the same on each run. The product stays below 800 million and so
  // fits an int.
  for (int i = 0; i < 100000; ++i) bytes.push_back(static_cast<char>((i * 7919) % 256));
  Write_File(garbage, bytes);
  EXPECT_EQ(Read_Ini("mail", "user", garbage), "");

  const auto large = folder.file("large.ini");
  // One line of 100 MiB stands before the section, so a reader with a limit on line or file size
  // would miss the entry.
  Write_File(large, std::string(100u << 20, 'x') + "\r\n[mail]\r\nuser=found\r\n");
  EXPECT_EQ(Read_Ini("mail", "user", large), "found");
}

// Opening a FIFO for reading normally blocks until someone opens it for writing, and nobody does
// here: a plain open would hang the test.
TEST(ReadIni, AFifoReadsAsEmptyWithoutWaitingAndNoWriteGoesThroughIt) {
  TempFolder folder;
  const auto fifo = folder.file("tolvik.ini");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(Read_Ini("mail", "user", fifo), "");
  EXPECT_EQ(IniSnapshot(fifo).Read("mail", "user"), "");
  EXPECT_FALSE(Try_Write_Ini("mail", "user", "bob", fifo));
}

TEST(IniSnapshot, ReadsAsReadIniDoesFromTheFileAsItStood) {
  TempFolder folder;
  const auto file = folder.file("tolvik.ini");
  // Holds a quoted value with blanks around it, a value over the length limit, and a second
  // section whose name differs in case alone.
  const std::string text =
      "[mail]\r\nUSER= 'bob' \r\nPASS=" + std::string(800, 'p') + "\r\n[Mail]\r\nSERVER=second\r\n";
  Write_File(file, text);
  const IniSnapshot snapshot(file);
  // Changed after the snapshot was taken: the snapshot must still say "bob", while Read_Ini, which
  // opens the file anew, says "changed".
  Write_File(file, "[mail]\r\nUSER=changed\r\n");
  EXPECT_EQ(snapshot.Read("mail", "USER"), "bob");
  EXPECT_EQ(snapshot.Read("MAIL", "pass"), std::string(749, 'p'));
  EXPECT_EQ(snapshot.Read("mail", "server"), "") << "only the first section of a name";
  EXPECT_EQ(Read_Ini("mail", "user", file), "changed");
  EXPECT_EQ(IniSnapshot(folder.file("missing.ini")).Read("mail", "user"), "");
}

TEST(WriteIni, ANewFileIsTheUsersAloneWhateverTheUmask) {
  TempFolder folder;
  const auto file = folder.file("tolvik.ini");
  // With a umask of 0 the file gets exactly the mode asked for at its creation, so a too generous
  // one would show.
  const mode_t old_umask = umask(0);
  const bool written = Try_Write_Ini("mail", "pass", "sealed", file);
  // The umask belongs to the whole process, so it is put back before an ASSERT can leave the test.
  umask(old_umask);
  ASSERT_TRUE(written);
  struct stat info {};
  ASSERT_EQ(stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST(WriteIni, SavingTwiceLeavesOneEntryPerKey) {
  TempFolder folder;
  const auto file = folder.file("tolvik.ini");
  // The second round must replace the entries in place. New names are written in upper case, and
  // MIN joins HOUR under the one [time].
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
  // Written as it is, this value would end its line and add a PASS entry of its own. A lone LF,
  // below, is refused too.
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
  // Given back so that the file can be read and the folder cleared away. The check above is an
  // EXPECT, so this line is reached even if it fails.
  chmod(folder.path().c_str(), 0700);
  EXPECT_EQ(Read_File(file), "[mail]\r\nUSER=bob\r\n");
}

TEST(WriteIni, WriteToABadPathLeavesTheFileAndNoTemporary) {
  TempFolder folder;
  const auto file = folder.file("tolvik.ini");
  Write_Ini("mail", "user", "bob", file);
  // The first path treats the ini file as a folder, the second is a folder itself; neither can be
  // written as a file.
  EXPECT_FALSE(Try_Write_Ini("mail", "USER", "eve", folder.file("tolvik.ini/inner.ini")));
  EXPECT_FALSE(Try_Write_Ini("mail", "USER", "eve", folder.path().string()));
  EXPECT_EQ(Read_File(file), "[mail]\r\nUSER=bob\r\n");
  for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
    EXPECT_EQ(entry.path().filename(), "tolvik.ini") << "no temporary file is left behind";
}

TEST(WriteIniEntries, WritesAllOrLeavesTheFileByteForByte) {
  TempFolder folder;
  const auto file = folder.file("tolvik.ini");
  const std::string old = "; hand-made\n[mail]\nuser = bob\n";
  Write_File(file, old);
  EXPECT_FALSE(Write_Ini_Entries({{"cl", "loc", "c:\\x\\"}, {"mail", "user", "ann"}, {"mail", "pass", "a\nb"}}, file));
  EXPECT_EQ(Read_File(file), old) << "the first two entries are not written either";

  ASSERT_TRUE(Write_Ini_Entries({{"cl", "loc", "c:\\x\\"}, {"mail", "user", "ann"}}, file));
  // The existing entry keeps its place, its lower-case name and its LF, but loses the blanks
  // around "=". The new section goes to the end, in upper case and with CR LF.
  EXPECT_EQ(Read_File(file), "; hand-made\n[mail]\nuser=ann\n[cl]\r\nLOC=c:\\x\\\r\n");
}

TEST(WriteIni, ASymbolicLinkStaysALinkAndItsTargetIsReplaced) {
  TempFolder folder;
  std::filesystem::create_directories(folder.path() / "real");
  const auto target = folder.file("real/settings.ini");
  Write_File(target, "[mail]\r\nUSER=bob\r\n");
  const auto link = folder.file("tolvik.ini");
  std::filesystem::create_symlink("real/settings.ini", link);  // relative, as ln -s makes it
  const auto chained = folder.file("chained.ini");
  // A link to a link: the write has to follow both before it replaces the file, or it would put a
  // plain file where a link was.
  std::filesystem::create_symlink(link, chained);

  ASSERT_TRUE(Try_Write_Ini("mail", "user", "ann", chained));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_TRUE(std::filesystem::is_symlink(chained));
  EXPECT_EQ(Read_File(target), "[mail]\r\nUSER=ann\r\n");
  EXPECT_EQ(Read_Ini("mail", "user", link), "ann");

  const auto dangling = folder.file("dangling.ini");
  // The target does not exist yet; the write creates it in the folder the link points into.
  std::filesystem::create_symlink("real/new.ini", dangling);
  ASSERT_TRUE(Try_Write_Ini("mail", "user", "eve", dangling));
  EXPECT_TRUE(std::filesystem::is_symlink(dangling));
  EXPECT_EQ(Read_File(folder.file("real/new.ini")), "[mail]\r\nUSER=eve\r\n");
  for (const auto& entry : std::filesystem::directory_iterator(folder.path() / "real"))
    EXPECT_NE(entry.path().filename().string().front(), '.') << "no temporary file is left behind";

  const auto loop = folder.file("loop.ini");
  // A link to itself leads to no file, so the write must give up instead of following it for ever.
  std::filesystem::create_symlink("loop.ini", loop);
  EXPECT_FALSE(Try_Write_Ini("mail", "user", "eve", loop));
}

TEST(WriteIni, AFileWithoutWritePermissionIsNotReplaced) {
  TempFolder folder;
  const auto file = folder.file("tolvik.ini");
  Write_File(file, "[mail]\r\nUSER=bob\r\n");
  // Replacing a file needs write permission on its folder, not on the file, so the file's own mode
  // has to be checked separately.
  chmod(file.c_str(), 0444);
  EXPECT_FALSE(Try_Write_Ini("mail", "user", "eve", file)) << "even for an administrator";
  EXPECT_FALSE(Write_Ini_Entries({{"mail", "user", "eve"}}, file));
  EXPECT_EQ(Read_File(file), "[mail]\r\nUSER=bob\r\n");
  // Differs from the 0600 of a new file, so a kept mode can be told from a fresh one.
  chmod(file.c_str(), 0640);
  EXPECT_TRUE(Try_Write_Ini("mail", "user", "eve", file));
  struct stat info {};
  ASSERT_EQ(stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u) << "the replacement keeps the mode";
}

// "\xFF\xFE" then each character as two bytes, low first.
std::string Utf16le(const std::u16string& text) {
  std::string bytes = "\xFF\xFE";
  // Works on UTF-16 units, not characters: U+00C5 gives C5 00, while U+1F4E7 is the pair D83D DCE7
  // and gives 3D D8 E7 DC.
  for (const char16_t unit : text) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  return bytes;
}

TEST(Ini, AUtf16FileReadsAsTextAndAWriteKeepsItsEncoding) {
  TempFolder folder;
  const auto file = folder.file("tolvik.ini");
  // The lone surrogate has no valid UTF-8 form, so it survives a write only if untouched lines are
  // carried over without conversion to UTF-8 and back.
  const std::u16string untouched = u"; \u00C5se's \U0001F4E7 and a lone \xD800 stay\r\n";
  Write_File(file, Utf16le(untouched +
                           u"[mail]\r\nSERVER = \"pop.example.org\" \r\nUSER=J\u00F6rg\r\n[cl]\r\nloc=c:\\x\\\r\n"));
  EXPECT_EQ(Read_Ini("mail", "server", file), "pop.example.org");
  EXPECT_EQ(Read_Ini("mail", "user", file), "J\xC3\xB6rg") << "as the dialog's 8-bit text";
  EXPECT_EQ(Read_Ini("cl", "loc", file), "c:\\x\\");

  // The new value comes in as UTF-8 and must be stored as UTF-16: C3 AB becomes the single unit
  // 00EB.
  ASSERT_TRUE(Write_Ini_Entries({{"mail", "user", "Zo\xC3\xAB"}, {"time", "hour", "7"}}, file));
  EXPECT_EQ(Read_File(file), Utf16le(untouched + u"[mail]\r\nSERVER = \"pop.example.org\" \r\nUSER=Zo\u00EB\r\n[cl]\r\n"
                                                 u"loc=c:\\x\\\r\n[time]\r\nHOUR=7\r\n"));
  EXPECT_EQ(Read_Ini("mail", "user", file), "Zo\xC3\xAB");

  // Just the byte order mark, with no text after it.
  Write_File(file, "\xFF\xFE");
  ASSERT_TRUE(Try_Write_Ini("mail", "user", "bob", file));
  EXPECT_EQ(Read_File(file), Utf16le(u"[mail]\r\nUSER=bob\r\n")) << "an empty UTF-16 file stays UTF-16";
}

}  // namespace
