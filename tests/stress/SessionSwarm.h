// One session shared by many processes at once, as the parallel requests
// of one browser share it: checkers check it (and now and then log in
// again as the same user) while one process runs clean-ups and another
// tries a second administrator's login under the single-user rule.
#pragma once

#include <string>

namespace stress {

struct SharedFigures {
  long checks = 0, refused = 0;         // checks that did not return the role code
  long relogins = 0, relogins_lost = 0;  // same-user logins that did not get the slot and id back
  long rivals = 0, rivals_let_in = 0;    // another user's logins that were not refused with 4
  long cleanups = 0;
  long removed = 0;          // times the session's slot file went or was replaced, seen after each clean-up
  int crashed = 0;           // processes that did not end normally
  bool whole_after = false;  // afterwards the session checks and /var/log holds its slot file only
  std::string Line(int checkers) const;
};

// Runs the swarm in the sandbox at `root` with the real clock: `checkers`
// processes, each until it made `max_checks` calls (0: no count) or the
// stress budget ran out.
SharedFigures RunSharedSession(const std::string &root, int checkers, long max_checks);

}  // namespace stress
