// The settings file KDW3.CFG: three text lines in the working directory, the KDW's
// address and the two step selector positions of the QMS panel.
//
// Plain standard C++ and POSIX only (no widgets), so the parsing and the writing can
// be used and checked on their own.
//
// Format: each line ends with CR LF when written; a reader accepts CR LF, a lone LF
// or a lone CR. Lines after the third are ignored. A number line is a strict decimal
// integer: optional blanks (space or tab), an optional sign, one or more digits,
// optional blanks; anything else (empty, "x", "1.5", "0x10", out of int range) is not
// a number.
#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tomq::settings {

inline constexpr const char* kFileName = "KDW3.CFG";
inline constexpr const char* kDefaultHost = "0.0.0.0";
inline constexpr int kFreqStepMax = 2;     // TB_Freq: 0 hundreds, 1 tens, 2 units
inline constexpr int kQualityStepMax = 1;  // TB_Qu: 0 tens, 1 units
// The three lines are short; a longer file is not a settings file.
inline constexpr std::size_t kMaxFileSize = 64 * 1024;

// A read or write of the settings file failed; what() tells which and why.
class SettingsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Splits text into lines at CR LF, LF or CR. A terminator at the very end does not
// start another line; empty text has no line.
std::vector<std::string> splitLines(std::string_view text);

// Strict decimal integer (see above); nullopt when the text is not one.
std::optional<int> parseInteger(std::string_view text);

// Keeps a selector position within 0..max.
int clampPosition(int value, int max);

// Reads the whole file into lines. Throws SettingsError when it is missing or
// unreadable; anything but a regular file of at most kMaxFileSize bytes (a folder,
// a FIFO, a device, also through a symbolic link) counts as unreadable. The read
// never waits for a writer.
std::vector<std::string> readLines(const std::string& path = kFileName);

// What the start-up read found. A value is set only when its line was read and,
// for the numbers, converted; the read stops at the first failure, so everything
// after it stays unset. The selector positions are already clamped.
struct StartupValues {
  std::optional<std::string> host;
  std::optional<int> freqStep;
  std::optional<int> qualityStep;
};
StartupValues parseStartup(const std::vector<std::string>& lines);
// Start-up read: never throws; a missing or unreadable file gives nothing.
StartupValues startupRead(const std::string& path = kFileName);

// Address read: line 1. Throws SettingsError when the file is missing, unreadable
// or has no line at all.
std::string addressRead(const std::string& path = kFileName);

// Line 1 of the shutdown write: the host in use, else the address field, else the default.
std::string shutdownAddress(const std::string& host, const std::string& field);

// The file's whole content: three lines, each ended by CR LF.
std::string format(const std::string& address, int freqStep, int qualityStep);

// Replaces the file with the three lines. The new content goes to a temporary file
// in the same folder, is flushed to disk and then renamed over the old file, so the
// old file stays whole when anything fails. When path is a symbolic link, the file
// it names is replaced (created when missing) and the link stays. Only a regular
// file is ever replaced. Throws SettingsError on failure.
void write(const std::string& address, int freqStep, int qualityStep,
           const std::string& path = kFileName);

}  // namespace tomq::settings
