// zip_encrypt.cpp -- the three keys of the traditional cipher, as published
// in the Zip application note, over zlib's CRC-32 table.
#include "archive/zip_encrypt.h"

#include <zlib.h>

#include <algorithm>

namespace sfxbuild {

namespace {

const z_crc_t* CrcTable() { return get_crc_table(); }

// One byte of the table-driven CRC-32 step with no initial or final inversion: the keys carry the
// running register itself.
uint32_t CrcStep(uint32_t value, uint8_t byte) { return (value >> 8) ^ uint32_t(CrcTable()[(value ^ byte) & 0xFF]); }

// SplitMix64: a well-mixed sequence from one seed, enough for filler bytes.
uint64_t NextMix(uint64_t& state) {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

}  // namespace

ZipEncryptor::ZipEncryptor(const std::string& password) {
    for (unsigned char c : password) Update(c);
}

void ZipEncryptor::Update(uint8_t plain) {
    key0_ = CrcStep(key0_, plain);
    key1_ = (key1_ + (key0_ & 0xFF)) * 134775813u + 1;
    key2_ = CrcStep(key2_, uint8_t(key1_ >> 24));
}

uint8_t ZipEncryptor::KeyByte() const {
    uint32_t t = (key2_ | 2) & 0xFFFF;
    return uint8_t((t * (t ^ 1)) >> 8);
}

uint8_t ZipEncryptor::Encrypt(uint8_t plain) {
    // The byte is enciphered with the current keys, and only then do the keys advance on the plain
    // byte, so a reader that decrypts first and updates with the result stays in step.
    uint8_t cipher = plain ^ KeyByte();
    Update(plain);
    return cipher;
}

namespace {

// The same password, name and CRC always give the same 12 bytes: the eleven filler bytes are bits
// 24 to 31 of successive mixer outputs, and the last is the CRC's high byte, the check byte.
void PlainHeader(const std::string& password, const std::string& name, uint32_t crc, uint8_t header[12]) {
    uLong seedName = crc32(0L, reinterpret_cast<const Bytef*>(name.data()), uInt(name.size()));
    uLong seedPassword = crc32(0L, reinterpret_cast<const Bytef*>(password.data()), uInt(password.size()));
    uint64_t state = (uint64_t(seedName) << 32) ^ (uint64_t(seedPassword) * 0x100000001B3ull) ^ crc;
    for (int i = 0; i < 11; ++i) header[i] = uint8_t(NextMix(state) >> 24);
    header[11] = uint8_t(crc >> 24);
}

}  // namespace

Bytes EncryptEntry(const std::string& password, const std::string& name, uint32_t crc, const Bytes& data) {
    uint8_t header[12];
    PlainHeader(password, name, crc, header);
    ZipEncryptor encryptor(password);
    Bytes out;
    out.reserve(12 + data.size());
    // The header goes through the key stream first, so the data is enciphered with keys already
    // moved on by those 12 bytes.
    for (uint8_t b : header) out.push_back(encryptor.Encrypt(b));
    for (uint8_t b : data) out.push_back(encryptor.Encrypt(b));
    return out;
}

EncryptingSource::EncryptingSource(ByteSource& plain, const std::string& password, const std::string& name,
                                   uint32_t crc)
    : plain_(plain), encryptor_(password) {
    PlainHeader(password, name, crc, header_);
}

bool EncryptingSource::Read(uint64_t offset, void* buffer, size_t length) {
    // The keys move on with every byte, so only a read that starts where the last one ended can be
    // served; a failed read leaves next_ and the keys as they were.
    if (offset != next_ || length > Size() - offset) return false;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    // A read across the header's end is split: offset 8, length 10 gives header bytes 8..11 in
    // out[0..3] and plain bytes 0..5 in out[4..9], then next_ becomes 18.
    size_t fromHeader = offset < 12 ? std::min<size_t>(length, size_t(12 - offset)) : 0;
    if (fromHeader) std::copy(header_ + offset, header_ + offset + fromHeader, out);
    if (length > fromHeader && !plain_.Read(offset + fromHeader - 12, out + fromHeader, length - fromHeader))
        return false;
    for (size_t i = 0; i < length; ++i) out[i] = encryptor_.Encrypt(out[i]);
    next_ = offset + length;
    return true;
}

}  // namespace sfxbuild
