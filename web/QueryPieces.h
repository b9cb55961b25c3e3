// Cutting request texts into their non-empty pieces at a set of separator
// characters, without copying or changing them.
#pragma once

#include <string_view>

#include "common/TextView.h"

namespace om::web {

class PieceCutter {
 public:
  constexpr PieceCutter(std::string_view text, std::string_view separators)
      : rest_(text), separators_(separators) {}

  // The next non-empty piece; false when none is left.
  constexpr bool Next(std::string_view &piece) {
    const std::size_t start = rest_.find_first_not_of(separators_);
    if (start == std::string_view::npos) {
      rest_ = {};
      return false;
    }
    rest_.remove_prefix(start);
    const std::size_t end = rest_.find_first_of(separators_);
    piece = Head(rest_, end);
    rest_.remove_prefix(end == std::string_view::npos ? rest_.size() : end);
    return true;
  }

 private:
  std::string_view rest_;
  std::string_view separators_;
};

}  // namespace om::web
