/*
 * test_bytes.h -- little-endian fields in a test's bytes (a std::string or
 * a byte vector), the one set of byte helpers every test uses.  Built on the
 * format layer's helpers; every access is checked against the end of the
 * bytes, so a test that reads past them fails instead of reading garbage.
 */
#ifndef TESTS_SUPPORT_TEST_BYTES_H
#define TESTS_SUPPORT_TEST_BYTES_H

#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "format/le_bytes.h"

namespace testbytes {

/* n bytes of b from at, or std::out_of_range. */
template <typename B>
const uint8_t *Span(const B &b, size_t at, size_t n) {
    if (at > b.size() || b.size() - at < n) throw std::out_of_range("a field past the end of the test's bytes");
    return reinterpret_cast<const uint8_t *>(b.data()) + at;
}
template <typename B>
uint8_t *Span(B &b, size_t at, size_t n) {
    return const_cast<uint8_t *>(Span(static_cast<const B &>(b), at, n));
}

template <typename B>
uint16_t Get16(const B &b, size_t at) {
    return LeGet16(Span(b, at, 2));
}
template <typename B>
uint32_t Get32(const B &b, size_t at) {
    return LeGet32(Span(b, at, 4));
}
template <typename B>
void Put16(B &b, size_t at, uint32_t v) {
    LePut16(Span(b, at, 2), v);
}
template <typename B>
void Put32(B &b, size_t at, uint32_t v) {
    LePut32(Span(b, at, 4), v);
}
template <typename B>
void Add16(B &b, uint32_t v) {
    b.resize(b.size() + 2);
    Put16(b, b.size() - 2, v);
}
template <typename B>
void Add32(B &b, uint32_t v) {
    b.resize(b.size() + 4);
    Put32(b, b.size() - 4, v);
}

}  // namespace testbytes

#endif
