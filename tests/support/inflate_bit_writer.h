/*
 * inflate_bit_writer.h -- builds Deflate streams field by field for the
 * decoder's tests: plain fields least significant bit first, Huffman codes
 * most significant bit first, and the pieces of stored, fixed and dynamic
 * blocks, so that a test can damage exactly the field it is about.
 */
#ifndef TESTS_SUPPORT_INFLATE_BIT_WRITER_H
#define TESTS_SUPPORT_INFLATE_BIT_WRITER_H

#include <cstdint>
#include <utility>
#include <vector>

namespace inflate_test {

using Bytes = std::vector<uint8_t>;

/* The canonical Huffman codes of a list of code lengths (0 = unused). */
std::vector<uint32_t> CanonicalCodes(const std::vector<int> &lengths);

/* The fixed code's lengths: literal/length (288) and distance (30). */
std::vector<int> FixedLiteralLengths();
std::vector<int> FixedDistanceLengths();

class BitWriter {
public:
    /* A field of `count` bits, least significant bit first. */
    BitWriter &Bits(uint32_t value, int count);
    /* A Huffman code of `length` bits, most significant bit first. */
    BitWriter &Code(uint32_t code, int length);
    /* Zero bits up to the next byte boundary. */
    BitWriter &Align();
    BitWriter &Byte(uint8_t value);

    /* Block header: last-block flag and 2-bit type. */
    BitWriter &Header(bool last, int type);
    /* A whole stored block: header, alignment, LEN, NLEN, bytes. */
    BitWriter &Stored(bool last, const Bytes &data);
    /* ...with LEN and NLEN given as they are. */
    BitWriter &StoredRaw(bool last, uint16_t len, uint16_t nlen, const Bytes &data);

    /* Symbols of the fixed code (after Header(last, 1)). */
    BitWriter &FixedSymbol(int symbol); /* 0..287 */
    BitWriter &FixedDistance(int code); /* 0..31, 5 bits */

    /* A dynamic block header sent with lengths only (no repeat symbols):
     * HLIT = literal.size(), HDIST = distance.size().  The code-length code
     * is built from the symbols used.  Afterwards Symbol() and Distance()
     * write with the block's codes. */
    BitWriter &Dynamic(bool last, const std::vector<int> &literal, const std::vector<int> &distance);
    /* A dynamic block header as raw fields: counts as sent (hlit = 257 + field,
     * ...), the 19 code-length code lengths in symbol order, and the
     * code-length symbols with their extra bits. */
    BitWriter &DynamicRaw(bool last, int hlitField, int hdistField, int hclenField,
                          const std::vector<int> &codeLengthLengths, const std::vector<std::pair<int, int>> &symbols);
    /* Symbols of the current dynamic block's codes. */
    BitWriter &Symbol(int symbol);
    BitWriter &Distance(int code);
    /* Length (3..258) and distance (1..32768) with their codes and extra
     * bits, in the current block's codes (fixed or dynamic). */
    BitWriter &Match(int length, int distance);

    const Bytes &Data(); /* the bytes so far; a partial last byte padded with 0 */
    int BitLength() const { return bitLength_; }

private:
    Bytes bytes_;
    int bitLength_ = 0;
    std::vector<int> literalLengths_, distanceLengths_;
    std::vector<uint32_t> literalCodes_, distanceCodes_;
    void UseCodes(const std::vector<int> &literal, const std::vector<int> &distance);
};

}  // namespace inflate_test

#endif
