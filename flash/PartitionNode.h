// The frame of every whole-partition operation: create the operation's own
// device node, open it, find the first usable block, work, then close the
// descriptor and remove the node on every way out.
//
// While an operation holds its node it keeps a read lock on it (on a
// descriptor of its own), which the kernel drops when the process dies.
// An operation that finds the path taken removes the node only when it is
// an MTD node that nobody has marked and that is older than the time from
// creation to marking: one left behind by a killed operation.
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
  bool Create(const char *path, int index);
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

// The streaming access is closed: drops the mark of the node that Release
// left in place (the caller has removed the node).
void EndStream();

// Whether the block holding `offset` may be used: on NAND (meminfo.type 4)
// MEMGETBADBLOCK must answer 0; other flash types have no bad blocks.
bool BlockUsable(int fd, unsigned offset);

}  // namespace om::flash
