// A C++ program with a platform layer of its own in namespace om, linked
// with libOmCgi.a: the library's internals of the same names must neither
// clash with these at link time nor be replaced by them at run time.
//   cxx_consumer ROOT   (host builds: an empty folder for the device)
#include <cstdio>
#include <cstring>
#include <string_view>
#include <sys/types.h>

#include <OmCgi.h>
#ifdef OMCGI_PLATFORM_HOST
#include <OmCgiHost.h>
#endif

struct stat;

namespace om::platform {
int calls = 0;
int Open(const char *, int, unsigned) { return ++calls, -1; }
int Close(int) { return ++calls, -1; }
long Write(int, const void *, unsigned long) { return ++calls, -1; }
long Read(int, void *, unsigned long) { return ++calls, -1; }
int Stat(const char *, struct stat *) { return ++calls, -1; }
}  // namespace om::platform

namespace om::web {
struct KeyIndex {
  const char *Find(std::string_view) const;
};
const char *KeyIndex::Find(std::string_view) const { return nullptr; }
}  // namespace om::web

int main(int argc, char **argv) {
#ifdef OMCGI_PLATFORM_HOST
  if (argc != 2 || OmHostSetRoot(argv[1]) != 0) return 2;
  if (OmHostMtdCreate(OM_MTD_INDEX_CONFIG, 131072, 16384, 4, nullptr, 0) != 0) return 2;
#else
  (void)argc;
  (void)argv;
#endif
  if (OmSysCfgSetDefault(OM_RESET_ALL) != 0) return 3;
  OmCfgValue v = OmSysGetCfg(CFG_DEVICE_NAME);
  std::strcpy(reinterpret_cast<char *>(v.value), "cxx");
  if (OmSysSetCfg(CFG_DEVICE_NAME, v) != 0 || OmSysCfgStore() != 0) return 4;
  std::memset(gOmSysCfg, 0, sizeof gOmSysCfg);
  if (OmSysCfgReadFlash(gOmSysCfg, OM_SYS_CFG_SIZE) != 0) return 5;
  if (std::strcmp(reinterpret_cast<const char *>(OmSysGetCfg(CFG_DEVICE_NAME).value), "cxx") != 0) return 6;
  if (om::platform::calls != 0) return 7;  // the library called the program's functions
  std::printf("stored and read back through the library, own om:: names untouched\n");
  return 0;
}
