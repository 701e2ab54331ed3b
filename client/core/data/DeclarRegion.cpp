// The region code of a tax report's header.
//
// The report is a "DECLAR" document in its own encoding (windows-1251 as a rule):
//   <DECLAR><DECLARHEAD> TIN C_DOC C_DOC_SUB C_DOC_VER C_DOC_TYPE C_DOC_CNT [C_REG] C_RAJ ... </DECLARHEAD>
//   <DECLARBODY>...</DECLARBODY></DECLAR>
// "C_REG" belongs at position 6 of the header (counting from 0). The document is parsed without network
// access, without loading an outside DTD and without substituting entities, and written back in the
// encoding its declaration names, so everything but the inserted element keeps its characters.
#include "client/core/Error.h"
#include "client/core/SafeXml.h"
#include "client/core/data/Utils.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstring>
#include <memory>

namespace qax {

namespace {

bool isBlankText(const xmlNode* node)
{
    return (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) && xmlIsBlankNode(node) != 0;
}

// Whitespace between elements is layout, not a child of the header.
bool isSignificant(const xmlNode* node)
{
    return !isBlankText(node);
}

bool hasName(const xmlNode* node, const char* name)
{
    return node->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

xmlNode* childElement(xmlNode* parent, const char* name)
{
    for (xmlNode* child = parent->children; child != nullptr; child = child->next) {
        if (hasName(child, name)) {
            return child;
        }
    }
    return nullptr;
}

QString nodeText(const xmlNode* node)
{
    xmlChar* content = xmlNodeGetContent(node);
    const QString text = content != nullptr ? QString::fromUtf8(reinterpret_cast<const char*>(content)) : QString();
    xmlFree(content);
    return text;
}

// An empty "C_REG" that is there already gets the value (and loses a nil marker), so the header never
// holds the element twice.
void fillEmpty(xmlNode* node, const QByteArray& value)
{
    for (xmlAttr* attr = node->properties; attr != nullptr;) {
        xmlAttr* next = attr->next;
        if (std::strcmp(reinterpret_cast<const char*>(attr->name), "nil") == 0) {
            xmlRemoveProp(attr);
        }
        attr = next;
    }
    xmlNodeSetContent(node, nullptr);
    xmlNodeAddContent(node, reinterpret_cast<const xmlChar*>(value.constData()));
}

QByteArray readAll(const IStreamPtr& stream)
{
    const int64_t size = stream->GetSize();
    if (size > INT32_MAX) {
        throw Error(QStringLiteral("Документ завеликий"));
    }
    QByteArray bytes(static_cast<qsizetype>(size), '\0');
    stream->SetPosition(0);
    const int32_t read = stream->Read(bytes.data(), static_cast<int32_t>(size));
    bytes.truncate(read);
    return bytes;
}

} // namespace

bool SetDeclarRegion(const IStreamPtr& Stream, const QString& Region)
{
    if (!Stream) {
        throw Error(QStringLiteral("Немає документа"));
    }
    const int64_t position = Stream->GetPosition();
    const QByteArray bytes = readAll(Stream);
    Stream->SetPosition(position);

    const XmlDocPtr doc = ReadXmlSafely(bytes);
    xmlNode* root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
    if (root == nullptr) {
        throw Error(QStringLiteral("Документ не є правильним XML"));
    }
    xmlNode* head = childElement(root, "DECLARHEAD");
    if (head == nullptr) {
        throw Error(QStringLiteral("Документ не має заголовка DECLARHEAD"));
    }

    const QByteArray value = Region.toUtf8();
    if (xmlNode* existing = childElement(head, "C_REG")) {
        if (!nodeText(existing).trimmed().isEmpty()) {
            return false;
        }
        fillEmpty(existing, value);
    } else {
        constexpr int RegionPosition = 6;
        int index = 0;
        xmlNode* anchor = nullptr; // the child that C_REG goes in front of
        xmlNode* last = nullptr;   // the last significant child
        for (xmlNode* child = head->children; child != nullptr; child = child->next) {
            if (!isSignificant(child)) {
                continue;
            }
            if (index == RegionPosition) {
                anchor = child;
                break;
            }
            last = child;
            ++index;
        }
        if (anchor == nullptr && index < RegionPosition) {
            throw Error(QStringLiteral("Заголовок DECLARHEAD містить менше шести елементів"));
        }
        xmlNode* element = xmlNewDocNode(doc.get(), nullptr, reinterpret_cast<const xmlChar*>("C_REG"), nullptr);
        xmlNodeAddContent(element, reinterpret_cast<const xmlChar*>(value.constData()));
        // The new element takes the indentation its neighbours have.
        xmlNode* reference = anchor != nullptr ? anchor : last;
        xmlNode* indent = reference->prev != nullptr && isBlankText(reference->prev) ? reference->prev : nullptr;
        if (anchor != nullptr) {
            xmlAddPrevSibling(anchor, element);
            if (indent != nullptr) {
                xmlAddPrevSibling(anchor, xmlCopyNode(indent, 1));
            }
        } else {
            xmlAddNextSibling(last, element);
            if (indent != nullptr) {
                xmlAddPrevSibling(element, xmlCopyNode(indent, 1));
            }
        }
    }

    xmlChar* out = nullptr;
    int outSize = 0;
    const char* encoding = doc->encoding != nullptr ? reinterpret_cast<const char*>(doc->encoding) : nullptr;
    xmlDocDumpMemoryEnc(doc.get(), &out, &outSize, encoding);
    if (out == nullptr) {
        throw Error(QStringLiteral("Не вдалося записати документ"));
    }
    const QByteArray result(reinterpret_cast<const char*>(out), outSize);
    xmlFree(out);
    // Text the declared encoding cannot carry in a name or a comment makes the writer stop short; such
    // a result is refused instead of replacing the report.
    const XmlDocPtr check = ReadXmlSafely(result);
    if (!check || xmlDocGetRootElement(check.get()) == nullptr) {
        throw Error(QStringLiteral("Не вдалося записати документ"));
    }

    Stream->Clear();
    Stream->Write(result.constData(), static_cast<int32_t>(result.size()));
    return true;
}

} // namespace qax
