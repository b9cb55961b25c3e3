// A sandbox with om.conf, a client address and a stopped clock per test.
#pragma once

#include <string>

#include "OmCgi.h"
#include "support/Capture.h"
#include "support/Sandbox.h"

namespace sessiontest {

inline constexpr long long kT0 = 1700000000;
inline constexpr const char *kAddr = "10.0.0.2";
// Limits of the default settings.
inline constexpr int kAdminLimit = 300, kTrainerLimit = 200, kRdtoolLimit = 100;

// The bytes of a record as the library writes it.
std::string Record(const std::string &role, const std::string &user, const std::string &addr,
                   long long stamp, const std::string &id);

class SessionTest : public omtest::SandboxTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Replaces om.conf; `extra` lines go after the default limits.
  void Settings(const std::string &extra);
  void At(long long t);  // sets the clock
  std::string SlotFile(int n) const;
  bool Taken(int n) const { return omtest::Exists(SlotFile(n)); }
  int TakenCount() const;
  // Writes a slot file directly, as another login would have.
  void Plant(int n, const std::string &role, const std::string &user, const std::string &addr,
             long long stamp, const std::string &id);

  // set_session with the output captured; the id goes to *sid.
  int Login(const std::string &role, const std::string &user, std::string *sid = nullptr,
            omtest::Output *out = nullptr);
};

}  // namespace sessiontest
