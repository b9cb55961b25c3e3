// Reading a partition back whole: the loader and OSD partitions and the
// mirror keep no length, so the caller names how many bytes it wants from
// the first usable block.
#pragma once

#include "flash/PartitionNode.h"

namespace om::flash {

// 0 when exactly `length` bytes were read through the node `path` from
// the first usable block of partition `index` on, laid out as `layout`
// (an image: bad blocks stepped over as the image writes step over them);
// else -1. Reports nothing.
int ReadPartition(const char *path, int index, void *buffer, int length,
                  PartitionNode::Layout layout = PartitionNode::Layout::kImage);

}  // namespace om::flash
