#pragma once

// The file name under which a CRL downloaded from an address is stored in the CRL store's folder.

#include <string>

namespace tarvel {

// The rule the provider shares (qax/CrlFileName.h).
std::string crlFileName(const std::string& address);

// folder + "/" + name.
std::string crlFilePath(const std::string& folder, const std::string& address);

} // namespace tarvel
