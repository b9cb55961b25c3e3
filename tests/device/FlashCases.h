// The flash cases: one list, run against the host simulator (ctest) and
// against the kernel's MTD drivers in a virtual machine. Only the fixture
// that provides the partitions of a Layout differs between the two runs.
#pragma once

#include <string>
#include <vector>

#include "device/FlashLayouts.h"

namespace omdev {

class Ctx {
 public:
  Ctx(const Layout &layout, bool with_ram) : layout_(layout), parts_(layout.Partitions(with_ram)) {}

  const Layout &layout() const { return layout_; }
  const std::vector<Partition> &parts() const { return parts_; }
  const Partition *Find(int index) const;
  // The first partition of `type` that has a bad block / none at all.
  const Partition *WithBad(int type) const;

  void Fail(const char *file, int line, const std::string &what);
  void Skip(const std::string &why) { skipped_ = why; }
  // One row of the cross-check table: "PARTITION WAY: agree|DISAGREE".
  void Row(const std::string &what, bool agree);
  const std::string &rows() const { return rows_; }
  int failures() const { return failures_; }
  const std::string &messages() const { return messages_; }
  const std::string &skipped() const { return skipped_; }

 private:
  const Layout &layout_;
  std::vector<Partition> parts_;
  int failures_ = 0;
  std::string messages_, skipped_, rows_;
};

// What Debian's mtd-utils do to a NAND partition: the real programs inside
// the virtual machine, a model of them beside the simulator.
class MtdUtils {
 public:
  virtual ~MtdUtils() = default;
  // flash_erase of the whole partition, then nandwrite -p of `data`; true
  // when both succeeded.
  virtual bool Write(const Partition &p, const std::string &data) const = 0;
  // nanddump --bb=skipbad of the whole partition; "" when it failed.
  virtual std::string Dump(const Partition &p) const = 0;
};
// The tools the cross-check cases use (default: the model).
void UseMtdUtils(const MtdUtils *utils);

struct Case {
  const char *name;
  void (*run)(Ctx &);
};
const std::vector<Case> &Cases();

// Device fixture: checks that every partition of the layout is there with
// its geometry, and erases every good block. Empty on success, else why not.
std::string PrepareDevicePartitions(const Ctx &ctx);

std::string Describe(long long v);
std::string Describe(const std::string &v);

}  // namespace omdev

#define FC_CHECK(cond)                                            \
  do {                                                            \
    if (!(cond)) ctx.Fail(__FILE__, __LINE__, "failed: " #cond); \
  } while (0)

#define FC_EQ(actual, expected)                                                           \
  do {                                                                                    \
    const auto fc_a_ = (actual);                                                          \
    const auto fc_e_ = (expected);                                                        \
    if (!(fc_a_ == fc_e_))                                                                \
      ctx.Fail(__FILE__, __LINE__,                                                        \
               std::string(#actual " is ") + ::omdev::Describe(fc_a_) + ", expected " + \
                   ::omdev::Describe(fc_e_));                                             \
  } while (0)
