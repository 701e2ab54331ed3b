/*
 * Builds the list of known mail providers from an XML file and answers lookups by provider name.
 * Load runs once, from a constructor; if the file cannot be opened or yields no root element, two
 * built-in entries are used instead. Each element child of the root becomes one entry: its name
 * and warning attributes, plus host, port and secure attributes from its first pop and smtp child
 * elements. Lookups trim the query and compare names case-insensitively, and the first match wins;
 * GetPOP and GetSMTP copy one half of the matched entry into the caller's TMailServer.
 */
#include "client/core/mail/MailServerAssistant.h"

#include "client/core/Core.h"
#include "client/core/Folders.h"
#include "client/core/SafeXml.h"
#include "client/core/TextTools.h"

#include <QFile>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <memory>

namespace qax {

namespace {

// Used when the directory file cannot be read.
std::vector<TMailServerConfiguration> builtInServers()
{
    // The first built-in entry uses implicit TLS for both POP and SMTP; the second uses no TLS at
    // all.
    TMailServerConfiguration first;
    first.Name = QStringLiteral("gmail.com");
    first.POPHost = QStringLiteral("pop.gmail.com");
    first.POPPort = QStringLiteral("995");
    first.POPSecure = SECURE_SSLTLS;
    first.SMTPHost = QStringLiteral("smtp.gmail.com");
    first.SMTPPort = QStringLiteral("465");
    first.SMTPSecure = SECURE_SSLTLS;

    TMailServerConfiguration second;
    second.Name = QStringLiteral("ukr.net");
    second.POPHost = QStringLiteral("pop3.ukr.net");
    second.POPPort = QStringLiteral("110");
    second.POPSecure = SECURE_NONE;
    second.SMTPHost = QStringLiteral("smtp.ukr.net");
    second.SMTPPort = QStringLiteral("25");
    second.SMTPSecure = SECURE_NONE;
    return {first, second};
}

// Returns a null QString when the node is null or the attribute is absent. A missing pop or smtp
// child therefore leaves that host and port empty instead of dropping the entry. The libxml value
// is copied into a QString before it is freed.
QString attribute(xmlNode* node, const char* name)
{
    if (node == nullptr) {
        return QString();
    }
    xmlChar* value = xmlGetNoNsProp(node, reinterpret_cast<const xmlChar*>(name));
    if (value == nullptr) {
        return QString();
    }
    QString text = QString::fromUtf8(reinterpret_cast<const char*>(value));
    xmlFree(value);
    return text;
}

// Searches only direct children, returns the first element with that name, and skips text and
// comment nodes; the node passed in must not be null.
xmlNode* firstChildElement(xmlNode* node, const char* name)
{
    for (xmlNode* child = node->children; child != nullptr; child = child->next) {
        if (child->type == XML_ELEMENT_NODE && xmlStrcmp(child->name, reinterpret_cast<const xmlChar*>(name)) == 0) {
            return child;
        }
    }
    return nullptr;
}

// Any other value, in any letter case, means no TLS, and so does an empty or absent attribute;
// e.g. "SSLTLS" gives SECURE_SSLTLS, while "tls" gives SECURE_NONE.
TSecureOptions secureOf(const QString& text)
{
    if (text.compare(QLatin1String("starttls"), Qt::CaseInsensitive) == 0) {
        return SECURE_STARTTLS;
    }
    if (text.compare(QLatin1String("ssltls"), Qt::CaseInsensitive) == 0) {
        return SECURE_SSLTLS;
    }
    return SECURE_NONE;
}

} // namespace

TMailServerAssistant::TMailServerAssistant()
{
    Load(GetConfigDir() + QStringLiteral("mail_servers.xml"));
}

TMailServerAssistant::TMailServerAssistant(const QString& FileName)
{
    Load(FileName);
}

void TMailServerAssistant::Load(const QString& FileName)
{
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly)) {
        FServers = builtInServers();
        return;
    }
    const QByteArray bytes = file.readAll();
    // The directory is plain data: no DTD, no entities expanded, nothing fetched.
    const XmlDocPtr doc = ReadXmlSafely(bytes);
    // A parse failure gives a null doc and is handled like a document with no root: the built-in
    // entries replace the list.
    xmlNode* root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
    if (root == nullptr) {
        FServers = builtInServers();
        return;
    }
    // A readable file whose root has no element children gives an empty list, not the built-in
    // entries.
    std::vector<TMailServerConfiguration> servers;
    for (xmlNode* entry = root->children; entry != nullptr; entry = entry->next) {
        // Only elements are entries; the layout text and comments between them are not.
        if (entry->type != XML_ELEMENT_NODE) {
            continue;
        }
        TMailServerConfiguration server;
        server.Name = attribute(entry, "name");
        server.Warning = attribute(entry, "warning");
        xmlNode* pop = firstChildElement(entry, "pop");
        xmlNode* smtp = firstChildElement(entry, "smtp");
        server.POPHost = attribute(pop, "host");
        server.POPPort = attribute(pop, "port");
        server.POPSecure = secureOf(attribute(pop, "secure"));
        server.SMTPHost = attribute(smtp, "host");
        server.SMTPPort = attribute(smtp, "port");
        server.SMTPSecure = secureOf(attribute(smtp, "secure"));
        servers.push_back(std::move(server));
    }
    FServers = std::move(servers);
}

const TMailServerConfiguration* TMailServerAssistant::Find(const QString& Name) const
{
    // Only the query is trimmed; stored names are compared as read, so a name with blanks around
    // it in the file never matches. Among duplicate names the earliest entry wins, and the pointer
    // returned points into FServers.
    const QString query = TrimText(Name);
    for (const auto& server : FServers) {
        if (server.Name.compare(query, Qt::CaseInsensitive) == 0) {
            return &server;
        }
    }
    return nullptr;
}

bool TMailServerAssistant::IsKnown(const QString& Name)
{
    return Find(Name) != nullptr;
}

QString TMailServerAssistant::GetWarning(const QString& Name)
{
    const TMailServerConfiguration* server = Find(Name);
    // An unknown name and a known name without a warning both give an empty string.
    return server != nullptr ? server->Warning : QString();
}

bool TMailServerAssistant::GetPOP(const QString& Name, TMailServer& Server)
{
    const TMailServerConfiguration* server = Find(Name);
    if (server == nullptr) {
        return false;
    }
    Server.Host = server->POPHost;
    // The port stays text as read from the file; nothing checks that it is numeric.
    Server.Port = server->POPPort;
    Server.Secure = server->POPSecure;
    return true;
}

bool TMailServerAssistant::GetSMTP(const QString& Name, TMailServer& Server)
{
    const TMailServerConfiguration* server = Find(Name);
    if (server == nullptr) {
        return false;
    }
    Server.Host = server->SMTPHost;
    Server.Port = server->SMTPPort;
    Server.Secure = server->SMTPSecure;
    return true;
}

} // namespace qax

qax::IMailServerAssistantPtr qax::factory::NewMailServerAssistant()
{
    return std::make_shared<TMailServerAssistant>();
}
