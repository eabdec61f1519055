#include "app/settings_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/app/work_dir.h"

namespace tomq::settings {
namespace {

using test::readFile;
using test::writeFile;

TEST(SettingsLines, SplitsAtEveryLineEnd) {
  struct Case {
    const char* text;
    std::vector<std::string> lines;
  };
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
  const Case cases[] = {
      {"0", 0},          {"7", 7},          {"-3", -3},   {"+2", 2},
      {" 1 ", 1},        {"\t2", 2},        {"007", 7},   {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"", std::nullopt}, {" ", std::nullopt}, {"x", std::nullopt}, {"1x", std::nullopt},
      {"1.5", std::nullopt}, {"0x10", std::nullopt}, {"-", std::nullopt}, {"+-1", std::nullopt},
      {"1 2", std::nullopt}, {"2147483648", std::nullopt}, {"99999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseInteger(c.text), c.value) << '"' << c.text << '"';
}

class SettingsFile : public ::testing::Test {
 protected:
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
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(kFileName);
    if (c.content) writeFile(kFileName, *c.content);
    const StartupValues v = startupRead();
    EXPECT_EQ(v.host, c.host);
    EXPECT_EQ(v.freqStep, c.freq);
    EXPECT_EQ(v.qualityStep, c.quality);
  }
}

TEST_F(SettingsFile, StartupReadOfAFolderGivesNothing) {
  std::filesystem::create_directory(kFileName);
  const StartupValues v = startupRead();
  EXPECT_FALSE(v.host);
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
  write("", 2, 1);
  EXPECT_EQ(readFile(kFileName), "\r\n2\r\n1\r\n");
  const StartupValues v = startupRead();
  EXPECT_EQ(v.host, "");
  EXPECT_EQ(v.freqStep, 2);
  EXPECT_EQ(v.qualityStep, 1);
  EXPECT_EQ(test::entriesIn(dir_.path()), 1u);  // no temporary file left behind
}

TEST_F(SettingsFile, WriteKeepsTheFileMode) {
  const mode_t oldMask = ::umask(022);
  write("h", 0, 0);
  EXPECT_EQ(std::filesystem::status(kFileName).permissions(),
            std::filesystem::perms(0644));  // a new file as a plain create makes it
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
  EXPECT_EQ(test::entriesIn(dir_.path()), 1u);
}

TEST_F(SettingsFile, WriteOverAFolderFailsAndReports) {
  std::filesystem::create_directory(kFileName);
  EXPECT_THROW(write("h", 0, 0), SettingsError);
  EXPECT_TRUE(std::filesystem::is_directory(kFileName));
  EXPECT_EQ(test::entriesIn(dir_.path()), 1u);
}

}  // namespace
}  // namespace tomq::settings
