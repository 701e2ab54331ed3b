/*
 * Forwards the CRL file-name rule to the qax implementation and joins the name to a folder with
 * "/".
 */
#include "CrlFileName.h"

#include "qax/CrlFileName.h"

namespace tarvel {

std::string crlFileName(const std::string& address)
{
    return qax::crlFileName(address);
}

std::string crlFilePath(const std::string& folder, const std::string& address)
{
    return folder + "/" + crlFileName(address);
}

} // namespace tarvel
