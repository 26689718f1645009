#pragma once
// Text building for signal handlers: no allocation, no locale, no stdio. A `FixedText`
// silently drops what does not fit, so a long path shortens a message instead of
// overrunning a buffer on the alternate signal stack.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace lumaret::platform {

template <size_t N>
class FixedText {
 public:
  FixedText() { buf_[0] = '\0'; }

  FixedText& add(std::string_view s) {
    for (char c : s) {
      if (len_ + 1 >= N) break;
      buf_[len_++] = c;
    }
    buf_[len_] = '\0';
    return *this;
  }
  FixedText& add_char(char c) { return add(std::string_view(&c, 1)); }

  FixedText& add_dec(uint64_t v) {
    char digits[24];
    size_t n = 0;
    do {
      digits[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0);
    while (n > 0) add_char(digits[--n]);
    return *this;
  }
  // Lower-case hexadecimal without leading zeros, or exactly `width` upper-case digits.
  FixedText& add_hex(uint64_t v, int width = 0) {
    const char* alphabet = width > 0 ? "0123456789ABCDEF" : "0123456789abcdef";
    char digits[16];
    int n = 0;
    do {
      digits[n++] = alphabet[v & 0xF];
      v >>= 4;
    } while (v != 0 && n < 16);
    while (n < width) digits[n++] = '0';
    while (n > 0) add_char(digits[--n]);
    return *this;
  }
  // Zero-filled to `width` digits.
  FixedText& add_padded(uint64_t v, int width) {
    uint64_t limit = 1;
    for (int i = 1; i < width; ++i) limit *= 10;
    for (; limit > 1 && v < limit; limit /= 10) add_char('0');
    return add_dec(v);
  }

  const char* c_str() const { return buf_; }
  size_t size() const { return len_; }
  std::string_view view() const { return {buf_, len_}; }
  void clear() {
    len_ = 0;
    buf_[0] = '\0';
  }

 private:
  char buf_[N];
  size_t len_ = 0;
};

}  // namespace lumaret::platform
