/*
 * Tests the client's logging and exception journal. Log writes timestamped UTF-8 lines ending in
 * CRLF to one file per category in the debug folder, honours LogLevel, replaces a file that has
 * grown past LogFileSizeLimit and never throws. JournalException, and ExceptNotify at the verbose
 * level, append XML entries to ErrorsFileName(), and readJournal parses these back into entries,
 * so each test can check the classes, messages, sections and stack frames. The Logging fixture
 * restores the level after each test; Journal reuses it unchanged.
 */
#include "client/core/data/Debug.h"

#include "DataTestSupport.h"
#include "client/core/Error.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <stdexcept>
#include <thread>

namespace qax {
namespace {

class Logging : public test::TempRoot
{
protected:
    void TearDown() override
    {
        // Restored so that a level set by one test does not carry into later ones.
        LogLevel = 1;
        TempRoot::TearDown();
    }

    QString logPath(const char* category) const
    {
        return GetDebugDir() + QString::fromLatin1(category) + QStringLiteral(".log");
    }
};

TEST_F(Logging, LinesAreStampedUtf8WithCrLf)
{
    Log(QStringLiteral("Перший рядок"), QStringLiteral("send_reports"));
    Log(QStringLiteral("second"), QStringLiteral("send_reports"));
    const QByteArray bytes = readFile(logPath("send_reports"));
    // The log has no UTF-8 byte order mark.
    ASSERT_FALSE(bytes.startsWith("\xEF\xBB\xBF"));
    const QString text = QString::fromUtf8(bytes);
    const QRegularExpression pattern(
        QStringLiteral("^\\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}\\] Перший рядок\r\n"
                       "\\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}\\] second\r\n$"));
    EXPECT_TRUE(pattern.match(text).hasMatch()) << text.toStdString();
}

TEST_F(Logging, LevelZeroWritesNothing)
{
    LogLevel = 0;
    Log(QStringLiteral("hidden"), QStringLiteral("general"));
    EXPECT_FALSE(QFileInfo::exists(logPath("general")));
    JournalException(std::runtime_error("hidden"));
    EXPECT_FALSE(QFileInfo::exists(ErrorsFileName()));
}

TEST_F(Logging, OversizedLogIsReplaced)
{
    struct Case
    {
        const char* category;
        qint64 size;
        bool replaced;
    } cases[] = {{"at_limit", LogFileSizeLimit, false}, {"over_limit", LogFileSizeLimit + 1, true}};

    for (const Case& c : cases) {
        SCOPED_TRACE(c.category);
        writeFile(logPath(c.category), QByteArray(c.size, 'x'));
        Log(QStringLiteral("next"), QString::fromLatin1(c.category));
        const QByteArray after = readFile(logPath(c.category));
        if (c.replaced) {
            EXPECT_TRUE(after.startsWith('['));
            EXPECT_TRUE(after.endsWith("] next\r\n"));
            // A replaced file holds only the new line.
            EXPECT_LT(after.size(), 64);
        } else {
            // The appended line is 32 bytes: "[" (1), a 23-character stamp, "]" (1), a space (1),
            // "next" (4) and CRLF (2).
            EXPECT_EQ(after.size(), c.size + 32);
            EXPECT_TRUE(after.endsWith("] next\r\n"));
        }
    }
}

TEST_F(Logging, NeverRaisesAndStaysInTheDebugFolder)
{
    // Categories with path parts must not create files outside the debug folder.
    Log(QStringLiteral("x"), QStringLiteral("../escape"));
    Log(QStringLiteral("x"), QStringLiteral(".."));
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("escape.log")));

    // With the debug folder read-only, Log fails to write but must swallow the failure.
    ASSERT_EQ(chmod(GetDebugDir().toUtf8().constData(), 0500), 0);
    EXPECT_NO_THROW(Log(QStringLiteral("lost"), QStringLiteral("general")));
    // Write permission is restored so the root can be removed on tear-down.
    chmod(GetDebugDir().toUtf8().constData(), 0700);
}

// ---- Exception journal -------------------------------------------------------------------------

int throwLine = 0;

// Kept out of line so that it shows up as its own frame; throwLine records the line of the throw
// for matching against the journal's frames.
[[gnu::noinline]] void failInThisFile()
{
    throwLine = __LINE__ + 1;
    throw Error(QStringLiteral("Збій під час відправлення"));
}

struct Procedure
{
    QString proc;
    QString module;
    QString source;
    int line = 0;
};

struct Entry
{
    QString className;
    QString message;
    QStringList children;
    QStringList osChildren;
    QVector<Procedure> stack;
};

// Each Exception element starts an entry; Programm, OS and Stack are recorded as its sections,
// Procedure elements as stack frames, and any other element except the Exceptions root goes into
// osChildren.
QVector<Entry> readJournal(const QByteArray& bytes)
{
    QVector<Entry> entries;
    QXmlStreamReader xml(bytes);
    QString parent;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) {
            continue;
        }
        const auto attr = [&](const char* name) { return xml.attributes().value(QLatin1String(name)).toString(); };
        const QString name = xml.name().toString();
        if (name == QLatin1String("Exception")) {
            entries.append({attr("Class"), attr("Message"), {}, {}, {}});
        } else if (name == QLatin1String("Programm") || name == QLatin1String("OS") || name == QLatin1String("Stack")) {
            entries.last().children << name;
        } else if (name == QLatin1String("Procedure")) {
            entries.last().stack.append(
                {attr("ProcName"), attr("ModuleName"), attr("SourceName"), attr("LineNumber").toInt()});
        } else if (name != QLatin1String("Exceptions")) {
            entries.last().osChildren << name;
        }
    }
    // A journal that does not parse fails the test.
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    return entries;
}

class Journal : public Logging
{};

TEST_F(Journal, OneEntryPerErrorWithTheStackOfTheThrow)
{
    // The journal is named after the program, data_tests here, which is also the module name the
    // frames carry.
    EXPECT_EQ(ErrorsFileName(), GetDebugDir() + QStringLiteral("data_tests.errors"));
    // Two throws give two entries; the last one is checked.
    for (int i = 0; i < 2; ++i) {
        try {
            failInThisFile();
        } catch (const std::exception& e) {
            JournalException(e);
        }
    }
    const QByteArray bytes = readFile(ErrorsFileName());
    EXPECT_TRUE(bytes.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    // Entries, sections and their children are each indented one tab deeper.
    EXPECT_TRUE(bytes.contains("\n\t<Exception ")) << bytes.toStdString();
    EXPECT_TRUE(bytes.contains("\n\t\t<Programm ")) << bytes.toStdString();
    EXPECT_TRUE(bytes.contains("\n\t\t\t<Processor ")) << bytes.toStdString();

    const QVector<Entry> entries = readJournal(bytes);
    ASSERT_EQ(entries.size(), 2);
    const Entry& entry = entries.last();
    EXPECT_EQ(entry.className, QStringLiteral("qax::Error"));
    EXPECT_EQ(entry.message, QStringLiteral("Збій під час відправлення"));
    EXPECT_EQ(entry.children, (QStringList{"Programm", "OS", "Stack"}));
    EXPECT_EQ(entry.osChildren, (QStringList{"Processor", "Display", "PhisicalMemory", "VirtualMemory"}));
    bool found = false;
    for (const Procedure& p : entry.stack) {
        if (p.source == QLatin1String("DebugTest.cpp") && p.line == throwLine) {
            found = true;
            EXPECT_TRUE(p.proc.contains(QStringLiteral("failInThisFile"))) << p.proc.toStdString();
            EXPECT_EQ(p.module, QStringLiteral("data_tests"));
        }
    }
    EXPECT_TRUE(found) << "no frame at DebugTest.cpp:" << throwLine << " in " << bytes.toStdString();
    // Innermost first: the throwing function comes before the test body that called it.
    ASSERT_FALSE(entry.stack.isEmpty());
    EXPECT_EQ(entry.stack.first().source, QStringLiteral("DebugTest.cpp"));
}

TEST_F(Journal, DebuggerThreadNamingIsSkipped)
{
    // The text is matched regardless of letter case, so neither spelling creates a journal; a
    // neighbouring code in the same text is journalled.
    for (const char* text : {"External exception 406D1388", "EXTERNAL EXCEPTION 406d1388"}) {
        JournalException(std::runtime_error(text));
    }
    EXPECT_FALSE(QFileInfo::exists(ErrorsFileName()));
    JournalException(std::runtime_error("External exception 406D1389"));
    EXPECT_EQ(readJournal(readFile(ErrorsFileName())).size(), 1);
}

TEST_F(Journal, BrokenJournalStaysAsItIs)
{
    // A truncated journal is left byte for byte as it was, and journalling into it does not throw.
    const QByteArray broken("<Exceptions><Exception");
    writeFile(ErrorsFileName(), broken);
    EXPECT_NO_THROW(JournalException(std::runtime_error("lost")));
    EXPECT_EQ(readFile(ErrorsFileName()), broken);
}

TEST_F(Journal, ExistingJournalKeepsItsEntriesAndDeclaration)
{
    // The existing declaration, with its encoding, is kept, and the new entry follows the old one.
    writeFile(
        ErrorsFileName(),
        "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<Exceptions><Exception Class=\"Old\"/></Exceptions>\n");
    JournalException(std::logic_error("нове"));
    const QByteArray bytes = readFile(ErrorsFileName());
    EXPECT_TRUE(bytes.startsWith("<?xml version=\"1.0\" encoding=\"windows-1251\"?>"));
    const QVector<Entry> entries = readJournal(bytes);
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].className, QStringLiteral("Old"));
    EXPECT_EQ(entries[1].className, QStringLiteral("std::logic_error"));
    EXPECT_EQ(entries[1].message, QStringLiteral("нове"));
}

TEST_F(Journal, VerboseNotifierJournalsEveryException)
{
    // Below the verbose level, ExceptNotify journals nothing.
    ExceptNotify(std::runtime_error("quiet"));
    EXPECT_FALSE(QFileInfo::exists(ErrorsFileName()));
    LogLevel = 2;
    ExceptNotify(std::runtime_error("loud"));
    EXPECT_EQ(readJournal(readFile(ErrorsFileName())).size(), 1);
    // At the verbose level a throw is journalled as it is raised, caught or not.
    try {
        failInThisFile();
    } catch (const Error&) {}
    try {
        throw 42;
    } catch (int) {}
    const QVector<Entry> entries = readJournal(readFile(ErrorsFileName()));
    // Only the qax::Error adds an entry; the int throw adds none, so the total is two.
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[1].message, QStringLiteral("Збій під час відправлення"));
}

TEST_F(Journal, ThreadWithoutThrowsHasAnEmptyStack)
{
    // A thread that has never thrown still gets an entry with all three sections, but its Stack is
    // empty.
    std::thread worker([] { JournalException(std::runtime_error("never thrown")); });
    worker.join();
    const QByteArray bytes = readFile(ErrorsFileName());
    const QVector<Entry> entries = readJournal(bytes);
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].children, (QStringList{"Programm", "OS", "Stack"}));
    EXPECT_TRUE(entries[0].stack.isEmpty());
    EXPECT_TRUE(bytes.contains("<Stack/>")) << bytes.toStdString();
}

} // namespace
} // namespace qax
