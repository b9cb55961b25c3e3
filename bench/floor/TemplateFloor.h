// The page floor (page_floor.c) as the cost cases call it: the page goes to
// stdout behind what the stream holds, in one write.
#pragma once

namespace floor_impl {

// 0, or -1 when a file cannot be read.
int PrintPage(const char *first, const char *second, const char *tmpl);

}  // namespace floor_impl
