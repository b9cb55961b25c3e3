/*
 * Turns one reset step into a write to the in-memory configuration image: the step's kind decides
 * how its untyped source is read, and the CfgWrite helpers build the record. Neither the step's
 * group is tested nor flash touched here.
 */
#include "config/ResetSteps.h"

#include <cstdio>
#include <cstring>

#include "OmCgi.h"
#include "config/CfgWrite.h"

namespace om::config {
namespace {

// The ten feature digits of the built-in model string.
constexpr char kModelFeatures[] = "1001111000";

}  // namespace

bool ApplyValue(const Step &s) {
  switch (s.from) {
    case From::Model: {
      char model[256];
      snprintf(model, sizeof model, "%s %s", *static_cast<const char *const *>(s.source), kModelFeatures);
      WriteText(s.id, model);
      return true;
    }
    case From::Byte: WriteNumber(s.id, *static_cast<const uint8_t *>(s.source)); return true;
    case From::Word: WriteNumber(s.id, *static_cast<const uint16_t *>(s.source)); return true;
    case From::Address: WriteNumber(s.id, PackIpv4(*static_cast<const uint8_t(*)[4]>(s.source))); return true;
    case From::TextRef: WriteText(s.id, *static_cast<const char *const *>(s.source)); return true;
    case From::TextArray: {
      // A 16-byte array need not be terminated; never read past it.
      char text[17] = {};
      std::memcpy(text, s.source, 16);
      WriteText(s.id, text);
      return true;
    }
    case From::Number: WriteNumber(s.id, s.number); return true;
    case From::Text: WriteText(s.id, static_cast<const char *>(s.source)); return true;
    case From::Bytes: WriteBytes(s.id, {static_cast<const uint8_t *>(s.source), s.number}); return true;
    case From::Steps:
      // Inner steps run in table order by recursion. Their results are not passed on, so a run may
      // hold only kinds that need no support file.
      for (const Step &inner : std::span{static_cast<const Step *>(s.source), s.number}) ApplyValue(inner);
      return true;
    // Support-file kinds end here, so false leaves the key to the caller.
    default: return false;
  }
}

}  // namespace om::config
