// pe_signing.h -- what signing a finished self-extractor changes, as --check
// reports it: the certificate table appended after the archive, the PE
// checksum, and what the program's self-test covers.
#ifndef SFX_BUILD_PE_SIGNING_H
#define SFX_BUILD_PE_SIGNING_H

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "common/byte_io.h"
#include "pe/sfx_settings.h"

namespace sfxbuild {

// The PE checksum of the whole file, its CheckSum field (at checksumAt)
// taken as 0; false when the file cannot be read.
bool ComputePeChecksum(ByteSource& file, uint64_t checksumAt, uint32_t& checksum);

// Reports whether the file is signed, where its certificate table lies
// against the end of the archive, whether the PE checksum matches, and what
// the self-test covers.  head: the file up to archiveStart.  Adds a problem
// when the program or a Zip tool will not accept the file as it is.
void ReportSigning(ByteSource& file, const Bytes& head, const SfxConfig& config, std::ostream& out,
                   std::vector<std::string>& problems);

}  // namespace sfxbuild

#endif
