// Partition layouts shared by the two runs of the flash cases: the host run
// builds them as simulated partitions, the virtual machine loads the
// kernel's NAND simulator (and, on x86, mtdram) with the same geometry.
#pragma once

#include <string>
#include <vector>

namespace omdev {

constexpr int kNandType = 4;  // MTD_NANDFLASH
constexpr int kRamType = 1;   // MTD_RAM

struct Partition {
  int index;                  // MTD minor: 2 * partition number
  unsigned size, erasesize, writesize;
  // The smallest write the driver takes: single-level-cell NAND programs
  // subpages, one per 256-byte ECC step and at most four per page.
  unsigned writeunit;
  int type;
  std::vector<unsigned> bad;  // partition-relative block numbers
};

struct Layout {
  const char *name;
  // nandsim chip: identification bytes, erase and page size they select,
  // and overridesize (chip size = erasesize << overridesize).
  const char *id_bytes;
  unsigned erasesize, writesize, subpage, overridesize;
  // NAND partitions mtd0, mtd1, ... in blocks, with partition-relative bad
  // blocks. The chip's remainder becomes one more partition, never used.
  struct Nand {
    unsigned blocks;
    std::vector<unsigned> bad;
  };
  std::vector<Nand> nand;
  // mtdram partition after them (0: none), sizes in KiB.
  unsigned ram_kib, ram_erase_kib;

  std::vector<Partition> Partitions(bool with_ram) const;
  // Module parameters of nandsim and mtdram for this layout.
  std::string NandsimParams() const;
  std::string MtdramParams() const;
};

const std::vector<Layout> &Layouts();
const Layout *FindLayout(const std::string &name);

}  // namespace omdev
