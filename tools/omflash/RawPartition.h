// Whole-partition work for omflash read and erase: any partition the
// library can open, block by block, with the bad-block handling that
// nanddump and flash_erase users expect. Every failure fills `why` with
// the step, the offset and the reason.
#pragma once

#include <string>

namespace omflash {

struct Partition {
  int index = -1;
  int fd = -1;
  unsigned size = 0, erasesize = 0;
  bool nand = false;
};

bool OpenPartition(int index, Partition &p, std::string &why);
// Closes the descriptor and removes the node; false (with `why`) when
// that failed.
bool ClosePartition(Partition &p, std::string &why);
// 1 bad, 0 usable, -1 the query failed. Only NAND has bad blocks.
int BlockBad(const Partition &p, unsigned offset, std::string &why);
bool ReadAt(const Partition &p, unsigned offset, unsigned char *data, unsigned length, std::string &why);
bool EraseBlock(const Partition &p, unsigned offset, std::string &why);

// What to try after opening partition `index` failed with `err`, or "".
std::string OpenHint(int index, int err);
// "0x0001c000", as nanddump and flash_erase show offsets.
std::string Hex(unsigned offset);

}  // namespace omflash
