/*
 * Parses bytes into a libxml2 document owned by XmlDocPtr, with network access, errors and
 * warnings turned off.
 */
#include "client/core/SafeXml.h"

#include <libxml/parser.h>

#include <limits>

namespace qax {

XmlDocPtr ReadXmlSafely(const QByteArray& Bytes, const char* Url)
{
    // xmlReadMemory takes an int length, so larger input would be cut short by the cast.
    if (Bytes.size() > std::numeric_limits<int>::max()) {
        return nullptr;
    }
    return XmlDocPtr(xmlReadMemory(Bytes.constData(),
                                   static_cast<int>(Bytes.size()),
                                   Url,
                                   nullptr,
                                   XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
}

} // namespace qax
