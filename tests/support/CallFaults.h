// Failing the library's system calls through the host build's call table.
#pragma once

#include <gtest/gtest.h>

#include "OmCgiHost.h"

namespace omtest {

// Fails calls of one kind while in scope (see OmHostFailCall): the `nth`
// from now and the `times - 1` after it. Every fault is gone at its end.
class FailCall {
 public:
  FailCall(int call, unsigned long nth, int err, unsigned long times = 1) {
    EXPECT_EQ(OmHostFailCall(call, nth, times, err), 0);
  }
  ~FailCall() { OmHostClearCallFaults(); }
  FailCall(const FailCall &) = delete;
  FailCall &operator=(const FailCall &) = delete;
};

// Calls of a kind made while in scope.
class CallCounter {
 public:
  explicit CallCounter(int call) : call_(call), from_(OmHostCallCount(call)) {}
  unsigned long made() const { return OmHostCallCount(call_) - from_; }

 private:
  int call_;
  unsigned long from_;
};

}  // namespace omtest
