#include <cstdarg>
#include <cstdio>
#include <sys/time.h>

#include "OmCgi.h"
#include "flash/FlashLog.h"
#include "platform/Platform.h"

int om::flash::LogLine(const char *file, int line, const char *level, const char *format, va_list ap) {
  struct timeval tv {};
  om::platform::GetTimeOfDay(&tv);
  // The time of day in UTC, as gmtime() gives it, by arithmetic: gmtime()
  // would bring the time-zone reader and its number parsers into every
  // statically linked page program.
  constexpr long long kDay = 86400;
  const long long second = (static_cast<long long>(tv.tv_sec) % kDay + kDay) % kDay;
  const struct {
    int tm_hour, tm_min, tm_sec;
  } tm{static_cast<int>(second / 3600), static_cast<int>(second / 60 % 60), static_cast<int>(second % 60)};

  // One locked run of writes, so that lines of one process never interleave.
  flockfile(stderr);
  int n = std::fprintf(stderr, "%5s[OmApi] %d:%d:%02d.%03d <%s,%d>", level, tm.tm_hour,
                       tm.tm_min, tm.tm_sec, static_cast<int>(tv.tv_usec / 1000), file, line);
  n += std::vfprintf(stderr, format, ap);
  n += std::fputc('\n', stderr) == EOF ? 0 : 1;
  funlockfile(stderr);
  return n;
}

extern "C" OMCGI_API int dmsg_time(const char *file, int line, const char *level, const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  const int n = om::flash::LogLine(file, line, level, format, ap);
  va_end(ap);
  return n;
}
