// omcfg: the device engineer's view of the configuration store.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <getopt.h>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "ImageFile.h"
#include "ItemFormat.h"
#include "ItemRules.h"
#include "ToolSupport.h"

namespace {

constexpr char kTool[] = "omcfg";
using Args = std::vector<std::string>;
using omtool::kExitFailed;
using omtool::kExitUsage;

struct Options {
  bool support = false;
  const char *script = nullptr;
  const char *image = nullptr;  // an image file in place of the partition
};
Options gOptions;

// The tool's results. Standard output itself carries the library's
// messages to standard error (or nowhere with -q), so that nothing the
// library prints can mix with a value.
std::FILE *gOut = stdout;

int Fail(const std::string &message, int code = kExitFailed) {
  omtool::Message(kTool, message);
  return code;
}

// Results may sit in the stream's buffer until this flush, so a full disk can first show here; the
// commands that print end with it and turn the failure into exit status 1.
int Finish() {
  if (std::fflush(gOut) != 0) return Fail(std::string("cannot write the output: ") + std::strerror(errno));
  return 0;
}

// What to try when the configuration partition could not be used.
std::string Hint(int err) {
  switch (err) {
    case ENODEV:
    case ENXIO:
#ifdef OMCGI_PLATFORM_HOST
      return std::string(" (there is no partition 4 under ") + OmHostGetRoot() + ": make one with 'omflash --root " +
             OmHostGetRoot() + " sim create 4 64k 16k nand', or give the right --root)";
#else
      return " (the kernel has no MTD partition 4: check the flash layout)";
#endif
    case EROFS: return " (the file system is read-only: remount it read-write)";
    case EACCES:
    case EPERM: return " (making the device node needs root: run omcfg as root)";
    case EEXIST:
    case EBUSY:
    case EAGAIN: return " (another program is using the partition: try again)";
    default: return "";
  }
}

std::string Reason(int err) {
  return err != 0 ? std::string(": ") + std::strerror(err) + Hint(err) : std::string();
}

// The stored image, refusing to go on when it could not be loaded (a
// store after a failed load would overwrite every setting).
bool Load() {
  if (gOptions.image != nullptr) {
    std::string why;
    if (omcfg::ReadImageFile(gOptions.image, gOmSysCfg, why)) return true;
    Fail(why);
    return false;
  }
  errno = 0;
  if (OmSysCfgReadFlash(gOmSysCfg, OM_SYS_CFG_SIZE) == 0) return true;
  Fail("loading the configuration from partition 4 failed" + Reason(errno));
  return false;
}

// Stores gOmSysCfg where Load found it.
int Store() {
  if (gOptions.image != nullptr) {
    std::string why;
    return omcfg::WriteImageFile(gOptions.image, gOmSysCfg, why) ? 0 : Fail(why);
  }
  errno = 0;
  if (OmSysCfgStore() == 0) return 0;
  return Fail("storing the configuration in partition 4 failed" + Reason(errno));
}

std::optional<int> Item(const std::string &arg) {
  auto id = omcfg::FindItem(arg);
  if (!id) Fail("unknown item: " + arg);
  return id;
}

// Works from cfg_info_table and the names alone and does not load the image, so it answers even
// when the flash cannot be read.
int List(const Args &) {
  std::fprintf(gOut, "%-3s  %-32s %6s %6s %4s  %s\n", "id", "name", "offset", "length", "type", "shown as");
  for (int id = 0; id < OM_CFG_ITEM_COUNT; ++id) {
    const OmCfgInfo &e = cfg_info_table[id];
    std::fprintf(gOut, "%3d  %-32s %6d %6d %4d  %s\n", id, omcfg::ItemName(id), e.offset, e.length, e.type,
                 omcfg::KindName(omcfg::KindOf(id)));
  }
  return Finish();
}

int Get(const Args &args) {
  std::vector<int> ids;
  // All names are resolved before the load, so one unknown name means that no value is printed.
  // Repeated names are kept and print again.
  for (const std::string &name : args) {
    auto id = Item(name);
    if (!id) return kExitUsage;
    ids.push_back(*id);
  }
  if (!Load()) return kExitFailed;
  for (int id : ids) std::fprintf(gOut, "%s\n", omcfg::Format(id, OmSysGetCfg(id)).c_str());
  return Finish();
}

// One change to the image: an item's value, or bytes of no item.
struct Edit {
  int id;  // -1 for raw bytes
  OmCfgValue value;
  omcfg::RawBytes raw;
};
using Edits = std::vector<Edit>;

// Whether values must follow the rules the restore and settings pages
// apply to one item by itself. Typed values must; a script is a backup,
// and a backup comes back as it was.
enum class Rules { kRefuse, kTakeAsIs };

// One NAME=VALUE assignment into `edits`; `where` prefixes the message.
bool Assign(const std::string &name, const std::string &text, const std::string &where, Edits &edits,
            Rules rules) {
  std::string error;
  if (omcfg::IsGapName(name)) {
    auto raw = omcfg::ParseGap(name, text, error);
    if (!raw) {
      Fail(where + error);
      return false;
    }
    edits.push_back({-1, {}, *raw});
    return true;
  }
  auto id = omcfg::FindItem(name);
  if (!id) {
    Fail(where + "unknown item: " + name);
    return false;
  }
  auto value = omcfg::Parse(*id, text, error);
  if (!value) {
    Fail(where + omcfg::ItemName(*id) + ": " + error);
    return false;
  }
  if (rules == Rules::kRefuse) {
    if (const ItemProblem problem = item_value_problem(*id, value->value); problem != ITEM_OK) {
      Fail(where + omcfg::ItemName(*id) + ": " + item_problem_text(problem) + ": " + text);
      return false;
    }
  }
  edits.push_back({*id, *value, {}});
  return true;
}

bool Assignment(const std::string &word, const std::string &where, Edits &edits, Rules rules) {
  const std::size_t eq = word.find('=');
  if (eq == std::string::npos || eq == 0) {
    Fail(where + "expected NAME=VALUE or NAME VALUE: " + omcfg::Escape(word));
    return false;
  }
  return Assign(word.substr(0, eq), word.substr(eq + 1), where, edits, rules);
}

// NAME=VALUE lines, as fw_setenv -s reads them; blank lines and lines
// that start with '#' are skipped.
// 0, kExitUsage for a bad line, kExitFailed when the file cannot be read.
int ReadScript(const std::string &path, Edits &values) {
  std::FILE *in = path == "-" ? stdin : std::fopen(path.c_str(), "r");
  if (in == nullptr) return Fail("cannot open the script " + path + ": " + std::strerror(errno));
  int rc = 0;
  bool ok = true;
  char *line = nullptr;
  std::size_t cap = 0;
  ssize_t n;
  unsigned number = 0;
  while (ok && (n = ::getline(&line, &cap, in)) >= 0) {
    ++number;
    std::string text(line, static_cast<std::size_t>(n));
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (text.empty() || text[0] == '#') continue;
    ok = Assignment(text, path + ":" + std::to_string(number) + ": ", values, Rules::kTakeAsIs);
  }
  if (!ok) rc = kExitUsage;
  if (ok && std::ferror(in)) rc = Fail("cannot read the script " + path + ": " + std::strerror(errno));
  std::free(line);
  if (in != stdin) std::fclose(in);
  return rc;
}

// A script is stored as it is, but each item of the image it leaves that
// the restore page would refuse is named, with the reason; `before` is
// the image it was applied to, whose model items are the device's.
void WarnOfRules(const unsigned char *before) {
  unsigned char problems[OM_CFG_ITEM_COUNT];
  if (image_problems(gOmSysCfg, before, problems) == 0) return;
  for (int id = 0; id < OM_CFG_ITEM_COUNT; ++id) {
    if (problems[id] == ITEM_OK) continue;
    omtool::Message(kTool, std::string("warning: ") + omcfg::ItemName(id) + ": " +
                               item_problem_text(static_cast<ItemProblem>(problems[id])) + ": " +
                               omcfg::Format(id, OmSysGetCfg(id)));
  }
}

// Every value is checked before the image is loaded, and the image is
// stored once: one flash write for the whole set, or none. Changes apply
// in the order given, so a later one wins.
int Set(const Args &args) {
  Edits edits;
  if (gOptions.script != nullptr) {
    if (!args.empty()) return omtool::UsageError(kTool, "set takes -s FILE or NAME=VALUE arguments, not both");
    if (const int rc = ReadScript(gOptions.script, edits); rc != 0) return rc;
  } else if (args.size() >= 2 && args[0].find('=') == std::string::npos) {
    // NAME VALUE...: the words of the value joined by blanks, as fw_setenv does.
    std::string value = args[1];
    for (std::size_t i = 2; i < args.size(); ++i) value += " " + args[i];
    if (!Assign(args[0], value, "", edits, Rules::kRefuse)) return kExitUsage;
  } else {
    for (const std::string &word : args)
      if (!Assignment(word, "", edits, Rules::kRefuse)) return kExitUsage;
  }
  if (edits.empty()) return 0;
  if (!Load()) return kExitFailed;
  std::vector<unsigned char> before(gOmSysCfg, gOmSysCfg + OM_SYS_CFG_SIZE);
  for (const Edit &e : edits) {
    if (e.id >= 0)
      OmSysSetCfg(e.id, e.value);
    else
      std::memcpy(gOmSysCfg + e.raw.offset, e.raw.bytes.data(), e.raw.bytes.size());
  }
  if (gOptions.script != nullptr) WarnOfRules(before.data());
  return Store();
}

// Every item as NAME=VALUE, then the bytes of no item, so that set -s
// gives back this very image.
int Dump(const Args &) {
  if (!Load()) return kExitFailed;
  for (int id = 0; id < OM_CFG_ITEM_COUNT; ++id)
    std::fprintf(gOut, "%s=%s\n", omcfg::ItemName(id), omcfg::Format(id, OmSysGetCfg(id)).c_str());
  for (const std::string &line : omcfg::GapLines(gOmSysCfg)) std::fprintf(gOut, "%s\n", line.c_str());
  return Finish();
}

// The factory resets and the refresh load and store themselves: 0 stored
// (or, for the refresh, already current), anything else a failure.
int Report(const char *what, int rc) {
  if (rc == 0) return 0;
  return Fail(std::string(what) + " failed (" + std::to_string(rc) + ")");
}

// A mask as a number or as group names joined by commas.
std::optional<long> ParseMask(const std::string &text) {
  static const struct {
    const char *name;
    long bit;
  } kGroups[] = {
      {"all", OM_RESET_ALL},   {"all-but-model", OM_RESET_ALL_BUT_MODEL}, {"web", OM_RESET_WEB},
      {"network", OM_RESET_NETWORK}, {"display", OM_RESET_DISPLAY},        {"ports", OM_RESET_PORTS},
      {"mac", OM_RESET_MAC},
  };
  if (text.empty()) return std::nullopt;
  if (std::isdigit(static_cast<unsigned char>(text[0]))) {
    char *end = nullptr;
    errno = 0;
    // Base 0 takes the C prefixes, so "0x10", "16" and "020" are the same mask. The limit 0x1FF
    // admits the nine lowest bits.
    const long mask = std::strtol(text.c_str(), &end, 0);
    if (*end != '\0' || errno != 0 || mask < 0 || mask > 0x1FF) return std::nullopt;
    return mask;
  }
  long mask = 0;
  std::size_t at = 0;
  // The bound is inclusive so that the empty word after a trailing comma is still looked up and
  // refused. "web,mac" takes "web" at 0 and "mac" at 4, then stops at 8, giving 0x20 | 0x100 =
  // 0x120 by the values in kUsage.
  while (at <= text.size()) {
    const std::size_t comma = std::min(text.find(',', at), text.size());
    const std::string word = text.substr(at, comma - at);
    bool known = false;
    for (const auto &g : kGroups)
      if (word == g.name) {
        mask |= g.bit;
        known = true;
      }
    if (!known) return std::nullopt;
    at = comma + 1;
  }
  return mask;
}

int Reset(const Args &args) {
  const auto mask = ParseMask(args[0]);
  if (mask && (*mask & OM_RESET_MAC) != 0 && !gOptions.support)
    return omtool::UsageError(kTool, "the MAC address (mac, 0x100) is reset only from the support file: "
                                     "add --support");
  if (!mask)
    return omtool::UsageError(kTool, "bad mask: " + args[0] +
                                         " (0 to 0x1ff, or group names: all, all-but-model, web, network, "
                                         "display, ports, mac)");
  if (gOptions.support)
    return Report("the factory reset from the support file",
                  OmSetFlashDefaultBySupportConfig(static_cast<int>(*mask)));
  return Report("the factory reset", OmSysCfgSetDefault(static_cast<int>(*mask)));
}

int Refresh(const Args &) { return Report("the model-string refresh", OmlicenceWifiDoc()); }

// The counts leave out the command word. main checks them before it calls run, which is why Reset
// can use args[0] without a test.
struct Command {
  const char *name;
  std::size_t min_args, max_args;
  int (*run)(const Args &);
};

constexpr std::size_t kMany = static_cast<std::size_t>(-1);
// set has a minimum of 0 because -s needs no further arguments; main refuses the call with neither
// on its own.
const Command kCommands[] = {
    {"list", 0, 0, List}, {"get", 1, kMany, Get}, {"set", 0, kMany, Set},
    {"dump", 0, 0, Dump}, {"reset", 1, 1, Reset}, {"refresh", 0, 0, Refresh},
};

constexpr char kUsage[] =
    "usage: omcfg [OPTION]... COMMAND [ARG]...\n"
    "\n"
    "Commands:\n"
    "  list                   every item: id, name, offset, length, type, form\n"
    "  get NAME|ID...         the items' values, one a line, in the order given\n"
    "  set NAME=VALUE...      write the items and store the configuration once\n"
    "  set NAME VALUE         the same for one item\n"
    "  set -s FILE            NAME=VALUE lines from FILE (\"-\" standard input);\n"
    "                         blank lines and lines starting with # are skipped\n"
    "  dump                   every item as NAME=VALUE, then the bytes of no item\n"
    "                         as @OFFSET=HEX: set -s of it restores the image\n"
    "  reset [--support] MASK factory reset of the groups in MASK from the built-in\n"
    "                         defaults, or with --support from the support file;\n"
    "                         MASK is a number or names joined by commas:\n"
    "                         all (0x80), all-but-model (0x40: all but the model\n"
    "                         string), web (0x20: web and system), network (0x10:\n"
    "                         network and wireless), display (0x08: display and\n"
    "                         login), ports (0x04: port set), mac (0x100: the MAC\n"
    "                         address, --support only)\n"
    "  refresh                bring the model string up to date with the support file\n"
    "\n"
    "Options (before or after the command):\n"
#ifdef OMCGI_PLATFORM_HOST
    "  -r, --root=DIR         the simulated device's root folder, which must exist\n"
#endif
    "  -i, --image=FILE       get, set and dump work on the image file FILE (a\n"
    "                         backup, or partition 4 read with omflash read)\n"
    "  -s, --script=FILE      set: read NAME=VALUE lines from FILE\n"
    "      --support          reset: take the defaults from the support file\n"
    "  -q, --quiet            drop the library's diagnostics; omcfg's own still show\n"
    "  -h, --help             this text\n"
    "  -V, --version          the tool's and the library's version\n"
    "\n"
    "Values: numbers unsigned in decimal (or 0x hex), IPv4 items dotted, the\n"
    "MAC as xx:xx:xx:xx:xx:xx, raw items as hex bytes, texts as printable ASCII\n"
    "with \\\\ for a backslash and \\xHH for any other byte (an erased text is\n"
    "\\xff...), as get and dump show them. A typed value also follows the\n"
    "restore page's rules for its item: a text is printable up to its first\n"
    "zero byte or wholly erased, an on/off item is 0, 1 or 255, a subnet mask\n"
    "has 1 to 30 leading one bits. set -s stores its file as it is (a backup\n"
    "comes back as it was) and warns of each item that breaks a rule.\n"
    "\n"
    "Exit status: 0 done, 1 the operation failed, 2 wrong usage or a bad value.\n";

// Standard output now carries the library's stray lines to standard error
// (or to /dev/null with -q); gOut keeps the real one for the results.
bool SeparateOutput(bool quiet) {
  // Anything already buffered must leave through the original fd 1 before that is redirected.
  std::fflush(stdout);
  const int saved = ::dup(STDOUT_FILENO);
  if (saved < 0) return false;
  std::FILE *out = ::fdopen(saved, "w");
  if (out == nullptr) {
    ::close(saved);
    return false;
  }
  bool ok;
  if (quiet) {
    // saved already holds the real output, so Divert's duplicate only tells whether it worked and
    // is closed again. Quiet then moves fd 2, which leaves both descriptors on /dev/null while the
    // tool's messages go through ErrStream.
    const int real = omtool::Divert(STDOUT_FILENO);
    ok = real >= 0 && omtool::Quiet();
    if (real >= 0) ::close(real);
  } else {
    ok = ::dup2(STDERR_FILENO, STDOUT_FILENO) >= 0;
  }
  if (!ok) {
    std::fclose(out);
    return false;
  }
  gOut = out;
  return true;
}

int Run(int argc, char **argv) {
  enum { kSupport = 256 };
  static const option kLong[] = {
      {"root", required_argument, nullptr, 'r'}, {"script", required_argument, nullptr, 's'},
      {"support", no_argument, nullptr, kSupport}, {"quiet", no_argument, nullptr, 'q'},
      {"image", required_argument, nullptr, 'i'},
      {"help", no_argument, nullptr, 'h'},       {"version", no_argument, nullptr, 'V'},
      {nullptr, 0, nullptr, 0},
  };
  const char *root = nullptr;
  bool quiet = false;
  opterr = 0;
  int c;
  while ((c = getopt_long(argc, argv, ":r:s:i:qhV", kLong, nullptr)) != -1) {
    switch (c) {
      case 'r': root = optarg; break;
      case 's': gOptions.script = optarg; break;
      case 'i': gOptions.image = optarg; break;
      case kSupport: gOptions.support = true; break;
      case 'q': quiet = true; break;
      case 'h': std::fputs(kUsage, stdout); return std::fflush(stdout) == 0 ? 0 : kExitFailed;
      case 'V': return omtool::Version(kTool);
      default: return omtool::OptionError(kTool, c, argc, argv);
    }
  }
  Args args(argv + optind, argv + argc);
  if (args.empty()) return omtool::UsageError(kTool, "no command given");
  const Command *command = nullptr;
  for (const Command &cmd : kCommands)
    if (args[0] == cmd.name) command = &cmd;
  if (command == nullptr) return omtool::UsageError(kTool, "unknown command '" + args[0] + "'");
  Args rest(args.begin() + 1, args.end());
  if (rest.size() < command->min_args || rest.size() > command->max_args)
    return omtool::UsageError(kTool, std::string("wrong number of arguments for ") + command->name);
  if (command->name != std::string("set") && gOptions.script != nullptr)
    return omtool::UsageError(kTool, "-s belongs to set");
  if (command->name != std::string("reset") && gOptions.support)
    return omtool::UsageError(kTool, "--support belongs to reset");
  if (gOptions.image != nullptr && (command->run == Reset || command->run == Refresh))
    return omtool::UsageError(kTool, std::string(command->name) + " works on partition 4, not on --image");
  if (command->name == std::string("set") && rest.empty() && gOptions.script == nullptr)
    return omtool::UsageError(kTool, "set needs NAME=VALUE, NAME VALUE or -s FILE");
  if (root != nullptr) {
    if (const int rc = omtool::UseRoot(kTool, root); rc != 0) return rc;
  }
  if (command->run != List && gOptions.image == nullptr) {
    if (const int rc = omtool::NeedRoot(kTool); rc != 0) return rc;
  }
  if (!SeparateOutput(quiet)) return Fail(std::string("cannot set up the output: ") + std::strerror(errno));
  return command->run(rest);
}

}  // namespace

// The tool never aborts: whatever the standard library throws ends in a
// message and exit status 1.
int main(int argc, char **argv) {
  try {
    return Run(argc, argv);
  } catch (const std::bad_alloc &) {
    omtool::Message(kTool, "out of memory");
  } catch (const std::exception &e) {
    omtool::Message(kTool, std::string("failed: ") + e.what());
  }
  return kExitFailed;
}
