// scripts/demo and scripts/demo --board before they build or start
// anything: argument errors in their own words, a taken port named with
// the process that holds it, a second board in one folder refused before
// the first one's files are touched.
#include <arpa/inet.h>
#include <cstdlib>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <string>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/Capture.h"
#include "support/Sandbox.h"

namespace {

using omtest::ReadFile;
using omtest::WriteFile;

// Runs the demo script through a shell and checks how it refuses to start, by exit status and
// standard error. Each test sets up a condition in the sandbox or on the loopback interface, calls
// Demo() and compares the Result. Status 2 is expected for wrong arguments, 1 when a port or a
// board folder is already in use. The condition has to stay in force until the last Demo() call,
// so the socket and the lock are closed only after the loops.
class DemoArguments : public omtest::SandboxTest {
 protected:
  struct Result {
    int status;
    std::string err;
  };
  // The arguments go into the command unquoted, so the shell splits them at blanks and a path with
  // a blank would arrive as two. A shell that did not exit normally gives status -1, which no row
  // expects. Each call overwrites the same error file, hence its text is read before returning.
  Result Demo(const std::string &args) {
    const std::string err = P("/demo.err");
    const std::string cmd = std::string(OMCGI_SOURCE_DIR) + "/scripts/demo " + args + " </dev/null >/dev/null 2>'" +
                            err + "'";
    const int st = std::system(cmd.c_str());
    return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, ReadFile(err)};
  }
};

TEST_F(DemoArguments, ArgumentErrorsAreInTheDemosOwnWords) {
  const std::string host = "Try 'scripts/demo --help'.\n", board = "Try 'scripts/demo --board --help'.\n";
  // The error is compared whole, including the hint, which differs once --board is given. "--port
  // --reset" checks that an option is not swallowed as the port; 0 and 65536 lie just outside the
  // range 1 to 65535.
  const struct {
    std::string args, err;
  } rows[] = {
      {"--port", "demo: --port needs a port number\n" + host},
      {"--port --reset", "demo: --port needs a port number\n" + host},
      {"--root", "demo: --root needs a folder\n" + host},
      {"--build-dir", "demo: --build-dir needs a folder\n" + host},
      {"--port abc", "demo: --port takes a port number from 1 to 65535, not 'abc'\n" + host},
      {"--port 80x", "demo: --port takes a port number from 1 to 65535, not '80x'\n" + host},
      {"--port 0", "demo: --port takes a port number from 1 to 65535, not '0'\n" + host},
      {"--port 65536", "demo: --port takes a port number from 1 to 65535, not '65536'\n" + host},
      {"--bogus", "demo: unknown option '--bogus'\n" + host},
      {"--board --port", "demo: --port needs a port number\n" + board},
      {"--board --port2", "demo: --port2 needs a port number\n" + board},
      {"--board --port2 x", "demo: --port2 takes a port number from 1 to 65535, not 'x'\n" + board},
      {"--board --root", "demo: --root needs a folder\n" + board},
      {"--board --bogus", "demo: unknown option '--bogus'\n" + board},
  };
  for (const auto &row : rows) {
    const Result r = Demo(row.args);
    EXPECT_EQ(r.status, 2) << row.args;
    EXPECT_EQ(r.err, row.err) << row.args;
  }
}

TEST_F(DemoArguments, ATakenPortIsNamedWithItsHolder) {
  // Close-on-exec keeps the shell and the script from inheriting the socket, so this process stays
  // its holder and its pid is the one to expect.
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(s, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  // The port is left at 0, so the kernel picks a free one; getsockname below reads back which.
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
  ASSERT_EQ(listen(s, 1), 0);
  ASSERT_EQ(getsockname(s, reinterpret_cast<sockaddr *>(&a), &len), 0);
  const std::string port = std::to_string(ntohs(a.sin_port));
  const std::string pid = "(pid " + std::to_string(getpid()) + ")";
  // GTEST_SKIP returns from the test, so the socket is closed first.
  if (system("command -v ss >/dev/null 2>&1") != 0) {
    close(s);
    GTEST_SKIP() << "SKIPPED: no ss (iproute2) to find the port's holder";
  }
  for (const std::string args : {"--no-build --port " + port, "--board --no-build --root " + P("/board") + " --port " + port,
                                 "--board --no-build --root " + P("/board") + " --port2 " + port}) {
    const Result r = Demo(args);
    EXPECT_EQ(r.status, 1) << args;
    EXPECT_NE(r.err.find("demo: port " + port + " is taken by "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(pid + ": give another with --port N"), std::string::npos) << r.err;
  }
  close(s);
}

TEST_F(DemoArguments, ASecondBoardInOneFolderTouchesNothingOfTheFirst) {
  const std::string root = P("/board");
  ASSERT_EQ(mkdir(root.c_str(), 0700), 0);
  // The first board's files, and its lock held as a running one holds it.
  ASSERT_EQ(mkfifo((root + "/console.in").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((root + "/console.out").c_str(), 0600), 0);
  WriteFile(root + "/serial.log", "board: serving\n");
  WriteFile(root + "/flash.img", std::string(4096, 'F'));
  // The inode number is kept because a FIFO removed and made again would normally get another one,
  // though its name and type look the same.
  struct stat fifo_before {};
  ASSERT_EQ(stat((root + "/console.in").c_str(), &fifo_before), 0);
  // An flock belongs to this open file, so the script's own open of board.lock conflicts with it
  // until the close at the end.
  const int lock = open((root + "/board.lock").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0);

  // The leading blank separates --reset from the folder. The checks after the loop cover both
  // runs.
  for (const char *extra : {"", " --reset"}) {
    const Result r = Demo(std::string("--board --no-build --root ") + root + extra);
    EXPECT_EQ(r.status, 1) << extra;
    EXPECT_EQ(r.err, "demo: a board is already running in " + root +
                         ": stop it (Ctrl-C in its terminal), or give another folder with --root DIR\n");
  }
  struct stat fifo_after {};
  ASSERT_EQ(stat((root + "/console.in").c_str(), &fifo_after), 0);
  EXPECT_EQ(fifo_after.st_ino, fifo_before.st_ino);
  EXPECT_TRUE(S_ISFIFO(fifo_after.st_mode));
  EXPECT_EQ(ReadFile(root + "/serial.log"), "board: serving\n");
  EXPECT_EQ(ReadFile(root + "/flash.img"), std::string(4096, 'F'));
  close(lock);
}

}  // namespace
