// Reading XML that comes from files and peers: never over the network, no outside DTD loaded, entities left
// as references, and parser messages kept off the console.
#pragma once

#include <QByteArray>

#include <libxml/tree.h>

#include <memory>

namespace qax {

struct XmlDocFree
{
    void operator()(xmlDoc* Doc) const { xmlFreeDoc(Doc); }
};

using XmlDocPtr = std::unique_ptr<xmlDoc, XmlDocFree>;

// The parsed document, or null when the bytes are not well-formed XML (or too large for the parser).
// Url only names the document in the parser's own records.
XmlDocPtr ReadXmlSafely(const QByteArray& Bytes, const char* Url = nullptr);

} // namespace qax
