/*
 * Builds a DECLAR tree with libxml2 and serialises it as windows-1251 XML. The constructor creates
 * the document, the root with the xsi namespace and schema attribute, and the head and body. Head,
 * Body, HeadNil and Cell append children through Add, which throws when a node cannot be made.
 * Bytes produces the text, and Save writes it through QSaveFile. The writer owns the document and
 * frees it in its destructor.
 */
#include "client/ui/DeclarWriter.h"

#include "client/core/Error.h"

#include <QSaveFile>

#include <libxml/xmlsave.h>

namespace qax {

namespace {

const xmlChar* X(const char* Text)
{
    // libxml2 takes xmlChar (unsigned char) strings; the bytes are the same, so only the pointer
    // type changes.
    return reinterpret_cast<const xmlChar*>(Text);
}

} // namespace

TDeclarWriter::TDeclarWriter(const QString& Form)
    : FDoc(xmlNewDoc(X("1.0")))
{
    if (!FDoc) {
        throw Error(QStringLiteral("Недостатньо пам'яті для створення документа."));
    }
    xmlNodePtr root = xmlNewDocNode(FDoc, nullptr, X("DECLAR"), nullptr);
    xmlDocSetRootElement(FDoc, root);
    FXsi = xmlNewNs(root, X(kXsiNamespace), X("xsi"));
    const QByteArray schema = (Form + QStringLiteral(".XSD")).toUtf8();
    xmlNewNsProp(root, FXsi, X("noNamespaceSchemaLocation"), X(schema.constData()));
    FHead = xmlNewChild(root, nullptr, X("DECLARHEAD"), nullptr);
    FBody = xmlNewChild(root, nullptr, X("DECLARBODY"), nullptr);
    // One check after all allocations. The document is freed here because a constructor that
    // throws never runs the destructor.
    if (!FXsi || !FHead || !FBody) {
        xmlFreeDoc(FDoc);
        throw Error(QStringLiteral("Недостатньо пам'яті для створення документа."));
    }
}

TDeclarWriter::~TDeclarWriter()
{
    xmlFreeDoc(FDoc);
}

xmlNodePtr TDeclarWriter::Add(xmlNodePtr Parent, const char* Name, const QString& Value)
{
    // xmlNewTextChild escapes the text, so "&" and "<" typed by the user stay text.
    const QByteArray text = Value.toUtf8();
    xmlNodePtr node = xmlNewTextChild(Parent, nullptr, X(Name), X(text.constData()));
    if (!node) {
        throw Error(QStringLiteral("Недостатньо пам'яті для створення документа."));
    }
    return node;
}

void TDeclarWriter::Head(const char* Name, const QString& Value)
{
    Add(FHead, Name, Value);
}

void TDeclarWriter::Body(const char* Name, const QString& Value)
{
    Add(FBody, Name, Value);
}

void TDeclarWriter::HeadNil(const char* Name)
{
    // The element is created with empty text, then marked xsi:nil in the schema-instance
    // namespace.
    xmlNewNsProp(Add(FHead, Name, QString()), FXsi, X("nil"), X("true"));
}

void TDeclarWriter::Cell(const char* Name, int Row, const QString& Value)
{
    xmlNodePtr cell = Add(FBody, Name, Value);
    // The row number is written as decimal text, e.g. 2 becomes ROWNUM="2".
    xmlNewProp(cell, X("ROWNUM"), X(QByteArray::number(Row).constData()));
    if (Value.isEmpty()) {
        xmlNewNsProp(cell, FXsi, X("nil"), X("true"));
    }
}

QByteArray TDeclarWriter::Bytes() const
{
    xmlChar* memory = nullptr;
    int size = 0;
    // A format flag of 1 indents the output, and libxml2 converts the UTF-8 tree to windows-1251
    // while dumping.
    xmlDocDumpFormatMemoryEnc(FDoc, &memory, &size, "windows-1251", 1);
    if (!memory || size <= 0) {
        xmlFree(memory);
        throw Error(QStringLiteral("Не вдалося сформувати документ у кодуванні windows-1251."));
    }
    QByteArray bytes(reinterpret_cast<const char*>(memory), size);
    xmlFree(memory);
    return bytes;
}

void TDeclarWriter::Save(const QString& FileName) const
{
    const QByteArray bytes = Bytes();
    QSaveFile file(FileName);
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failure at
    // any step leaves an existing file as it was. The permissions limit the file to owner read and
    // write.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || file.write(bytes) != bytes.size() || !file.commit()) {
        throw FileError(QStringLiteral("Не вдалося записати файл %1: %2").arg(FileName, file.errorString()));
    }
}

} // namespace qax
