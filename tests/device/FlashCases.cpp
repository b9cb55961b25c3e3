#include "device/FlashCases.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "OmCgi.h"
#include "platform/Platform.h"

namespace platform = om::platform;

namespace omdev {

// Looks a partition up by its device minor, which is twice the MTD number. The result is null when
// the layout has no such partition and otherwise points into parts_, so it lives no longer than
// the Ctx.
const Partition *Ctx::Find(int index) const {
  for (const Partition &p : parts_)
    if (p.index == index) return &p;
  return nullptr;
}

// Returns the first partition of this type that has a bad block, or null. The cases that
// dereference the result at once need a layout that has one.
const Partition *Ctx::WithBad(int type) const {
  for (const Partition &p : parts_)
    if (p.type == type && !p.bad.empty()) return &p;
  return nullptr;
}

// Keeps only the file name after the last slash, so messages do not depend on the build directory.
void Ctx::Fail(const char *file, int line, const std::string &what) {
  ++failures_;
  const char *base = std::strrchr(file, '/');
  messages_ += std::string(base ? base + 1 : file) + ":" + std::to_string(line) + ": " + what + "\n";
}

// Only records the table line. A disagreement counts as a failure through Fail, which Agree calls
// as well.
void Ctx::Row(const std::string &what, bool agree) {
  rows_ += std::string(layout_.name) + " " + what + ": " + (agree ? "agree" : "DISAGREE") + "\n";
}

std::string Describe(long long v) { return std::to_string(v); }
// Text of up to 80 printable characters or newlines is quoted whole, and an empty string gives 0
// bytes and empty quotes. Anything else shows its length and the first 16 bytes in hex, so a
// pattern of 8192 bytes stays on one line.
std::string Describe(const std::string &v) {
  std::string out = std::to_string(v.size()) + " bytes";
  if (v.size() <= 80 && std::all_of(v.begin(), v.end(), [](char c) { return c == '\n' || (c >= ' ' && c < 127); }))
    return out + " \"" + v + "\"";
  out += " [";
  for (size_t i = 0; i < std::min<size_t>(v.size(), 16); ++i) {
    char hex[4];
    // Without the cast a byte such as 0x80 would be sign-extended to ffffff80 where char is
    // signed, and be cut to "fff" in this buffer.
    std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(v[i]));
    out += hex;
  }
  return out + (v.size() > 16 ? "...]" : "]");
}

namespace {

constexpr const char *kNode = "/tmp/fcnode";
// Minors count in twos, so 16 stands for partition 8.
constexpr int kMissingIndex = 16;  // no layout has an MTD partition 8

// A node of our own on one partition, for the driver's raw answers.
struct Node {
  int fd = -1;
  int open_errno = 0;
  // Every Node uses the one path kNode. A second Node replaces the path of the first, but a
  // descriptor that is already open keeps working, which EraseBadBlockIsEio and SkipBadBlock rely
  // on.
  Node(int index, int flags) {
    platform::Unlink(kNode);
    if (platform::MakeMtdNode(kNode, index) != 0) {
      // Saved at once, because later calls may change errno before a case looks at it.
      open_errno = errno;
      return;
    }
    fd = platform::OpenMtdNode(kNode, flags);
    if (fd < 0) open_errno = errno;
  }
  ~Node() {
    if (fd >= 0) platform::Close(fd);
    platform::Unlink(kNode);
  }
};

// A call's result with the errno it left.
struct Rc {
  long long rc;
  int err;
};
// Clears errno first, so that a call which fails without setting it cannot pass with a value left
// from an earlier one.
template <typename F>
Rc Call(F &&f) {
  errno = 0;
  const long long rc = static_cast<long long>(f());
  return {rc, errno};
}

// The i / 251 term breaks the 256-byte period that i * 131 alone would have, so data written at a
// wrong offset shows. With seed 3, byte 0 is 21 and byte 256 is 22, not 21 again. Different small
// seeds shift every byte, which tells an old image from a new one.
std::string Pattern(size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + seed * 7 + i / 251) & 0xFF);
  return s;
}

// Repeats short reads until n bytes are in. The end of the partition and a read error both end the
// loop, so a result shorter than n is the only sign of either, and a failed seek gives an empty
// string.
std::string ReadAt(int fd, unsigned off, unsigned n) {
  std::string s(n, '\0');
  if (platform::Seek(fd, static_cast<off_t>(off), SEEK_SET) < 0) return "";
  size_t got = 0;
  while (got < n) {
    const ssize_t r = platform::Read(fd, &s[got], n - got);
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  s.resize(got);
  return s;
}

// Reads through a fresh node, so a check sees the flash itself and not what the library remembers.
std::string Raw(const Partition &p, unsigned off, unsigned n) {
  Node node(p.index, O_RDONLY);
  return node.fd < 0 ? std::string() : ReadAt(node.fd, off, n);
}

// Returns -2 for a failed seek, to keep it apart from the -1 of a failed write. There is a single
// write call on purpose of the checks: a count cut short by the driver must reach the caller.
long long WriteAt(int fd, unsigned off, const std::string &data) {
  if (platform::Seek(fd, static_cast<off_t>(off), SEEK_SET) < 0) return -2;
  return platform::Write(fd, data.data(), data.size());
}

// Uses LStat, so a device node is found even when the partition behind it cannot be opened.
bool Exists(const char *path) {
  struct stat st;
  return platform::LStat(path, &st) == 0;
}

std::string ReadFile(const char *path) {
  const int fd = platform::Open(path, O_RDONLY);
  // The marker keeps a missing file apart from an empty one.
  if (fd < 0) return "<missing>";
  std::string s;
  char buf[4096];
  ssize_t r;
  while ((r = ::read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(r));
  ::close(fd);
  return s;
}

// What `f` writes to descriptor `which` (1 or 2).
std::string Capture(int which, const std::function<void()> &f) {
  // Text already waiting in the stdio buffers must go out before the descriptor is switched, or it
  // would land in the capture. The second pair of flushes does the same for the text of f, which
  // must reach the temporary file before the old descriptor returns.
  std::fflush(stdout);
  std::fflush(stderr);
  char name[] = "/tmp/fccapXXXXXX";
  const int tmp = ::mkstemp(name);
  if (tmp < 0) {
    // Without a temporary file f still runs, since callers depend on its effects, and the marker
    // text makes a comparison of the output fail.
    f();
    return "<no capture>";
  }
  ::unlink(name);
  const int saved = ::dup(which);
  ::dup2(tmp, which);
  f();
  std::fflush(stdout);
  std::fflush(stderr);
  ::dup2(saved, which);
  ::close(saved);
  // The redirected descriptor shares its offset with tmp, which therefore stands at the end of the
  // output and has to be rewound before reading.
  std::string out;
  ::lseek(tmp, 0, SEEK_SET);
  char buf[4096];
  ssize_t r;
  while ((r = ::read(tmp, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(r));
  ::close(tmp);
  return out;
}

bool Contains(const std::string &hay, const std::string &needle) {
  return hay.find(needle) != std::string::npos;
}

// Block numbers come in ascending order, the order in which streamed data is laid down. The list
// can be empty, so a caller that takes element 0 needs a partition with a usable block.
std::vector<unsigned> GoodBlocks(const Partition &p) {
  std::vector<unsigned> good;
  for (unsigned b = 0; b < p.size / p.erasesize; ++b)
    if (std::find(p.bad.begin(), p.bad.end(), b) == p.bad.end()) good.push_back(b);
  return good;
}

bool IsBad(const Partition &p, unsigned block) {
  return std::find(p.bad.begin(), p.bad.end(), block) != p.bad.end();
}

// The partition roles of every layout.
const Partition &Config(Ctx &ctx) { return *ctx.Find(OM_MTD_INDEX_CONFIG); }
// Like its neighbours it dereferences the result of Find, so a layout must define all four roles.
const Partition &Mirror(Ctx &ctx) { return *ctx.Find(OM_MTD_INDEX_MIRROR); }
const Partition &Loader(Ctx &ctx) { return *ctx.Find(OM_MTD_INDEX_LOADER); }
const Partition &Osd(Ctx &ctx) { return *ctx.Find(OM_MTD_INDEX_OSD); }
// RAM is optional, unlike the four roles above, hence a pointer that callers test for null.
const Partition *Ram(Ctx &ctx) {
  for (const Partition &p : ctx.parts())
    if (p.type == kRamType) return &p;
  return nullptr;
}

// ---- What the driver answers --------------------------------------------

void Geometry(Ctx &ctx) {
  for (const Partition &p : ctx.parts()) {
    Node node(p.index, O_RDONLY);
    FC_EQ(node.fd >= 0, true);
    // The checks below would only repeat the failed open.
    if (node.fd < 0) continue;
    mtd_info_user mi{};
    FC_EQ(platform::MtdGetInfo(node.fd, &mi), 0);
    FC_EQ(static_cast<int>(mi.type), p.type);
    FC_EQ(mi.size, p.size);
    FC_EQ(mi.erasesize, p.erasesize);
    FC_EQ(mi.writesize, p.writesize);
  }
}

void BadBlockAnswers(Ctx &ctx) {
  for (const Partition &p : ctx.parts()) {
    Node node(p.index, O_RDONLY);
    for (unsigned b = 0; b < p.size / p.erasesize; ++b)
      FC_EQ(platform::MtdGetBadBlock(node.fd, static_cast<long long>(b) * p.erasesize),
            IsBad(p, b) ? 1 : 0);
    // The first offset past the end, one block further and a negative offset are errors, not
    // answers of "good" or "bad".
    for (long long past : {static_cast<long long>(p.size), static_cast<long long>(p.size) + p.erasesize, -1LL}) {
      const Rc r = Call([&] { return platform::MtdGetBadBlock(node.fd, past); });
      FC_EQ(r.rc, -1);
      FC_EQ(r.err, EINVAL);
    }
  }
}

void EraseBadBlockIsEio(Ctx &ctx) {
  const Partition *p = ctx.WithBad(kNandType);
  Node node(p->index, O_RDWR);
  for (unsigned b : p->bad) {
    const erase_info_user e{b * p->erasesize, p->erasesize};
    const Rc r = Call([&] { return platform::MtdErase(node.fd, &e); });
    FC_EQ(r.rc, -1);
    FC_EQ(r.err, EIO);
  }
  // A request over a good block and then a bad one erases the good one
  // before it stops.
  const Partition &osd = Osd(ctx);
  for (unsigned b : osd.bad) {
    // The check needs a good block directly before the bad one. With block 3 bad and 2 good, the
    // request starts at block 2 and covers two blocks.
    if (b == 0 || IsBad(osd, b - 1)) continue;
    Node o(osd.index, O_RDWR);
    const unsigned at = (b - 1) * osd.erasesize;
    // Zeros in the first page make the erase visible: the page reads 0xFF afterwards only if the
    // good block really was erased.
    FC_EQ(WriteAt(o.fd, at, std::string(osd.writesize, '\0')), static_cast<long long>(osd.writesize));
    const erase_info_user e{at, 2 * osd.erasesize};
    const Rc r = Call([&] { return platform::MtdErase(o.fd, &e); });
    FC_EQ(r.rc, -1);
    FC_EQ(r.err, EIO);
    FC_EQ(ReadAt(o.fd, at, osd.writesize), std::string(osd.writesize, '\xff'));
  }
}

void EraseOutOfLineIsEinval(Ctx &ctx) {
  std::vector<const Partition *> parts = {&Mirror(ctx)};
  if (const Partition *ram = Ram(ctx)) parts.push_back(ram);
  for (const Partition *p : parts) {
    Node node(p->index, O_RDWR);
    const unsigned E = p->erasesize, S = p->size;
    // The first start is one page into the block on NAND and one byte in where single bytes can be
    // written. Either way it is off the erase block's boundary.
    const erase_info_user bad[] = {
        {p->writesize == 1 ? 1u : p->writesize, E},  // start inside a block
        {0, E / 2},                                  // length not whole blocks
        {S, E},                                      // starts at the end
        {S - E, 2 * E},                              // runs past the end
        {0, S + E},
    };
    for (const erase_info_user &e : bad) {
      const Rc r = Call([&] { return platform::MtdErase(node.fd, &e); });
      FC_EQ(r.rc, -1);
      FC_EQ(r.err, EINVAL);
    }
    // A request for nothing inside the partition is accepted and does
    // nothing, aligned or not; at the end it is out of range.
    for (const erase_info_user none : {erase_info_user{0, 0}, erase_info_user{1, 0}})
      FC_EQ(platform::MtdErase(node.fd, &none), 0);
    const erase_info_user at_end{S, 0};
    const Rc r = Call([&] { return platform::MtdErase(node.fd, &at_end); });
    FC_EQ(r.rc, -1);
    FC_EQ(r.err, EINVAL);
  }
}

// NAND programs whole subpages only (the page is two or four of them).
void NandWritesWholeSubpages(Ctx &ctx) {
  const Partition &p = Mirror(ctx);
  const unsigned U = p.writeunit, at = GoodBlocks(p)[0] * p.erasesize;
  Node node(p.index, O_RDWR);
  const std::string zero(2048, '\0');
  struct Try {
    unsigned off, len;
  };
  // The first three tries have a wrong length and the last two a wrong start. With a subpage of
  // 512 bytes these are lengths 1, 256 and 513, and starts 1 and 256.
  for (const Try t : {Try{0, 1}, Try{0, U / 2}, Try{0, U + 1}, Try{1, U}, Try{U / 2, U}}) {
    const Rc r = Call([&] { return WriteAt(node.fd, at + t.off, zero.substr(0, t.len)); });
    FC_EQ(r.rc, -1);
    FC_EQ(r.err, EINVAL);
  }
  // The refused writes must have left nothing behind, so both pages still read as erased.
  FC_EQ(ReadAt(node.fd, at, 2 * p.writesize), std::string(2 * p.writesize, '\xff'));
  // Subpages of one page are programmed one after the other.
  FC_EQ(WriteAt(node.fd, at, zero.substr(0, U)), static_cast<long long>(U));
  FC_EQ(WriteAt(node.fd, at + U, std::string(U, '\x11')), static_cast<long long>(U));
  FC_EQ(ReadAt(node.fd, at, 2 * U), zero.substr(0, U) + std::string(U, '\x11'));
  // This length must be a whole number of subpages, which holds for subpages of 512 or 1024 bytes.
  FC_EQ(WriteAt(node.fd, at + p.writesize, zero.substr(0, 1024)), 1024);
}

// The driver refuses to erase a bad block but lets pages in it be written and read back. Code that
// writes has to ask for bad blocks itself, because the write call will not report them. What is
// written here also outlives the next preparation, which erases good blocks only.
void BadBlockPagesAcceptWrites(Ctx &ctx) {
  const Partition *p = ctx.WithBad(kNandType);
  Node node(p->index, O_RDWR);
  const std::string page(p->writesize, '\x5a');
  for (unsigned b : p->bad) {
    FC_EQ(WriteAt(node.fd, b * p->erasesize, page), static_cast<long long>(page.size()));
    FC_EQ(ReadAt(node.fd, b * p->erasesize, p->writesize), page);
  }
}

// Uniform pages keep the NAND's error-correcting code consistent, so the
// raw AND of old and new data shows.
void ProgramWithoutEraseAnds(Ctx &ctx) {
  {
    const Partition &p = Mirror(ctx);
    const unsigned at = GoodBlocks(p)[0] * p.erasesize;
    Node node(p.index, O_RDWR);
    FC_EQ(WriteAt(node.fd, at, std::string(p.writesize, '\x0f')), static_cast<long long>(p.writesize));
    FC_EQ(WriteAt(node.fd, at, std::string(p.writesize, '\x3c')), static_cast<long long>(p.writesize));
    // Programming can only clear bits: 0x0f AND 0x3c is 0x0c.
    FC_EQ(ReadAt(node.fd, at, p.writesize), std::string(p.writesize, '\x0c'));
  }
  if (const Partition *ram = Ram(ctx)) {
    // RAM has no program/erase cycle: the last write stands.
    Node node(ram->index, O_RDWR);
    FC_EQ(WriteAt(node.fd, 8, "\x0f\x0f"), 2);
    FC_EQ(WriteAt(node.fd, 8, "\x3c\x3c"), 2);
    FC_EQ(ReadAt(node.fd, 8, 2), std::string("\x3c\x3c"));
  }
}

void ReadAndWriteAcrossTheEnd(Ctx &ctx) {
  for (const Partition *p : {&Mirror(ctx), Ram(ctx)}) {
    if (p == nullptr) continue;
    // RAM has a write size of 1, so at least 512 bytes are used to give the transfer a part on
    // each side of the end.
    const unsigned W = std::max(p->writesize, 512u);
    Node node(p->index, O_RDWR);
    FC_EQ(ReadAt(node.fd, p->size - W, 2 * W).size(), W);
    // Seeking exactly to the end is allowed and a read there returns 0. One byte further the seek
    // itself fails.
    FC_EQ(platform::Seek(node.fd, static_cast<off_t>(p->size), SEEK_SET), static_cast<off_t>(p->size));
    char c;
    FC_EQ(platform::Read(node.fd, &c, 1), 0);
    // A write across the end is cut at the end; one at the end has no room.
    FC_EQ(WriteAt(node.fd, p->size - W, std::string(2 * W, '\0')), static_cast<long long>(W));
    const Rc r = Call([&] { return WriteAt(node.fd, p->size, std::string(W, '\0')); });
    FC_EQ(r.rc, -1);
    FC_EQ(r.err, ENOSPC);
    const Rc beyond = Call([&] { return platform::Seek(node.fd, static_cast<off_t>(p->size) + 1, SEEK_SET); });
    FC_EQ(beyond.rc, -1);
    FC_EQ(beyond.err, EINVAL);
  }
}

void MissingPartitionIsEnodev(Ctx &ctx) {
  {
    Node node(kMissingIndex, O_RDWR);
    FC_EQ(node.fd, -1);
    FC_EQ(node.open_errno, ENODEV);
  }
  // The library must also take away the node it made for the failed open, or it would be in the
  // way of the next one.
  FC_EQ(OmOpenFlashFs(kMissingIndex), -1);
  FC_EQ(Exists(sromfsdnd), false);
}

void RamTakesAnyLength(Ctx &ctx) {
  const Partition *p = Ram(ctx);
  if (p == nullptr) return ctx.Skip("no RAM partition in this layout");
  Node node(p->index, O_RDWR);
  FC_EQ(platform::MtdGetBadBlock(node.fd, 0), 0);
  FC_EQ(WriteAt(node.fd, 3, "A"), 1);
  // The literal is split because the A would otherwise be read as a third digit of the hex escape.
  // The 0xFF on both sides comes from the erase during preparation.
  FC_EQ(ReadAt(node.fd, 2, 3), std::string("\xff" "A\xff"));
}

// ---- The library on the driver ------------------------------------------

void StreamEraseWholePartition(Ctx &ctx) {
  const Partition &p = Osd(ctx);
  const unsigned n = p.size / p.erasesize;
  {
    Node node(p.index, O_RDWR);
    // Dirties each usable block, so that the final check for 0xFF proves an erase. The scope
    // closes this node before the library opens the partition.
    for (unsigned b : GoodBlocks(p)) WriteAt(node.fd, b * p.erasesize, std::string(p.writesize, '\0'));
  }
  std::vector<unsigned> got;
  const std::string err = Capture(2, [&] {
    const int fd = OmOpenFlashFs(p.index);
    if (fd < 0) return;
    // Makes two calls more than there are blocks. Each of the first n returns the offset just
    // after its block, bad ones included, and later calls return 0, so with 16384-byte blocks the
    // results run 16384, 32768 and so on, then 0, 0.
    for (unsigned i = 0; i <= n + 1; ++i) got.push_back(OmEraseFlashFs(fd));
    OmCloseFlashFs(fd);
  });
  std::vector<unsigned> want;
  for (unsigned i = 1; i <= n; ++i) want.push_back(i * p.erasesize);
  want.push_back(0);
  want.push_back(0);
  FC_EQ(got == want, true);
  // After a full erase this variable holds the partition's size in bytes, despite its name.
  FC_EQ(flash_percentage, static_cast<int>(p.size));
  FC_EQ(meminfo.erasesize, p.erasesize);
  FC_EQ(Exists(sromfsdnd), false);
  // One progress line per block, each bad block reported before it.
  std::string lines, want_lines;
  size_t at = 0;
  while (at < err.size()) {
    size_t end = err.find('\n', at);
    if (end == std::string::npos) end = err.size();
    const std::string line = err.substr(at, end - at);
    // The text after "erase: " describes the error and is replaced by dots, so only the presence
    // and position of the line are compared.
    lines += (line.rfind("erase: ", 0) == 0 ? std::string("erase: ...") : line) + "\n";
    at = end + 1;
  }
  for (unsigned b = 0; b < n; ++b) {
    if (IsBad(p, b)) want_lines += "erase: ...\n";
    want_lines += "erase " + std::to_string((b + 1) * p.erasesize) + "\n";
  }
  FC_EQ(lines, want_lines);
  for (unsigned b : GoodBlocks(p)) FC_EQ(Raw(p, b * p.erasesize, p.writesize), std::string(p.writesize, '\xff'));
}

// The usable blocks one after the other: where the streaming write puts
// its data. Bad blocks are left out, since what they hold is not defined.
std::string UsableBlocks(const Partition &p) {
  std::string all;
  for (unsigned b : GoodBlocks(p)) all += Raw(p, b * p.erasesize, p.erasesize);
  return all;
}

// Builds what UsableBlocks should return after data was written to an erased partition. The data
// must fit the usable blocks, since longer data would lengthen the result and not be cut.
std::string Padded(const Partition &p, const std::string &data) {
  std::string all(GoodBlocks(p).size() * p.erasesize, '\xff');
  all.replace(0, data.size(), data);
  return all;
}

void StreamWriteSkipsBadBlocks(Ctx &ctx) {
  const Partition &p = Osd(ctx);
  // Two blocks and two pages reach into the third usable block, so bad blocks before or between
  // the first three are crossed.
  const std::string data = Pattern(2 * p.erasesize + 2 * p.writesize, 3);
  std::vector<int> results;
  const std::string err = Capture(2, [&] {
    const int fd = OmApiOpenImage();
    // The descriptor's number cannot be predicted, so success is recorded as 0.
    results.push_back(fd >= 0 ? 0 : -1);
    if (fd < 0) return;
    for (size_t s = 0; s < data.size(); s += 4096)
      results.push_back(OmApiWriteImage(fd, data.data() + s, static_cast<int>(std::min<size_t>(4096, data.size() - s))));
    results.push_back(OmApiCloseImage(fd));
  });
  std::vector<int> want = {0};
  for (size_t s = 0; s < data.size(); s += 4096) want.push_back(static_cast<int>(std::min<size_t>(4096, data.size() - s)));
  want.push_back(0);
  FC_EQ(results == want, true);
  FC_EQ(UsableBlocks(p), Padded(p, data));
  // Each bad block met on the way is announced with the next block's offset.
  const std::vector<unsigned> good = GoodBlocks(p);
  // good[2] is the last block the data reaches, and bad blocks beyond it are never met. If block 1
  // is bad, the message carries the offset of block 2.
  for (unsigned b = 0; b < good[2]; ++b)
    if (IsBad(p, b)) FC_EQ(Contains(err, "bakblock:" + std::to_string((b + 1) * p.erasesize)), true);
  FC_EQ(Exists(sromfsdnd), false);
}

void StreamWriteRunsOutOfBlocks(Ctx &ctx) {
  const Partition &p = Osd(ctx);
  // One page more than the usable blocks can hold, passed in a single call.
  const std::string data = Pattern(GoodBlocks(p).size() * p.erasesize + p.writesize, 5);
  int rc = 0;
  const std::string err = Capture(2, [&] {
    const int fd = OmApiOpenImage();
    rc = OmApiWriteImage(fd, data.data(), static_cast<int>(data.size()));
    OmApiCloseImage(fd);
  });
  FC_EQ(rc, -1);
  FC_EQ(Contains(err, "too many bad block over file size\n"), true);
  // Running out of blocks is noticed only on the last page, so everything before it is already in
  // the flash although the call returned -1.
  FC_EQ(UsableBlocks(p), Padded(p, data.substr(0, data.size() - p.writesize)));
}

// NAND programs whole pages only: pieces of any size are gathered into
// pages, and the close fills the last one up with 0xFF.
void StreamPiecesOfAnySize(Ctx &ctx) {
  const Partition &p = Osd(ctx);
  // The pieces add up to 1381 bytes. Each call must report its full length even when part of it is
  // still waiting for a complete page.
  const std::string data = Pattern(1024 + 256 + 100 + 1, 7);
  std::vector<int> results;
  Capture(2, [&] {
    const int fd = OmApiOpenImage();
    size_t at = 0;
    for (unsigned n : {1024u, 256u, 100u, 1u}) {
      results.push_back(OmApiWriteImage(fd, data.data() + at, static_cast<int>(n)));
      at += n;
    }
    results.push_back(OmApiCloseImage(fd));
  });
  FC_EQ(results == (std::vector<int>{1024, 256, 100, 1, 0}), true);
  // Bytes 1381 to 2047 have to read 0xFF, whether they were filled up or never written.
  FC_EQ(UsableBlocks(p).substr(0, 2048), Padded(p, data).substr(0, 2048));
}

void WriteEofByte(Ctx &ctx) {
  {
    const int fd = OmOpenFlashFs(Mirror(ctx).index);
    FC_CHECK(fd >= 0);
    // The erase returns 0 once it is past the last block, which ends this loop.
    Capture(2, [&] { while (OmEraseFlashFs(fd) != 0) {} });
    const Rc r = Call([&] { return OmWriteEofFlashFs(fd, 100, 0x41); });
    FC_EQ(r.rc, -1);  // one byte is never a whole NAND page
    FC_EQ(r.err, EINVAL);
    OmCloseFlashFs(fd);
  }
  if (const Partition *ram = Ram(ctx)) {
    const int fd = OmOpenFlashFs(ram->index);
    FC_CHECK(fd >= 0);
    // Only the low byte of the value is written: 0x141 leaves 0x41, the letter A, at offset 100.
    FC_EQ(OmWriteEofFlashFs(fd, 100, 0x141), 1);
    OmCloseFlashFs(fd);
    FC_EQ(Raw(*ram, 99, 3), std::string("\xff" "A\xff"));
  }
}

void SkipBadBlock(Ctx &ctx) {
  const Partition &p = Config(ctx);
  const std::vector<unsigned> good = GoodBlocks(p);
  Node node(p.index, O_RDONLY);
  int rc = 0;
  const std::string err = Capture(2, [&] { rc = OmNandSkipBadBlock(node.fd, 0); });
  if (good.empty()) {
    FC_EQ(rc, -1);
    FC_EQ(Contains(err, "too many bad block over file size\n"), true);
  } else {
    // The result is the offset of the first usable block, and the descriptor is left standing
    // there, ready for a read or write. Blocks stepped over on the way are not reported.
    FC_EQ(rc, static_cast<int>(good[0] * p.erasesize));
    FC_EQ(platform::Seek(node.fd, 0, SEEK_CUR), static_cast<off_t>(rc));
    FC_EQ(err, std::string());
  }
  if (const Partition *ram = Ram(ctx)) {
    Node r(ram->index, O_RDONLY);
    // Without bad blocks the offset comes back as given, aligned or not, and the descriptor does
    // not move.
    FC_EQ(OmNandSkipBadBlock(r.fd, 12345), 12345);
    FC_EQ(platform::Seek(r.fd, 0, SEEK_CUR), 0);
  }
}

void ConfigSaveAndLoad(Ctx &ctx) {
  const Partition &p = Config(ctx);
  const std::vector<unsigned> good = GoodBlocks(p);
  const std::string a = Pattern(8192, 11), b = Pattern(8192, 12);
  std::string buf(8192, '\0');
  Capture(2, [&] {
    if (good.empty()) {
      FC_EQ(OmSysCfgSave2Flash(a.data(), 8192), -1);
      // The library also keeps the configuration in this file, so the file has to go before a load
      // if the load is to show what the flash holds.
      platform::Unlink(scfgdndf);
      FC_EQ(OmSysCfgReadFlash(&buf[0], 8192), -1);
      return;
    }
    const unsigned g = good[0] * p.erasesize;
    FC_EQ(OmSysCfgSave2Flash(a.data(), 8192), 0);
    FC_EQ(Raw(p, g, 8192), a);
    FC_EQ(ReadFile(scfgdndf), a);
    // A second save erases first: the partition holds b, not a AND b.
    FC_EQ(OmSysCfgSave2Flash(b.data(), 8192), 0);
    FC_EQ(Raw(p, g, 8192), b);
    platform::Unlink(scfgdndf);
    FC_EQ(OmSysCfgReadFlash(&buf[0], 8192), 0);
    FC_EQ(buf, b);
    // A load from flash fills the buffer, the shared flashcache and the file again, and all three
    // must agree.
    FC_EQ(std::string(reinterpret_cast<const char *>(flashcache), 8192), b);
    FC_EQ(ReadFile(scfgdndf), b);
  });
  FC_EQ(Exists(scfgdnd), false);
}

void MirrorSaveAndLoad(Ctx &ctx) {
  const Partition &p = Mirror(ctx);
  const unsigned g = GoodBlocks(p)[0] * p.erasesize;
  const std::string a = Pattern(8192, 21), b = Pattern(8192, 22);
  std::string buf(8192, '\0');
  // Saves twice in a row for the same reason as with the configuration: without an erase the
  // second would leave a AND b. The mirror leaves no file copy, as the last check shows.
  FC_EQ(OmSysMirSave2Flash(a.data(), 8192), 0);
  FC_EQ(OmSysMirSave2Flash(b.data(), 8192), 0);
  FC_EQ(Raw(p, g, 8192), b);
  FC_EQ(OmSysMirReadFlash(&buf[0], 8192), 0);
  FC_EQ(buf, b);
  FC_EQ(Exists(scfgdnd), false);
  FC_EQ(Exists(scfgdndf), false);
}

// The loader write erases 8192 bytes, which a chip with larger erase
// blocks refuses: then nothing is erased or written. A last piece that is
// not a whole page is filled up with 0xFF.
void LoaderWrite(Ctx &ctx) {
  const Partition &p = Loader(ctx);
  const unsigned g = GoodBlocks(p)[0] * p.erasesize;
  // True for erase blocks that divide 8192, such as 4096 or 8192. With 16384 the remainder is 8192
  // and the write is refused.
  const bool can = 8192 % p.erasesize == 0;
  for (unsigned len : {4096u, 5000u}) {
    const std::string data = Pattern(len, 31);
    std::string buf(len, '\0');
    const Rc r = Call([&] { return OmFsWriteLoaderPartition(data.data(), static_cast<int>(len)); });
    FC_EQ(r.rc, can ? 0 : -1);
    if (!can) FC_EQ(r.err, EINVAL);
    FC_EQ(OmFsReadLoaderPartition(&buf[0], static_cast<int>(len)), 0);
    FC_EQ(buf, can ? data : std::string(len, '\xff'));
    // With 5000 bytes the other 3192 up to 8192 must read 0xFF, so the second pass also proves
    // that the data of the first was erased.
    FC_EQ(Raw(p, g, 8192), can ? data + std::string(8192 - len, '\xff') : std::string(8192, '\xff'));
    FC_EQ(Exists(lddnd), false);
  }
}

// The whole-image OSD write: whole pages on NAND, bad blocks inside the
// image stepped over, read back the same way.
void OsdWholeImage(Ctx &ctx) {
  const Partition &p = Osd(ctx);
  // A length in whole 512-byte pages, one that ends inside a page, nothing at all, and one that
  // reaches the third usable block. The empty image comes after a written one, and the first page
  // must then read 0xFF, so even a write of nothing erases.
  for (unsigned len : {2048u + 512u, 2048u + 452u, 0u, 2 * p.erasesize + 452}) {
    const std::string data = Pattern(len, len);
    int rc = 0;
    std::string out;
    const std::string err = Capture(2, [&] { out = Capture(1, [&] { rc = OmFsWriteOsdPartition(data.data(), len); }); });
    FC_EQ(rc, 0);
    FC_EQ(out, std::string("enter OmFsWriteOsdPartition\nenter middle\nleave OmFsWriteOsdPartition\n"));
    FC_EQ(err, std::string());
    std::string buf(len, '\0');
    FC_EQ(OmFsReadOsdPartition(&buf[0], static_cast<int>(len)), 0);
    FC_EQ(buf, data);
    // Rounds up to whole pages: 2500 bytes become 2560 with 512-byte pages and 4096 with 2048-byte
    // pages. The comparison takes one page more, to see that nothing was written after the image.
    const unsigned padded = (len + p.writesize - 1) / p.writesize * p.writesize;
    FC_EQ(UsableBlocks(p).substr(0, padded + p.writesize), Padded(p, data).substr(0, padded + p.writesize));
    FC_EQ(Exists(scfgdnd), false);
  }
  // The buffer holds the whole length asked for, though the read stops short.
  std::string big(p.size + p.writesize, '\0');
  // The limit for a read is the space in usable blocks, not the partition's size.
  const int usable = static_cast<int>(GoodBlocks(p).size() * p.erasesize);
  FC_EQ(OmFsReadOsdPartition(&big[0], usable + 1), -1);
  FC_EQ(OmFsReadOsdPartition(&big[0], usable), 0);
}

// ---- Beside Debian's mtd-utils -------------------------------------------
// The library writes and nanddump --bb=skipbad reads; nandwrite -p writes
// and the library reads. Each comparison is one row of the table.

// nandwrite -p and nanddump --bb=skipbad as they behave: the usable blocks
// one after the other, the last page filled up with 0xFF.
class ModelMtdUtils : public MtdUtils {
 public:
  // Erases every usable block before writing, so nothing of an older image survives behind a
  // shorter new one. It returns false when the data does not fit, which is also the answer for a
  // partition without usable blocks.
  bool Write(const Partition &p, const std::string &data) const override {
    Node node(p.index, O_RDWR);
    if (node.fd < 0) return false;
    for (unsigned b : GoodBlocks(p)) {
      const erase_info_user e{b * p.erasesize, p.erasesize};
      if (platform::MtdErase(node.fd, &e) != 0) return false;
    }
    std::string padded = data;
    // The outer remainder keeps a length that is already whole from gaining an extra page. For
    // 5000 bytes and 512-byte pages, 392 bytes are in the last page and 120 are added.
    padded.append((p.writesize - data.size() % p.writesize) % p.writesize, '\xff');
    size_t at = 0;
    for (unsigned b : GoodBlocks(p)) {
      if (at >= padded.size()) break;
      const std::string chunk = padded.substr(at, p.erasesize);
      if (WriteAt(node.fd, b * p.erasesize, chunk) != static_cast<long long>(chunk.size())) return false;
      at += chunk.size();
    }
    return at >= padded.size();
  }
  std::string Dump(const Partition &p) const override { return UsableBlocks(p); }
};

const ModelMtdUtils gModel;
// Points to an object owned elsewhere, so whatever UseMtdUtils is given must outlive the cases.
const MtdUtils *gUtils = &gModel;
const MtdUtils &Utils() { return *gUtils; }

// Where two images first differ, for the failure message.
std::string FirstDifference(const std::string &a, const std::string &b) {
  // Stops at the end of the shorter string, so for images that differ only in length the number is
  // the shorter length.
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  return " (first difference at byte " + std::to_string(i) + ")";
}

// Adds a table row in either case, and a failure with both descriptions only when the two differ.
void Agree(Ctx &ctx, const std::string &what, const std::string &actual, const std::string &expected) {
  ctx.Row(what, actual == expected);
  if (actual != expected)
    ctx.Fail(__FILE__, __LINE__, what + ": " + Describe(actual) + ", expected " + Describe(expected) +
                                     FirstDifference(actual, expected));
}

// Has the same signature as OmSysMirReadFlash, so one table can drive both stores.
int LoadConfig(void *buffer, int length) {
  platform::Unlink(scfgdndf);  // the load must read the flash
  return OmSysCfgReadFlash(buffer, length);
}

// The configuration and its mirror; a partition without a usable block
// is refused by both sides.
void CrossConfigAndMirror(Ctx &ctx) {
  struct Store {
    const char *name;
    int index;
    int (*save)(const void *, unsigned);
    int (*load)(void *, int);
  } const stores[] = {{"config", OM_MTD_INDEX_CONFIG, OmSysCfgSave2Flash, LoadConfig},
                      {"mirror", OM_MTD_INDEX_MIRROR, OmSysMirSave2Flash, OmSysMirReadFlash}};
  for (const Store &st : stores) {
    const Partition &p = *ctx.Find(st.index);
    // Without a usable block the expected values turn into texts that state the refusal, so a
    // refusal on both sides counts as agreement and goes through the same Agree call.
    const bool room = !GoodBlocks(p).empty();
    const std::string a = Pattern(8192, 41), b = Pattern(8192, 42);
    int rc = 0;
    Capture(2, [&] { rc = st.save(a.data(), 8192); });
    const std::string dump = Utils().Dump(p);
    Agree(ctx, std::string(st.name) + " library saves, nanddump reads",
          rc == 0 ? dump : "refused, dump " + Describe(dump), room ? Padded(p, a) : "refused, dump " + Describe(std::string()));
    const bool written = Utils().Write(p, b);
    std::string buf(8192, '\0');
    Capture(2, [&] { rc = st.load(&buf[0], 8192); });
    Agree(ctx, std::string(st.name) + " nandwrite -p writes, library loads",
          written && rc == 0 ? buf : "write " + Describe(written) + ", load " + Describe(rc),
          room ? b : "write 0, load -1");
    platform::Unlink(scfgdndf);
  }
}

// The loader where its 8192-byte erase fits the blocks; elsewhere the
// library refuses and the stored loader stays.
void CrossLoader(Ctx &ctx) {
  const Partition &p = Loader(ctx);
  const bool can = 8192 % p.erasesize == 0;
  const std::string old = Pattern(3000, 51), img = Pattern(5000, 52), img2 = Pattern(5000, 53);
  // An older image goes in first, so that a refused write can be told from one that erased the
  // loader: the dump must still show the old data.
  FC_EQ(Utils().Write(p, old), true);
  FC_EQ(OmFsWriteLoaderPartition(img.data(), 5000), can ? 0 : -1);
  Agree(ctx, can ? "loader library writes, nanddump reads" : "loader refused (erase block), nanddump reads",
        Utils().Dump(p), Padded(p, can ? img : old));
  FC_EQ(Utils().Write(p, img2), true);
  std::string buf(5000, '\0');
  FC_EQ(OmFsReadLoaderPartition(&buf[0], 5000), 0);
  Agree(ctx, "loader nandwrite -p writes, library reads", buf, img2);
}

// The OSD image written whole, across the bad blocks inside it.
void CrossOsdWhole(Ctx &ctx) {
  const Partition &p = Osd(ctx);
  // The old image covers one block and part of the next, and all of it has to vanish under the
  // longer new one.
  const std::string old = Pattern(p.erasesize + 100, 61), img = Pattern(2 * p.erasesize + 452, 62);
  FC_EQ(Utils().Write(p, old), true);
  int rc = 0;
  Capture(2, [&] { Capture(1, [&] { rc = OmFsWriteOsdPartition(img.data(), static_cast<unsigned>(img.size())); }); });
  FC_EQ(rc, 0);
  Agree(ctx, "osd whole library writes, nanddump reads", Utils().Dump(p), Padded(p, img));
  // One byte more than the usable blocks hold: refused before any erase.
  const std::string big = Pattern(GoodBlocks(p).size() * p.erasesize + 1, 64);
  Capture(2, [&] { Capture(1, [&] { rc = OmFsWriteOsdPartition(big.data(), static_cast<unsigned>(big.size())); }); });
  FC_EQ(rc, -1);
  // The earlier image must still be complete, which shows that the length is checked before
  // anything is erased.
  Agree(ctx, "osd whole too large refused, nanddump reads", Utils().Dump(p), Padded(p, img));
  const std::string img2 = Pattern(2 * p.erasesize + 812, 63);
  FC_EQ(Utils().Write(p, img2), true);
  std::string buf(img2.size(), '\0');
  FC_EQ(OmFsReadOsdPartition(&buf[0], static_cast<int>(buf.size())), 0);
  Agree(ctx, "osd nandwrite -p writes, library reads", buf, img2);
}

// The OSD image streamed in pieces of several sizes, none of them whole
// pages but the last.
void CrossOsdStreamed(Ctx &ctx) {
  const Partition &p = Osd(ctx);
  const std::string img = Pattern(2 * p.erasesize + 812, 71);
  // With 16384-byte blocks the image has 33580 bytes: 33 pieces of 1000 and one of 580, then
  // pieces of 4096, then a single call.
  for (size_t piece : {size_t{1000}, size_t{4096}, img.size()}) {
    std::vector<int> got, want;
    Capture(2, [&] {
      const int fd = OmApiOpenImage();
      got.push_back(fd >= 0 ? 0 : -1);
      for (size_t at = 0; fd >= 0 && at < img.size(); at += piece) {
        const int n = static_cast<int>(std::min(piece, img.size() - at));
        got.push_back(OmApiWriteImage(fd, img.data() + at, n));
      }
      got.push_back(fd >= 0 ? OmApiCloseImage(fd) : -1);
    });
    want.push_back(0);
    for (size_t at = 0; at < img.size(); at += piece) want.push_back(static_cast<int>(std::min(piece, img.size() - at)));
    want.push_back(0);
    FC_EQ(got == want, true);
    const std::string how = piece == img.size() ? "in one piece" : "in " + std::to_string(piece) + "-byte pieces";
    Agree(ctx, "osd streamed " + how + ", nanddump reads", Utils().Dump(p), Padded(p, img));
  }
}

// A node held by a live operation carries its mark, which the kernel drops
// when the process dies; a node that nobody marks and nobody holds open is
// one left by a dead operation, however young: the next operation on its
// path removes it, says so, and goes on.
void DeadAndLiveNodes(Ctx &ctx) {
  int ready[2];
  FC_CHECK(::pipe(ready) == 0);
  std::fflush(nullptr);
  const pid_t live = ::fork();
  if (live == 0) {
    ::close(ready[0]);
    const int stream = OmOpenFlashFs(Osd(ctx).index);
    if (stream < 0 || ::write(ready[1], "x", 1) != 1) ::_exit(1);
    ::pause();
    ::_exit(0);
  }
  ::close(ready[1]);
  char c = 0;
  FC_EQ(::read(ready[0], &c, 1), 1);
  ::close(ready[0]);
  FC_EQ(platform::MakeMtdNode(lddnd, Loader(ctx).index), 0);

  std::string buf(512, '\0');
  int rc = 0;
  std::string err = Capture(2, [&] { rc = OmFsReadLoaderPartition(&buf[0], 512); });
  FC_EQ(rc, 0);
  FC_EQ(Contains(err, std::string("remove stale node ") + lddnd + "\n"), true);
  FC_EQ(Exists(lddnd), false);
  err = Capture(2, [&] { rc = OmApiOpenImage(); });
  FC_EQ(rc, -1);
  FC_EQ(err, std::string());
  FC_EQ(Exists(sromfsdnd), true);

  ::kill(live, SIGKILL);
  ::waitpid(live, nullptr, 0);
  err = Capture(2, [&] { rc = OmApiOpenImage(); });
  FC_CHECK(rc >= 0);
  FC_EQ(Contains(err, std::string("remove stale node ") + sromfsdnd + "\n"), true);
  if (rc >= 0) OmApiCloseImage(rc);
  FC_EQ(Exists(sromfsdnd), false);
}

}  // namespace

// Keeps the pointer and makes no copy. Null brings the built-in model back.
void UseMtdUtils(const MtdUtils *utils) { gUtils = utils ? utils : &gModel; }

// The list is built on the first call and lives until the program ends, so callers may keep the
// reference. Its order is the order in which a caller walking the list runs the cases.
const std::vector<Case> &Cases() {
  static const std::vector<Case> cases = {
      {"geometry", Geometry},
      {"bad_block_answers", BadBlockAnswers},
      {"erase_bad_block_is_eio", EraseBadBlockIsEio},
      {"erase_out_of_line_is_einval", EraseOutOfLineIsEinval},
      {"nand_writes_whole_subpages", NandWritesWholeSubpages},
      {"bad_block_pages_accept_writes", BadBlockPagesAcceptWrites},
      {"program_without_erase_ands", ProgramWithoutEraseAnds},
      {"read_and_write_across_the_end", ReadAndWriteAcrossTheEnd},
      {"missing_partition_is_enodev", MissingPartitionIsEnodev},
      {"ram_takes_any_length", RamTakesAnyLength},
      {"stream_erase_whole_partition", StreamEraseWholePartition},
      {"stream_write_skips_bad_blocks", StreamWriteSkipsBadBlocks},
      {"stream_write_runs_out_of_blocks", StreamWriteRunsOutOfBlocks},
      {"stream_pieces_of_any_size", StreamPiecesOfAnySize},
      {"write_eof_byte", WriteEofByte},
      {"skip_bad_block", SkipBadBlock},
      {"config_save_and_load", ConfigSaveAndLoad},
      {"mirror_save_and_load", MirrorSaveAndLoad},
      {"loader_write", LoaderWrite},
      {"osd_whole_image", OsdWholeImage},
      {"cross_config_and_mirror", CrossConfigAndMirror},
      {"cross_loader", CrossLoader},
      {"cross_osd_whole", CrossOsdWhole},
      {"cross_osd_streamed", CrossOsdStreamed},
      {"dead_and_live_nodes", DeadAndLiveNodes},
  };
  return cases;
}

std::string PrepareDevicePartitions(const Ctx &ctx) {
  // A node or configuration file left by an earlier case would change the next one, for example by
  // answering a load that should read the flash.
  for (const char *path : std::initializer_list<const char *>{sromfsdnd, scfgdnd, lddnd, scfgdndf, kNode})
    platform::Unlink(path);
  for (const Partition &p : ctx.parts()) {
    Node node(p.index, O_RDWR);
    const std::string where = "partition " + std::to_string(p.index) + ": ";
    if (node.fd < 0) return where + "cannot open: " + std::strerror(node.open_errno);
    mtd_info_user mi{};
    if (platform::MtdGetInfo(node.fd, &mi) != 0) return where + "MEMGETINFO: " + std::strerror(errno);
    // Compared before the erase loop, so a partition that does not match the layout is reported
    // and not erased.
    if (mi.type != p.type || mi.size != p.size || mi.erasesize != p.erasesize || mi.writesize != p.writesize)
      return where + "geometry type " + std::to_string(mi.type) + " size " + std::to_string(mi.size) +
             " erasesize " + std::to_string(mi.erasesize) + " writesize " + std::to_string(mi.writesize);
    // Bad blocks are left out because the driver answers their erase with an error, which would
    // end the set-up here.
    for (unsigned b : GoodBlocks(p)) {
      const erase_info_user e{b * p.erasesize, p.erasesize};
      if (platform::MtdErase(node.fd, &e) != 0)
        return where + "erase of block " + std::to_string(b) + ": " + std::strerror(errno);
    }
  }
  return "";
}

}  // namespace omdev
