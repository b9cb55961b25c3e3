/*
 * Draws new session ids from the kernel's random source, checks ids against the same alphabet, and
 * copies the caller's id out of the query string. That copy may be short or empty; ValidId is the
 * test for a whole id.
 */
#include "session/SessionId.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include "OmCgi.h"
#include "platform/Platform.h"

namespace om::session {
namespace {

constexpr unsigned kAlphabet = sizeof randomcode;
// Bytes at or above the largest multiple of 62 would favour the first
// characters; they are drawn again.
constexpr unsigned kAcceptBelow = 256 / kAlphabet * kAlphabet;
static_assert(kAlphabet == 62 && kAcceptBelow == 248);

bool RandomBytes(std::span<unsigned char> out) {
  while (!out.empty()) {
    // One call may deliver fewer bytes than asked, so the span shrinks until it is full; zero
    // counts as failure, or the loop could spin.
    const ssize_t n = platform::GetRandom(out.data(), out.size(), 0);
    if (n <= 0) return false;
    out = out.subspan(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

bool MakeSessionId(std::span<char, kIdLength> id) {
  std::size_t filled = 0;
  while (filled < id.size()) {
    unsigned char bytes[32];
    if (!RandomBytes(bytes)) return false;
    for (unsigned char b : bytes) {
      if (b >= kAcceptBelow) continue;
      id[filled++] = randomcode[b % kAlphabet];
      if (filled == id.size()) break;
    }
  }
  return true;
}

bool ValidId(std::string_view id) {
  if (id.size() != kIdLength) return false;
  for (char c : id) {
    if (std::memchr(randomcode, c, sizeof randomcode) == nullptr) return false;
  }
  return true;
}

}  // namespace om::session

extern "C" OMCGI_API int GetSessionID(char *sid_out) {
  const char *query = om::platform::GetEnv("QUERY_STRING");
  if (query == nullptr || sid_out == nullptr) return 0;
  const char *amp = std::strrchr(query, '&');
  if (amp == nullptr) return 0;
  // Clears 17 bytes, which sid_out must hold: strncpy adds no terminator after 16 copied
  // characters.
  std::memset(sid_out, 0, om::session::kIdLength + 1);
  std::strncpy(sid_out, amp + 1, om::session::kIdLength);
  return 0;
}
