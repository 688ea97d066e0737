// zip_encrypt.cpp -- the three keys of the traditional cipher, as published
// in the Zip application note, over zlib's CRC-32 table.
#include "zip_encrypt.h"

#include <zlib.h>

namespace sfxbuild {

namespace {

// zlib's table for the reflected CRC-32 polynomial, shared by CrcStep.
const z_crc_t* CrcTable() { return get_crc_table(); }

// One byte of CRC-32, without the pre- and post-inversion that crc32() applies.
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

// The key stream depends on the plaintext, so both encrypting and setting up from the password
// feed plain bytes through here.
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
    uint8_t cipher = plain ^ KeyByte();
    Update(plain);
    return cipher;
}

Bytes EncryptEntry(const std::string& password, const std::string& name, uint32_t crc, const Bytes& data) {
    uLong seedName = crc32(0L, reinterpret_cast<const Bytef*>(name.data()), uInt(name.size()));
    uLong seedPassword = crc32(0L, reinterpret_cast<const Bytef*>(password.data()), uInt(password.size()));
    // The seed depends only on name, password and CRC, so the same inputs always give the same
    // header bytes.
    uint64_t state = (uint64_t(seedName) << 32) ^ (uint64_t(seedPassword) * 0x100000001B3ull) ^ crc;
    uint8_t header[12];
    for (int i = 0; i < 11; ++i) header[i] = uint8_t(NextMix(state) >> 24);
    // The last header byte is the CRC's high byte, which an extractor compares to check the
    // password.
    header[11] = uint8_t(crc >> 24);

    ZipEncryptor encryptor(password);
    Bytes out;
    // The result is 12 bytes longer than the data, which is the size relation the reader checks
    // for encrypted stored entries.
    out.reserve(12 + data.size());
    for (uint8_t b : header) out.push_back(encryptor.Encrypt(b));
    for (uint8_t b : data) out.push_back(encryptor.Encrypt(b));
    return out;
}

}  // namespace sfxbuild
