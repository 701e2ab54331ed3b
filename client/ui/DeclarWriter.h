// One DECLAR document being written: the root with the schema-instance attributes, the head and the body,
// saved as windows-1251 XML. Characters the code page lacks are written as character references.
//
//   <?xml version="1.0" encoding="windows-1251"?>
//   <DECLAR xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xsi:noNamespaceSchemaLocation="J1391001.XSD">
//     <DECLARHEAD> TIN C_DOC ... SOFTWARE </DECLARHEAD>
//     <DECLARBODY> the form's own elements, table cells with ROWNUM </DECLARBODY>
//   </DECLAR>
#pragma once

#include <QByteArray>
#include <QString>

#include <libxml/tree.h>

namespace qax {

// The namespace of the XML Schema instance attributes (prefix "xsi").
inline constexpr const char* kXsiNamespace = "http://www.w3.org/2001/XMLSchema-instance";

class TDeclarWriter
{
public:
    // Form: the variant name ("J1391001" ...), which names the schema as Form + ".XSD".
    explicit TDeclarWriter(const QString& Form);
    ~TDeclarWriter();
    TDeclarWriter(const TDeclarWriter&) = delete;
    TDeclarWriter& operator=(const TDeclarWriter&) = delete;

    // An element of the head or the body holding Value as its text (an empty element for an empty text).
    void Head(const char* Name, const QString& Value);
    void Body(const char* Name, const QString& Value);
    // An empty head element marked xsi:nil="true".
    void HeadNil(const char* Name);
    // A table cell of the body: ROWNUM = Row, and xsi:nil="true" when Value is empty.
    void Cell(const char* Name, int Row, const QString& Value);

    // The document's bytes: prolog, windows-1251 text. Raises qax::Error when it cannot be serialised.
    QByteArray Bytes() const;
    // Writes the bytes to FileName, replacing a file of that name. Raises qax::FileError on failure.
    void Save(const QString& FileName) const;

private:
    xmlNodePtr Add(xmlNodePtr Parent, const char* Name, const QString& Value);

    xmlDocPtr FDoc = nullptr;
    xmlNsPtr FXsi = nullptr;
    xmlNodePtr FHead = nullptr;
    xmlNodePtr FBody = nullptr;
};

} // namespace qax
