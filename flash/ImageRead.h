// Reading a whole image back: the loader and OSD partitions keep no length,
// so the caller names how many bytes it wants from the first usable block.
#pragma once

namespace om::flash {

// 0 when exactly `length` bytes were read through the node `path` from
// the first usable block of partition `index` on, bad blocks stepped over
// as the image writes step over them; else -1. Reports nothing.
int ReadPartitionImage(const char *path, int index, void *buffer, int length);

}  // namespace om::flash
