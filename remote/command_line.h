// Command lines of the rotator and receiver network protocols, as pure functions:
// splitting a line into its commands and their arguments, reading numbers, and writing
// the answers in the plain or the extended response form.
//
// A command is a one-character short name ("P 45 0") or a long name after a backslash
// ("\set_pos 45 0"), then its arguments, each after blanks. A leading "+", ";", "|" or
// "," asks for the extended answer: the long name and the arguments, then each value
// with its label, then "RPRT n", separated by a newline ("+") or by that character.
//
// One line may hold several commands, as Hamlib's daemons read them from their stream:
// short names without arguments run together ("fmv"), and any command may follow the
// last argument of the one before after blanks ("+f +m +v", "P 45 0 p"). Each command
// is answered in turn. A command that is not understood is answered with an error, and
// the words after it that do not start a command are taken as its arguments; the line
// goes on with the next command ("+f +\get_clock +m" answers f and m). "#" starts a
// comment that runs to the end of the line.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tomq::remote {

struct Answer;
struct ParsedLine;

// Answer codes (negated on the wire as "RPRT -n").
namespace code {
inline constexpr int kOk = 0;
inline constexpr int kInvalid = -1;         // bad argument, malformed line
inline constexpr int kNotImplemented = -4;  // unknown or unsupported command
inline constexpr int kIo = -6;              // the link to the KDW is down
inline constexpr int kNotAvailable = -11;   // the instrument is not in the reported set
inline constexpr int kOutOfRange = -17;     // argument outside the instrument's range
}  // namespace code

struct CommandSpec {
  char shortName;  // 0: long name only
  std::string_view longName;
  int args = 0;
  // The labels of the values it answers, in the extended form ("Frequency").
  std::array<std::string_view, 3> labels{};
  // Named by its long name without a backslash ("AOS"), as clients send it.
  bool word = false;
};

// One row of a server's command table: the command and what runs it.
template <class Context>
struct Command {
  CommandSpec spec;
  Answer (*run)(const ParsedLine&, Context&);
};

// The commands of a table, in its order, as the parser reads them.
template <class Context, std::size_t N>
constexpr std::array<CommandSpec, N> specsOf(const std::array<Command<Context>, N>& rows) {
  std::array<CommandSpec, N> out{};
  for (std::size_t i = 0; i < N; ++i) out[i] = rows[i].spec;
  return out;
}

struct ParsedLine {
  enum class Status { Ok, Empty, Unknown, BadArgs, Junk };
  Status status = Status::Empty;
  char separator = 0;  // 0: plain answer; else the extended form's separator
  const CommandSpec* spec = nullptr;
  std::string name;  // an unknown command's name as written
  std::vector<std::string> args;
};

// Splits one line (without its newline; a trailing carriage return is allowed) into
// its commands. Only the last one may have a status other than Ok: it ended the line.
// Bytes outside printable ASCII and tab make the whole line one Junk entry, unless the
// byte is a command's short name (Hamlib names a few commands by bytes above 0x7F).
std::vector<ParsedLine> parseCommands(std::string_view line, std::span<const CommandSpec> table);

// A finite decimal number filling the whole text ("45", "-7.5", "7100000.000000"). A
// single comma is taken as the decimal point ("180,00"): clients format their numbers
// in the user's locale, and Hamlib's own daemons accept it.
std::optional<double> readNumber(std::string_view text);

struct Answer {
  int code = code::kOk;
  // label, value; an empty label is the command's own label at that place
  std::vector<std::pair<std::string, std::string>> values;
  std::string block;         // lines of a block answer (dump_state), each ending in "\n"
  bool quit = false;         // close the connection after this answer
  bool silent = false;       // no answer at all
  bool bare = false;         // extended form: the values only, without name line and report
  bool reportBlock = false;  // plain form: the block is followed by "RPRT 0"

  static Answer of(int code) {
    Answer a;
    a.code = code;
    return a;
  }
  static Answer withValues(std::vector<std::pair<std::string, std::string>> values) {
    Answer a;
    a.values = std::move(values);
    return a;
  }
  // Values under the command's own labels.
  static Answer ofValues(std::vector<std::string> values) {
    Answer a;
    for (std::string& v : values) a.values.emplace_back(std::string(), std::move(v));
    return a;
  }
  static Answer withBlock(std::string block) {
    Answer a;
    a.block = std::move(block);
    return a;
  }
  static Answer closing(bool silent) {
    Answer a;
    a.quit = true;
    a.silent = silent;
    return a;
  }
};

// The text sent back for a line. Plain form: the values one per line, or the block,
// or "RPRT n" for a command that returns nothing or failed.
std::string formatAnswer(const ParsedLine& line, const Answer& answer);

// Answer of a line that was not a command (unknown, junk, bad arguments).
Answer rejectLine(const ParsedLine& line);

// Decimal text with the given count of decimals, independent of the locale.
std::string fixed(double v, int decimals);

// The answers to all commands of a line, written as one text so that a client that
// reads once after writing gets them together. `specs` is specsOf(rows): each command
// understood runs its row's handler.
template <class Context, std::size_t N>
std::string answerLine(std::string_view line, const std::array<Command<Context>, N>& rows,
                       const std::array<CommandSpec, N>& specs, Context& context, bool& quit) {
  std::string out;
  quit = false;
  for (const ParsedLine& p : parseCommands(line, specs)) {
    const Answer a = p.status == ParsedLine::Status::Ok
                         ? rows[static_cast<std::size_t>(p.spec - specs.data())].run(p, context)
                         : rejectLine(p);
    out += formatAnswer(p, a);
    if ((quit = a.quit)) break;
  }
  return out;
}

}  // namespace tomq::remote
