// omcfg: the device engineer's view of the configuration store.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <cstring>
#include <string>
#include <vector>

#include "ItemFormat.h"
#include "OmCgi.h"
#ifdef OMCGI_PLATFORM_HOST
#include "OmCgiHost.h"
#endif

namespace {

using Args = std::vector<std::string>;

int Fail(const std::string &message, int code = 1) {
  std::fprintf(stderr, "omcfg: %s\n", message.c_str());
  return code;
}

// The stored image, refusing to go on when it could not be loaded (a
// store after a failed load would overwrite every setting).
bool Load() {
  if (OmSysCfgReadFlash(gOmSysCfg, OM_SYS_CFG_SIZE) == 0) return true;
  Fail("cannot load the configuration from flash");
  return false;
}

std::optional<int> Item(const std::string &arg) {
  auto id = omcfg::FindItem(arg);
  if (!id) Fail("unknown item: " + arg);
  return id;
}

int List(const Args &) {
  std::printf("%-3s  %-32s %6s %6s %4s  %s\n", "id", "name", "offset", "length", "type", "shown as");
  for (int id = 0; id < OM_CFG_ITEM_COUNT; ++id) {
    const OmCfgInfo &e = cfg_info_table[id];
    std::printf("%3d  %-32s %6d %6d %4d  %s\n", id, omcfg::ItemName(id), e.offset, e.length, e.type,
                omcfg::KindName(omcfg::KindOf(id)));
  }
  return 0;
}

int Get(const Args &args) {
  auto id = Item(args[0]);
  if (!id) return 2;
  if (!Load()) return 1;
  std::printf("%s\n", omcfg::Format(*id, OmSysGetCfg(*id)).c_str());
  return 0;
}

int Set(const Args &args) {
  auto id = Item(args[0]);
  if (!id) return 2;
  std::string error;
  auto value = omcfg::Parse(*id, args[1], error);
  if (!value) return Fail(std::string(omcfg::ItemName(*id)) + ": " + error, 2);
  if (!Load()) return 1;
  OmSysSetCfg(*id, *value);
  const int rc = OmSysCfgStore();
  if (rc != 0) return Fail("storing the configuration failed (" + std::to_string(rc) + ")");
  return 0;
}

int Dump(const Args &) {
  if (!Load()) return 1;
  for (int id = 0; id < OM_CFG_ITEM_COUNT; ++id)
    std::printf("%s=%s\n", omcfg::ItemName(id), omcfg::Format(id, OmSysGetCfg(id)).c_str());
  return 0;
}

// The factory resets and the refresh load and store themselves; the tool
// only reports their result (0 stored or already current, else failure).
int Report(const char *what, int rc) {
  std::printf("%s: %d\n", what, rc);
  return rc == 0 ? 0 : 1;
}

int Reset(const Args &args) {
  const bool support = args[0] == "--support";
  if (support != (args.size() == 2)) return Fail("usage: omcfg reset [--support] MASK", 2);
  const std::string &text = args.back();
  char *end = nullptr;
  errno = 0;
  const long mask = std::strtol(text.c_str(), &end, 0);
  if (text.empty() || *end != '\0' || errno != 0 || mask < 0 || mask > 0x1FF)
    return Fail("bad mask: " + text + " (0 to 0x1ff)", 2);
  if (support)
    return Report("OmSetFlashDefaultBySupportConfig", OmSetFlashDefaultBySupportConfig(static_cast<int>(mask)));
  return Report("OmSysCfgSetDefault", OmSysCfgSetDefault(static_cast<int>(mask)));
}

int Refresh(const Args &) { return Report("OmlicenceWifiDoc", OmlicenceWifiDoc()); }

struct Command {
  const char *name;
  size_t min_args, max_args;
  const char *usage;
  int (*run)(const Args &);
};

const Command kCommands[] = {
    {"list", 0, 0, "list                 every item: id, name, offset, length, type", List},
    {"get", 1, 1, "get NAME|ID          one item, decoded", Get},
    {"set", 2, 2, "set NAME|ID VALUE    write one item and store the configuration", Set},
    {"dump", 0, 0, "dump                 every item, decoded", Dump},
    {"reset", 1, 2, "reset [--support] MASK\n"
                    "                       factory reset of the groups in MASK (0x80 all), from the\n"
                    "                       built-in defaults or with --support from the support file", Reset},
    {"refresh", 0, 0, "refresh              bring the model string up to date with the support file", Refresh},
};

void Usage(std::FILE *out) {
  std::fprintf(out, "usage: omcfg [--root DIR] COMMAND [ARGS]\n\ncommands:\n");
  for (const Command &c : kCommands) std::fprintf(out, "  %s\n", c.usage);
  std::fprintf(out,
               "\nValues: numbers in decimal (or 0x hex), IPv4 items dotted, the MAC as\n"
               "xx:xx:xx:xx:xx:xx, texts as text, raw items as hex bytes.\n"
#ifdef OMCGI_PLATFORM_HOST
               "--root DIR: the simulated device's root folder (host builds).\n"
#endif
  );
}

}  // namespace

int main(int argc, char **argv) {
  Args args(argv + 1, argv + argc);
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
    Usage(stdout);
    return 0;
  }
  if (args.size() >= 2 && args[0] == "--root") {
#ifdef OMCGI_PLATFORM_HOST
    if (OmHostSetRoot(args[1].c_str()) != 0) return Fail("cannot use root " + args[1] + ": " + std::strerror(errno));
    args.erase(args.begin(), args.begin() + 2);
#else
    return Fail("--root exists only in host builds", 2);
#endif
  }
  if (args.empty()) {
    Usage(stderr);
    return 2;
  }
  for (const Command &c : kCommands) {
    if (args[0] != c.name) continue;
    Args rest(args.begin() + 1, args.end());
    if (rest.size() < c.min_args || rest.size() > c.max_args) {
      std::fprintf(stderr, "usage: omcfg %s\n", c.usage);
      return 2;
    }
    return c.run(rest);
  }
  Fail("unknown command: " + args[0]);
  Usage(stderr);
  return 2;
}
