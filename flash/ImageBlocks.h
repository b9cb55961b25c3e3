// Bad blocks and images on the usable blocks of a partition: the one walk
// over NAND bad blocks that the first-usable-block step of every operation,
// the image writes, the streaming access and the image reads share. An image is stored the way nandwrite stores it: from its first
// block on, each bad block stepped over whole, the last page filled up
// with 0xFF; nanddump --bb=skipbad reads it back. Flash without bad
// blocks, and flash that is not NAND, keep the plain contiguous layout.
#pragma once

namespace om::flash {

// Whether the block holding `offset` may be used: on NAND (meminfo.type 4)
// MEMGETBADBLOCK must answer 0; other flash types have no bad blocks.
bool BlockUsable(int fd, unsigned offset);
// Whether every block from `start` up to `start + length` that the
// partition holds may be used.
bool BlocksUsable(int fd, unsigned start, unsigned length);

// What a walk over bad blocks reports, as each caller has always reported
// it; nullptr: nothing.
struct StepReports {
  bool log;                 // through the flash log, else plainly on stderr
  const char *past_end;     // the partition ended before a usable block
  const char *stepped;      // a bad block passed over; %d: the next offset
  const char *unreachable;  // the next block could not be reached; %s: why
  int past_end_errno;       // errno when the partition ends first; 0: as it was
};

// Steps from the block at `offset` over bad blocks to a usable one and,
// when it stepped, stands the descriptor there. False when the partition
// ends first or the position cannot be reached.
bool StepToUsable(int fd, unsigned &offset, const StepReports &reports);
// OmNandSkipBadBlock: asks the partition's geometry into meminfo, then
// steps from `offset` (NAND only). The usable offset, or -1.
int SkipBadBlocks(int fd, unsigned offset);

// Whether the usable blocks from the block at `first` on can hold `length`
// bytes (at least one block). With `erase`, they are also erased, one
// request per block; bad blocks are neither erased nor counted. False with
// errno EFBIG when the partition ends first, or the erase's errno.
bool EraseImageBlocks(int fd, unsigned first, unsigned length, bool erase);

// What the partition queried last programs at once: its page on NAND, else
// any length (1).
unsigned WritePage();

// Writes `length` bytes at the descriptor's position, stepping over bad
// blocks. NAND takes whole pages only, so an incomplete last page is held
// back for the next call on the same descriptor or for FinishImage.
// `report` gives the streaming access's lines on standard error
// ("bakblock:%d", "too many bad block over file size", "flash write:").
// Returns `length`, or -1. On flash that is not NAND: one plain write,
// its result.
int WriteImage(int fd, const void *data, unsigned length, bool report);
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
