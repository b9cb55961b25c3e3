// The partition node protocol as callers and other processes see it: the
// mark's type and range, what a failed creation leaves behind, and who holds
// a node at each moment of its life (flash/cache-and-node-protocol.md).
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "OmCgiHost.h"
#include "flash/FlashFixture.h"
#include "flash/ImageBlocks.h"
#include "flash/PartitionNode.h"
#include "platform/Platform.h"
#include "support/Capture.h"
#include "support/Parties.h"
#include "support/Sweep.h"

namespace {

using om::flash::NodeHolder;
using om::flash::PartitionNode;
using om::flash::WhoHolds;
using omtest::Exists;

constexpr int kIndex = 6;
constexpr unsigned kBlock = 16384;
const char *const kPath = "/tmp/testdnd";

// Descriptors this process has open.
int OpenFds() {
  DIR *d = ::opendir("/proc/self/fd");
  if (d == nullptr) return -1;
  int n = 0;
  while (const dirent *e = ::readdir(d)) n += e->d_name[0] != '.';
  ::closedir(d);
  return n - 1;  // the listing's own
}

class NodeProtocolTest : public omtest::FlashTest {
 protected:
  void SetUp() override { Partition(kIndex, 4 * kBlock, kBlock, kNand); }
  void TearDown() override { OmHostClearCallFaults(); }

  std::string Node() const { return P(kPath); }
  std::string Private() const { return P(std::string(kPath) + "." + std::to_string(::getpid())); }
  // A node such as a dead operation leaves: made, never marked.
  void LeaveUnmarked() const { ASSERT_EQ(om::platform::MakeMtdNode(kPath, kIndex), 0); }

  // The lock that a write lock over the whole node meets, as another open
  // file description sees it; l_type F_UNLCK when there is none.
  static struct flock MarkSeen(const std::string &real) {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    const int fd = ::open(real.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      ADD_FAILURE() << real << ": " << std::strerror(errno);
      return fl;
    }
    EXPECT_EQ(::fcntl(fd, F_OFD_GETLK, &fl), 0) << std::strerror(errno);
    ::close(fd);
    return fl;
  }
};

// An operation's mark covers the whole node, a load's byte 0 alone; it is a
// read lock, held from the moment the node is at its path until it is
// removed, and the removal leaves no descriptor behind.
TEST_F(NodeProtocolTest, MarkIsAReadLockOfTheOperationsRange) {
  const struct {
    bool load;
    off_t length;
    NodeHolder who;
  } kCases[] = {{false, 0, NodeHolder::kOther}, {true, 1, NodeHolder::kLoad}};
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.load ? "load" : "other operation");
    const int before = OpenFds();
    PartitionNode node;
    ASSERT_TRUE(node.Create(kPath, kIndex, c.load));
    EXPECT_FALSE(Exists(Private()));
    const struct flock fl = MarkSeen(Node());
    EXPECT_EQ(fl.l_type, F_RDLCK);
    EXPECT_EQ(fl.l_whence, SEEK_SET);
    EXPECT_EQ(fl.l_start, 0);
    EXPECT_EQ(fl.l_len, c.length);
    EXPECT_EQ(WhoHolds(kPath), c.who);
    EXPECT_EQ(node.RemoveNode(), 0);
    EXPECT_FALSE(Exists(Node()));
    EXPECT_EQ(WhoHolds(kPath), NodeHolder::kGone);
    EXPECT_EQ(OpenFds(), before) << "the mark is dropped with the node";
  }
}

// Who holds the path, for the states a node can be found in and for the
// failures of the questions asked about it; errno stays as it was.
TEST_F(NodeProtocolTest, WhoHoldsTellsEachStateAndAnErrorIsNotGone) {
  enum class Lay { kNone, kUnmarked, kForeign, kMarked };
  const struct {
    const char *name;
    Lay lay;
    int call;  // failed from its `nth` occurrence on, `times` times
    unsigned long nth, times;
    int err;
    NodeHolder who;
  } kCases[] = {
      {"missing", Lay::kNone, -1, 0, 0, 0, NodeHolder::kGone},
      // The second look is never needed once the first found nothing.
      {"missing, second look fails", Lay::kNone, OMHOST_CALL_LSTAT, 2, 1, EIO, NodeHolder::kGone},
      {"unmarked", Lay::kUnmarked, -1, 0, 0, 0, NodeHolder::kUnmarked},
      {"not a node", Lay::kForeign, -1, 0, 0, 0, NodeHolder::kOther},
      {"lstat fails", Lay::kUnmarked, OMHOST_CALL_LSTAT, 1, 2, EIO, NodeHolder::kOther},
      {"open finds it gone", Lay::kUnmarked, OMHOST_CALL_OPEN, 1, 1, ENOENT, NodeHolder::kGone},
      {"open refused", Lay::kUnmarked, OMHOST_CALL_OPEN, 1, 1, EACCES, NodeHolder::kOther},
      {"marked", Lay::kMarked, -1, 0, 0, 0, NodeHolder::kOther},
      // Removed between the first look and the last.
      {"marked, gone at the second look", Lay::kMarked, OMHOST_CALL_LSTAT, 2, 1, ENOENT, NodeHolder::kGone},
      {"marked, second look fails", Lay::kMarked, OMHOST_CALL_LSTAT, 2, 1, EIO, NodeHolder::kOther},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.name);
    if (c.lay == Lay::kUnmarked) LeaveUnmarked();
    if (c.lay == Lay::kForeign) omtest::WriteFile(Node(), "90:6\nnot a node, too long to be one");
    PartitionNode holder;
    if (c.lay == Lay::kMarked) ASSERT_TRUE(holder.Create(kPath, kIndex));
    if (c.call >= 0) ASSERT_EQ(OmHostFailCall(c.call, c.nth, c.times, c.err), 0);
    errno = EXDEV;
    EXPECT_EQ(WhoHolds(kPath), c.who);
    EXPECT_EQ(errno, EXDEV);
    OmHostClearCallFaults();
    holder.RemoveNode();
    ::unlink(Node().c_str());
  }
}

// A node removed or replaced while it is looked at may have left the path
// free: the asker is told it is gone. One left in place stays held.
TEST_F(NodeProtocolTest, NodeChangedWhileLookedAtIsGone) {
  enum class Then { kNothing, kRemoved, kReplaced };
  const struct {
    const char *name;
    Then then;
    NodeHolder who;
  } kCases[] = {{"untouched", Then::kNothing, NodeHolder::kOther},
                {"removed", Then::kRemoved, NodeHolder::kGone},
                {"replaced", Then::kReplaced, NodeHolder::kGone}};
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.name);
    PartitionNode node;
    ASSERT_TRUE(node.Create(kPath, kIndex));
    // Held once the question about the mark has been answered.
    omtest::Party asker([] { return static_cast<int>(WhoHolds(kPath)); },
                        {OMHOST_CALL_FCNTL, 1, true, OMHOST_AT_STOP});
    ASSERT_TRUE(asker.WaitStopped());
    if (c.then != Then::kNothing) ASSERT_EQ(::unlink(Node().c_str()), 0);
    if (c.then == Then::kReplaced) LeaveUnmarked();
    asker.Release();
    const omtest::PartyEnd end = asker.Join();
    ASSERT_TRUE(end.finished);
    EXPECT_EQ(end.result, static_cast<int>(c.who));
    node.RemoveNode();
    ::unlink(Node().c_str());
  }
}

// An operation judging an unmarked node holds a write lock over all of it
// while it looks for holders: an asker meanwhile is told the node is
// unmarked (a short wait), not held by an operation.
TEST_F(NodeProtocolTest, NodeBeingJudgedIsUnmarked) {
  LeaveUnmarked();
  omtest::Party judge(
      [] {
        PartitionNode node;
        return node.Create(kPath, kIndex) ? 0 : errno;
      },
      {OMHOST_CALL_HELD_OPEN, 1, false, OMHOST_AT_STOP});
  ASSERT_TRUE(judge.WaitStopped());
  const struct flock fl = MarkSeen(Node());
  EXPECT_EQ(fl.l_type, F_WRLCK);
  EXPECT_EQ(fl.l_len, 0);
  EXPECT_EQ(WhoHolds(kPath), NodeHolder::kUnmarked);
  judge.Release();
  const omtest::PartyEnd end = judge.Join();
  ASSERT_TRUE(end.finished);
  EXPECT_EQ(end.result, 0) << "the stale node is replaced by the judge's own";
  EXPECT_FALSE(Exists(Node()));
}

// Every call of a creation failed in turn: it either made the node (which
// then goes with nothing left), or failed with the call's errno, leaving no
// node, no private name and no descriptor; the next creation works.
TEST_F(NodeProtocolTest, CreationFailedAtEachCallLeavesNothing) {
  const omtest::CallCounts counts = omtest::CountCalls([] {
    PartitionNode node;
    return node.Create(kPath, kIndex) ? 0 : -1;
  });
  ASSERT_GT(counts[OMHOST_CALL_LINK], 0u);
  omtest::SweepFigures figures;
  for (int kind = 0; kind < OMHOST_CALL_COUNT; ++kind) {
    // A close that fails has still freed the descriptor; the simulation's
    // failed one would not.
    if (kind == OMHOST_CALL_CLOSE) continue;
    for (unsigned long nth = 1; nth <= counts[kind]; ++nth) {
      for (const int err : omtest::ErrnosOf(kind)) {
        const omtest::Fault f{kind, nth, err};
        SCOPED_TRACE(omtest::Describe(f));
        figures.Add(f);
        const int before = OpenFds();
        {
          PartitionNode node;
          ASSERT_EQ(OmHostFailCall(kind, nth, 1, err), 0);
          errno = 0;
          const bool made = node.Create(kPath, kIndex);
          const int made_errno = errno;
          OmHostClearCallFaults();
          if (made) {
            EXPECT_TRUE(Exists(Node()));
            EXPECT_EQ(MarkSeen(Node()).l_type, F_RDLCK);
            EXPECT_EQ(node.RemoveNode(), 0);
          } else {
            EXPECT_EQ(made_errno, err);
            EXPECT_EQ(OpenFds(), before) << "a failed creation closes what it opened";
          }
          EXPECT_FALSE(Exists(Node()));
          EXPECT_FALSE(Exists(Private()));
        }
        EXPECT_EQ(OpenFds(), before);
        PartitionNode next;
        EXPECT_TRUE(next.Create(kPath, kIndex));
      }
    }
  }
  std::printf("%s\n", figures.Line("node creation").c_str());
}

// The ways out of a creation that finds something in its way.
TEST_F(NodeProtocolTest, CreationMeetingLeftoversAndTakenPaths) {
  // A private name left by a dead process of the same id is removed.
  ASSERT_EQ(om::platform::MakeMtdNode((std::string(kPath) + "." + std::to_string(::getpid())).c_str(), kIndex), 0);
  {
    PartitionNode node;
    EXPECT_TRUE(node.Create(kPath, kIndex));
    EXPECT_FALSE(Exists(Private()));
  }
  EXPECT_FALSE(Exists(Node()));

  // The path taken by a file that is not a node, and the first removal of
  // the private name failing: it is removed on the way out all the same,
  // and the caller is told the path is taken.
  omtest::WriteFile(Node(), "someone else's");
  {
    const int before = OpenFds();
    PartitionNode node;
    ASSERT_EQ(OmHostFailCall(OMHOST_CALL_UNLINK, 1, 1, EIO), 0);
    EXPECT_FALSE(node.Create(kPath, kIndex));
    EXPECT_EQ(errno, EEXIST);
    OmHostClearCallFaults();
    EXPECT_FALSE(Exists(Private()));
    EXPECT_EQ(OpenFds(), before);
  }
  EXPECT_EQ(omtest::ReadFile(Node()), "someone else's");
  ::unlink(Node().c_str());
}

// The private name is the path and the process id whole: one that does not
// fit is refused, never cut (a cut one could be another process's).
TEST_F(NodeProtocolTest, PrivateNameThatDoesNotFitIsRefused) {
  const size_t suffix = 1 + std::to_string(::getpid()).size();
  for (const size_t total : {size_t{PartitionNode::kPrivateNameSize} - 1, size_t{PartitionNode::kPrivateNameSize}}) {
    const std::string path = "/tmp/" + std::string(total - suffix - 5, 'n');
    SCOPED_TRACE(path);
    PartitionNode node;
    errno = 0;
    const bool fits = total < PartitionNode::kPrivateNameSize;
    EXPECT_EQ(node.Create(path.c_str(), kIndex), fits);
    if (!fits) EXPECT_EQ(errno, ENAMETOOLONG);
    EXPECT_EQ(Exists(P(path)), fits);
    node.RemoveNode();
    EXPECT_FALSE(Exists(P(path)));
  }
}

// A node that cannot be opened is removed at once; the caller hears the
// open's error, not that of a removal after it.
TEST_F(NodeProtocolTest, FailedOpenRemovesTheNodeAndKeepsItsError) {
  for (const bool removal_fails : {false, true}) {
    SCOPED_TRACE(removal_fails ? "removal fails too" : "removal works");
    PartitionNode node;
    ASSERT_TRUE(node.Create(kPath, kIndex));
    ASSERT_EQ(OmHostFailCall(OMHOST_CALL_OPEN_NODE, 1, 1, EACCES), 0);
    if (removal_fails) ASSERT_EQ(OmHostFailCall(OMHOST_CALL_UNLINK, 1, 1, EBUSY), 0);
    EXPECT_FALSE(node.Open(O_RDWR));
    EXPECT_EQ(errno, EACCES);
    OmHostClearCallFaults();
    EXPECT_EQ(Exists(Node()), removal_fails);
    EXPECT_EQ(node.RemoveNode(), 0) << "nothing more to remove";
    ::unlink(Node().c_str());
  }
}

// Removal: its result and errno are those of the node's own removal, and a
// node left behind because the removal failed does not change the caller's
// errno when the object goes.
TEST_F(NodeProtocolTest, RemovalReportsTheNodesOwnRemoval) {
  {
    PartitionNode node;
    // The private name outlives the creation (its removal failed) ...
    ASSERT_EQ(OmHostFailCall(OMHOST_CALL_UNLINK, 1, 1, EIO), 0);
    ASSERT_TRUE(node.Create(kPath, kIndex));
    EXPECT_TRUE(Exists(Private()));
    // ... and is gone by the time the node's removal fails.
    ASSERT_EQ(::unlink(Private().c_str()), 0);
    ASSERT_EQ(OmHostFailCall(OMHOST_CALL_UNLINK, 1, 1, EBUSY), 0);
    errno = 0;
    EXPECT_EQ(node.RemoveNode(), -1);
    EXPECT_EQ(errno, EBUSY);
    OmHostClearCallFaults();
  }
  ASSERT_EQ(::unlink(Node().c_str()), 0);
  {
    PartitionNode node;
    ASSERT_TRUE(node.Create(kPath, kIndex));
    ASSERT_EQ(OmHostFailCall(OMHOST_CALL_UNLINK, 1, 1, EIO), 0);
    errno = EXDEV;
  }
  EXPECT_EQ(errno, EXDEV);
  OmHostClearCallFaults();
  ::unlink(Node().c_str());
}

// A released node stays at its path, marked, until the stream ends; the
// object gives no removal of its own. Ending the stream drops the mark.
TEST_F(NodeProtocolTest, ReleasedNodeStaysMarkedUntilTheStreamEnds) {
  const int before = OpenFds();
  int fd = -1;
  {
    PartitionNode node;
    ASSERT_TRUE(node.Create(kPath, kIndex));
    ASSERT_TRUE(node.Open(O_RDWR));
    fd = node.Release();
    EXPECT_EQ(node.RemoveNode(), 0);
  }
  ASSERT_GE(fd, 0);
  EXPECT_EQ(MarkSeen(Node()).l_type, F_RDLCK);
  EXPECT_EQ(WhoHolds(kPath), NodeHolder::kOther);
  ASSERT_EQ(::unlink(Node().c_str()), 0);
  om::flash::EndStream();
  ::close(fd);
  EXPECT_EQ(OpenFds(), before) << "the stream's mark is closed";
}

// Where the kernel has only process-wide record locks (F_OFD_SETLK refused
// with EINVAL), a process never sees its own mark, so it must know which
// nodes it holds: a second creation at the path fails instead of removing
// its own node. An ended stream, ended again, drops none of them.
TEST_F(NodeProtocolTest, OwnNodeIsNeverTakenForStale) {
  for (const bool after_stream : {false, true}) {
    SCOPED_TRACE(after_stream ? "after a stream" : "alone");
    if (after_stream) {
      PartitionNode stream;
      ASSERT_TRUE(stream.Create(kPath, kIndex));
      ASSERT_TRUE(stream.Open(O_RDWR));
      const int fd = stream.Release();
      ASSERT_EQ(::unlink(Node().c_str()), 0);
      om::flash::EndStream();
      ::close(fd);
    }
    PartitionNode first;
    ASSERT_EQ(OmHostFailCall(OMHOST_CALL_FCNTL, 1, 1, EINVAL), 0);
    ASSERT_TRUE(first.Create(kPath, kIndex));
    if (after_stream) om::flash::EndStream();
    {
      PartitionNode second;
      // Its own mark is call 1; the judging lock, if it got that far, 2.
      ASSERT_EQ(OmHostFailCall(OMHOST_CALL_FCNTL, 2, 1, EINVAL), 0);
      EXPECT_FALSE(second.Create(kPath, kIndex));
      EXPECT_EQ(errno, EEXIST);
      OmHostClearCallFaults();
    }
    EXPECT_EQ(first.RemoveNode(), 0) << "the first node was still there";
  }
}

// The frame's reports: none for a null text, and the report keeps errno.
TEST_F(NodeProtocolTest, ReportsKeepErrnoAndNullIsSilent) {
  Partition(kIndex, 2 * kBlock, kBlock, kNand, {0, 1});
  PartitionNode node;
  ASSERT_TRUE(node.Create(kPath, kIndex));
  ASSERT_TRUE(node.Open(O_RDWR));
  // The search logs lines of its own; a null report adds none, a text one.
  const omtest::Output silent = omtest::Capture([&] { EXPECT_LT(node.FirstUsableBlock(nullptr), 0); });
  EXPECT_EQ(silent.err.find("(null)"), std::string::npos) << silent.err;
  const omtest::Output said = omtest::Capture([&] {
    const unsigned long clocks = OmHostCallCount(OMHOST_CALL_GETTIMEOFDAY);
    EXPECT_LT(node.FirstUsableBlock(nullptr), 0);
    const int plain = errno;
    // The report's own clock failing must not change what the caller is
    // told: the search's lines read it first.
    const unsigned long search = OmHostCallCount(OMHOST_CALL_GETTIMEOFDAY) - clocks;
    ASSERT_EQ(OmHostFailCall(OMHOST_CALL_GETTIMEOFDAY, search + 1, 1, ENOSYS), 0);
    EXPECT_LT(node.FirstUsableBlock("no usable block"), 0);
    EXPECT_EQ(errno, plain);
  });
  EXPECT_EQ(std::count(said.err.begin(), said.err.end(), '\n'),
            2 * std::count(silent.err.begin(), silent.err.end(), '\n') + 1) << said.err;
  EXPECT_NE(said.err.find("no usable block"), std::string::npos);

  Partition(kIndex, 2 * kBlock, kBlock, kNor);
  ASSERT_TRUE(node.Open(O_RDWR));
  ASSERT_GE(node.FirstUsableBlock(), 0);
  ASSERT_EQ(OmHostMtdSetFaults(kIndex, OMHOST_FAULT_ERASE | OMHOST_FAULT_WRITE), 0);
  const char data[4] = {1, 2, 3, 4};
  const omtest::Output quiet = omtest::Capture([&] {
    EXPECT_FALSE(node.EraseRun(0, kBlock, nullptr));
    EXPECT_FALSE(node.WriteAll(data, sizeof data, PartitionNode::Layout::kRun, nullptr));
  });
  EXPECT_EQ(quiet.err, "");
  const omtest::Output loud = omtest::Capture([&] {
    ASSERT_EQ(OmHostFailCall(OMHOST_CALL_GETTIMEOFDAY, 1, 1, ENOSYS), 0);
    EXPECT_FALSE(node.EraseRun(0, kBlock, "erase %s"));
    EXPECT_EQ(errno, EIO);
    ASSERT_EQ(OmHostFailCall(OMHOST_CALL_GETTIMEOFDAY, 1, 1, ENOSYS), 0);
    EXPECT_FALSE(node.WriteAll(data, sizeof data, PartitionNode::Layout::kRun, "write %s %d"));
    EXPECT_EQ(errno, EIO);
  });
  EXPECT_NE(loud.err.find("erase Input/output error"), std::string::npos) << loud.err;
  EXPECT_NE(loud.err.find("write Input/output error -1"), std::string::npos) << loud.err;
  OmHostMtdSetFaults(kIndex, 0);
}

// An image starts afresh on its descriptor: a page that an earlier image
// held back there (one never finished) is not written ahead of it.
TEST_F(NodeProtocolTest, ImageDropsWhatAnUnfinishedOneHeldBack) {
  PartitionNode node;
  ASSERT_TRUE(node.Create(kPath, kIndex));
  ASSERT_TRUE(node.Open(O_RDWR));
  ASSERT_EQ(node.FirstUsableBlock(), 0);
  const std::string junk(100, 'j');
  ASSERT_EQ(om::flash::WriteImage(node.fd(), junk.data(), static_cast<unsigned>(junk.size()), false), 100);
  ASSERT_EQ(::lseek(node.fd(), 0, SEEK_SET), 0);
  const std::string image = Pattern(1000, 3);
  ASSERT_TRUE(node.WriteAll(image.data(), static_cast<unsigned>(image.size()), PartitionNode::Layout::kImage));
  const std::string stored = Image(kIndex);
  EXPECT_EQ(stored.substr(0, image.size()), image);
  EXPECT_EQ(stored.substr(image.size(), 24), std::string(24, '\xFF'));
}

}  // namespace
