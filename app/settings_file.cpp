#include "app/settings_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>
#include <limits>

namespace tomq::settings {

namespace {

// As many links as the kernel follows in one path.
constexpr int kMaxLinkHops = 40;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string errorText(const char* what, const std::string& path, int err) {
  return std::string(what) + " " + path + ": " + std::strerror(err);
}

std::string folderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Mode for a new file: the old file's, else what a plain create would give.
mode_t modeFor(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return st.st_mode & 07777;
  // The process's umask, read without changing it (other threads may create files).
  mode_t mask = 022;
  if (std::FILE* f = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
      unsigned value = 0;
      if (std::sscanf(line, "Umask: %o", &value) == 1) {
        mask = static_cast<mode_t>(value);
        break;
      }
    }
    std::fclose(f);
  }
  return 0666 & ~mask;
}

// The file that path finally names: path itself, or the end of its chain of
// symbolic links (which need not exist yet). A link's relative target counts from
// the link's own folder.
std::string linkTarget(const std::string& path) {
  std::string current = path;
  for (int hops = 0; hops < kMaxLinkHops; ++hops) {
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    std::string next(PATH_MAX, '\0');
    const ssize_t n = ::readlink(current.c_str(), next.data(), next.size());
    if (n < 0) throw SettingsError(errorText("Cannot write", path, errno));
    if (static_cast<std::size_t>(n) >= next.size())
      throw SettingsError(errorText("Cannot write", path, ENAMETOOLONG));
    next.resize(static_cast<std::size_t>(n));
    current = !next.empty() && next.front() == '/' ? next : folderOf(current) + "/" + next;
  }
  throw SettingsError(errorText("Cannot write", path, ELOOP));
}

// The whole content of an open regular file of at most kMaxFileSize bytes.
std::string readSmallFile(int fd, const std::string& path) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw SettingsError(errorText("Cannot read", path, errno));
  if (!S_ISREG(st.st_mode)) throw SettingsError("Cannot read " + path + ": not a regular file");
  // One byte over the limit tells a file that is too long (or grew since).
  std::string text(kMaxFileSize + 1, '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      throw SettingsError(errorText("Cannot read", path, errno));
    }
    got += static_cast<std::size_t>(n);
  }
  if (got > kMaxFileSize) throw SettingsError(errorText("Cannot read", path, EFBIG));
  text.resize(got);
  return text;
}

// Writes all of data; returns 0 or the error number.
int writeAll(int fd, const std::string& data) {
  const char* p = data.data();
  std::size_t left = data.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return 0;
}

// Fills the new file and closes it; returns 0 or the error number.
int fillTemporary(int fd, mode_t mode, const std::string& content) {
  int err = ::fchmod(fd, mode) == 0 ? 0 : errno;
  if (!err) err = writeAll(fd, content);
  if (!err && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && !err) err = errno;
  return err;
}

}  // namespace

std::vector<std::string> splitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.emplace_back(text.substr(start, i - start));
      i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
      start = i;
    } else {
      ++i;
    }
  }
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

std::optional<int> parseInteger(std::string_view text) {
  std::size_t b = 0;
  std::size_t e = text.size();
  while (b < e && isBlank(text[b])) ++b;
  while (e > b && isBlank(text[e - 1])) --e;
  text = text.substr(b, e - b);
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  long long value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  if (negative) value = -value;
  if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
    return std::nullopt;
  return static_cast<int>(value);
}

int clampPosition(int value, int max) {
  if (value < 0) return 0;
  if (value > max) return max;
  return value;
}

std::vector<std::string> readLines(const std::string& path) {
  // Non-blocking, so that a FIFO in the file's place cannot hold the caller up.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw SettingsError(errorText("Cannot open", path, errno));
  std::string text;
  try {
    text = readSmallFile(fd, path);
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);
  return splitLines(text);
}

StartupValues parseStartup(const std::vector<std::string>& lines) {
  StartupValues v;
  if (lines.empty()) return v;
  v.host = lines[0];
  if (lines.size() < 2) return v;
  const auto freq = parseInteger(lines[1]);
  if (!freq) return v;
  v.freqStep = clampPosition(*freq, kFreqStepMax);
  if (lines.size() < 3) return v;
  const auto quality = parseInteger(lines[2]);
  if (!quality) return v;
  v.qualityStep = clampPosition(*quality, kQualityStepMax);
  return v;
}

StartupValues startupRead(const std::string& path) {
  try {
    return parseStartup(readLines(path));
  } catch (...) {
    return {};
  }
}

std::string addressRead(const std::string& path) {
  const auto lines = readLines(path);
  if (lines.empty()) throw SettingsError("The settings file " + path + " has no line");
  return lines[0];
}

std::string shutdownAddress(const std::string& host, const std::string& field) {
  if (!host.empty()) return host;
  if (!field.empty()) return field;
  return kDefaultHost;
}

std::string format(const std::string& address, int freqStep, int qualityStep) {
  return address + "\r\n" + std::to_string(freqStep) + "\r\n" + std::to_string(qualityStep) +
         "\r\n";
}

void write(const std::string& address, int freqStep, int qualityStep, const std::string& path) {
  const std::string content = format(address, freqStep, qualityStep);
  // Through a symbolic link the file it names is replaced; the link stays.
  const std::string target = linkTarget(path);
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    throw SettingsError("Cannot write " + path + ": not a regular file");
  const mode_t mode = modeFor(target);
  std::string temp = target + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) throw SettingsError(errorText("Cannot write", path, errno));
  if (const int err = fillTemporary(fd, mode, content)) {
    ::unlink(temp.c_str());
    throw SettingsError(errorText("Cannot write", path, err));
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    throw SettingsError(errorText("Cannot replace", path, err));
  }
  // Make the rename itself durable; the file is already whole either way.
  const int dir = ::open(folderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

}  // namespace tomq::settings
