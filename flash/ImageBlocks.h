// Bad blocks and images on the usable blocks of a partition: the one walk
// over NAND bad blocks that the first-usable-block step of every operation,
// the image writes, the streaming access and the image reads share. An image is stored the way nandwrite stores it: from its first
// block on, each bad block stepped over whole, the last page filled up
// with 0xFF; nanddump --bb=skipbad reads it back. Flash without bad
// blocks, and flash that is not NAND, keep the plain contiguous layout.
#pragma once

#include <cstdint>

namespace om::flash {

// What the partition answers about the block holding an offset. A query
// that fails is no answer: the block is neither used nor passed over, and
// the operation that asked stops (taking it for bad would put data in, or
// read it from, the wrong block).
enum class Block { kUsable, kBad, kUnknown };

// What a walk over bad blocks reports, as each caller has always reported
// it; nullptr: nothing.
struct StepReports {
  bool log;                 // through the flash log, else plainly on stderr
  const char *past_end;     // the partition ended before a usable block
  const char *stepped;      // a bad block passed over; %d: the next offset
  const char *unreachable;  // the next block could not be reached; %s: why
  int past_end_errno;       // errno when the partition ends first; 0: as it was
  const char *unanswered;   // the bad-block query failed; %s: why
};

// The reports of the streaming access (plainly on stderr).
extern const StepReports kStreamReports;

// Asks about the block holding `offset`: on NAND (meminfo.type 4)
// MEMGETBADBLOCK must answer 0; other flash types have no bad blocks, and
// an offset at or past the partition's end holds no block (kBad, not
// asked). kUnknown after reporting the failed query (errno kept).
Block AskBlock(int fd, unsigned offset, const StepReports &reports);

// The usable blocks of one image, each asked about once: an operation
// walks them before it erases anything, then erases and writes by the map.
class BlockMap {
 public:
  // From the usable block at `first` (the bad-block step's answer, not
  // asked again) on, asks about the following blocks until usable ones hold
  // `length` bytes (at least one block). False with errno EFBIG when the
  // partition ends first, or after a failed query (logged, errno kept).
  bool Walk(int fd, unsigned first, unsigned length);
  // The answer for the block holding `offset`; kUnknown outside the map.
  Block At(unsigned offset) const;
  // Whether no block of the map is bad.
  bool Whole() const { return bad_count_ == 0; }
  // The walked range: from the first block's start to the last one's end.
  unsigned begin() const { return first_; }
  unsigned end() const { return end_; }

 private:
  // Enough for 32 MiB in blocks of 16 KiB, the smallest NAND erase block;
  // no partition of the device is larger.
  static constexpr unsigned kBlocks = 2048;
  unsigned first_ = 0, end_ = 0, erasesize_ = 0, bad_count_ = 0;
  std::uint64_t bad_[kBlocks / 64] = {};
};

// Steps from the block at `offset` over bad blocks to a usable one and,
// when it stepped, stands the descriptor there; the answers come from
// `map` when there is one, else from the partition. False when the
// partition ends first, a query fails or the position cannot be reached.
bool StepToUsable(int fd, unsigned &offset, const StepReports &reports, const BlockMap *map = nullptr);
// OmNandSkipBadBlock: asks the partition's geometry into meminfo, then
// steps from `offset` (NAND only). The usable offset, or -1.
int SkipBadBlocks(int fd, unsigned offset);

// Erases the usable blocks of `map`, one request per block; bad blocks
// are not erased. False with the erase's errno at the first that fails.
bool EraseImageBlocks(int fd, const BlockMap &map);

// What the partition queried last programs at once: its page on NAND, else
// any length (1).
unsigned WritePage();

// Writes `length` bytes at the descriptor's position, stepping over bad
// blocks. NAND takes whole pages only, so an incomplete last page is held
// back for the next call on the same descriptor or for FinishImage.
// `report` gives the streaming access's lines on standard error
// ("bakblock:%d", "too many bad block over file size", "flash write:").
// With `map`, blocks are looked up there and not asked about again.
// Returns `length`, or -1. On flash that is not NAND: one plain write,
// its result.
int WriteImage(int fd, const void *data, unsigned length, bool report, const BlockMap *map = nullptr);
// Writes the held page, filled up with 0xFF. 0, or -1 when it failed.
int FinishImage(int fd, bool report);
// Starts the image on `fd`: whatever was held back for any image is dropped.
void BeginImage(int fd);
// Whether a page of another descriptor's image is held back.
bool ImageHeld(int fd);

// Reads exactly `length` bytes at the descriptor's position as one run:
// the short-read rule of every partition read (a read that hands out less
// is read on; only the partition's end or an error makes it short).
bool ReadAll(int fd, void *buffer, unsigned length);

// Reads exactly `length` bytes from the descriptor's position, which is
// the usable block at `first`; with `step`, bad blocks are stepped over at
// each block's end (an image), else the bytes are one run (ReadAll).
// 0 when all were read.
int ReadImage(int fd, unsigned first, void *buffer, unsigned length, bool step = true);

}  // namespace om::flash
