// Command lines, numbers, answer forms and the option addresses, as tables.
#include <gtest/gtest.h>

#include <array>

#include "remote/command_line.h"
#include "remote/endpoint.h"

namespace tomq::remote {
namespace {

// Each row gives a short name, a long name and the number of arguments, so "P 45" is refused for
// lack of a second one. A short name of 0 leaves a command reachable only in the backslash form,
// as with dump_state. The long names also appear in extended answers, so changing a row changes
// expected texts further down.
constexpr std::array<CommandSpec, 4> kTable{{
    {'P', "set_pos", 2},
    {'p', "get_pos", 0},
    {0, "dump_state", 0},
    {'q', "quit", 0},
}};

using S = ParsedLine::Status;

TEST(CommandLine, SplitsEveryForm) {
  struct Case {
    std::string_view line;
    S status;
    // Stays 0 for a plain command. A leading "+" is recorded as a newline, while ";", "|" and ","
    // stand for themselves.
    char separator;
    std::string_view name;  // empty: no command found
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"P 45 0", S::Ok, 0, "set_pos", {"45", "0"}},
      {"\\set_pos 45.000000 0.000000", S::Ok, 0, "set_pos", {"45.000000", "0.000000"}},
      {"  P\t45   0  \r", S::Ok, 0, "set_pos", {"45", "0"}},
      {"P 180,00 45,00", S::Ok, 0, "set_pos", {"180,00", "45,00"}},
      {"p", S::Ok, 0, "get_pos", {}},
      {"+p", S::Ok, '\n', "get_pos", {}},
      {";p", S::Ok, ';', "get_pos", {}},
      {"|\\get_pos", S::Ok, '|', "get_pos", {}},
      {",p", S::Ok, ',', "get_pos", {}},
      {"+\\set_pos 1 2", S::Ok, '\n', "set_pos", {"1", "2"}},
      {"\\dump_state", S::Ok, 0, "dump_state", {}},
      {"+", S::Unknown, 0, "", {}},
      {"x", S::Unknown, 0, "", {}},
      {"\\get_posx", S::Unknown, 0, "", {}},
      {"\\p", S::Unknown, 0, "", {}},  // short names only without the backslash
      {"P 45", S::BadArgs, 0, "set_pos", {"45"}},
      {"P45 0", S::BadArgs, 0, "set_pos", {}},  // an argument comes after blanks
      {"P 45\x01 0", S::Junk, 0, "", {}},
      {"\xff\xfe\x80", S::Junk, 0, "", {}},
      {std::string_view("p\0", 2), S::Junk, 0, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "line \"" << c.line << "\"");
    const auto all = parseCommands(c.line, kTable);
    // A refused line still yields one result that carries its status, so even the junk rows have
    // an element to read. The assertion must stop the test here because all[0] follows.
    ASSERT_EQ(all.size(), 1u);
    const ParsedLine& p = all[0];
    EXPECT_EQ(p.status, c.status);
    // The spec pointer is null when no command matched. Mapping that to an empty name lets one
    // comparison cover both outcomes.
    EXPECT_EQ(p.spec ? p.spec->longName : std::string_view(), c.name);
    if (p.spec) {
      EXPECT_EQ(p.separator, c.separator);
      EXPECT_EQ(p.args, c.args);
    }
  }
}

// Several commands on a line, as Hamlib's daemons read them from their stream: short
// names run together, any command after the arguments of the one before; the first
// that is not understood ends the line.
TEST(CommandLine, SplitsSeveralCommandsOfALine) {
  // An argument count decides where the next command starts: in "P 45 0 9" the P takes two words,
  // so the 9 is read as a command and comes out unknown. Reading goes on after an unknown one, as
  // "pxp" shows with its second get_pos. An unknown command may keep a word as its argument, like
  // VFOA or STRENGTH, but not a following known command. A "#" drops the rest of the line, and a
  // blank line gives no results at all.
  const std::pair<std::string_view, std::vector<std::string>> cases[] = {
      {"pp", {"get_pos", "get_pos"}},
      {"+p +p", {"+get_pos", "+get_pos"}},
      {"+p;p", {"+get_pos", ";get_pos"}},
      {"P 45 0 p", {"set_pos 45 0", "get_pos"}},
      {"P 45 0 9", {"set_pos 45 0", "?9"}},
      {"p 1", {"get_pos", "?1"}},
      {"pxp", {"get_pos", "?x", "get_pos"}},
      {"+\\get_clock +p", {"?+get_clock", "+get_pos"}},
      {"\\get_vfo_info VFOA p", {"?get_vfo_info VFOA", "get_pos"}},
      {"l STRENGTH \\dump_state", {"?l STRENGTH", "dump_state"}},
      {"x P 45 0", {"?x", "set_pos 45 0"}},
      {"p P 45", {"get_pos", "!set_pos 45"}},
      {"p # P 45 0", {"get_pos"}},
      {"# P 45 0", {}},
      {"", {}},
      {"  \r", {}},
      {"\\get_pos\\get_pos", {"?get_pos\\get_pos"}},  // a long name ends at a blank only
      {"\\get_pos \\dump_state q", {"get_pos", "dump_state", "quit"}},
  };
  for (const auto& [line, want] : cases) {
    SCOPED_TRACE(testing::Message() << "line \"" << line << "\"");
    std::vector<std::string> got;
    for (const ParsedLine& p : parseCommands(line, kTable)) {
      // Flattens each result into one string: "?" for unknown or "!" for wrong arguments, then the
      // separator, the name and the arguments. A wrong argument count on "p P 45" thus reads
      // "!set_pos 45".
      std::string g = p.status == S::Unknown ? "?" : p.status == S::BadArgs ? "!" : "";
      if (p.separator) g += p.separator == '\n' ? '+' : p.separator;
      // Without a spec the name comes from the parsed text itself, which is how "?+get_clock"
      // keeps what the client typed.
      g += p.spec ? std::string(p.spec->longName) : p.name;
      for (const std::string& a : p.args) g += " " + a;
      got.push_back(g);
    }
    EXPECT_EQ(got, want);
  }
}

TEST(CommandLine, ReadsOnlyWholeFiniteNumbers) {
  // Eighty digits would still be a finite double, about 1.1e79, so this row is refused for its
  // length and not for its value.
  const std::string tooLong(80, '1');
  const std::pair<std::string_view, std::optional<double>> cases[] = {
      {"45", 45},
      {"-7.5", -7.5},
      {"+3", 3},
      {"7100000.000000", 7100000},
      {"", std::nullopt},
      {"4 5", std::nullopt},
      {"45deg", std::nullopt},
      {"0x10", std::nullopt},
      {"nan", std::nullopt},
      {"inf", std::nullopt},
      {"1e5", 1e5},
      {"--1", std::nullopt},
      {tooLong, std::nullopt},
      // A decimal comma, as clients in many locales write it; one at most.
      {"180,00", 180},
      {"-7,5", -7.5},
      {"7100000,5", 7100000.5},
      {",5", 0.5},
      {"1,000,000", std::nullopt},
      {"1.000,5", std::nullopt},
      {"1,000.5", std::nullopt},
      {",", std::nullopt},
  };
  for (const auto& [text, want] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(readNumber(text), want);
  }
}

TEST(CommandLine, AnswersPlainAndExtended) {
  const auto values = Answer::withValues({{"Azimuth", "45.00"}, {"Elevation", "0.00"}});
  // A plain block is sent as it stands, without a report line. With reportBlock set, "RPRT 0"
  // follows it in the plain form too.
  Answer caps = Answer::withBlock("caps\n");  // a block followed by its report
  caps.reportBlock = true;
  // The label still appears in the extended form, giving "ChkVFO: 0", but neither the command's
  // name nor a report surrounds it.
  Answer bare = Answer::withValues({{"ChkVFO", "0"}});  // no name line, no report
  bare.bare = true;
  struct Case {
    std::string_view line;
    Answer answer;
    std::string want;
  };
  // Plain values go out without labels or report, while a command without values answers with its
  // code alone. The extended form echoes the long name and the arguments even if the short name
  // was sent, then joins the items with the separator. The closing report ends in a newline
  // whatever the separator is.
  const Case cases[] = {
      {"p", values, "45.00\n0.00\n"},
      {"+p", values, "get_pos:\nAzimuth: 45.00\nElevation: 0.00\nRPRT 0\n"},
      {";p", values, "get_pos:;Azimuth: 45.00;Elevation: 0.00;RPRT 0\n"},
      {"|\\get_pos", values, "get_pos:|Azimuth: 45.00|Elevation: 0.00|RPRT 0\n"},
      {"P 45 0", Answer(), "RPRT 0\n"},
      {"+P 45 0", Answer(), "set_pos: 45 0\nRPRT 0\n"},
      {"P 45 0", Answer::of(code::kIo), "RPRT -6\n"},
      {"+P 500 0", Answer::of(code::kOutOfRange), "set_pos: 500 0\nRPRT -17\n"},
      {"p", Answer::of(code::kNotAvailable), "RPRT -11\n"},
      {"\\dump_state", Answer::withBlock("1\ndone\n"), "1\ndone\n"},
      {";\\dump_state", Answer::withBlock("1\ndone\n"), "dump_state:;1;done;RPRT 0\n"},
      {"q", Answer::closing(true), ""},
      {"\\dump_state", caps, "caps\nRPRT 0\n"},
      {"+\\dump_state", caps, "dump_state:\ncaps\nRPRT 0\n"},
      {"p", bare, "0\n"},
      {";p", bare, "ChkVFO: 0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(formatAnswer(parseCommands(c.line, kTable).at(0), c.answer), c.want);
  }
}

struct Served {
  int runs = 0;
};
// Shared by three rows, so the expected texts show "p" for whichever of them ran; the label "v" is
// seen only in extended answers.
Answer answerP(const ParsedLine&, Served& s) {
  ++s.runs;
  return Answer::withValues({{"v", "p"}});
}
constexpr std::array kRows{
    Command<Served>{{'P', "set_pos", 2}, answerP},
    Command<Served>{{'p', "get_pos", 0}, answerP},
    Command<Served>{{0, "dump_state", 0}, answerP},
    Command<Served>{{'q', "quit", 0},
                    [](const ParsedLine&, Served&) { return Answer::closing(true); }},
};
// Derived from the rows, so that names and argument counts are written once for both the parser
// and the handlers.
constexpr auto kRowSpecs = specsOf(kRows);

TEST(CommandLine, AnswersEachCommandOfALine) {
  // An unknown command reports -4, while wrong arguments and junk both report -1. An error does
  // not end the line: "p x p" still answers the second p.
  const std::pair<std::string_view, std::string> cases[] = {
      {"x", "RPRT -4\n"},
      {"+x", "x:\nRPRT -4\n"},
      {"P 1", "RPRT -1\n"},
      {"\x02\x03", "RPRT -1\n"},
      {"", ""},
      {"pp", "p\np\n"},
      {"+p +p", "get_pos:\nv: p\nRPRT 0\nget_pos:\nv: p\nRPRT 0\n"},
      {"p x p", "p\nRPRT -4\np\n"},
      {"p q p", "p\n"},  // nothing after the command that closes
  };
  for (const auto& [line, want] : cases) {
    bool quit = false;
    Served served;
    EXPECT_EQ(answerLine(line, kRows, kRowSpecs, served, quit), want) << line;
    // Looking for the letter q is enough because quit is the only command in these lines that
    // contains it. A new row with a q elsewhere would need another check.
    EXPECT_EQ(quit, line.find('q') != std::string_view::npos) << line;
  }
}

TEST(Endpoint, ListenAddressIsLoopbackUnlessNamed) {
  // A bare number is a port here and gets the loopback host. Ports run from 1 to 65535, and an
  // IPv6 host needs brackets, since in "::1:4533" the colons alone do not mark off the port.
  const std::pair<std::string_view, std::optional<std::pair<std::string, int>>> cases[] = {
      {"4533", {{"127.0.0.1", 4533}}},
      {"0.0.0.0:4533", {{"0.0.0.0", 4533}}},
      {"192.168.1.5:1", {{"192.168.1.5", 1}}},
      {"[::1]:4533", {{"::1", 4533}}},
      {"", std::nullopt},
      {"0", std::nullopt},
      {"65536", std::nullopt},
      {"45x", std::nullopt},
      {"host:", std::nullopt},
      {":4533", std::nullopt},
      {"::1:4533", std::nullopt},
      {"a b:4533", std::nullopt},
  };
  for (const auto& [text, want] : cases) {
    SCOPED_TRACE(text);
    const auto e = parseListen(text);
    // Both sides must agree before the body dereferences the expected value.
    ASSERT_EQ(e.has_value(), want.has_value());
    if (e) {
      EXPECT_EQ(std::pair(e->host, static_cast<int>(e->port)), *want);
    }
  }
}

TEST(Endpoint, FollowPortDefaultsToTheRigServers) {
  // Unlike the listen address, text without a colon is a host here, and the port falls back to
  // 4532. Brackets are removed from the host, but an unclosed one refuses the whole text.
  const std::pair<std::string_view, std::optional<std::pair<std::string, int>>> cases[] = {
      {"127.0.0.1", {{"127.0.0.1", 4532}}},
      {"radio.local:4000", {{"radio.local", 4000}}},
      {"[::1]", {{"::1", 4532}}},
      {"[::1]:7", {{"::1", 7}}},
      {"", std::nullopt},
      {"host:0", std::nullopt},
      {"host:x", std::nullopt},
      {"[::1", std::nullopt},
  };
  for (const auto& [text, want] : cases) {
    SCOPED_TRACE(text);
    const auto e = parseFollow(text);
    ASSERT_EQ(e.has_value(), want.has_value());
    if (e) {
      EXPECT_EQ(std::pair(e->host, static_cast<int>(e->port)), *want);
    }
  }
}

}  // namespace
}  // namespace tomq::remote
