// omflash: the boot loader and OSD images of the device's flash, from the
// shell. On host builds it also makes and shows the simulated partitions
// that stand in for the flash.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <getopt.h>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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

struct Options {
  bool force = false;   // sim create: replace an existing partition
  bool verify = false;  // write-loader, upload-osd: read the image back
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
    "  -q, --quiet            drop the library's diagnostics; errors still show\n"
    "  -h, --help             this text\n"
    "  -V, --version          the tool's and the library's version\n"
    "\n"
    "Exit status: 0 done, 1 the operation failed, 2 wrong usage.\n";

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

bool ReadWhole(const std::string &path, std::vector<unsigned char> &out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool WriteWhole(const std::string &path, const std::vector<unsigned char> &data) {
  if (path == "-") {
    std::cout.write(reinterpret_cast<const char *>(data.data()),
                    static_cast<std::streamsize>(data.size()));
    // Flushed before the state is tested, so that a failed write shows in the result and not first
    // at exit.
    std::cout.flush();
    return static_cast<bool>(std::cout);
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(data.data()), static_cast<std::streamsize>(data.size()));
  // Closing writes out what is still buffered; a failure there, as on a full disk, sets the
  // stream's state that is returned. A file that could not be opened ends up as false here too.
  out.close();
  return static_cast<bool>(out);
}

// The image to write: a regular file or standard input ("-"), not empty.
// Nothing is erased before it has been read whole.
bool ReadImageFile(const std::string &path, std::vector<unsigned char> &out, std::string &why) {
  if (path != "-") {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
      why = "cannot read " + path + ": " + std::strerror(errno);
      return false;
    }
    // stat follows symbolic links, so a link to a regular file is accepted, while a folder, a
    // device or a named pipe is not.
    if (!S_ISREG(st.st_mode)) {
      why = path + " is not a regular file";
      return false;
    }
  }
  // Cleared so that the message below adds a system reason only if this read left one.
  errno = 0;
  const bool read = path == "-" ? (out.assign(std::istreambuf_iterator<char>(std::cin), {}), !std::cin.bad())
                                : ReadWhole(path, out);
  if (!read) {
    why = "cannot read " + path + (errno ? std::string(": ") + std::strerror(errno) : "");
    return false;
  }
  // Tested on the bytes read and not on the file's size, so it covers standard input as well,
  // which stat never saw.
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
    // A non-zero size shows that the geometry was asked for. With 16384 the remainder is 8192 and
    // the block size is named as the cause; with 4096 it is 0 and errno explains the failure
    // instead.
    if (erasesize != 0 && kLoaderMax % erasesize != 0)
      return Fail("writing the boot loader failed: erase block " + std::to_string(erasesize) +
                      " does not divide 8192",
                  0);
    return Fail("writing the boot loader failed", errno);
  }
  return verify ? Verify(data, "boot loader", OmFsReadLoaderPartition) : 0;
}

// read-loader and read-osd: the partitions keep no length, so LEN is asked.
int ReadImage(const std::vector<std::string> &args, const char *command, const char *what,
              int (*read)(void *, int)) {
  if (args.size() != 2) return Usage(std::string(command) + " takes LEN and FILE");
  const auto len = ParseCount(args[0]);
  // ParseCount allows up to UINT_MAX, but the library's read functions take an int: "2047M" still
  // fits, "2048M" is one byte too many.
  if (!len || *len > INT_MAX) return Usage("bad length '" + args[0] + "'");
  std::vector<unsigned char> data(*len);
  errno = 0;
  if (read(data.data(), static_cast<int>(data.size())) != 0)
    return Fail(std::string("reading ") + args[0] + " bytes of the " + what +
                    " image failed (longer than the partition?)",
                errno);
  // FILE is opened only after the read has succeeded, so a failed read leaves an existing file as
  // it was.
  if (!WriteWhole(args[1], data)) return Fail("cannot write " + args[1], errno);
  return 0;
}

void ShowProgress(std::size_t done, std::size_t total) {
  constexpr int kWidth = 40;
  // Rounds down, so 100 appears only when all is written. With 4096 of 10000 bytes it gives 40
  // percent, and the bar gets 16 marks and 24 blanks. The counts only grow during an upload, so
  // each redraw covers the one before it.
  const int percent = total == 0 ? 100 : static_cast<int>(done * 100 / total);
  const int filled = percent * kWidth / 100;
  std::cout << "\r[" << std::string(filled, '#') << std::string(kWidth - filled, ' ') << "] "
            << percent << "% " << done << "/" << total << " bytes" << std::flush;
}

// What the OSD partition's usable blocks hold, up to `need`; asked before
// the upload opens, since that erases the whole partition at once.
std::optional<std::size_t> OsdRoom(std::size_t need) {
  const int fd = OmOpenFlashFs(OM_MTD_INDEX_OSD);
  if (fd < 0) return std::nullopt;
  // The open comes first because the geometry is taken from meminfo right after it.
  const unsigned size = meminfo.size, erasesize = meminfo.erasesize;
  std::size_t room = 0;
  // An erase size of 0 would keep `at` from advancing, so it ends the loop with no room. Stopping
  // at `need` saves queries on a large partition; a result below `need` is therefore the full
  // count of usable bytes.
  for (unsigned at = 0; erasesize != 0 && at < size && room < need;) {
    const int usable = OmNandSkipBadBlock(fd, at);
    if (usable < 0) break;
    room += erasesize;
    // Goes on behind the block that was counted, not behind `at`. With blocks of 131072 and block
    // 1 bad, the second query starts at 131072, gets 262144, and the next one starts at 393216.
    at = static_cast<unsigned>(usable) + erasesize;
  }
  OmCloseFlashFs(fd);
  return room;
}

int UploadOsd(const std::vector<std::string> &args) {
  std::string file, why;
  bool verify = false;
  if (!WriteArgs(args, file, verify)) return Usage("upload-osd takes [--verify] FILE");
  std::vector<unsigned char> data;
  if (!ReadImageFile(file, data, why)) return Fail(why, 0);
  const std::size_t total = data.size();
  errno = 0;
  const auto room = OsdRoom(total);
  if (!room) return Fail("cannot open the OSD partition", errno);
  if (total > *room)
    return Fail(file + " is " + std::to_string(total) + " bytes; the OSD partition holds " +
                    std::to_string(*room),
                0);

  errno = 0;
  const int fd = OmApiOpenImage();
  if (fd < 0) return Fail("cannot open the OSD partition", errno);
  // The bar redraws its line with carriage returns, which would only clutter a file or a pipe.
  const bool bar = ::isatty(STDOUT_FILENO) == 1;
  // An image of 10000 bytes goes out as pieces of 4096, 4096 and 1808.
  for (std::size_t done = 0; done < total;) {
    const std::size_t n = std::min(kUploadPiece, total - done);
    errno = 0;
    // A short count is a failure as well. `done` has not moved yet, so the message names the first
    // byte of the failing piece.
    if (OmApiWriteImage(fd, data.data() + done, static_cast<int>(n)) != static_cast<int>(n)) {
      // Kept aside because the output and the close below may change errno.
      const int err = errno;
      if (bar) std::cout << "\n";
      OmApiCloseImage(fd);
      return Fail("writing the OSD image failed at byte " + std::to_string(done), err);
    }
    done += n;
    if (bar) ShowProgress(done, total);
  }
  if (bar) std::cout << "\n" << std::flush;
  // On NAND the close writes the last page, filled up with 0xFF.
  errno = 0;
  if (OmApiCloseImage(fd) != 0)
    return Fail("writing the OSD image failed at its last page", errno);
  // Reading back has to wait for the close, since the last page may not be in flash before it.
  return verify ? Verify(data, "OSD", OmFsReadOsdPartition) : 0;
}

#ifdef OMCGI_PLATFORM_HOST
// Any other type is given by its code, in the notations ParseCount knows. sim show prints such a
// type as "other", with the code beside it.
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
    // An index that does not answer both queries is passed over without a message, so gaps in the
    // numbering are normal.
    if (OmHostMtdGetGeometry(index, &g) != 0 || OmHostMtdGetStats(index, &s) != 0) continue;
    ++shown;
    std::cout << "index=" << index << " type=" << TypeName(g.type) << " type_code=" << g.type
              << " size=" << g.size << " erasesize=" << g.erasesize << " writesize=" << g.writesize
              << " bad_blocks=";
    for (unsigned i = 0; i < g.bad_count && i < 64; ++i) std::cout << (i ? "," : "") << g.bad_blocks[i];
    // std::hex stays set on the stream, so std::dec must follow, or the counters behind it would
    // come out in hexadecimal.
    std::cout << " faults=0x" << std::hex << g.faults << std::dec << " erases=" << s.erases
              << " erased_blocks=" << s.erased_blocks << " writes=" << s.writes
              << " bytes_written=" << s.bytes_written << " reads=" << s.reads << " getinfo=" << s.getinfo
              << " badblock_queries=" << s.badblock_queries << "\n";
  }
  // Standard output stays key=value lines only.
  if (shown == 0) omtool::Message("omflash", std::string("no simulated partitions under ") + OmHostGetRoot() + "/mtd");
  return 0;
}
#endif

}  // namespace

int main(int argc, char **argv) {
  // Lies above every character value, so the long-only option cannot collide with a short option's
  // letter.
  enum { kVerify = 256 };
  static const option kLong[] = {
      {"root", required_argument, nullptr, 'r'}, {"force", no_argument, nullptr, 'f'},
      {"quiet", no_argument, nullptr, 'q'},      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},    {"verify", no_argument, nullptr, kVerify},
      {nullptr, 0, nullptr, 0},
  };
  const char *root = nullptr;
  bool quiet = false;
  // Silences getopt's own messages. Together with the ":" that starts the short option string,
  // which reports a missing argument as ':' instead of '?', this leaves the wording to
  // OptionError.
  opterr = 0;
  int c;
  while ((c = getopt_long(argc, argv, ":r:fqhV", kLong, nullptr)) != -1) {
    switch (c) {
      case 'r': root = optarg; break;
      case 'f': gOptions.force = true; break;
      case kVerify: gOptions.verify = true; break;
      case 'q': quiet = true; break;
      // Help and version end the program during parsing, so they work without a command, and a
      // root given before them is not looked at.
      case 'h':
        std::cout << kUsage << std::flush;
        return std::cout ? 0 : kExitFailed;
      case 'V': return omtool::Version("omflash");
      default: return omtool::OptionError("omflash", c, argc, argv);
    }
  }
  // getopt_long moves the options it has taken in front of optind, so only the command and its
  // arguments are left.
  std::vector<std::string> args(argv + optind, argv + argc);
  if (args.empty()) return Usage("no command given");
  if (root != nullptr) {
    if (const int rc = omtool::UseRoot("omflash", root); rc != 0) return rc;
  }
  if (quiet && !omtool::Quiet()) return Fail("cannot silence the library's messages", errno);
  const std::string command = args.front();
  std::vector<std::string> rest(args.begin() + 1, args.end());
  if (gOptions.verify && command != "write-loader" && command != "upload-osd")
    return Usage("--verify belongs to write-loader and upload-osd");

  if (command == "write-loader") return WriteLoader(rest);
  if (command == "read-loader") return ReadImage(rest, "read-loader", "boot loader", OmFsReadLoaderPartition);
  if (command == "upload-osd") return UploadOsd(rest);
  if (command == "read-osd") return ReadImage(rest, "read-osd", "OSD", OmFsReadOsdPartition);
#ifdef OMCGI_PLATFORM_HOST
  if (command == "sim") {
    if (rest.empty()) return Usage("sim needs create or show");
    const std::string sub = rest.front();
    // Drops the subcommand, so that SimCreate finds INDEX at args[0].
    rest.erase(rest.begin());
    if (sub == "create") return SimCreate(rest);
    if (sub == "show") return SimShow(rest);
    return Usage("unknown sim command '" + sub + "'");
  }
#endif
  // Without OMCGI_PLATFORM_HOST, "sim" ends up here too.
  return Usage("unknown command '" + command + "'");
}
