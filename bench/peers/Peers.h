// The peers measured on the same inputs, when their Debian packages are
// installed at configure time: cgicc (form fields) and ctemplate (pages).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace peers {

// Parses the request and looks up each name; the bytes of the values found.
std::size_t CgiccForm(const std::vector<std::string> &names);
// Reads both KEY=VALUE tables into a dictionary, expands the {{KEY}}
// template `tmpl` and writes it to stdout: 0 or -1.
int CtemplatePage(const char *first, const char *second, const char *tmpl);

}  // namespace peers
