// The steps of both factory resets: one record, one way of writing the
// values that need no support file, and the fixed-value steps the two
// resets share. Each reset is a table of these in write order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "config/ResetGroups.h"

namespace om::config {

enum class From : uint8_t {
  // exported defaults of the built-in reset
  Model,      // DEFAULT_MODEL, a blank and the built-in feature digits
  Byte,       // 8-bit default
  Word,       // 16-bit default
  Address,    // 4-octet IPv4 default, packed
  TextRef,    // text reference, read at call time
  TextArray,  // fixed-size text
  // values fixed here
  Number,
  Text,
  Bytes,
  Steps,  // a run of fixed-value steps, selected by this step's group
  // support-file keys; `source` is the key
  KeyNumber,        // base-10 text, the item keeps the low bytes
  KeyNumberOrZero,  // as KeyNumber, 0 when the key is absent
  KeyAddress,       // dotted IPv4 text, packed
  KeyText,          // copied unchanged, cut to the item
  KeyModel,         // model name, a blank, the feature field at byte 7
  KeyMac,           // MAC address text to six bytes
};

struct Step {
  unsigned group;
  int id;
  From from;
  const void *source = nullptr;
  uint32_t number = 0;  // the value of Number; the size of Bytes and Steps
};

constexpr Step Byte(unsigned g, int id, const uint8_t &v) { return {g, id, From::Byte, &v}; }
constexpr Step Word(unsigned g, int id, const uint16_t &v) { return {g, id, From::Word, &v}; }
constexpr Step Address(unsigned g, int id, const uint8_t (&v)[4]) { return {g, id, From::Address, &v}; }
constexpr Step Ref(unsigned g, int id, const char *const &v) { return {g, id, From::TextRef, &v}; }
constexpr Step Array(unsigned g, int id, const char (&v)[16]) { return {g, id, From::TextArray, v}; }
constexpr Step Fixed(unsigned g, int id, uint32_t n) { return {g, id, From::Number, nullptr, n}; }
constexpr Step FixedText(unsigned g, int id, const char *t) { return {g, id, From::Text, t}; }
template <size_t n>
constexpr Step FixedBytes(unsigned g, int id, const uint8_t (&b)[n]) { return {g, id, From::Bytes, b, n}; }
template <size_t n>
constexpr Step Run(unsigned g, const Step (&steps)[n]) { return {g, -1, From::Steps, steps, n}; }

// The network items whose values are fixed in both resets; none of them
// overlaps an item that either reset takes from elsewhere.
inline constexpr Step kFixedNetwork[] = {
    Fixed(kAlways, CFG_ITEM_33, 1),
    Fixed(kAlways, CFG_ITEM_39, 1),
    Fixed(kAlways, CFG_ITEM_38, 1),
    Fixed(kAlways, CFG_ITEM_40, 0),
    Fixed(kAlways, CFG_ITEM_49, 0),
    Fixed(kAlways, CFG_ITEM_50, 1),
    Fixed(kAlways, CFG_ITEM_51, 0),
    Fixed(kAlways, CFG_ITEM_52, 1),
    FixedText(kAlways, CFG_ITEM_42, kItem42Text),
    FixedBytes(kAlways, CFG_ITEM_54, kZeroBytes),
    FixedText(kAlways, CFG_ITEM_43, ""),
    FixedText(kAlways, CFG_ITEM_44, ""),
    FixedText(kAlways, CFG_ITEM_45, ""),
    Fixed(kAlways, CFG_ITEM_48, kItem48Number),
    Fixed(kAlways, CFG_ITEM_46, kItem46Address),
    Fixed(kAlways, CFG_ITEM_47, kItem47Address),
    Fixed(kAlways, CFG_ITEM_31, 1),
    Fixed(kAlways, CFG_ITEM_32, 1),
};

// Writes a step whose value needs no support file (a run: each of its
// steps); false, writing nothing, for a support-file key.
bool ApplyValue(const Step &s);

}  // namespace om::config
