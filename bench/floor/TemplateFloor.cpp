#include "bench/floor/TemplateFloor.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "bench/floor/page_floor.h"

namespace floor_impl {

int PrintPage(const char *first, const char *second, const char *tmpl) {
  out o{nullptr, 0, 0};
  const int rc = floor_print_page(first, second, tmpl, &o);
  std::fflush(stdout);
  for (const char *p = o.data; rc == 0 && o.used != 0;) {
    const ssize_t w = write(1, p, o.used);
    if (w <= 0) break;
    p += w;
    o.used -= static_cast<std::size_t>(w);
  }
  std::free(o.data);
  return rc;
}

}  // namespace floor_impl
