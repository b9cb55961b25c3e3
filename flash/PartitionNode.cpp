#include "flash/PartitionNode.h"

#include <cerrno>
#include <fcntl.h>
#include <mtd/mtd-user.h>

#include "OmCgi.h"
#include "platform/Platform.h"

namespace om::flash {

PartitionNode::~PartitionNode() {
  const int saved = errno;
  fd_.Reset();
  RemoveNode();
  errno = saved;
}

bool PartitionNode::Create(const char *path, int index) {
  if (platform::MakeMtdNode(path, index) != 0) return false;
  path_ = path;
  return true;
}

bool PartitionNode::Open(int flags) {
  fd_.Reset(platform::OpenMtdNode(path_, flags));
  if (fd_.ok()) return true;
  const int saved = errno;
  RemoveNode();
  errno = saved;
  return false;
}

int PartitionNode::FirstUsableBlock() { return OmNandSkipBadBlock(fd_.get(), 0); }

int PartitionNode::RemoveNode() {
  if (path_ == nullptr) return 0;
  const int rc = platform::Unlink(path_);
  path_ = nullptr;
  return rc;
}

int PartitionNode::Release() {
  path_ = nullptr;
  return fd_.release();
}

bool BlockUsable(int fd, unsigned offset) {
  if (meminfo.type != MTD_NANDFLASH) return true;
  return platform::MtdGetBadBlock(fd, static_cast<long long>(offset)) == 0;
}

}  // namespace om::flash
