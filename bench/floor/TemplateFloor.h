// The floor of template output: both tables read whole and indexed in a
// hash table (keys of the second hide the first's), the template read whole
// and written with the same %%KEYWORD%% rules per line as OmPrintHTML,
// gathered in blocks on the way to stdout.
#pragma once

namespace floor_impl {

// 0, or -1 when a file cannot be read.
int PrintPage(const char *first, const char *second, const char *tmpl);

}  // namespace floor_impl
