// GetUrlValue: one raw query parameter, pairing of pieces, the default and
// the buffer limits.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "OmCgi.h"

namespace {

// Value runs each query through a 64-byte buffer filled with 'x', so a size above 64 is not
// allowed and a byte nobody wrote stays recognisable.
class UrlValue : public ::testing::Test {
 protected:
  void TearDown() override { unsetenv("QUERY_STRING"); }
  static std::string Value(const std::optional<std::string> &query, const char *name, unsigned size = 32) {
    if (query) {
      setenv("QUERY_STRING", query->c_str(), 1);
    } else {
      // An absent variable is a different input from an empty string, and both are tested.
      unsetenv("QUERY_STRING");
    }
    char out[64];
    std::fill(std::begin(out), std::end(out), 'x');
    EXPECT_EQ(GetUrlValue(name, out, size), 0);
    // Zero-filled to the size, nothing written past it.
    const std::string text(out, strnlen(out, size));
    for (unsigned i = static_cast<unsigned>(text.size()); i < size; ++i) EXPECT_EQ(out[i], '\0');
    for (unsigned i = size; i < sizeof out; ++i) EXPECT_EQ(out[i], 'x');
    return text;
  }
};

// Empty pieces are dropped and the rest are paired in order, whatever separated them: "id=&y=2"
// leaves id, y, 2, so id pairs with y, while "a&id=3" pairs a with id and leaves 3 over.
TEST_F(UrlValue, PairsOfPieces) {
  const struct {
    std::optional<std::string> query;
    std::string want;
  } cases[] = {
      {"id=7&id=8", "7"},   {"x=1", "web"},       {"id=&y=2", "y"},   {"id=a%20b", "a%20b"},
      {"s=1&id=9", "9"},    {"id=a+b", "a+b"},    {"id", "web"},      {"a=1&id", "web"},
      {"", "web"},          {std::nullopt, "web"}, {"ID=1", "web"},   {"&&id==5&", "5"},
      {"x=id&id=2", "2"},   {"a&id=3", "web"},
  };
  for (const auto &c : cases) EXPECT_EQ(Value(c.query, "id"), c.want) << c.query.value_or("(absent)");
}

TEST_F(UrlValue, LongValuesAreCutToFit) {
  EXPECT_EQ(Value("id=123456", "id", 4), "123");
  EXPECT_EQ(Value("id=123", "id", 4), "123");
  EXPECT_EQ(Value("x=1", "id", 4), "web");
  EXPECT_EQ(Value("x=1", "id", 2), "w");
  // With size 0 the tail check in Value covers the whole buffer, so this row expects no byte to be
  // written.
  EXPECT_EQ(Value("id=1", "id", 0), "");
}

}  // namespace
