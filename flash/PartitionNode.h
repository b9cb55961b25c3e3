// The frame of every whole-partition operation: create the operation's own
// device node, open it, find the first usable block, work, then close the
// descriptor and remove the node on every way out.
//
// While an operation holds its node it keeps a read lock on it (on a
// descriptor of its own), which the kernel drops when the process dies.
// The node is made and marked under a name of the process's own and only
// then linked to the path, so a node at the path without a mark is a dead
// operation's: an operation that finds one removes it, unless some process
// still holds it open (a program that does not mark its nodes). See
// flash/cache-and-node-protocol.md.
//
// A configuration load marks its node with a lock of a range of its own,
// so that a load or save that finds the path taken by a load's short flash
// read can wait for it instead of failing.
#pragma once

#include <algorithm>
#include <mtd/mtd-user.h>
#include <sys/types.h>

#include "OmCgi.h"
#include "flash/ImageBlocks.h"
#include "platform/Fd.h"

namespace om::flash {

class PartitionNode {
 public:
  PartitionNode() = default;
  PartitionNode(const PartitionNode &) = delete;
  PartitionNode &operator=(const PartitionNode &) = delete;
  ~PartitionNode();

  // Creates the node `path` for MTD minor `index`, marked; fails (errno
  // set, EEXIST when the path is taken) when the path exists and is not a
  // dead operation's node, so operations sharing a path exclude each
  // other. Nothing of this call is left behind when it fails.
  // `load`: the mark tells that a configuration load holds the node.
  bool Create(const char *path, int index, bool load = false);
  // Room for the private name: a node path and a process id.
  static constexpr unsigned kPrivateNameSize = 40;
  // Opens the created node; on failure the node is removed again.
  bool Open(int flags);
  // OmNandSkipBadBlock(fd, 0): the first usable block, or -1 after
  // logging `report` (nullptr: nothing more).
  int FirstUsableBlock(const char *report = nullptr);

  // The fixed texts an operation logs when a step of its frame fails;
  // nullptr: nothing. They are formats: an erase's may show the error
  // (%s), a write's the error and the bytes written (%s, %d).
  struct Reports {
    const char *no_usable_block = nullptr;
    const char *erase_failed = nullptr;
    const char *write_failed = nullptr;
  };
  // One erase request over `length` bytes from `start`.
  bool EraseRun(unsigned start, unsigned length, const char *report = nullptr);
  // Erases max(block, length) bytes from the first usable block in one
  // request: the block, or -1.
  int EraseFromFirstUsable(unsigned length, const Reports &reports);

  // How an operation lays its bytes on the partition: one run from the
  // first usable block in a single write (the configuration and the
  // mirror), or as an image: bad blocks stepped over, whole pages, the last
  // one filled up with 0xFF, written in pieces of `piece` bytes (0: whole).
  enum class Layout { kRun, kImage };
  // Writes all `length` bytes at the descriptor's position; false (after
  // logging `report` for a run) when any of them did not reach the flash.
  // An image goes over the blocks of `map` (nullptr: asked as it goes).
  bool WriteAll(const void *data, unsigned length, Layout layout, const char *report = nullptr,
                unsigned piece = 0, const BlockMap *map = nullptr);
  // Reads exactly `length` bytes from the usable block `first` on, where
  // the descriptor stands.
  bool ReadExactly(void *buffer, unsigned length, unsigned first, Layout layout);

  int fd() const { return fd_.get(); }
  // Closes the descriptor now (the node stays until RemoveNode).
  int CloseFd() { return fd_.Reset(); }
  // Removes the node now; returns the removal's result.
  int RemoveNode();
  // Hands the open descriptor to the caller and leaves the node in place,
  // still marked: the streaming access removes it when it closes
  // (EndStream).
  int Release();

 private:
  // Drops the mark and the claim on the path (the node is left as it is).
  void Forget();
  // A report text (nullptr: none) through the flash log, alone, with the
  // error, or with the error and the bytes written; errno stays.
  [[gnu::cold]] static void Report(const char *text);
  [[gnu::cold]] static void ReportError(const char *text);
  [[gnu::cold]] static void ReportWrite(const char *text, ssize_t written);
  bool WriteImageAll(const void *data, unsigned length, unsigned piece, const BlockMap *map);

  Fd fd_;
  Fd mark_;
  const char *path_ = nullptr;  // set while this object owns a node
  char private_[kPrivateNameSize] = {};  // the private name, while it exists
};

// Who holds the node at `path`, for an operation that found it taken:
// gone again (or replaced), not marked (left by a dead operation and being
// judged, or held by a program without marks), marked by a configuration
// load, or anything else.
enum class NodeHolder { kGone, kUnmarked, kLoad, kOther };
NodeHolder WhoHolds(const char *path);

// The steps of a run are small and on every save's path: inline.
inline int PartitionNode::FirstUsableBlock(const char *report) {
  const int first = SkipBadBlocks(fd_.get(), 0);
  if (first < 0) Report(report);
  return first;
}

inline bool PartitionNode::EraseRun(unsigned start, unsigned length, const char *report) {
  const erase_info_user erase{start, length};
  if (platform::MtdErase(fd_.get(), &erase) == 0) return true;
  ReportError(report);
  return false;
}

inline int PartitionNode::EraseFromFirstUsable(unsigned length, const Reports &reports) {
  const int first = FirstUsableBlock(reports.no_usable_block);
  if (first < 0) return -1;
  const unsigned span = std::max<unsigned>(meminfo.erasesize, length);
  return EraseRun(static_cast<unsigned>(first), span, reports.erase_failed) ? first : -1;
}

inline bool PartitionNode::WriteAll(const void *data, unsigned length, Layout layout, const char *report,
                                    unsigned piece, const BlockMap *map) {
  if (layout == Layout::kImage) return WriteImageAll(data, length, piece, map);
  const ssize_t n = platform::Write(fd_.get(), data, length);
  if (n == static_cast<ssize_t>(length)) return true;
  ReportWrite(report, n);
  return false;
}

inline bool PartitionNode::ReadExactly(void *buffer, unsigned length, unsigned first, Layout layout) {
  if (layout == Layout::kImage) return ReadImage(fd_.get(), first, buffer, length) == 0;
  return ReadAll(fd_.get(), buffer, length);
}

// The streaming access is closed: drops the mark of the node that Release
// left in place (the caller has removed the node).
void EndStream();

}  // namespace om::flash
