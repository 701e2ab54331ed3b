/*
 * Tests the helpers in Utils.h: mask and regex matching, stamps parsed from file names, file name
 * edits, version text, MD5 digests, date-to-double conversion, file search, unique names, sizes
 * and times, temporary files, the system proxy from the environment, and writing a region code
 * into a windows-1251 tax report stream. Tests that touch files run under TempRoot, so paths are
 * built from its root, and the report tests compare output byte for byte against bytes the same
 * builder makes.
 */
#include "client/core/data/Utils.h"

#include "DataTestSupport.h"
#include "client/core/Error.h"
#include "tests/core/StreamBytes.h"

#include "platform/Text.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace qax {
namespace {

using test::TempRoot;

TEST(MatchesMaskList, Table)
{
    // Masks are split on ';' or spaces, a quoted mask may hold a space, matching ignores case
    // (Cyrillic too) and covers the whole name, and an empty list matches nothing.
    struct Case
    {
        const char* name;
        const char* masks;
        bool expected;
    } cases[] = {
        {"REPORT.XML", "*.xml", true},
        {"report.xml", "", false},
        {".XML", ".rpl;.xml;.kvt;.pfz", true},
        {".txt", ".rpl;.xml;.kvt;.pfz", false},
        {"a.kvt", "*.xml;*.pfz;*.kvt;*.rpl", true},
        {"a.xml.bak", "*.xml", false},
        {"ab", "a?", true},
        {"a", "a?", false},
        {"b.xml", "[a-c].xml", true},
        {"d.xml", "[a-c].xml", false},
        {"d.xml", "[!a-c].xml", true},
        {"my report.xml", "\"my report.xml\" other", true},
        {"report.xml", "\"my report.xml\" other", false},
        {"other", "\"my report.xml\" other", true},
        {"x", "a b;;x", true},
        {"abc", "*", true},
        {"", "*", true},
        {"abc", "a*c*", true},
        {"abcbd", "a*b?", true},
        {"ФАЙЛ.XML", "файл.xml", true},
        {"a.xml", "[a.xml", false},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " / " + c.masks);
        EXPECT_EQ(MatchesMaskList(QString::fromUtf8(c.name), QString::fromUtf8(c.masks)), c.expected);
    }
}

TEST(RegExGroup, GroupsCaseAndLines)
{
    EXPECT_EQ(RegExGroup(QStringLiteral("report(12)"), QStringLiteral("(.*)\\([0-9]*\\)"), 1),
              QStringLiteral("report"));
    // Matching ignores case, and the result is the text as it appears in the input, "B" not "b".
    EXPECT_EQ(RegExGroup(QStringLiteral("ABC"), QStringLiteral("b"), 0), QStringLiteral("B"));
    // ^ and $ match at line breaks, so the second line can be matched on its own.
    EXPECT_EQ(RegExGroup(QStringLiteral("first\nsecond"), QStringLiteral("^sec(o)nd$"), 1), QStringLiteral("o"));
    // No match, a group past the pattern's count and an invalid pattern all give empty text rather
    // than an error.
    EXPECT_EQ(RegExGroup(QStringLiteral("abc"), QStringLiteral("x"), 0), QString());
    EXPECT_EQ(RegExGroup(QStringLiteral("abc"), QStringLiteral("(a)"), 2), QString());
    EXPECT_EQ(RegExGroup(QStringLiteral("abc"), QStringLiteral("(unclosed"), 0), QString());
    EXPECT_EQ(RegExGroup(QStringLiteral("Квитанція №5"), QStringLiteral("КВИТАНЦІЯ №(\\d)"), 1), QStringLiteral("5"));
}

TEST(ParseStamp, Table)
{
    const QDateTime fallback(QDate(2000, 1, 1), QTime(1, 2, 3));
    // The name must start with exactly 14 digits as year, month, day, hour, minute and second.
    // Shorter runs, or digits that are not at the start, give the fallback.
    EXPECT_EQ(ParseStamp(QStringLiteral("20240315123456_receipt.xml"), fallback),
              QDateTime(QDate(2024, 3, 15), QTime(12, 34, 56)));
    EXPECT_EQ(ParseStamp(QStringLiteral("2024031512_x"), fallback), fallback);
    EXPECT_EQ(ParseStamp(QStringLiteral("x20240315123456"), fallback), fallback);
    EXPECT_EQ(ParseStamp(QString(), fallback), fallback);
    // Fourteen digits that form an impossible month (13) or hour (25) throw Error instead of
    // falling back.
    EXPECT_THROW(ParseStamp(QStringLiteral("20241315123456"), fallback), Error);
    EXPECT_THROW(ParseStamp(QStringLiteral("20240315253456"), fallback), Error);
}

TEST(FileNames, UrlAndLastNameChar)
{
    EXPECT_EQ(UrlFileName(QStringLiteral("http://host/dir/setup.exe")), QStringLiteral("setup.exe"));
    EXPECT_EQ(UrlFileName(QStringLiteral("setup.exe")), QStringLiteral("setup.exe"));
    EXPECT_EQ(UrlFileName(QStringLiteral("http://host/")), QString());
    // The last character of the base name before the extension is replaced, and the dot in the
    // folder "a.b" is not taken as the extension.
    EXPECT_EQ(ReplaceLastNameChar(QStringLiteral("/a.b/NAME0.xml"), QLatin1Char('1')),
              QStringLiteral("/a.b/NAME1.xml"));
    EXPECT_EQ(ReplaceLastNameChar(QStringLiteral("NAME0"), QLatin1Char('1')), QStringLiteral("NAME1"));
    // A name that is only an extension has no base character to replace, so it comes back
    // unchanged.
    EXPECT_EQ(ReplaceLastNameChar(QStringLiteral("/dir/.xml"), QLatin1Char('1')), QStringLiteral("/dir/.xml"));
}

TEST(FileNames, VersionTextIsTheBuildsForOurProgramOnly)
{
    const QString version = GetFileVersionText(QStringLiteral("qaxClient.exe"));
    EXPECT_FALSE(version.isEmpty());
    // The version text has three parts.
    EXPECT_EQ(version.count(QLatin1Char('.')), 2) << version.toStdString();
    // Any path whose base name is qaxClient, with or without ".exe", gives the same text, and
    // other programs give empty text.
    EXPECT_EQ(GetFileVersionText(QStringLiteral("/some/folder/qaxClient")), version);
    EXPECT_EQ(GetFileVersionText(QStringLiteral("/bin/sh")), QString());
    EXPECT_EQ(GetFileVersionText(QString()), QString());
}

TEST(Digests, Md5)
{
    // The digest is uppercase hexadecimal.
    EXPECT_EQ(StringMd5(QStringLiteral("abc")), QStringLiteral("900150983CD24FB0D6963F7D28E17F72"));
    // Text is digested in windows-1251: "Я" is the one byte 0xDF.
    EXPECT_EQ(StringMd5(QStringLiteral("Я")), StringMd5(QString(QChar(0x42F))));
    EXPECT_NE(StringMd5(QStringLiteral("Я")), StringMd5(QStringLiteral("я")));
    EXPECT_THROW(FileMd5(QStringLiteral("/nonexistent/file")), FileError);
}

TEST(DateTimeDouble, RoundTripAndKnownValues)
{
    // An invalid date maps to 0.0, and 0.0 maps back to an invalid date, so day zero itself cannot
    // round-trip.
    EXPECT_EQ(DateTimeToDouble(QDateTime()), 0.0);
    EXPECT_FALSE(DoubleToDateTime(0.0).isValid());
    // Noon of 1900-01-01 is 2.5, so day 0 is 1899-12-30. A day before it gives -1 for 1899-12-29,
    // and 06:00 adds a quarter in the same direction, giving -1.25 rather than -0.75.
    EXPECT_DOUBLE_EQ(DateTimeToDouble(QDateTime(QDate(1900, 1, 1), QTime(12, 0))), 2.5);
    EXPECT_DOUBLE_EQ(DateTimeToDouble(QDateTime(QDate(1899, 12, 29), QTime(6, 0))), -1.25);
    EXPECT_EQ(DoubleToDateTime(-1.25), QDateTime(QDate(1899, 12, 29), QTime(6, 0)));
    const QDateTime precise(QDate(2024, 2, 29), QTime(23, 59, 59, 999));
    // A leap-day time one millisecond before midnight survives the round trip exactly.
    EXPECT_EQ(DoubleToDateTime(DateTimeToDouble(precise)), precise);
}

class FileUtils : public TempRoot
{};

TEST_F(FileUtils, FindFilesByDepth)
{
    QDir(root).mkpath(QStringLiteral("in/sub/deeper"));
    writeFile(root + QStringLiteral("in/a.xml"), "a");
    writeFile(root + QStringLiteral("in/b.txt"), "b");
    // A hidden file is found like any other, while b.txt is left out by the masks.
    writeFile(root + QStringLiteral("in/.hidden.xml"), "h");
    writeFile(root + QStringLiteral("in/sub/c.xml"), "c");
    writeFile(root + QStringLiteral("in/sub/deeper/d.kvt"), "d");
    const QString masks = QStringLiteral("*.xml;*.pfz;*.kvt;*.rpl");
    const QString in = root + QStringLiteral("in");

    QStringList found;
    // Depth 1 looks only at the folder itself, sorted by name, so ".hidden.xml" comes before
    // "a.xml".
    ASSERT_TRUE(FindFiles(in, &found, masks, 1));
    EXPECT_EQ(found, (QStringList{in + QStringLiteral("/.hidden.xml"), in + QStringLiteral("/a.xml")}));

    found.clear();
    ASSERT_TRUE(FindFiles(in, &found, masks, 2));
    // A subfolder's matches come before the files of the folder that holds it.
    EXPECT_EQ(found,
              (QStringList{in + QStringLiteral("/sub/c.xml"),
                           in + QStringLiteral("/.hidden.xml"),
                           in + QStringLiteral("/a.xml")}));

    found.clear();
    // Depth 0 means no limit: the deepest file comes first, and all four matching files are found.
    ASSERT_TRUE(FindFiles(in, &found, masks, 0));
    EXPECT_EQ(found.first(), in + QStringLiteral("/sub/deeper/d.kvt"));
    EXPECT_EQ(found.size(), 4);

    QStringList untouched{QStringLiteral("keep")};
    // A missing folder returns false without touching the list, and a null list also returns
    // false.
    EXPECT_FALSE(FindFiles(root + QStringLiteral("missing"), &untouched, masks, 1));
    EXPECT_EQ(untouched, QStringList{QStringLiteral("keep")});
    EXPECT_FALSE(FindFiles(in, nullptr, masks, 1));
}

TEST_F(FileUtils, FindFilesDoesNotFollowFolderLinks)
{
    QDir(root).mkpath(QStringLiteral("loop"));
    writeFile(root + QStringLiteral("loop/a.xml"), "a");
    // The link points back at the root, so following it would loop without end under the unlimited
    // depth used below.
    ASSERT_EQ(symlink(root.toUtf8().constData(), (root + QStringLiteral("loop/back")).toUtf8().constData()), 0);
    QStringList found;
    ASSERT_TRUE(FindFiles(root + QStringLiteral("loop"), &found, QStringLiteral("*"), 0));
    EXPECT_EQ(found, QStringList{root + QStringLiteral("loop/a.xml")});
}

TEST_F(FileUtils, UniqueFileName)
{
    const QString r = root + QStringLiteral("r.xml");
    EXPECT_EQ(UniqueFileName(r), r);
    writeFile(r, "x");
    // The first free name gets "(1)" before the extension, then "(2)" once that one is taken.
    EXPECT_EQ(UniqueFileName(r), root + QStringLiteral("r(1).xml"));
    writeFile(root + QStringLiteral("r(1).xml"), "x");
    EXPECT_EQ(UniqueFileName(r), root + QStringLiteral("r(2).xml"));
    // The number in brackets is replaced, not appended.
    EXPECT_EQ(UniqueFileName(root + QStringLiteral("r(1).xml")), root + QStringLiteral("r(2).xml"));
}

TEST_F(FileUtils, SizesTimesAndDeletion)
{
    const QString file = root + QStringLiteral("f.bin");
    // A missing file gives -1 and an invalid time, while a directory's size reads as 0.
    EXPECT_EQ(FileSizeOf(file), -1);
    EXPECT_FALSE(FileDateTime(file).isValid());
    writeFile(file, QByteArray(1234, 'x'));
    EXPECT_EQ(FileSizeOf(file), 1234);
    EXPECT_EQ(FileSizeOf(root), 0);
    const QDateTime stamp = FileDateTime(file);
    ASSERT_TRUE(stamp.isValid());
    // The file time is rounded to an even second with no milliseconds, so it will not equal the
    // file system's own time exactly.
    EXPECT_EQ(stamp.time().second() % 2, 0);
    EXPECT_EQ(stamp.time().msec(), 0);
    EXPECT_LE(qAbs(stamp.secsTo(QDateTime::currentDateTime())), 60);

    // A read-only file is still deleted, and deleting it again returns false.
    ASSERT_EQ(chmod(file.toUtf8().constData(), 0444), 0);
    EXPECT_TRUE(DeleteFileEx(file));
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_FALSE(DeleteFileEx(file));
    EXPECT_FALSE(DeleteFileEx(root + QStringLiteral("config")));
}

TEST_F(FileUtils, TempStampAndPresentation)
{
    const QString stamp = TempFileStamp();
    EXPECT_TRUE(stamp.startsWith(GetTempDir()));
    // After the temp folder, the stamp is six digits, six digits and three digits joined by
    // underscores.
    EXPECT_FALSE(RegExGroup(stamp.mid(GetTempDir().size()), QStringLiteral("^\\d{6}_\\d{6}_\\d{3}$"), 0).isEmpty())
        << stamp.toStdString();
    EXPECT_EQ(PresentationPath(), root + QStringLiteral("data/presentation.exe"));
    // No presentation file is made in this root, so showing it returns false.
    EXPECT_FALSE(ShowPresentation());
}

// Restores and data checks running side by side (two clients, parallel work) must never share a working copy.
TEST_F(FileUtils, TempFilesAreNewAndPrivateEvenWithinOneMillisecond)
{
    QStringList made;
    for (int i = 0; i < 50; ++i) {
        made.append(NewTempFile(QStringLiteral(".zip")));
    }
    // Fifty names made back to back, many likely within one millisecond, must all differ.
    EXPECT_EQ(QSet<QString>(made.begin(), made.end()).size(), made.size());
    for (const QString& path : made) {
        EXPECT_TRUE(path.startsWith(GetTempDir()) && path.endsWith(QStringLiteral(".zip"))) << path.toStdString();
        // Each file is already created and readable by its owner only.
        EXPECT_EQ(QFileInfo(path).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
    }

    const QString source = root + QStringLiteral("source.bin");
    const QByteArray bytes(200000, 'q');
    writeFile(source, bytes);
    EXPECT_TRUE(CopyIntoTempFile(source, made[0]));
    EXPECT_EQ(readFile(made[0]), bytes);
    // The copy fails when the source is missing, and also when the target is not a file
    // NewTempFile made.
    EXPECT_FALSE(CopyIntoTempFile(root + QStringLiteral("none.bin"), made[1]));
    EXPECT_FALSE(CopyIntoTempFile(source, root + QStringLiteral("not-made.bin")));
    for (const QString& path : made) {
        QFile::remove(path);
    }
}

TEST(SystemProxy, Lists)
{
    struct Case
    {
        const char* value;
        bool found;
        const char* host;
        int port;
    } cases[] = {
        {"http=proxy.local:3128;https=secure.local:443", true, "proxy.local", 3128},
        {"proxy.local:8080", true, "proxy.local", 8080},
        {"http://user:pw@proxy.local:3129/", true, "proxy.local", 3129},
        {"proxy.local", true, "proxy.local", 77},
        {nullptr, false, "unchanged", 77},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.value != nullptr ? c.value : "(none)");
        // HTTP_PROXY is cleared so only the lower-case variable set below decides the result.
        unsetenv("HTTP_PROXY");
        if (c.value != nullptr) {
            setenv("http_proxy", c.value, 1);
        } else {
            unsetenv("http_proxy");
        }
        QString host = QStringLiteral("unchanged");
        int32_t port = 77;
        EXPECT_EQ(SystemProxy(host, port), c.found);
        EXPECT_EQ(host, QString::fromUtf8(c.host));
        EXPECT_EQ(port, c.port);
    }
    unsetenv("http_proxy");
}

// ---- The region code of a tax report ------------------------------------------------------------

QByteArray report(const char* headerTail)
{
    // Builds a report whose DECLARHEAD has exactly six children before headerTail, with Cyrillic
    // text and an escaped ampersand in the body, so an edit that rewrote the XML would show up as
    // changed bytes.
    const std::string text = std::string("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n"
                                         "<DECLAR xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
                                         "  <DECLARHEAD>\n"
                                         "    <TIN>12345678</TIN>\n"
                                         "    <C_DOC>J13</C_DOC>\n"
                                         "    <C_DOC_SUB>910</C_DOC_SUB>\n"
                                         "    <C_DOC_VER>1</C_DOC_VER>\n"
                                         "    <C_DOC_TYPE>0</C_DOC_TYPE>\n"
                                         "    <C_DOC_CNT>1</C_DOC_CNT>\n")
                             + headerTail
                             + "  </DECLARHEAD>\n"
                               "  <DECLARBODY>\n"
                               "    <HNAME>ТОВ \"Ромашка\" &amp; Ко</HNAME>\n"
                               "  </DECLARBODY>\n"
                               "</DECLAR>\n";
    // The text is converted to windows-1251 to match the declared encoding.
    return QByteArray::fromStdString(platform::utf8ToCp1251(text));
}

IStreamPtr streamOf(const QByteArray& bytes)
{
    IStreamPtr stream = Core::NewStream();
    stream->Write(bytes.constData(), static_cast<int32_t>(bytes.size()));
    return stream;
}

TEST(SetDeclarRegion, InsertsAtPositionSixKeepingEverythingElse)
{
    struct Case
    {
        const char* name;
        const char* before;
        const char* after;
    } cases[] = {
        {"before the seventh child", "    <C_RAJ>5</C_RAJ>\n", "    <C_REG>26</C_REG>\n    <C_RAJ>5</C_RAJ>\n"},
        {"appended after six children", "", "    <C_REG>26</C_REG>\n"},
        {"an empty element filled", "    <C_REG xsi:nil=\"true\"/>\n", "    <C_REG>26</C_REG>\n"},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IStreamPtr stream = streamOf(report(c.before));
        ASSERT_TRUE(SetDeclarRegion(stream, QStringLiteral("26")));
        // Byte for byte: windows-1251 text, the declaration, the layout and the escapes stay.
        EXPECT_EQ(test::bytesOf(stream), report(c.after));
    }
}

TEST(SetDeclarRegion, FilledRegionLeavesTheBytes)
{
    const QByteArray original = report("    <C_REG>14</C_REG>\n    <C_RAJ>5</C_RAJ>\n");
    IStreamPtr stream = streamOf(original);
    // The position is moved off the start to check that a call which changes nothing also leaves
    // the position where it was.
    stream->SetPosition(3);
    EXPECT_FALSE(SetDeclarRegion(stream, QStringLiteral("26")));
    EXPECT_EQ(stream->GetPosition(), 3);
    EXPECT_EQ(test::bytesOf(stream), original);
}

TEST(SetDeclarRegion, RefusesWhatItCannotEdit)
{
    // An unclosed head, a head with only five children, no head at all, and an empty stream all
    // throw Error, and the bytes stay as they were.
    const QByteArray broken[] = {
        QByteArray("<DECLAR><DECLARHEAD>"),
        QByteArray("<DECLAR><DECLARHEAD><A/><B/><C/><D/><E/></DECLARHEAD></DECLAR>"),
        QByteArray("<DECLAR><DECLARBODY/></DECLAR>"),
        QByteArray(),
    };
    for (const QByteArray& bytes : broken) {
        SCOPED_TRACE(bytes.toStdString());
        IStreamPtr stream = streamOf(bytes);
        EXPECT_THROW(SetDeclarRegion(stream, QStringLiteral("26")), Error);
        EXPECT_EQ(test::bytesOf(stream), bytes);
    }
}

TEST(SetDeclarRegion, EntitiesStayReferencesAndNothingIsFetched)
{
    const QByteArray bytes = "<?xml version=\"1.0\"?>\n"
                             "<!DOCTYPE DECLAR [<!ENTITY ext SYSTEM \"file:///etc/passwd\"><!ENTITY v \"value\">]>\n"
                             "<DECLAR><DECLARHEAD><A>&v;</A><B>&ext;</B><C/><D/><E/><F/><G/></DECLARHEAD></DECLAR>\n";
    IStreamPtr stream = streamOf(bytes);
    ASSERT_TRUE(SetDeclarRegion(stream, QStringLiteral("26")));
    const QByteArray out = test::bytesOf(stream);
    // Entity references are written back as references, not expanded, and nothing from the
    // external entity's file appears in the output.
    EXPECT_TRUE(out.contains("<A>&v;</A><B>&ext;</B>")) << out.toStdString();
    // With no whitespace between children, C_REG is inserted directly between the sixth and
    // seventh elements.
    EXPECT_TRUE(out.contains("<F/><C_REG>26</C_REG><G/>")) << out.toStdString();
    EXPECT_FALSE(out.contains("root:")) << out.toStdString();
}

} // namespace
} // namespace qax
