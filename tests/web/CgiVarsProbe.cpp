// A page program reduced to its form fields: getcgivars, each text of the
// array on a line of its own, everything freed. With "overrun" as its
// argument it writes one pointer past an array instead, to show that the
// allocator's checks are on.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "OmCgi.h"

int main(int argc, char **argv) {
  if (argc > 1 && std::strcmp(argv[1], "overrun") == 0) {
    auto **a = static_cast<char **>(std::malloc(66 * sizeof(char *)));
    if (a == nullptr) return 1;
    char *volatile *v = a;  // a store the compiler may not drop
    v[66] = nullptr;        // the fault the check must see
    std::free(a);
    return 0;
  }
  char **vars = getcgivars();
  for (char **p = vars; *p != nullptr; ++p) {
    std::printf("%s\n", *p);
    std::free(*p);
  }
  std::free(vars);
  return 0;
}
