#include "device/FlashLayouts.h"

namespace omdev {

std::vector<Partition> Layout::Partitions(bool with_ram) const {
  std::vector<Partition> parts;
  int index = 0;
  for (const Nand &n : nand) {
    parts.push_back({index, n.blocks * erasesize, erasesize, writesize, subpage, kNandType, n.bad});
    index += 2;
  }
  index += 2;  // the chip's remainder
  if (with_ram && ram_kib != 0)
    parts.push_back({index, ram_kib * 1024, ram_erase_kib * 1024, 1, 1, kRamType, {}});
  return parts;
}

std::string Layout::NandsimParams() const {
  std::string p = std::string("id_bytes=") + id_bytes;
  if (overridesize) p += " overridesize=" + std::to_string(overridesize);
  std::string parts, bad;
  unsigned first = 0;
  for (const Nand &n : nand) {
    parts += (parts.empty() ? "" : ",") + std::to_string(n.blocks);
    for (unsigned b : n.bad) bad += (bad.empty() ? "" : ",") + std::to_string(first + b);
    first += n.blocks;
  }
  p += " parts=" + parts;
  if (!bad.empty()) p += " badblocks=" + bad;
  return p;
}

std::string Layout::MtdramParams() const {
  if (ram_kib == 0) return "";
  return "total_size=" + std::to_string(ram_kib) + " erase_size=" + std::to_string(ram_erase_kib);
}

// The roles stay the same in every layout: 4 configuration (first block
// bad where there is room), 6 mirror, 8 loader, 10 OSD (a bad block inside).
const std::vector<Layout> &Layouts() {
  static const std::vector<Layout> layouts = {
      // Small-page chip: 16 KiB blocks, 512-byte pages (256-byte subpages),
      // 64 blocks.
      {"small", "0x20,0x33", 16384, 512, 256, 6,
       {{2, {}}, {2, {}}, {4, {0}}, {2, {}}, {4, {}}, {8, {1, 5}}}, 64, 16},
      // The same chip with the configuration worn out and bad first blocks.
      {"smallbad", "0x20,0x33", 16384, 512, 256, 6,
       {{2, {}}, {2, {}}, {2, {0, 1}}, {2, {0}}, {4, {3}}, {8, {0}}}, 64, 16},
      // Large-page chip: 128 KiB blocks, 2 KiB pages (512-byte subpages),
      // 64 blocks.
      {"large", "0xec,0xa1,0x00,0x15", 131072, 2048, 512, 6,
       {{1, {}}, {1, {}}, {2, {0}}, {1, {}}, {1, {}}, {4, {1}}}, 0, 0},
      // Small-page chip with 8 KiB blocks, the one size whose blocks the
      // loader's erase can cover: 512-byte pages, 64 blocks.
      {"block8k", "0x98,0xe6", 8192, 512, 256, 6,
       {{2, {}}, {2, {}}, {2, {0}}, {2, {}}, {2, {0}}, {16, {2, 9}}}, 0, 0},
  };
  return layouts;
}

const Layout *FindLayout(const std::string &name) {
  for (const Layout &l : Layouts())
    if (name == l.name) return &l;
  return nullptr;
}

}  // namespace omdev
