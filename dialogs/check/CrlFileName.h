#pragma once

// The file name under which a CRL downloaded from an address is stored in the CRL store's folder.

#include <string>

namespace tarvel {

// An address with ".crl" gives the text after its last "/"; otherwise the host part up to its first "." with
// ".crl" appended. A name that is not a plain file name (empty, "." or "..", a separator, a control character,
// too long) or an address without "." after the host gives "crl-" + 16 hex digits of a hash of the address +
// ".crl". The name always ends in ".crl", the only files the store reads.
std::string crlFileName(const std::string& address);

// folder + "/" + name.
std::string crlFilePath(const std::string& folder, const std::string& address);

} // namespace tarvel
