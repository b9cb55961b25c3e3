// Every writer changes exactly its own bytes of the block, and every reader
// returns exactly its own bytes.
#include <sys/shm.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include "ShmFixture.h"
#include "support/Capture.h"

namespace shmtest {
namespace {

// Bytes expected at an offset counted from the start of the whole block, not of the record they
// belong to.
struct Span {
  std::size_t offset;
  Bytes bytes;
};

// Lays a value out lowest byte first, as the block holds it. Going through the unsigned type keeps
// the shifts well defined for negative values: -2 becomes FE FF FF FF.
Bytes Le32(int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  return {static_cast<unsigned char>(u), static_cast<unsigned char>(u >> 8),
          static_cast<unsigned char>(u >> 16), static_cast<unsigned char>(u >> 24)};
}

// An empty list of changes is a check too: the call must return its result and leave the block as
// it was.
struct WriteCase {
  const char *name;
  std::function<int(int id)> write;
  int result;
  std::vector<Span> changes;
};

TEST_F(ShmTest, EachWriterChangesExactlyItsBytes) {
  BsInfo bs;
  const Bytes bs_bytes = Pattern(sizeof bs, 9);
  std::memcpy(&bs, bs_bytes.data(), sizeof bs);
  const FwInfo fw{{1, -2, 0x01020304}};
  Bytes fw_bytes = Le32(1);
  for (int32_t v : {-2, 0x01020304}) {
    const Bytes b = Le32(v);
    fw_bytes.insert(fw_bytes.end(), b.begin(), b.end());
  }

  const WriteCase cases[] = {
      {"media_status", [](int id) { return wms_SetMediaStatus(id, 0x11223344); }, 1, {{0, Le32(0x11223344)}}},
      {"media_type", [](int id) { return wms_SetMediaType(id, -2); }, 1, {{4, Le32(-2)}}},
      {"time kind 2", [](int id) { return wms_SetMediaTime(id, 5, 90, 2); }, 1, {{8, Le32(90)}, {12, Le32(5)}}},
      {"time kind 3", [](int id) { return wms_SetMediaTime(id, 5, 90, 3); }, 1, {}},
      {"player_time", [](int) { return omset_player_time(5, 90); }, 1, {{8, Le32(90)}, {12, Le32(5)}}},
      {"player_Duration", [](int) { return omset_player_Duration(90); }, 1, {{8, Le32(90)}}},
      {"player_currentTime", [](int) { return omset_player_currentTime(7); }, 1, {{12, Le32(7)}}},
      {"player_status", [](int) { return omset_player_status(-3); }, 1, {{0, Le32(-3)}}},
      {"player_mediatype", [](int) { return omset_player_mediatype(6); }, 1, {{4, Le32(6)}}},
      {"player_setvolume", [](int) { return omset_player_setvolume(65537); }, 1, {{16, {1, 0}}}},
      {"supervisor", [](int id) { return wms_SetSupervisor(id, -1); }, 1, {{11805, Le32(-1)}}},
      {"logincode", [](int) { return omset_wms_logincode("4321"); }, 1, {{11809, {'4', '3', '2', '1'}}}},
      // All four bytes are the code: a zero byte does not end it.
      {"logincode with a zero byte", [](int) { return omset_wms_logincode("1\0" "34"); }, 1, {{11809, {'1', 0, '3', '4'}}}},
      {"uipstatus", [](int) { return omset_wms_uipstatus(0x1FE); }, 1, {{11813, {0xFE}}}},
      {"bs_info", [&](int id) { return wms_bs_SetBS_info(id, &bs); }, 1, {{12328, bs_bytes}}},
      {"fw_info", [&](int id) { return wms_SetFW_info(id, &fw); }, 1, {{13136, fw_bytes}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes before = Pattern(OM_WMS_SHM_SIZE);
    SetRaw(before);
    int rc = 0;
    const auto o = omtest::Capture([&] { rc = c.write(id_); });
    EXPECT_EQ(c.result, rc);
    EXPECT_EQ("", o.out + o.err);
    Bytes expected = before;
    for (const auto &s : c.changes) std::copy(s.bytes.begin(), s.bytes.end(), expected.begin() + s.offset);
    const Bytes after = Raw();
    ASSERT_EQ(expected.size(), after.size());
    for (std::size_t i = 0; i < after.size(); ++i)
      if (after[i] != expected[i]) ADD_FAILURE() << "byte " << i << " is " << +after[i] << ", want " << +expected[i];
    EXPECT_EQ(0u, ModeBits() & SHM_LOCKED) << "left pinned";
  }
}

TEST_F(ShmTest, ReadersReturnExactlyTheirBytes) {
  // The seed differs from the writers' test, and the pattern is written raw, so the readers are
  // checked without relying on any setter.
  const Bytes block = Pattern(OM_WMS_SHM_SIZE, 3);
  SetRaw(block);
  auto slice = [&](std::size_t from, std::size_t size) { return Bytes(block.begin() + from, block.begin() + from + size); };
  auto bytes = [](const void *p, std::size_t size) { return Bytes(static_cast<const unsigned char *>(p), static_cast<const unsigned char *>(p) + size); };

  unsigned char playback[256];
  EXPECT_EQ(1, wms_GetPlayBackInfo(id_, playback));
  EXPECT_EQ(slice(0, 256), bytes(playback, sizeof playback));

  ZntInfo znt;
  EXPECT_EQ(1, wms_GetZNT_info(id_, &znt));
  // The ZNT record starts at offset 256, right behind the 256 bytes of playback data. The
  // supervisor at 11805 is therefore byte 11549 of the record.
  EXPECT_EQ(slice(256, sizeof znt), bytes(&znt, sizeof znt));

  BsInfo bs;
  FwInfo fw;
  int rc_bs = 0, rc_fw = 0;
  auto o = omtest::Capture([&] { rc_bs = wms_bs_GetBS_info(id_, &bs); });
  EXPECT_EQ("start get BS_INFO\n", o.err);
  o = omtest::Capture([&] { rc_fw = wms_GetFW_info(id_, &fw); });
  EXPECT_EQ("start get BS_INFO\n", o.err);
  EXPECT_EQ(1, rc_bs);
  EXPECT_EQ(1, rc_fw);
  EXPECT_EQ(slice(12328, sizeof bs), bytes(&bs, sizeof bs));
  EXPECT_EQ(slice(13136, sizeof fw), bytes(&fw, sizeof fw));

  // The fifth byte is a guard behind the four that the reader may fill.
  char code[5] = {'x', 'x', 'x', 'x', 'x'};
  EXPECT_EQ(1, omget_wms_logincode(code));
  EXPECT_EQ(slice(11809, 4), bytes(code, 4));
  EXPECT_EQ('x', code[4]) << "no terminator is added";
  char uip = 0;
  EXPECT_EQ(1, omget_wms_uipstatus(&uip));
  EXPECT_EQ(block[11813], static_cast<unsigned char>(uip));
  int32_t supervisor;
  // Offset 11805 is not a multiple of four, so the value is copied out rather than read through an
  // int pointer.
  std::memcpy(&supervisor, &block[11805], 4);
  EXPECT_EQ(supervisor, omget_wms_supervisor());
  EXPECT_EQ(slice(256, sizeof zntinfo), bytes(&zntinfo, sizeof zntinfo)) << "omget_ readers refresh zntinfo";
}

// The setter's wrapper returns the supervisor held in zntinfo, not the value just written. The
// read of 255 refreshes that copy; setting -1 then changes the block alone, so the call answers
// 255 while a fresh read of the block gives -1. Without the read in between, the copy would not be
// known to hold 255.
TEST_F(ShmTest, SetSupervisorAnswersFromTheProcessCopy) {
  ASSERT_EQ(1, wms_SetSupervisor(id_, 255));
  EXPECT_EQ(255, omget_wms_supervisor());
  EXPECT_EQ(255, omset_wms_supervisor(-1));
  ZntInfo znt;
  ASSERT_EQ(1, wms_GetZNT_info(id_, &znt));
  EXPECT_EQ(-1, znt.supervisor);
  EXPECT_EQ(255, zntinfo.supervisor);
}

}  // namespace
}  // namespace shmtest
