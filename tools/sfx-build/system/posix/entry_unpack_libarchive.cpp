// entry_unpack_libarchive.cpp -- other methods unpacked by libarchive: the
// entry is handed to it as a one-entry Zip archive of its own (local header
// and data), so that names, encodings and the order of the input never
// matter to it.
#include "system/entry_unpack.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>

namespace sfxbuild {

bool CanConvertMethods() { return true; }

bool UnpackOtherMethod(const ZipCentralHeader& central, const std::vector<uint8_t>& packed, std::vector<uint8_t>& data,
                       std::string& problem) {
    // Sizes in the header and no data descriptor: the reader knows where
    // the data ends; bits 1 and 2 (LZMA's end marker) are kept.
    ZipLocalHeader local{};
    local.versionNeeded = 63;
    local.flags = uint16_t(central.flags & 0x0006u);
    local.method = central.method;
    local.crc32 = central.crc32;
    local.compressedSize = central.compressedSize;
    local.uncompressedSize = central.uncompressedSize;
    local.nameLength = 1;
    std::vector<uint8_t> zip(ZIP_LOCAL_HEADER_SIZE);
    ZipEncodeLocalHeader(zip.data(), &local);
    zip.push_back('x');
    zip.insert(zip.end(), packed.begin(), packed.end());

    std::unique_ptr<archive, int (*)(archive*)> reader(archive_read_new(), archive_read_free);
    if (!reader) {
        problem = "not enough memory";
        return false;
    }
    archive_entry* entry = nullptr;
    if (archive_read_support_format_zip_streamable(reader.get()) != ARCHIVE_OK ||
        archive_read_open_memory(reader.get(), zip.data(), zip.size()) != ARCHIVE_OK ||
        archive_read_next_header(reader.get(), &entry) != ARCHIVE_OK) {
        const char* why = archive_error_string(reader.get());
        problem = why ? why : "the library does not read it";
        return false;
    }
    data.clear();
    data.reserve(central.uncompressedSize);
    uint8_t buffer[64 * 1024];
    for (;;) {
        la_ssize_t n = archive_read_data(reader.get(), buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            const char* why = archive_error_string(reader.get());
            problem = why ? why : "its data does not unpack";
            return false;
        }
        data.insert(data.end(), buffer, buffer + n);
        // More than the entry states: damaged, and no need to read on.
        if (data.size() > central.uncompressedSize) break;
    }
    return true;
}

}  // namespace sfxbuild
