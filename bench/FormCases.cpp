// Form parsing with 10 lookups: getcgivars against the floors (the one-pass
// scan, and the same with getcgivars' heap blocks: the contract floor) and
// cgicc, on the 10-field query and on POST bodies of 100 KiB to 100 MiB.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "OmCgi.h"
#include "bench/Case.h"
#include "bench/Inputs.h"
#include "bench/floor/FormFloor.h"
#ifdef OMBENCH_HAVE_CGICC
#include "bench/peers/Peers.h"
#endif

namespace {

volatile std::size_t gSink;

// Looks each name up in a getcgivars-shaped array, then frees it as a
// caller does: the bytes of the values found.
std::size_t LookUpAndFree(char **vars, const std::vector<std::string> &names) {
  std::size_t bytes = 0;
  for (const std::string &name : names) {
    for (char **p = vars; *p != nullptr; p += 2) {
      if (std::strcmp(p[0], name.c_str()) == 0) {
        bytes += std::strlen(p[1]);
        break;
      }
    }
  }
  for (char **p = vars; *p != nullptr; ++p) std::free(*p);
  std::free(vars);
  return bytes;
}

std::size_t Omcgi(const std::vector<std::string> &names) { return LookUpAndFree(getcgivars(), names); }

// The same work with getcgivars' contract made by the floor.
std::size_t Contract(const std::vector<std::string> &names) {
  return LookUpAndFree(floor_impl::ParseContract(), names);
}

std::size_t Floor(const std::vector<std::string> &names) {
  floor_impl::Form form = floor_impl::ParseForm();
  std::size_t bytes = 0;
  for (const std::string &name : names) {
    if (const char *v = floor_impl::Lookup(form, name.c_str())) bytes += std::strlen(v);
  }
  floor_impl::FreeForm(form);
  return bytes;
}

using Impl = std::size_t (*)(const std::vector<std::string> &);

struct Input {
  const char *figure;
  bench::Mix mix;
  std::size_t bytes;  // 0: the GET query
};

void Register(const Input &in, const char *impl_name, Impl impl) {
  auto root = std::make_shared<std::string>();
  auto names = std::make_shared<std::vector<std::string>>();
  auto bytes = std::make_shared<std::size_t>(0);
  bench::Case c;
  c.name = std::string(in.figure) + "/" + impl_name;
  c.setup = [in, root, names, bytes] {
    *root = bench::NewRoot();
    unsetenv("CONTENT_TYPE");
    unsetenv("CONTENT_LENGTH");
    if (in.bytes == 0) {
      setenv("REQUEST_METHOD", "GET", 1);
      setenv("QUERY_STRING", bench::kQuery10, 1);
      *names = bench::Query10Names();
      *bytes = std::strlen(bench::kQuery10);
      return;
    }
    const std::string body = bench::FormBody(in.mix, in.bytes);
    *bytes = body.size();
    bench::WriteText(*root + "/body", body);
    if (std::freopen((*root + "/body").c_str(), "r", stdin) == nullptr) std::abort();
    setenv("REQUEST_METHOD", "POST", 1);
    setenv("CONTENT_TYPE", "application/x-www-form-urlencoded", 1);
    setenv("CONTENT_LENGTH", std::to_string(body.size()).c_str(), 1);
    unsetenv("QUERY_STRING");
    *names = bench::BodyNames();
  };
  c.run = [in, impl, names] {
    if (in.bytes != 0) std::rewind(stdin);
    gSink = impl(*names);
  };
  c.report = [bytes] { return "bytes=" + std::to_string(*bytes); };
  c.teardown = [root] { bench::RemoveRoot(*root); };
  bench::Add(std::move(c));
}

int RegisterAll() {
  constexpr std::size_t KiB = 1024, MiB = 1024 * 1024;
  const Input inputs[] = {
      {"form.query10", bench::Mix::kPlain, 0},
      {"form.plain.100k", bench::Mix::kPlain, 100 * KiB},
      {"form.plain.1m", bench::Mix::kPlain, MiB},
      {"form.plain.10m", bench::Mix::kPlain, 10 * MiB},
      {"form.plain.100m", bench::Mix::kPlain, 100 * MiB},
      {"form.escape.100k", bench::Mix::kEscape, 100 * KiB},
      {"form.escape.1m", bench::Mix::kEscape, MiB},
      {"form.escape.10m", bench::Mix::kEscape, 10 * MiB},
      {"form.tiny.1m", bench::Mix::kTiny, MiB},
  };
  for (const Input &in : inputs) {
    Register(in, "omcgi", Omcgi);
    // The largest input only shows that the cost per byte stays flat.
    if (in.bytes > 10 * MiB) continue;
    Register(in, "floor", Floor);
    Register(in, "contract", Contract);
#ifdef OMBENCH_HAVE_CGICC
    Register(in, "cgicc", peers::CgiccForm);
#endif
  }
  return 0;
}

const int registered = RegisterAll();

}  // namespace
