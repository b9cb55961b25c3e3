/*
 * Lets cgicc parse the request in its constructor, then adds up the value sizes of the names
 * found.
 */
#include <cgicc/Cgicc.h>

#include "bench/peers/Peers.h"

namespace peers {

std::size_t CgiccForm(const std::vector<std::string> &names) {
  cgicc::Cgicc cgi;
  std::size_t bytes = 0;
  for (const std::string &name : names) {
    const auto it = cgi.getElement(name);
    if (it != cgi.getElements().end()) bytes += it->getValue().size();
  }
  return bytes;
}

}  // namespace peers
