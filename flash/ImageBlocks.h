// Images on the usable blocks of a partition: the one walk over NAND bad
// blocks that the image writes, the streaming access and the image reads
// share. An image is stored the way nandwrite stores it: from its first
// block on, each bad block stepped over whole, the last page filled up
// with 0xFF; nanddump --bb=skipbad reads it back. Flash without bad
// blocks, and flash that is not NAND, keep the plain contiguous layout.
#pragma once

namespace om::flash {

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

// Reads `length` bytes from the descriptor's position, which is the
// usable block at `first`, stepping over bad blocks. 0 when all were read.
int ReadImage(int fd, unsigned first, void *buffer, unsigned length);

}  // namespace om::flash
