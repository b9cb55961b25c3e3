// A page killed (SIGKILL, as the web server kills one that takes too long)
// at a random moment of a refresh, a login or a logout: its session is
// afterwards whole, or after a logout gone; never half.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include "OmCgiHost.h"
#include "SessionFixture.h"
#include "stress/StressSupport.h"

namespace sessiontest {
namespace {

constexpr int kRounds = 400;
// Longer than a child takes to reach its loop, so that kills land before,
// inside and between the calls.
constexpr unsigned kMaxDelayMicros = 3000;

struct Tally {
  long rounds = 0, whole = 0, gone = 0, half = 0, claimed_empty = 0;
  long most_ops = 0;  // calls that one child started before its kill, at most
};

class KillTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    ops_ = static_cast<std::atomic<long> *>(
        mmap(nullptr, sizeof *ops_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(ops_, MAP_FAILED);
  }
  void TearDown() override {
    munmap(ops_, sizeof *ops_);
    SessionTest::TearDown();
  }

  // The slot files and anything else in /var/log but the lock of the slot
  // names, which stays once made.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(P("/var/log")))
      if (e.path().filename() != "session.lock") names.push_back(e.path().filename());
    return names;
  }

  // Runs `loop` (which counts its calls in *ops) in a child that is killed
  // after a random delay, `rounds` times or until the stress budget ends;
  // `judge` then sorts what is left into the tally and tidies up.
  Tally KillDuring(const std::function<void(std::atomic<long> *ops)> &loop,
                   const std::function<void(Tally &)> &judge) {
    std::mt19937 rng(1234);
    std::uniform_int_distribution<unsigned> delay(0, kMaxDelayMicros);
    const auto end = std::chrono::steady_clock::now() + stress::Budget();
    Tally t;
    std::fflush(nullptr);
    for (; t.rounds < kRounds && std::chrono::steady_clock::now() < end; ++t.rounds) {
      ops_->store(0);
      const pid_t pid = fork();
      if (pid < 0) {
        ADD_FAILURE() << "fork";
        break;
      }
      if (pid == 0) {
        if (std::freopen("/dev/null", "w", stdout) != nullptr) loop(ops_);
        _exit(1);
      }
      usleep(delay(rng));
      kill(pid, SIGKILL);
      int st = 0;
      waitpid(pid, &st, 0);
      EXPECT_TRUE(WIFSIGNALED(st)) << "the child ended by itself";
      t.most_ops = std::max(t.most_ops, ops_->load());
      judge(t);
    }
    return t;
  }

  static std::string Line(const char *what, const Tally &t) {
    char b[256];
    std::snprintf(b, sizeof b, "killed during %s: %ld rounds (up to %ld calls before the kill), %ld whole, %ld gone, %ld half, %ld claimed empty",
                  what, t.rounds, t.most_ops, t.whole, t.gone, t.half, t.claimed_empty);
    return b;
  }

  std::atomic<long> *ops_ = nullptr;
};

// The refreshes: every call rewrites the stamp, which moves on with each
// call, so that a record cut or mixed by the kill shows.
TEST_F(KillTest, RefreshIsWholeAfterAKill) {
  struct Case {
    const char *what;
    std::function<void(const std::string &sid)> call;
  } cases[] = {
      {"a check", [](const std::string &sid) { start_session(sid.c_str()); }},
      {"a login again",
       [](const std::string &) {
         char out[17];
         set_session("admin", "bob", out);
       }},
  };
  constexpr int kStamps = 100;  // well inside the admin limit of 300
  for (const Case &c : cases) {
    At(kT0);  // the login's stamp is one of those the calls write
    std::string sid;
    ASSERT_EQ(Login("admin", "bob", &sid), 1);
    const Tally t = KillDuring(
        [&](std::atomic<long> *ops) {
          OmHostSetFlush(0);  // the write is under test, not the wait for the disk
          for (long k = 0;; ++k) {
            At(kT0 + k % kStamps);
            ops->fetch_add(1);
            c.call(sid);
          }
        },
        [&](Tally &t) {
          const std::string now = omtest::ReadFile(SlotFile(1));
          bool whole = false;
          for (int s = 0; s < kStamps && !whole; ++s) whole = now == Record("admin", "bob", kAddr, kT0 + s, sid);
          if (!Taken(1)) {
            ++t.gone;
          } else if (whole && Entries().size() == 1) {
            ++t.whole;
          } else {
            ++t.half;
            ADD_FAILURE() << c.what << ": left " << testing::PrintToString(now);
            Plant(1, "admin", "bob", kAddr, kT0, sid);
          }
        });
    stress::Figures(Line(c.what, t));
    EXPECT_EQ(t.whole, t.rounds) << c.what;
    At(kT0 + kStamps);
    EXPECT_EQ(start_session(sid.c_str()), OM_SESSION_ADMIN);
    ASSERT_EQ(kill_session(sid.c_str()), 1);
  }
}

// Logins and logouts in turn. Where the file system makes unnamed files a
// slot file appears with its whole record; without them a killed login may
// leave its slot claimed but empty, which matches nothing and goes with
// the clean-up once older than the limit.
TEST_F(KillTest, LoginAndLogoutAreWholeOrGoneAfterAKill) {
  for (const bool unnamed : {true, false}) {
    const char *what = unnamed ? "a login and a logout" : "a login and a logout without unnamed files";
    OmHostSetUnnamedFiles(unnamed);
    const Tally t = KillDuring(
        [&](std::atomic<long> *ops) {
          char out[17];
          for (;;) {
            ops->fetch_add(1);
            if (set_session("admin", "bob", out) == 1) kill_session(out);
          }
        },
        [&](Tally &t) {
          const auto names = Entries();
          if (names.empty()) {
            ++t.gone;
            return;
          }
          const std::string bytes = omtest::ReadFile(SlotFile(1));
          const std::string id = bytes.size() >= 18 ? bytes.substr(bytes.size() - 18, 16) : "";
          if (names.size() == 1 && bytes == Record("admin", "bob", kAddr, kT0, id) && start_session(id.c_str()) == 2) {
            ++t.whole;
          } else if (!unnamed && names.size() == 1 && Taken(1) && bytes.empty()) {
            // (The record goes in with one write, which a kill does not cut.)
            ++t.claimed_empty;
            // Recent, it stays through a clean-up; old, it goes.
            clean_session_file();
            if (!Taken(1)) ADD_FAILURE() << "a recent claimed slot was removed";
            ASSERT_TRUE(omtest::SetChanged(SlotFile(1), kT0 - kAdminLimit - 1));
            clean_session_file();
            if (Taken(1)) ADD_FAILURE() << "an old claimed slot was kept";
          } else {
            ++t.half;
            ADD_FAILURE() << what << ": left " << names.size() << " entries, slot 1 "
                          << testing::PrintToString(bytes);
          }
          for (const auto &n : names) unlink((P("/var/log/") + n).c_str());
        });
    stress::Figures(Line(what, t));
    EXPECT_EQ(t.half, 0) << what;
    EXPECT_EQ(t.whole + t.gone + t.claimed_empty, t.rounds) << what;
    if (unnamed) EXPECT_EQ(t.claimed_empty, 0);
  }
  OmHostSetUnnamedFiles(1);
}

}  // namespace
}  // namespace sessiontest
