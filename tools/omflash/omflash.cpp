// omflash: the boot loader and OSD images of the device's flash, and
// whole partitions read or erased, from the shell. On host builds it also
// makes and shows the simulated partitions that stand in for the flash.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <getopt.h>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "RawPartition.h"
#include "ToolSupport.h"

namespace {

// Runs one flash command per call and turns its outcome into the process's exit status. main
// collects the options into gOptions and locals, applies the root folder and the quiet setting,
// and only then hands the remaining words to the function for the command. The write commands load
// and check the whole image in memory before the partition is touched, and may read it back
// through Verify; the read commands share ReadImage, which gets the library's read function as a
// pointer. Library failures are explained through errno, so it is cleared before such calls. The
// flash geometry comes from the library's global meminfo, which holds whatever the latest library
// call left there.
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
// The usage text and the message in WriteLoader spell this limit out as 8192, so all three change
// together.
constexpr int kLoaderMax = 8192;
constexpr std::size_t kUploadPiece = 4096;

// What read does with a bad block, as nanddump's --bb.
enum class BadBlocks { kSkip, kPad, kDump };

struct Options {
  bool force = false;   // sim create: replace an existing partition
  bool verify = false;  // write-loader, upload-osd: read the image back
  bool quiet = false;
  bool noskipbad = false;  // erase: ask the driver to erase bad blocks too
  bool bbGiven = false;
  BadBlocks bb = BadBlocks::kSkip;
  const char *start = nullptr, *length = nullptr;  // read: where and how much
};
// Filled by main's option loop before a command runs; the commands only read it.
Options gOptions;

constexpr char kUsage[] =
    "usage: omflash [OPTION]... COMMAND [ARG]...\n"
    "\n"
    "Boot loader (partition 8) and OSD image (partition 10):\n"
    "  write-loader [--verify] FILE\n"
    "                         write FILE (at most 8192 bytes) as the boot loader\n"
    "  read-loader LEN FILE   read LEN bytes of the boot loader into FILE\n"
    "  upload-osd [--verify] FILE\n"
    "                         stream FILE into the OSD partition, piece by piece\n"
    "  read-osd LEN FILE      read LEN bytes of the OSD image into FILE\n"
    "\n"
    "Any partition (0 to 17), as nanddump and flash_erase do:\n"
    "  read [--bb=METHOD] [-s START] [-l LEN] INDEX FILE\n"
    "                         copy the partition (from START, LEN bytes; all of\n"
    "                         it by default) into FILE; METHOD for bad blocks:\n"
    "                         skipbad (the default: left out, as the images are\n"
    "                         stored), padbad (written as 0xFF), dumpbad (read)\n"
    "  erase [-N] INDEX [START [COUNT]]\n"
    "                         erase COUNT blocks from START (the whole partition\n"
    "                         by default, as does COUNT 0); bad blocks are\n"
    "                         skipped and named, or with -N (--noskipbad) handed\n"
    "                         to the driver, which refuses them\n"
    "A FILE to write is checked (a regular file, not empty, not larger than\n"
    "the partition) before anything is erased; on NAND its last page is\n"
    "filled up with 0xFF. --verify reads the image back and compares.\n"
    "FILE \"-\" stands for standard input when writing, standard output when\n"
    "reading. LEN, SIZE and ERASESIZE take a k or M suffix (1024, 1048576).\n"
#ifdef OMCGI_PLATFORM_HOST
    "\n"
    "Simulated flash (host build):\n"
    "  sim create INDEX SIZE ERASESIZE TYPE [BAD...]\n"
    "                         make partition INDEX (TYPE nand, nor, ram or a number),\n"
    "                         erased, with the listed blocks marked bad; an existing\n"
    "                         partition is replaced only with --force\n"
    "  sim show               one line of key=value pairs per simulated partition\n"
#endif
    "\n"
    "Options (before or after the command):\n"
#ifdef OMCGI_PLATFORM_HOST
    "  -r, --root=DIR         the simulated device's root folder, which must exist\n"
    "  -f, --force            sim create: replace an existing partition\n"
#endif
    "  -s, --start=START      read: the first byte (a multiple of the erase size)\n"
    "  -l, --length=LEN       read: how many bytes to copy\n"
    "      --bb=METHOD        read: skipbad, padbad or dumpbad\n"
    "  -N, --noskipbad        erase: do not skip bad blocks\n"
    "  -q, --quiet            drop the library's diagnostics; errors still show\n"
    "  -h, --help             this text\n"
    "  -V, --version          the tool's and the library's version\n"
    "\n"
    "Exit status: 0 done, 1 the operation failed, 2 wrong usage.\n"
    "Errors name the file or partition, the step that failed and why.\n";

int Usage(const std::string &why) { return omtool::UsageError("omflash", why); }

// An err of 0 means there is no system reason to add, and the text stands alone. The result is the
// exit status, so callers return it directly.
int Fail(const std::string &what, int err) {
  omtool::Message("omflash", err != 0 ? what + ": " + std::strerror(err) : what);
  return kExitFailed;
}

// A count with an optional k/M suffix.
std::optional<unsigned> ParseCount(std::string_view text) {
  // strtoull takes a minus sign and gives back the negated value as an unsigned number, so a
  // leading one is refused before the conversion.
  if (text.empty() || text.front() == '-') return std::nullopt;
  // strtoull needs a terminated string, which a string_view does not promise.
  const std::string s(text);
  char *end = nullptr;
  errno = 0;
  // Base 0 lets the prefix choose the notation: "4096" and "0x1000" are the same count, while
  // "010" is octal and means 8.
  unsigned long long v = std::strtoull(s.c_str(), &end, 0);
  if (errno != 0 || end == s.c_str()) return std::nullopt;
  // The suffix must be all that is left behind the digits, so "4k" is 4096 but "4kB" is refused.
  std::string_view rest(end);
  if (rest == "k" || rest == "K") {
    v *= 1024;
  } else if (rest == "m" || rest == "M") {
    v *= 1024 * 1024;
  } else if (!rest.empty()) {
    return std::nullopt;
  }
  // The limit applies to the scaled value: "4095M" is 4293918720 and passes, "4096M" is 4294967296
  // and does not.
  if (v > UINT_MAX) return std::nullopt;
  return static_cast<unsigned>(v);
}

// Everything `fd` gives until its end; false with errno on a read error.
bool ReadFd(int fd, std::vector<unsigned char> &out) {
  unsigned char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    out.insert(out.end(), buf, buf + n);
  }
}

bool WriteFd(int fd, const unsigned char *data, std::size_t size) {
  for (std::size_t done = 0; done < size;) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Where a read's bytes go: FILE, made anew, or standard output ("-"). A
// failed copy leaves no partial file behind that could pass for a backup.
class Output {
 public:
  bool Open(const std::string &path, std::string &why) {
    path_ = path;
    if (path == "-") {
      fd_ = STDOUT_FILENO;
      return true;
    }
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ >= 0) return true;
    why = "cannot create " + path + ": " + std::strerror(errno);
    return false;
  }
  bool Write(const unsigned char *data, std::size_t size, std::string &why) {
    if (WriteFd(fd_, data, size)) return true;
    why = "cannot write " + Name() + ": " + std::strerror(errno);
    return false;
  }
  bool Close(std::string &why) {
    const int fd = fd_;
    fd_ = -1;
    if (fd == STDOUT_FILENO || ::close(fd) == 0) return true;
    why = "cannot write " + Name() + ": " + std::strerror(errno);
    ::unlink(path_.c_str());
    return false;
  }
  ~Output() {
    if (fd_ < 0 || fd_ == STDOUT_FILENO) return;
    ::close(fd_);
    ::unlink(path_.c_str());
  }

 private:
  std::string Name() const { return path_ == "-" ? "standard output" : path_; }
  std::string path_;
  int fd_ = -1;
};

bool WriteWhole(const std::string &path, const std::vector<unsigned char> &data, std::string &why) {
  Output out;
  return out.Open(path, why) && out.Write(data.data(), data.size(), why) && out.Close(why);
}

// The image to write: a regular file or standard input ("-"), not empty.
// Nothing is erased before it has been read whole.
bool ReadImageFile(const std::string &path, std::vector<unsigned char> &out, std::string &why) {
  const std::string name = path == "-" ? "the image from standard input" : path;
  int fd = STDIN_FILENO;
  if (path != "-") {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      why = "cannot open " + path + ": " + std::strerror(errno);
      return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      why = "cannot read " + path + ": " + std::strerror(errno);
      ::close(fd);
      return false;
    }
    if (!S_ISREG(st.st_mode)) {
      why = path + " is not a regular file";
      ::close(fd);
      return false;
    }
  }
  const bool read = ReadFd(fd, out);
  const int err = errno;
  if (fd != STDIN_FILENO) ::close(fd);
  if (!read) {
    why = "cannot read " + name + ": " + std::strerror(err) + "; nothing was erased";
    return false;
  }
  if (out.empty()) {
    why = path + " is empty; there is no image to write";
    return false;
  }
  return true;
}

// "[--verify] FILE": the file, and whether to read the image back.
bool WriteArgs(const std::vector<std::string> &args, std::string &file, bool &verify) {
  verify = gOptions.verify;  // getopt_long takes --verify wherever it stands
  file.clear();
  for (const std::string &a : args) {
    // The word itself arrives here only if getopt_long stopped scanning before it, for example
    // behind "--". A repeated one matches neither branch and makes the call wrong usage.
    if (a == "--verify" && !verify) {
      verify = true;
    } else if (file.empty() && (a == "-" || a.rfind("--", 0) != 0)) {
      file = a;
    } else {
      return false;
    }
  }
  return !file.empty();
}

// Reads `data.size()` bytes back and compares them with what was written.
int Verify(const std::vector<unsigned char> &data, const char *what, int (*read)(void *, int)) {
  // Only as many bytes as the image has are read back, so the filling behind it in the last page
  // is not compared. Both vectors have the same length, which std::mismatch relies on, as it gets
  // no end for the second.
  std::vector<unsigned char> back(data.size());
  errno = 0;
  if (read(back.data(), static_cast<int>(back.size())) != 0)
    return Fail(std::string("verify: reading the ") + what + " image back failed", errno);
  const auto diff = std::mismatch(data.begin(), data.end(), back.begin());
  if (diff.first != data.end())
    return Fail(std::string("verify: the ") + what + " image read back differs at byte " +
                    std::to_string(diff.first - data.begin()),
                0);
  return 0;
}

int WriteLoader(const std::vector<std::string> &args) {
  std::string file, why;
  bool verify = false;
  if (!WriteArgs(args, file, verify)) return Usage("write-loader takes [--verify] FILE");
  std::vector<unsigned char> data;
  if (!ReadImageFile(file, data, why)) return Fail(why, 0);
  if (data.size() > kLoaderMax)
    return Fail(file + " is " + std::to_string(data.size()) +
                    " bytes; a boot loader image holds at most 8192",
                0);
  // The write asks for the geometry before it erases; a fresh record shows
  // whether this call got that far.
  meminfo = mtd_info_user{};
  errno = 0;
  if (OmFsWriteLoaderPartition(data.data(), static_cast<int>(data.size())) != 0) {
    const unsigned erasesize = meminfo.erasesize;
    if (erasesize != 0 && kLoaderMax % erasesize != 0)
      return Fail("writing the boot loader (partition 8) failed: erase block " + std::to_string(erasesize) +
                      " does not divide 8192",
                  0);
    return Fail("writing the boot loader (partition 8) failed: " + std::string(std::strerror(errno ? errno : EIO)) +
                    omflash::OpenHint(OM_MTD_INDEX_LOADER, errno),
                0);
  }
  return verify ? Verify(data, "boot loader", OmFsReadLoaderPartition) : 0;
}

// The bytes that a partition's usable blocks hold from its first usable
// one: what an image read from it can be at most; nullopt (with `why`)
// when the walk failed.
std::optional<std::size_t> UsableBytes(int index, std::string &why) {
  omflash::Partition p;
  if (!omflash::OpenPartition(index, p, why)) return std::nullopt;
  std::size_t room = 0;
  bool ok = true;
  for (unsigned at = 0; at < p.size; at += p.erasesize) {
    const int bad = omflash::BlockBad(p, at, why);
    if (bad < 0) {
      ok = false;
      break;
    }
    if (bad == 0) room += p.erasesize;
  }
  std::string closing;
  if (!omflash::ClosePartition(p, closing) && ok) {
    why = closing;
    ok = false;
  }
  if (!ok) return std::nullopt;
  return room;
}

// read-loader and read-osd: the partitions keep no length, so LEN is asked.
int ReadImage(const std::vector<std::string> &args, const char *command, const char *what, int index,
              int (*read)(void *, int)) {
  if (args.size() != 2) return Usage(std::string(command) + " takes LEN and FILE");
  const auto len = ParseCount(args[0]);
  if (!len || *len > INT_MAX) return Usage("bad length '" + args[0] + "'");
  std::vector<unsigned char> data(*len);
  errno = 0;
  if (read(data.data(), static_cast<int>(data.size())) != 0) {
    const int err = errno;
    const std::string failed = std::string("reading ") + args[0] + " bytes of the " + what + " image (partition " +
                               std::to_string(index) + ") failed";
    std::string why;
    const auto room = UsableBytes(index, why);
    if (room && *len > *room)
      return Fail(failed + ": its usable blocks hold " + std::to_string(*room) +
                      " bytes (ask for at most that, or read them all with 'omflash read " + std::to_string(index) +
                      " FILE')",
                  0);
    return Fail(failed + ": " + std::strerror(err) + omflash::OpenHint(index, err), 0);
  }
  std::string why;
  if (!WriteWhole(args[1], data, why)) return Fail(why, 0);
  return 0;
}

// A partition index the library can open.
std::optional<int> ParseIndex(const std::string &text) {
  const auto n = ParseCount(text);
  if (!n || *n > 17 || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  return static_cast<int>(*n);
}

// read INDEX FILE: the partition's blocks from START, LEN bytes of them
// (all by default); a bad block is left out, padded or read as --bb says.
int ReadPartition(const std::vector<std::string> &args) {
  if (args.size() != 2) return Usage("read takes INDEX and FILE");
  const auto index = ParseIndex(args[0]);
  if (!index) return Usage("bad partition index '" + args[0] + "' (0 to 17)");
  const auto start = gOptions.start ? ParseCount(gOptions.start) : std::optional<unsigned>(0);
  if (!start) return Usage(std::string("bad start '") + gOptions.start + "'");
  std::optional<unsigned> length;
  if (gOptions.length != nullptr && !(length = ParseCount(gOptions.length)))
    return Usage(std::string("bad length '") + gOptions.length + "'");
  std::string why;
  omflash::Partition p;
  if (!omflash::OpenPartition(*index, p, why)) return Fail(why, 0);
  const std::string name = "partition " + args[0];
  int rc = 0;
  Output out;
  if (*start % p.erasesize != 0 || *start > p.size) {
    rc = Fail("--start " + std::string(gOptions.start) + " is not the start of a block of " + name + " (blocks of " +
                  std::to_string(p.erasesize) + " bytes, " + std::to_string(p.size) + " in all)",
              0);
  } else if (!out.Open(args[1], why)) {
    rc = Fail(why, 0);
  }
  std::vector<unsigned char> block(p.erasesize);
  std::size_t left = length ? *length : SIZE_MAX;
  for (unsigned at = *start; rc == 0 && at < p.size && left > 0; at += p.erasesize) {
    const int bad = omflash::BlockBad(p, at, why);
    if (bad < 0) {
      rc = Fail(why + "; nothing after it was read", 0);
      break;
    }
    if (bad == 1 && gOptions.bb == BadBlocks::kSkip) continue;
    if (bad == 1 && gOptions.bb == BadBlocks::kPad) {
      std::fill(block.begin(), block.end(), 0xFF);
    } else if (!omflash::ReadAt(p, at, block.data(), p.erasesize, why)) {
      rc = Fail(why, 0);
      break;
    }
    const std::size_t n = std::min<std::size_t>(left, p.erasesize);
    if (!out.Write(block.data(), n, why)) {
      rc = Fail(why, 0);
      break;
    }
    left -= n;
  }
  if (rc == 0 && length && left > 0)
    rc = Fail("reading " + std::to_string(*length) + " bytes of " + name + " from " + omflash::Hex(*start) +
                  " failed: only " + std::to_string(*length - left) + " are there" +
                  (gOptions.bb == BadBlocks::kSkip ? " outside bad blocks (--bb=padbad counts them)" : ""),
              0);
  if (rc == 0 && !out.Close(why)) rc = Fail(why, 0);
  std::string closing;
  if (!omflash::ClosePartition(p, closing) && rc == 0) rc = Fail(closing, 0);
  return rc;
}

// erase INDEX [START [COUNT]], as flash_erase: COUNT blocks from START,
// all of them for COUNT 0 or none given.
int ErasePartition(const std::vector<std::string> &args) {
  if (args.empty() || args.size() > 3) return Usage("erase takes INDEX [START [COUNT]]");
  const auto index = ParseIndex(args[0]);
  if (!index) return Usage("bad partition index '" + args[0] + "' (0 to 17)");
  const auto start = args.size() > 1 ? ParseCount(args[1]) : std::optional<unsigned>(0);
  if (!start) return Usage("bad start '" + args[1] + "'");
  const auto count = args.size() > 2 ? ParseCount(args[2]) : std::optional<unsigned>(0);
  if (!count) return Usage("bad block count '" + args[2] + "'");
  std::string why;
  omflash::Partition p;
  if (!omflash::OpenPartition(*index, p, why)) return Fail(why, 0);
  const std::string name = "partition " + args[0];
  const unsigned blocks = p.size / p.erasesize;
  int rc = 0;
  if (*start % p.erasesize != 0 || *start >= p.size) {
    rc = Fail("start " + args[1] + " is not the start of a block of " + name + " (blocks of " +
                  std::to_string(p.erasesize) + " bytes, " + std::to_string(p.size) + " in all)",
              0);
  } else if (*count > blocks - *start / p.erasesize) {
    rc = Fail(name + " has " + std::to_string(blocks - *start / p.erasesize) + " blocks from " + omflash::Hex(*start) +
                  ", not " + args[2],
              0);
  }
  const unsigned end = rc != 0 ? 0 : *count == 0 ? p.size : *start + *count * p.erasesize;
  for (unsigned at = *start; rc == 0 && at < end; at += p.erasesize) {
    if (!gOptions.noskipbad) {
      const int bad = omflash::BlockBad(p, at, why);
      if (bad < 0) {
        rc = Fail(why + "; nothing after it was erased", 0);
        break;
      }
      if (bad == 1) {
        if (!gOptions.quiet) omtool::Message("omflash", "skipping bad block at " + omflash::Hex(at));
        continue;
      }
    }
    if (!omflash::EraseBlock(p, at, why)) rc = Fail(why + "; nothing after it was erased", 0);
  }
  std::string closing;
  if (!omflash::ClosePartition(p, closing) && rc == 0) rc = Fail(closing, 0);
  return rc;
}

void ShowProgress(std::size_t done, std::size_t total) {
  constexpr int kWidth = 40;
  const int percent = total == 0 ? 100 : static_cast<int>(done * 100 / total);
  const int filled = percent * kWidth / 100;
  std::printf("\r[%s%s] %d%% %zu/%zu bytes", std::string(filled, '#').c_str(),
              std::string(kWidth - filled, ' ').c_str(), percent, done, total);
  std::fflush(stdout);
}

int UploadOsd(const std::vector<std::string> &args) {
  std::string file, why;
  bool verify = false;
  if (!WriteArgs(args, file, verify)) return Usage("upload-osd takes [--verify] FILE");
  std::vector<unsigned char> data;
  if (!ReadImageFile(file, data, why)) return Fail(why, 0);
  const std::size_t total = data.size();
  errno = 0;
  // Asked before the upload opens, since that erases the whole partition.
  const auto room = UsableBytes(OM_MTD_INDEX_OSD, why);
  if (!room) return Fail(why + "; nothing was erased", 0);
  if (total > *room)
    return Fail(file + " is " + std::to_string(total) + " bytes; the OSD partition holds " +
                    std::to_string(*room),
                0);

  errno = 0;
  const int fd = OmApiOpenImage();
  if (fd < 0) {
    const int err = errno ? errno : EIO;
    return Fail("opening the OSD partition (10) for the upload failed: " + std::string(std::strerror(err)) +
                    omflash::OpenHint(OM_MTD_INDEX_OSD, err),
                0);
  }
  const bool bar = ::isatty(STDOUT_FILENO) == 1;
  for (std::size_t done = 0; done < total;) {
    const std::size_t n = std::min(kUploadPiece, total - done);
    errno = 0;
    if (OmApiWriteImage(fd, data.data() + done, static_cast<int>(n)) != static_cast<int>(n)) {
      const int err = errno;
      if (bar) std::puts("");
      OmApiCloseImage(fd);
      return Fail("writing the OSD image (partition 10) failed at byte " + std::to_string(done) + " of " + file, err);
    }
    done += n;
    if (bar) ShowProgress(done, total);
  }
  if (bar) {
    std::puts("");
    std::fflush(stdout);
  }
  // On NAND the close writes the last page, filled up with 0xFF.
  errno = 0;
  if (OmApiCloseImage(fd) != 0)
    return Fail("writing the OSD image (partition 10) failed at its last page", errno);
  return verify ? Verify(data, "OSD", OmFsReadOsdPartition) : 0;
}

#ifdef OMCGI_PLATFORM_HOST
std::optional<int> ParseType(const std::string &text) {
  if (text == "nand") return MTD_NANDFLASH;
  if (text == "nor") return MTD_NORFLASH;
  if (text == "ram") return MTD_RAM;
  const auto n = ParseCount(text);
  if (!n || *n > 255) return std::nullopt;
  return static_cast<int>(*n);
}

const char *TypeName(int type) {
  switch (type) {
    case MTD_NANDFLASH: return "nand";
    case MTD_NORFLASH: return "nor";
    case MTD_RAM: return "ram";
    default: return "other";
  }
}

int SimCreate(const std::vector<std::string> &args) {
  if (args.size() < 4) return Usage("sim create takes INDEX SIZE ERASESIZE TYPE [BAD...]");
  const auto index = ParseCount(args[0]);
  const auto size = ParseCount(args[1]);
  const auto erasesize = ParseCount(args[2]);
  const auto type = ParseType(args[3]);
  // SimShow walks the same range, 0 to 63; a partition beyond it would not be listed.
  if (!index || *index > 63) return Usage("bad partition index '" + args[0] + "' (0 to 63)");
  // The zero test on ERASESIZE stands before the remainder, which would otherwise divide by zero.
  if (!size || !erasesize || *erasesize == 0 || *size == 0 || *size % *erasesize != 0)
    return Usage("SIZE must be a non-zero multiple of ERASESIZE");
  if (!type) return Usage("bad type '" + args[3] + "' (nand, nor, ram or a number)");
  std::vector<unsigned> bad;
  for (std::size_t i = 4; i < args.size(); ++i) {
    const auto b = ParseCount(args[i]);
    // Blocks count from 0: a SIZE of 1M with an ERASESIZE of 128k has 8 blocks, so 7 is the last
    // number accepted.
    if (!b || *b >= *size / *erasesize)
      return Usage("bad block number '" + args[i] + "' (the partition has " +
                   std::to_string(*size / *erasesize) + " blocks)");
    bad.push_back(*b);
  }
  OmHostMtdGeometry existing;
  if (!gOptions.force && OmHostMtdGetGeometry(static_cast<int>(*index), &existing) == 0)
    return Fail("partition " + args[0] + " exists; --force replaces it", 0);
  errno = 0;
  if (OmHostMtdCreate(static_cast<int>(*index), *size, *erasesize, *type, bad.data(),
                      static_cast<unsigned>(bad.size())) != 0)
    return Fail("cannot create partition " + args[0], errno);
  return 0;
}

int SimShow(const std::vector<std::string> &args) {
  if (!args.empty()) return Usage("sim show takes no arguments");
  int shown = 0;
  for (int index = 0; index <= 63; ++index) {
    OmHostMtdGeometry g;
    OmHostMtdStats s;
    if (OmHostMtdGetGeometry(index, &g) != 0 || OmHostMtdGetStats(index, &s) != 0) continue;
    ++shown;
    std::printf("index=%d type=%s type_code=%d size=%u erasesize=%u writesize=%u bad_blocks=", index,
                TypeName(g.type), g.type, g.size, g.erasesize, g.writesize);
    for (unsigned i = 0; i < g.bad_count && i < 64; ++i) std::printf("%s%u", i ? "," : "", g.bad_blocks[i]);
    std::printf(" faults=0x%x erases=%u erased_blocks=%u writes=%u bytes_written=%u reads=%u getinfo=%u "
                "badblock_queries=%u\n",
                g.faults, s.erases, s.erased_blocks, s.writes, s.bytes_written, s.reads, s.getinfo,
                s.badblock_queries);
  }
  if (std::fflush(stdout) != 0) return Fail("cannot write standard output", errno);
  // Standard output stays key=value lines only.
  if (shown == 0) omtool::Message("omflash", std::string("no simulated partitions under ") + OmHostGetRoot() + "/mtd");
  return 0;
}
#endif

int Run(int argc, char **argv) {
  // A reader that goes away (omflash read ... | head) is a failed write,
  // reported like any other, and not a signal that would leave the
  // partition's node behind for the next operation to stumble over.
  std::signal(SIGPIPE, SIG_IGN);
  enum { kVerify = 256, kBb };
  static const option kLong[] = {
      {"start", required_argument, nullptr, 's'}, {"length", required_argument, nullptr, 'l'},
      {"bb", required_argument, nullptr, kBb},    {"noskipbad", no_argument, nullptr, 'N'},
      {"root", required_argument, nullptr, 'r'}, {"force", no_argument, nullptr, 'f'},
      {"quiet", no_argument, nullptr, 'q'},      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},    {"verify", no_argument, nullptr, kVerify},
      {nullptr, 0, nullptr, 0},
  };
  const char *root = nullptr;
  bool quiet = false;
  opterr = 0;
  int c;
  while ((c = getopt_long(argc, argv, ":r:fqhVs:l:N", kLong, nullptr)) != -1) {
    switch (c) {
      case 'r': root = optarg; break;
      case 'f': gOptions.force = true; break;
      case kVerify: gOptions.verify = true; break;
      case 's': gOptions.start = optarg; break;
      case 'l': gOptions.length = optarg; break;
      case 'N': gOptions.noskipbad = true; break;
      case kBb:
        if (std::strcmp(optarg, "skipbad") == 0) {
          gOptions.bb = BadBlocks::kSkip;
        } else if (std::strcmp(optarg, "padbad") == 0) {
          gOptions.bb = BadBlocks::kPad;
        } else if (std::strcmp(optarg, "dumpbad") == 0) {
          gOptions.bb = BadBlocks::kDump;
        } else {
          return Usage(std::string("bad --bb method '") + optarg + "' (skipbad, padbad or dumpbad)");
        }
        gOptions.bbGiven = true;
        break;
      case 'q': quiet = gOptions.quiet = true; break;
      case 'h':
        std::fputs(kUsage, stdout);
        return std::fflush(stdout) == 0 ? 0 : kExitFailed;
      case 'V': return omtool::Version("omflash");
      default: return omtool::OptionError("omflash", c, argc, argv);
    }
  }
  std::vector<std::string> args(argv + optind, argv + argc);
  if (args.empty()) return Usage("no command given");
  if (root != nullptr) {
    if (const int rc = omtool::UseRoot("omflash", root); rc != 0) return rc;
  }
  if (const int rc = omtool::NeedRoot("omflash"); rc != 0) return rc;
  if (quiet && !omtool::Quiet()) return Fail("cannot silence the library's messages", errno);
  const std::string command = args.front();
  std::vector<std::string> rest(args.begin() + 1, args.end());
  if (gOptions.verify && command != "write-loader" && command != "upload-osd")
    return Usage("--verify belongs to write-loader and upload-osd");
  if ((gOptions.start || gOptions.length || gOptions.bbGiven) && command != "read")
    return Usage("--start, --length and --bb belong to read");
  if (gOptions.noskipbad && command != "erase") return Usage("--noskipbad belongs to erase");

  if (command == "write-loader") return WriteLoader(rest);
  if (command == "read-loader")
    return ReadImage(rest, "read-loader", "boot loader", OM_MTD_INDEX_LOADER, OmFsReadLoaderPartition);
  if (command == "upload-osd") return UploadOsd(rest);
  if (command == "read-osd") return ReadImage(rest, "read-osd", "OSD", OM_MTD_INDEX_OSD, OmFsReadOsdPartition);
  if (command == "read") return ReadPartition(rest);
  if (command == "erase") return ErasePartition(rest);
#ifdef OMCGI_PLATFORM_HOST
  if (command == "sim") {
    if (rest.empty()) return Usage("sim needs create or show");
    const std::string sub = rest.front();
    rest.erase(rest.begin());
    if (sub == "create") return SimCreate(rest);
    if (sub == "show") return SimShow(rest);
    return Usage("unknown sim command '" + sub + "'");
  }
#endif
  return Usage("unknown command '" + command + "'");
}

}  // namespace

// The tool never aborts: whatever the standard library throws (memory for
// a long image) ends in a message and exit status 1.
int main(int argc, char **argv) {
  try {
    return Run(argc, argv);
  } catch (const std::bad_alloc &) {
    omtool::Message("omflash", "out of memory: the image or partition does not fit in this process");
  } catch (const std::exception &e) {
    omtool::Message("omflash", std::string("failed: ") + e.what());
  }
  return kExitFailed;
}
