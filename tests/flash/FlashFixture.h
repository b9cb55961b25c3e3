// Flash tests on the host: partitions are simulated image files in the
// sandbox. This fixture is the only place that knows how they are made.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "OmCgi.h"
#include "OmCgiHost.h"
#include "support/Capture.h"
#include "support/Sandbox.h"

namespace omtest {

class FlashTest : public SandboxTest {
 protected:
  static constexpr int kNand = 4, kNor = 3;

  void Partition(int index, unsigned size, unsigned erasesize, int type,
                 std::vector<unsigned> bad = {}) {
    ASSERT_EQ(OmHostMtdCreate(index, size, erasesize, type, bad.data(),
                              static_cast<unsigned>(bad.size())), 0);
  }
  std::string Image(int index) const {
    char path[4096];
    OmHostMtdImagePath(index, path, sizeof path);
    return ReadFile(path);
  }
  void SetImage(int index, const std::string &bytes) const {
    char path[4096];
    OmHostMtdImagePath(index, path, sizeof path);
    std::string img = ReadFile(path);
    img.replace(0, bytes.size(), bytes);
    WriteFile(path, img);
  }
  OmHostMtdStats Stats(int index) const {
    OmHostMtdStats s{};
    OmHostMtdGetStats(index, &s);
    return s;
  }
  static std::string Pattern(size_t n, unsigned seed = 1) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + seed * 7) & 0xFF);
    return s;
  }
};

}  // namespace omtest
