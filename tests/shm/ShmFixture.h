// A fresh segment with key 1234 per test, and raw access to its bytes.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "OmCgi.h"

namespace shmtest {

using Bytes = std::vector<unsigned char>;

// err is `lead` and then exactly one error report ending in "prefix: text".
::testing::AssertionResult IsReport(const std::string &err, const std::string &prefix,
                                    const std::string &text, const std::string &lead = "");

// A pattern with no run of equal bytes, so any write of a field shows.
Bytes Pattern(std::size_t size, unsigned seed = 1);

// Drops the right to pin memory in this (child) process: becomes nobody, or
// when that is impossible (only root mapped) gives up CAP_IPC_LOCK; the
// memory-lock limit goes to 0 either way. False when neither worked.
bool DropLockRight();
// Becomes nobody but keeps CAP_IPC_LOCK: can pin, cannot attach for writing.
bool BecomeNobodyKeepingLock();

class ShmTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  Bytes Raw() const;                    // the whole block
  void SetRaw(const Bytes &bytes) const;  // the whole block
  unsigned ModeBits() const;            // shm_perm.mode of the segment

  int id_ = -1;
};

}  // namespace shmtest
