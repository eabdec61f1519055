/*
 * Tests the settings functions from the bottom up: first the splitting into lines and the strict
 * integers, then the two readers and the write on real files. The readers treat a bad file
 * differently: startupRead gives back what it got before the first fault, while addressRead throws
 * SettingsError. The write either replaces the content completely or throws and leaves what was
 * there. The file name is relative, so the file tests need the working directory that the fixture
 * sets up for each of them.
 */
#include "app/settings_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "tests/app/file_helpers.h"
#include "tests/support/cases.h"

namespace tomq::settings {
namespace {

using test::forEachCase;
using test::readFile;
using test::writeFile;

TEST(SettingsLines, SplitsAtEveryLineEnd) {
  struct Case {
    const char* text;
    std::vector<std::string> lines;
  };
  // A line end closes a line and doesn't open another, so "a\r\n" is one line and "" is none. CR
  // LF counts as one end, and in "a\r\r\nb" the first CR ends "a" while the CR LF after it ends an
  // empty line.
  const Case cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\nb\r\nc\r\n", {"a", "b", "c"}},
      {"a\nb\nc\n", {"a", "b", "c"}},
      {"a\rb\rc\r", {"a", "b", "c"}},
      {"a\r\nb\nc\rd", {"a", "b", "c", "d"}},
      {"\r\n", {""}},
      {"\r\n\r\n", {"", ""}},
      {"\n\r", {"", ""}},  // LF then a lone CR: two empty lines
      {"a\r\r\nb", {"a", "", "b"}},
  };
  for (const auto& c : cases) EXPECT_EQ(splitLines(c.text), c.lines) << '"' << c.text << '"';
}

TEST(SettingsLines, IntegersAreStrict) {
  struct Case {
    const char* text;
    std::optional<int> value;
  };
  // Blanks around the number are allowed, but the rest must be one whole decimal int: "1x" gives
  // nothing, not 1, and a value one past the range gives nothing instead of wrapping. The smallest
  // int is written as a difference because 2147483648 doesn't fit an int literal.
  const Case cases[] = {
      {"0", 0},
      {"7", 7},
      {"-3", -3},
      {"+2", 2},
      {" 1 ", 1},
      {"\t2", 2},
      {"007", 7},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"", std::nullopt},
      {" ", std::nullopt},
      {"x", std::nullopt},
      {"1x", std::nullopt},
      {"1.5", std::nullopt},
      {"0x10", std::nullopt},
      {"-", std::nullopt},
      {"+-1", std::nullopt},
      {"1 2", std::nullopt},
      {"2147483648", std::nullopt},
      {"99999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseInteger(c.text), c.value) << '"' << c.text << '"';
}

class SettingsFile : public ::testing::Test {
 protected:
  // Being a member, it is made before each test body and removed after it, so entry counts start
  // from an empty folder.
  test::WorkDir dir_;
};

TEST_F(SettingsFile, StartupReadTakesWhatTheFileGivesUpToTheFirstFault) {
  struct Case {
    const char* name;
    std::optional<std::string> content;  // nullopt: no file
    std::optional<std::string> host;
    std::optional<int> freq;
    std::optional<int> quality;
  };
  // An empty optional means that the file gave no value, which is not the same as a host of "" or
  // a step of 0. Only the numbers are trimmed and clamped; the address keeps its blanks.
  const Case cases[] = {
      {"missing", std::nullopt, {}, {}, {}},
      {"empty", "", {}, {}, {}},
      {"address only", "10.1.2.3\r\n", "10.1.2.3", {}, {}},
      {"address without line end", "kdw-7", "kdw-7", {}, {}},
      {"second line x", "h\r\nx\r\n1\r\n", "h", {}, {}},
      {"7 and -3 clamped", "h\r\n7\r\n-3\r\n", "h", 2, 0},
      {"above both ranges", "h\r\n3\r\n2\r\n", "h", 2, 1},
      {"third line not a number", "h\r\n1\r\nq\r\n", "h", 1, {}},
      {"four lines", "h\r\n1\r\n1\r\nextra\r\n", "h", 1, 1},
      {"empty first line", "\r\n2\r\n1\r\n", "", 2, 1},
      {"LF", "h\n2\n1\n", "h", 2, 1},
      {"CR", "h\r2\r1\r", "h", 2, 1},
      {"address kept unchanged", " h \r\n0\r\n0\r\n", " h ", 0, 0},
  };
  forEachCase(cases, [&](const auto& c) {
    // The cases share one folder, so the file of the previous case has to go or "missing" would
    // find it.
    std::remove(kFileName);
    if (c.content) writeFile(kFileName, *c.content);
    const StartupValues v = startupRead();
    EXPECT_EQ(v.host, c.host);
    EXPECT_EQ(v.freqStep, c.freq);
    EXPECT_EQ(v.qualityStep, c.quality);
  });
}

// Only a regular file of a sane size is read; anything else is an unreadable file
// for both readers, and no read waits (a FIFO without a writer would block an
// ordinary open for ever).
TEST_F(SettingsFile, ReadersTakeOnlyASmallRegularFile) {
  // These 9 bytes are padded with x to reach a wanted size. The padding forms a fourth line, which
  // is ignored, so the file at the limit still gives the same three values.
  const std::string good = "h\r\n2\r\n1\r\n";
  struct Case {
    const char* name;
    std::function<void()> make;
    bool readable;
  };
  namespace fs = std::filesystem;
  const Case cases[] = {
      {"folder", [] { fs::create_directory(kFileName); }, false},
      {"FIFO", [] { ASSERT_EQ(::mkfifo(kFileName, 0644), 0); }, false},
      {"link to /dev/zero", [] { fs::create_symlink("/dev/zero", kFileName); }, false},
      {"dangling link", [] { fs::create_symlink("missing.cfg", kFileName); }, false},
      {"one byte over the limit",
       [&] { writeFile(kFileName, good + std::string(kMaxFileSize + 1 - good.size(), 'x')); },
       false},
      {"exactly at the limit",
       [&] { writeFile(kFileName, good + std::string(kMaxFileSize - good.size(), 'x')); }, true},
      {"link to a file",
       [&] {
         writeFile("real.cfg", good);
         fs::create_symlink("real.cfg", kFileName);
       },
       true},
  };
  forEachCase(cases, [&](const auto& c) {
    // Empties the whole folder, since one case also leaves real.cfg. Each entry is removed by
    // itself: for a link that is the link and not its target, so /dev/zero is left alone.
    for (const auto& e : fs::directory_iterator(dir_.path())) fs::remove_all(e.path());
    c.make();
    const StartupValues v = startupRead();
    if (c.readable) {
      EXPECT_EQ(v.host, "h");
      EXPECT_EQ(v.freqStep, 2);
      EXPECT_EQ(v.qualityStep, 1);
      EXPECT_EQ(addressRead(), "h");
    } else {
      EXPECT_FALSE(v.host);
      EXPECT_THROW(addressRead(), SettingsError);
    }
  });
}

TEST_F(SettingsFile, AddressReadFailsWithoutALine) {
  EXPECT_THROW(addressRead(), SettingsError);  // no file
  writeFile(kFileName, "");
  EXPECT_THROW(addressRead(), SettingsError);  // exists, but has no line
  writeFile(kFileName, "\r\n");
  EXPECT_EQ(addressRead(), "");  // one empty line is an address
  writeFile(kFileName, "192.168.0.9\nx");
  EXPECT_EQ(addressRead(), "192.168.0.9");
}

TEST_F(SettingsFile, FileInAnotherFolderIsNotFound) {
  // The name is looked up in the working directory only, with no search in folders below it.
  std::filesystem::create_directory("sub");
  writeFile("sub/KDW3.CFG", "h\r\n1\r\n1\r\n");
  EXPECT_THROW(addressRead(), SettingsError);
  EXPECT_FALSE(startupRead().host);
}

TEST_F(SettingsFile, ShutdownAddressPrefersTheHostInUse) {
  EXPECT_EQ(shutdownAddress("h", "f"), "h");
  EXPECT_EQ(shutdownAddress("", "f"), "f");
  EXPECT_EQ(shutdownAddress("", ""), "0.0.0.0");
}

TEST_F(SettingsFile, WriteReplacesTheWholeFileWithThreeLines) {
  writeFile(kFileName, "old\r\n1\r\n1\r\nfourth\r\nfifth\r\n");
  write("0.0.0.0", 0, 0);
  EXPECT_EQ(readFile(kFileName), "0.0.0.0\r\n0\r\n0\r\n");
  // An empty address is written as an empty first line, and reading it back gives a host of "",
  // not a missing one.
  write("", 2, 1);
  EXPECT_EQ(readFile(kFileName), "\r\n2\r\n1\r\n");
  const StartupValues v = startupRead();
  EXPECT_EQ(v.host, "");
  EXPECT_EQ(v.freqStep, 2);
  EXPECT_EQ(v.qualityStep, 1);
  EXPECT_EQ(test::entriesIn(dir_.path()), 1u);  // no temporary file left behind
}

TEST_F(SettingsFile, WriteKeepsTheFileMode) {
  // The mask makes the mode of a new file predictable: 0666 without 022 is 0644. It belongs to the
  // whole process, so it is put back at the end.
  const mode_t oldMask = ::umask(022);
  write("h", 0, 0);
  EXPECT_EQ(std::filesystem::status(kFileName).permissions(),
            std::filesystem::perms(0644));  // a new file as a plain create makes it
  // 0600 differs from what a new file would get, so the check after the second write shows that
  // the mode was carried over.
  std::filesystem::permissions(kFileName, std::filesystem::perms(0600));
  write("h", 1, 1);
  EXPECT_EQ(std::filesystem::status(kFileName).permissions(), std::filesystem::perms(0600));
  ::umask(oldMask);
}

TEST_F(SettingsFile, FailedWriteKeepsTheOldFileWholeAndReports) {
  const std::string old = "10.0.0.1\r\n1\r\n1\r\n";
  writeFile(kFileName, old);
  {
    test::FileSizeLimit limit;  // the write stops after a few bytes
    EXPECT_THROW(write("a-much-longer-address.example", 2, 1), SettingsError);
  }
  EXPECT_EQ(readFile(kFileName), old);
  // One entry means that the failed write also cleared away whatever it had begun.
  EXPECT_EQ(test::entriesIn(dir_.path()), 1u);
}

// A symbolic link stays a link: the file it names gets the new content (and is
// created when missing). Only a regular file is ever replaced.
TEST_F(SettingsFile, WriteGoesThroughASymbolicLink) {
  namespace fs = std::filesystem;
  fs::create_directory("real");
  struct Case {
    const char* name;
    std::function<void()> prepare;
    const char* linkTo;  // from the working folder
    const char* target;  // what gets written
  };
  // In the chain KDW3.CFG names hop.cfg, which names real/end.cfg. The write has to follow both
  // steps and leave both links in place.
  const Case cases[] = {
      {"link to a file", [] { writeFile("real/kdw.cfg", "old\r\n0\r\n0\r\n"); }, "real/kdw.cfg",
       "real/kdw.cfg"},
      {"dangling link", [] {}, "real/new.cfg", "real/new.cfg"},
      {"chain of links", [] { fs::create_symlink("real/end.cfg", "hop.cfg"); }, "hop.cfg",
       "real/end.cfg"},
  };
  forEachCase(cases, [&](const auto& c) {
    // Removes the link of the previous case and not the file behind it, so the files in "real" add
    // up for the count at the end.
    fs::remove(kFileName);
    c.prepare();
    fs::create_symlink(c.linkTo, kFileName);
    write("10.0.0.9", 1, 1);
    EXPECT_TRUE(fs::is_symlink(kFileName));
    // The link must keep its exact text, so it may not be replaced by a new one to the resolved
    // path.
    EXPECT_EQ(fs::read_symlink(kFileName), c.linkTo);
    EXPECT_EQ(readFile(c.target), "10.0.0.9\r\n1\r\n1\r\n");
  });
  // A relative target counts from the link's own folder.
  fs::create_directory("sub");
  // From "sub" the target is real/kdw.cfg. Taken from the working directory, the same text would
  // lead out of it.
  fs::create_symlink("../real/kdw.cfg", "sub/" + std::string(kFileName));
  write("a", 0, 1, "sub/" + std::string(kFileName));
  EXPECT_EQ(readFile("real/kdw.cfg"), "a\r\n0\r\n1\r\n");
  // The three are kdw.cfg, new.cfg and end.cfg, one from each case; the last write reuses the
  // first.
  EXPECT_EQ(test::entriesIn("real"), 3u);  // no temporary file left behind
}

TEST_F(SettingsFile, WriteReplacesNothingButARegularFile) {
  namespace fs = std::filesystem;
  // Nobody reads from this FIFO, so the write must refuse it without waiting for a reader.
  ASSERT_EQ(::mkfifo("pipe", 0644), 0);
  fs::create_symlink("pipe", kFileName);
  EXPECT_THROW(write("h", 0, 0), SettingsError);
  EXPECT_TRUE(fs::is_fifo("pipe"));
  EXPECT_TRUE(fs::is_symlink(kFileName));
  // Only the pipe and the link may be there, so the refused write left nothing of its own.
  EXPECT_EQ(test::entriesIn(dir_.path()), 2u);
}

TEST_F(SettingsFile, WriteOverAFolderFailsAndReports) {
  std::filesystem::create_directory(kFileName);
  EXPECT_THROW(write("h", 0, 0), SettingsError);
  EXPECT_TRUE(std::filesystem::is_directory(kFileName));
  EXPECT_EQ(test::entriesIn(dir_.path()), 1u);
}

}  // namespace
}  // namespace tomq::settings
