// The directory of known mail providers.
#include "client/core/mail/MailServerAssistant.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qax {
namespace {

// Fixture whose temporary directory lives as long as each test, so every file a test writes
// disappears with it.
class MailServerAssistantTest : public ::testing::Test
{
protected:
    // Writes `content` under one fixed file name and returns its path. A second call in the same
    // test overwrites that file. A failed open is recorded as a non-fatal test failure, and the
    // path is still returned.
    QString write(const QByteArray& content)
    {
        const QString path = m_dir.filePath(QStringLiteral("mail_servers.xml"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        return path;
    }

    QTemporaryDir m_dir;
};

TEST_F(MailServerAssistantTest, UnreadableFileGivesTheBuiltInEntries)
{
    // Three unusable inputs are tried. A null array means no file at all, so the path to
    // absent.xml is used and nothing is written. The other two are a truncated element and text
    // that is not XML. Each must fall back to the same two built-in entries.
    for (const QByteArray& content : {QByteArray(), QByteArray("<servers><server"), QByteArray("not xml")}) {
        SCOPED_TRACE(content.toStdString());
        TMailServerAssistant assistant(content.isNull() ? m_dir.filePath(QStringLiteral("absent.xml"))
                                                        : write(content));
        // ASSERT ends this iteration before at(0) or at(1) could index past the end.
        ASSERT_EQ(assistant.Servers().size(), 2u);
        TMailServer pop;
        TMailServer smtp;
        // The built-in names are not pinned here. Each is looked up by whatever name the list
        // holds: the first must give 995/465 with SSL/TLS, the second 110/25 with no security.
        const QString first = assistant.Servers().at(0).Name;
        ASSERT_TRUE(assistant.GetPOP(first, pop));
        ASSERT_TRUE(assistant.GetSMTP(first, smtp));
        EXPECT_EQ(pop.Port, QStringLiteral("995"));
        EXPECT_EQ(pop.Secure, SECURE_SSLTLS);
        EXPECT_EQ(smtp.Port, QStringLiteral("465"));
        EXPECT_EQ(smtp.Secure, SECURE_SSLTLS);
        const QString second = assistant.Servers().at(1).Name;
        ASSERT_TRUE(assistant.GetPOP(second, pop));
        ASSERT_TRUE(assistant.GetSMTP(second, smtp));
        EXPECT_EQ(pop.Port, QStringLiteral("110"));
        EXPECT_EQ(pop.Secure, SECURE_NONE);
        EXPECT_EQ(smtp.Port, QStringLiteral("25"));
        EXPECT_EQ(smtp.Secure, SECURE_NONE);
        EXPECT_TRUE(assistant.GetWarning(first).isEmpty());
        EXPECT_FALSE(assistant.IsKnown(QStringLiteral("example.test")));
    }
}

TEST_F(MailServerAssistantTest, ReadsEntriesInFileOrder)
{
    // The root and entry element names (list, any) are arbitrary, so entries are taken by
    // position, not by tag. The placeholder WARNING is replaced by raw single-byte text after the
    // literal is built. The file therefore holds bytes in its declared encoding, not UTF-8.
    TMailServerAssistant assistant(write(QByteArray(R"(<?xml version="1.0" encoding="windows-1251"?>
<list>
  <!-- comment -->
  <any name="a.test" warning="WARNING">
    <smtp host="smtp.a.test" port="587" secure="STARTTLS"/>
    <pop host="pop.a.test" port="995" secure="SSLTLS"/>
    <pop host="second.a.test" port="1" secure="none"/>
  </any>
  <server name="b.test"><pop host="pop.b.test" secure="tls"/></server>
  <server name="a.test" warning="second"><pop host="other" port="2" secure="ssltls"/></server>
  <server name=" c.test "><pop host="pop.c.test"/></server>
</list>)")
                                             .replace("WARNING", "\xD3\xE2\xE0\xE3\xE0")));
    // Four entries are kept, counting a.test twice and " c.test " with its blanks. Lookups by name
    // take only the first a.test.
    ASSERT_EQ(assistant.Servers().size(), 4u);

    TMailServer server;
    // The query is trimmed and compared without case, so "  A.TEST\t" finds a.test. Of its two pop
    // children, the first one (port 995) is used.
    ASSERT_TRUE(assistant.GetPOP(QStringLiteral("  A.TEST\t"), server));
    EXPECT_EQ(server.Host, QStringLiteral("pop.a.test"));
    EXPECT_EQ(server.Port, QStringLiteral("995"));
    EXPECT_EQ(server.Secure, SECURE_SSLTLS);
    ASSERT_TRUE(assistant.GetSMTP(QStringLiteral("a.test"), server));
    EXPECT_EQ(server.Host, QStringLiteral("smtp.a.test"));
    EXPECT_EQ(server.Secure, SECURE_STARTTLS);
    // The first of two entries with one name wins; the warning text arrives decoded.
    EXPECT_EQ(assistant.GetWarning(QStringLiteral("a.test")),
              QString::fromUtf8("\xd0\xa3\xd0\xb2\xd0\xb0\xd0\xb3\xd0\xb0"));

    // secure="tls" is not a recognised value and reads as SECURE_NONE. A missing port attribute
    // gives an empty port, not a default.
    ASSERT_TRUE(assistant.GetPOP(QStringLiteral("b.test"), server));
    EXPECT_EQ(server.Secure, SECURE_NONE);
    EXPECT_TRUE(server.Port.isEmpty());
    EXPECT_TRUE(assistant.GetWarning(QStringLiteral("b.test")).isEmpty());
    // b.test has no smtp element, yet GetSMTP still succeeds with an empty host: a known name
    // answers both lookups.
    ASSERT_TRUE(assistant.GetSMTP(QStringLiteral("b.test"), server));
    EXPECT_TRUE(server.Host.isEmpty());

    // A stored name with blanks around it is never found.
    EXPECT_FALSE(assistant.IsKnown(QStringLiteral("c.test")));
    EXPECT_FALSE(assistant.IsKnown(QStringLiteral(" c.test ")));

    // A failed lookup leaves the out-parameter as it was, so a caller's preset values survive.
    TMailServer untouched;
    untouched.Host = QStringLiteral("keep");
    EXPECT_FALSE(assistant.GetPOP(QStringLiteral("unknown.test"), untouched));
    EXPECT_EQ(untouched.Host, QStringLiteral("keep"));
}

// Unlike an unreadable file, a file that parses but has no entries does not bring back the
// built-ins.
TEST_F(MailServerAssistantTest, WellFormedFileWithoutEntriesIsEmpty)
{
    TMailServerAssistant assistant(write("<servers/>"));
    EXPECT_TRUE(assistant.Servers().empty());
    EXPECT_FALSE(assistant.IsKnown(QStringLiteral("gmail.com")));
}

// The DOCTYPE declares one external and one internal entity, and the test only requires that
// neither is substituted into the host. If the reader drops the entry entirely, GetPOP fails and
// the test still passes.
TEST_F(MailServerAssistantTest, EntitiesAreNotExpandedNorFetched)
{
    TMailServerAssistant assistant(write(R"(<?xml version="1.0"?>
<!DOCTYPE servers [ <!ENTITY secret SYSTEM "file:///etc/hostname"> <!ENTITY word "expanded"> ]>
<servers><server name="x.test" warning="&word;"><pop host="&secret;"/></server></servers>)"));
    TMailServer server;
    if (assistant.GetPOP(QStringLiteral("x.test"), server)) {
        EXPECT_TRUE(server.Host.isEmpty());
    }
}

TEST_F(MailServerAssistantTest, ShippedDirectoryReads)
{
    // The path comes from the QAX_SOURCE_DIR macro. More than two entries proves the shipped file
    // was read rather than the built-ins being used.
    TMailServerAssistant assistant(QStringLiteral(QAX_SOURCE_DIR "/config/mail_servers.xml"));
    ASSERT_GT(assistant.Servers().size(), 2u);
    for (const auto& server : assistant.Servers()) {
        SCOPED_TRACE(server.Name.toStdString());
        // Every shipped entry must have hosts and ports for both protocols.
        EXPECT_FALSE(server.POPHost.isEmpty());
        EXPECT_FALSE(server.SMTPHost.isEmpty());
        EXPECT_FALSE(server.POPPort.isEmpty());
        EXPECT_FALSE(server.SMTPPort.isEmpty());
    }
}

} // namespace
} // namespace qax
