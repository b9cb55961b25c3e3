// The frame of every whole-partition operation: create the operation's own
// device node, open it, find the first usable block, work, then close the
// descriptor and remove the node on every way out.
//
// While an operation holds its node it keeps a read lock on it (on a
// descriptor of its own), which the kernel drops when the process dies.
// An operation that finds the path taken removes the node only when it is
// an MTD node that nobody has marked and that is older than the time from
// creation to marking: one left behind by a killed operation.
//
// A configuration load marks its node with a lock of a range of its own,
// so that a load or save that finds the path taken by a load's short flash
// read can wait for it instead of failing.
#pragma once

#include "platform/Fd.h"

namespace om::flash {

class PartitionNode {
 public:
  PartitionNode() = default;
  PartitionNode(const PartitionNode &) = delete;
  PartitionNode &operator=(const PartitionNode &) = delete;
  ~PartitionNode();

  // Creates the node `path` for MTD minor `index` and marks it; fails
  // (errno set, EEXIST when the path is taken) when the path exists and
  // is not a stale node, so operations sharing a path exclude each other.
  // `load`: the mark tells that a configuration load holds the node.
  bool Create(const char *path, int index, bool load = false);
  // Opens the created node; on failure the node is removed again.
  bool Open(int flags);
  // OmNandSkipBadBlock(fd, 0): the first usable block, or -1.
  int FirstUsableBlock();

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
  Fd fd_;
  Fd mark_;
  const char *path_ = nullptr;  // set while this object owns a node
};

// Who holds the node at `path`, for an operation that found it taken:
// gone again (or replaced), not marked (just made, or left by a dead
// operation), marked by a configuration load, or anything else.
enum class NodeHolder { kGone, kUnmarked, kLoad, kOther };
NodeHolder WhoHolds(const char *path);

// The streaming access is closed: drops the mark of the node that Release
// left in place (the caller has removed the node).
void EndStream();

// Whether the block holding `offset` may be used: on NAND (meminfo.type 4)
// MEMGETBADBLOCK must answer 0; other flash types have no bad blocks.
bool BlockUsable(int fd, unsigned offset);

}  // namespace om::flash
