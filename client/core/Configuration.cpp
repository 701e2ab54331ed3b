/*
 * Reads "params.xml" once, at construction, into an ordered list of name and value pairs. GetParam
 * looks names up in that list, folding case for Latin letters only. Settings live in section
 * [main] of "settings.ini" in the data folder; each get reloads the file and each set rewrites it.
 * Parsing goes through ReadXmlSafely and then walks the element children of the root.
 */
#include "client/core/Configuration.h"

#include "client/core/Folders.h"
#include "client/core/IniFile.h"
#include "client/core/SafeXml.h"

#include <QFile>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <limits>
#include <memory>

namespace qax {

namespace {

const QString kMainSection = QStringLiteral("main");

QString settingsPath()
{
    return GetDataDir() + QStringLiteral("settings.ini");
}

QString fromXml(const xmlChar* text)
{
    return text == nullptr ? QString() : QString::fromUtf8(reinterpret_cast<const char*>(text));
}

// Latin letters only, as the parameter names are compared.
bool sameNameIgnoringLatinCase(const QString& a, const QString& b)
{
    // Lengths must match first. Only A–Z are folded, so "Software_Version" matches
    // "software_version" but "É" does not match "é".
    if (a.size() != b.size()) {
        return false;
    }
    for (qsizetype i = 0; i < a.size(); ++i) {
        char16_t x = a[i].unicode();
        char16_t y = b[i].unicode();
        if (x >= u'A' && x <= u'Z') {
            x = static_cast<char16_t>(x - u'A' + u'a');
        }
        if (y >= u'A' && y <= u'Z') {
            y = static_cast<char16_t>(y - u'A' + u'a');
        }
        if (x != y) {
            return false;
        }
    }
    return true;
}

// The element's value: '' when empty, the text when its content is one text (or CDATA) node, else null.
QString elementText(xmlNode* element)
{
    xmlNode* child = element->children;
    if (child == nullptr) {
        return QStringLiteral("");
    }
    // For example, <param>a<b/></param>, or content with a comment beside the text, gives null.
    if (child->next != nullptr || (child->type != XML_TEXT_NODE && child->type != XML_CDATA_SECTION_NODE)) {
        return QString();
    }
    const QString text = fromXml(child->content);
    // A text node without content still reads as '' rather than null.
    return text.isNull() ? QStringLiteral("") : text;
}

} // namespace

QVector<QPair<QString, QString>> TConfiguration::parseParams(const QByteArray& xml)
{
    QVector<QPair<QString, QString>> params;
    // Empty input, or input longer than the largest int, gives no parameters.
    if (xml.isEmpty() || xml.size() > std::numeric_limits<int>::max()) {
        return params;
    }
    // Entities stay references: a value holding one is not a single text.
    const XmlDocPtr doc = ReadXmlSafely(xml, "params.xml");
    if (!doc) {
        return params;
    }
    xmlNode* root = xmlDocGetRootElement(doc.get());
    if (root == nullptr) {
        return params;
    }
    for (xmlNode* node = root->children; node != nullptr; node = node->next) {
        if (node->type != XML_ELEMENT_NODE) {
            continue;
        }
        // A missing attribute gives a null key, which becomes '' below. The libxml copy is freed
        // once it has been copied into key.
        xmlChar* name = xmlGetProp(node, reinterpret_cast<const xmlChar*>("name"));
        QString key = fromXml(name);
        xmlFree(name);
        if (key.isNull()) {
            key = QStringLiteral("");
        }
        // Duplicates and document order are kept; GetParam returns the first match.
        params.append({key, elementText(node)});
    }
    return params;
}

TConfiguration::TConfiguration()
{
    QFile file(GetConfigDir() + QStringLiteral("params.xml"));
    if (file.open(QIODevice::ReadOnly)) {
        // A file that cannot be opened leaves FParams empty.
        FParams = parseParams(file.readAll());
    }
}

QString TConfiguration::GetParam(const QString& Name, const QString& Default)
{
    for (const auto& [key, value] : FParams) {
        if (sameNameIgnoringLatinCase(key, Name)) {
            // A null value (content that is not a single text) answers Default, while '' is
            // returned as ''.
            return value.isNull() ? Default : value;
        }
    }
    return Default;
}

QString TConfiguration::GetSetting(const QString& Name)
{
    // A missing key reads as null here, which becomes '' below.
    const QString value = IniFile::load(settingsPath()).value(kMainSection, Name);
    return value.isNull() ? QStringLiteral("") : value;
}

void TConfiguration::SetSetting(const QString& Name, const QString& Value)
{
    const QString path = settingsPath();
    IniFile ini = IniFile::load(path);
    // The file is rewritten only when setValue returns true.
    if (ini.setValue(kMainSection, Name, Value)) {
        ini.save(path);
    }
}

} // namespace qax
