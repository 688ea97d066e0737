// zip_encrypt.h -- the traditional Zip cipher, encrypting side.
#ifndef SFX_BUILD_ZIP_ENCRYPT_H
#define SFX_BUILD_ZIP_ENCRYPT_H

#include <cstdint>
#include <string>

#include "common/byte_io.h"

namespace sfxbuild {

class ZipEncryptor {
public:
    explicit ZipEncryptor(const std::string& password);
    uint8_t Encrypt(uint8_t plain);

private:
    void Update(uint8_t plain);
    uint8_t KeyByte() const;
    uint32_t key0_ = 0x12345678, key1_ = 0x23456789, key2_ = 0x34567890;
};

// The 12-byte encryption header followed by the encrypted data.  The first
// 11 header bytes only need to differ between entries; we derive them from
// the name, the data's CRC and the password so that a build can be
// repeated byte for byte.  The twelfth is the check byte: the high byte of
// the CRC (the entry has no data descriptor).
Bytes EncryptEntry(const std::string& password, const std::string& name, uint32_t crc, const Bytes& data);

// The same, read in order from plain (an entry too large to hold): the
// 12-byte header at offset 0, the data after it.  Reads must follow each
// other front to back.
class EncryptingSource : public ByteSource {
public:
    EncryptingSource(ByteSource& plain, const std::string& password, const std::string& name, uint32_t crc);
    uint64_t Size() const override { return 12 + plain_.Size(); }
    bool Read(uint64_t offset, void* buffer, size_t length) override;

private:
    ByteSource& plain_;
    ZipEncryptor encryptor_;
    uint8_t header_[12];
    uint64_t next_ = 0;
};

}  // namespace sfxbuild

#endif
