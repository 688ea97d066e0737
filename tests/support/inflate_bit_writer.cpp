/* inflate_bit_writer.cpp -- see inflate_bit_writer.h. */
#include "support/inflate_bit_writer.h"

#include <stdexcept>

namespace inflate_test {

// Order in which the 3-bit lengths of the code-length code are sent, as RFC 1951 3.2.7 lists them.
static const int kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
// Base lengths of symbols 257..285; the last one, 258, has no extra bits.
static const int kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                    31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
static const int kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                     2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// Base distances of distance codes 0..29.
static const int kDistanceBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                      33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                      1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
static const int kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                       6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Zero lengths are not counted, so count[0] stays 0 and the shortest codes start at 0. For lengths
// {2,1,3,3}, next is 0, 2 and 6 for 1, 2 and 3 bits, which gives the codes 10, 0, 110 and 111.
std::vector<uint32_t> CanonicalCodes(const std::vector<int> &lengths) {
    int count[16] = {0};
    for (int len : lengths)
        if (len) count[len]++;
    /* RFC 1951, 3.2.2: the first code of each length */
    uint32_t next[16] = {0};
    uint32_t code = 0;
    for (int bits = 1; bits < 16; bits++) {
        code = (code + (uint32_t)count[bits - 1]) << 1;
        next[bits] = code;
    }
    std::vector<uint32_t> codes(lengths.size(), 0);
    for (size_t i = 0; i < lengths.size(); i++)
        if (lengths[i]) codes[i] = next[lengths[i]]++;
    return codes;
}

std::vector<int> FixedLiteralLengths() {
    std::vector<int> lengths(288);
    // The fixed code: 0..143 take 8 bits, 144..255 take 9, 256..279 take 7 and 280..287 take 8.
    for (int i = 0; i < 288; i++) lengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
    return lengths;
}

std::vector<int> FixedDistanceLengths() { return std::vector<int>(30, 5); }

// Each bit goes to the next free bit of the last byte, and a zero byte is started on each byte
// boundary. Bits(5,3) on an empty writer gives 0x05, and a following Bits(1,1) makes it 0x0D.
BitWriter &BitWriter::Bits(uint32_t value, int count) {
    for (int i = 0; i < count; i++) {
        if (bitLength_ % 8 == 0) bytes_.push_back(0);
        if ((value >> i) & 1) bytes_.back() |= (uint8_t)(1u << (bitLength_ % 8));
        bitLength_++;
    }
    return *this;
}

// Sends bits from the top down, so Code(6,3) writes 1, 1, 0.
BitWriter &BitWriter::Code(uint32_t code, int length) {
    for (int i = length - 1; i >= 0; i--) Bits((code >> i) & 1, 1);
    return *this;
}

BitWriter &BitWriter::Align() {
    while (bitLength_ % 8) Bits(0, 1);
    return *this;
}

BitWriter &BitWriter::Byte(uint8_t value) { return Bits(value, 8); }

BitWriter &BitWriter::Header(bool last, int type) {
    Bits(last ? 1 : 0, 1);
    Bits((uint32_t)type, 2);
    // A fixed header switches Symbol, Distance and Match to the fixed codes, with 32 five-bit
    // distance codes.
    if (type == 1) UseCodes(FixedLiteralLengths(), std::vector<int>(32, 5));
    return *this;
}

BitWriter &BitWriter::Stored(bool last, const Bytes &data) {
    // The size is cut to 16 bits, and NLEN is its complement.
    uint16_t len = (uint16_t)data.size();
    return StoredRaw(last, len, (uint16_t)~len, data);
}

BitWriter &BitWriter::StoredRaw(bool last, uint16_t len, uint16_t nlen, const Bytes &data) {
    Header(last, 0);
    // LEN starts on a byte boundary, so the 3 header bits are padded first.
    Align();
    Bits(len, 16);
    Bits(nlen, 16);
    for (uint8_t b : data) Byte(b);
    return *this;
}

BitWriter &BitWriter::FixedSymbol(int symbol) {
    std::vector<uint32_t> codes = CanonicalCodes(FixedLiteralLengths());
    return Code(codes.at(symbol), FixedLiteralLengths()[symbol]);
}

// With 32 codes of 5 bits each, the canonical code of c is c itself, so it is written directly.
BitWriter &BitWriter::FixedDistance(int code) { return Code((uint32_t)code, 5); }

void BitWriter::UseCodes(const std::vector<int> &literal, const std::vector<int> &distance) {
    literalLengths_ = literal;
    distanceLengths_ = distance;
    literalCodes_ = CanonicalCodes(literal);
    distanceCodes_ = CanonicalCodes(distance);
}

BitWriter &BitWriter::Dynamic(bool last, const std::vector<int> &literal, const std::vector<int> &distance) {
    /* code-length code: every length value that occurs gets a code; lengths
     * from a complete code over the symbols used (at least two). */
    std::vector<int> all(literal);
    all.insert(all.end(), distance.begin(), distance.end());
    std::vector<int> used;
    // Collects, in ascending order, each length value from 0 to 18 that occurs in either list.
    for (int v = 0; v < 19; v++)
        for (int len : all)
            if (len == v) {
                used.push_back(v);
                break;
            }
    // A lone value gets a partner, 1 if it is 0 and 0 otherwise, because a complete code needs two
    // symbols.
    if (used.size() == 1) used.push_back(used[0] == 0 ? 1 : 0);
    /* a complete code for used.size() symbols: lengths of a balanced code */
    std::vector<int> clLengths(19, 0);
    size_t n = used.size();
    int depth = 0;
    while ((1u << depth) < n) depth++;
    size_t shorter = (1u << depth) - n; /* this many get depth - 1 bits */
    // Here depth is the ceiling of log2 n. For n=5, depth is 3 and shorter is 3, so three values
    // get 2 bits and two get 3 bits, and 3/4 + 2/8 = 1 fills the code exactly.
    for (size_t i = 0; i < n; i++) clLengths[used[i]] = i < shorter ? depth - 1 : depth;
    std::vector<std::pair<int, int>> symbols;
    // Each length is sent as its own symbol with no extra bits.
    for (int len : all) symbols.push_back({len, 0});
    int hclen = 19;
    while (hclen > 4 && clLengths[kCodeLengthOrder[hclen - 1]] == 0) hclen--;
    DynamicRaw(last, (int)literal.size() - 257, (int)distance.size() - 1, hclen - 4, clLengths, symbols);
    // Set after the header is written, so later Symbol and Distance calls use this block's codes.
    UseCodes(literal, distance);
    return *this;
}

BitWriter &BitWriter::DynamicRaw(bool last, int hlitField, int hdistField, int hclenField,
                                 const std::vector<int> &codeLengthLengths,
                                 const std::vector<std::pair<int, int>> &symbols) {
    Header(last, 2);
    Bits((uint32_t)hlitField, 5);
    Bits((uint32_t)hdistField, 5);
    Bits((uint32_t)hclenField, 4);
    // The lengths are indexed by symbol and sent in kCodeLengthOrder order.
    for (int i = 0; i < hclenField + 4; i++) Bits((uint32_t)codeLengthLengths.at(kCodeLengthOrder[i]), 3);
    std::vector<uint32_t> clCodes = CanonicalCodes(codeLengthLengths);
    for (auto [symbol, extra] : symbols) {
        Code(clCodes.at(symbol), codeLengthLengths.at(symbol));
        // Repeat symbols carry extra bits: 2 for symbol 16, 3 for 17 and 7 for 18.
        if (symbol == 16)
            Bits((uint32_t)extra, 2);
        else if (symbol == 17)
            Bits((uint32_t)extra, 3);
        else if (symbol == 18)
            Bits((uint32_t)extra, 7);
    }
    return *this;
}

BitWriter &BitWriter::Symbol(int symbol) {
    // at() throws for a symbol past the list, and a zero length means the symbol has no code.
    if (!literalLengths_.at(symbol)) throw std::logic_error("symbol has no code in this block");
    return Code(literalCodes_[symbol], literalLengths_[symbol]);
}

BitWriter &BitWriter::Distance(int code) {
    if (!distanceLengths_.at(code)) throw std::logic_error("distance code has no code in this block");
    return Code(distanceCodes_[code], distanceLengths_[code]);
}

BitWriter &BitWriter::Match(int length, int distance) {
    int l = 28;
    while (kLengthBase[l] > length) l--;
    Symbol(257 + l);
    Bits((uint32_t)(length - kLengthBase[l]), kLengthExtra[l]);
    int d = 29;
    while (kDistanceBase[d] > distance) d--;
    Distance(d);
    Bits((uint32_t)(distance - kDistanceBase[d]), kDistanceExtra[d]);
    return *this;
}

// Returns a reference to the writer's own bytes, so later writes change what it shows; the unused
// bits of a partial last byte stay 0 because each new byte starts as 0.
const Bytes &BitWriter::Data() { return bytes_; }

}  // namespace inflate_test
