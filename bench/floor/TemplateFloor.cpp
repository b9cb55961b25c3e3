/*
 * Flushes stdio before writing the gathered parts straight to descriptor 1, so text buffered
 * earlier keeps its place.
 */
#include "bench/floor/TemplateFloor.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "bench/floor/page_floor.h"

namespace floor_impl {

int PrintPage(const char *first, const char *second, const char *tmpl) {
  out o{};
  const int rc = floor_print_page(first, second, tmpl, &o);
  std::fflush(stdout);
  floor_write(&o, 1);
  return rc;
}

}  // namespace floor_impl
