/*
 * Checks how TDocumentName splits a report file name into agency, code, document type and date,
 * and how Core::NewDocument loads a file into a document. Three helpers build fixed-width names
 * for each layout from constant pieces plus a varying code and a month or time field. The table
 * test runs each name through TDocumentName and compares every getter, skipping type and date
 * where a case leaves them null or invalid. Other tests cover the suffix and extension split,
 * names whose date fails and is written to parse_filename.log under the debug dir, and the buffers
 * a new document hands out.
 */
#include "DataTestSupport.h"
#include "client/core/Error.h"
#include "client/core/data/Debug.h"
#include "client/core/data/DocumentNameImpl.h"

#include <gtest/gtest.h>

namespace qax {
namespace {

using test::TempRoot;

// Fixed-position names: tax 43, statistics 37, pension 39 characters.
QString taxName(const QString& code, const QString& month = QStringLiteral("03"))
{
    // The pieces add up to 4 + 10 + 19 + 2 + 8 = 43 characters, with the ten-character code right
    // after the first four.
    return QStringLiteral("2650") + code + QStringLiteral("J021000110000000011") + month + QStringLiteral("20242650");
}

QString statsName(const QString& code, const QString& month = QStringLiteral("12"))
{
    // 5 + 10 + 16 + 2 + 4 = 37 characters, with the two-digit month just before the four-digit
    // year.
    return QStringLiteral("26000") + code + QStringLiteral("S139110110000001") + month + QStringLiteral("2024");
}

QString pensionName(const QString& code, const QString& time = QStringLiteral("123045"))
{
    // 5 + 10 + 13 + 6 + 5 = 39 characters; the six-digit time is read as hours, minutes and
    // seconds, so the default gives 12:30:45 in the table.
    return QStringLiteral("00001") + code + QStringLiteral("0000015032024") + time + QStringLiteral("ABC10");
}

class DocumentNames : public TempRoot
{};

TEST_F(DocumentNames, LayoutsTable)
{
    // Guards the helpers themselves: if a constant piece changes length, the layouts stop matching
    // before any parsing is tested.
    ASSERT_EQ(taxName(QStringLiteral("0012345678")).size(), 43);
    ASSERT_EQ(statsName(QStringLiteral("0012345678")).size(), 37);
    ASSERT_EQ(pensionName(QStringLiteral("12345678ZZ")).size(), 39);
    const QDateTime march(QDate(2024, 3, 1), QTime(0, 0));

    // The table expects a ten-character tax code to lose its first two characters only when they
    // are zeros (0012345678 gives 12345678, 0000123456 gives 00123456, 1234567890 stays whole).
    // Extension case, suffixes, a dotted folder and blanks around the name still allow
    // recognition, but .txt, a 38-character stem or no extension do not. A pension code of only
    // letters leaves the code empty while the agency stays daQuvra.
    struct Case
    {
        QString file;
        TDocumentAgency agency;
        QString code;
        QString type;
        QDateTime when;
    } cases[] = {
        {taxName(QStringLiteral("0012345678")) + QStringLiteral(".XML"),
         daDPI,
         QStringLiteral("12345678"),
         QStringLiteral("J0210001"),
         march},
        {taxName(QStringLiteral("0000123456")) + QStringLiteral(".xml"), daDPI, QStringLiteral("00123456"), {}, march},
        {taxName(QStringLiteral("1234567890")) + QStringLiteral(".kvt"),
         daDPI,
         QStringLiteral("1234567890"),
         {},
         march},
        {taxName(QStringLiteral("0012345678")) + QStringLiteral(".txt"), daUnknown, {}, {}, {}},
        {QStringLiteral("/in/dir.d/") + taxName(QStringLiteral("0012345678")) + QStringLiteral("-2.xml"),
         daDPI,
         QStringLiteral("12345678"),
         {},
         march},
        {taxName(QStringLiteral("0012345678")) + QStringLiteral("(1)-copy.rpl"),
         daDPI,
         QStringLiteral("12345678"),
         {},
         march},
        {QStringLiteral("  ") + taxName(QStringLiteral("0012345678")) + QStringLiteral("\t.pfz"),
         daDPI,
         QStringLiteral("12345678"),
         {},
         march},
        {statsName(QStringLiteral("0012345678")) + QStringLiteral(".xml"),
         daDKS,
         QStringLiteral("12345678"),
         QStringLiteral("S1391101"),
         QDateTime(QDate(2024, 12, 1), QTime(0, 0))},
        {pensionName(QStringLiteral("12345678ZZ")) + QStringLiteral(".rpl"),
         daQuvra,
         QStringLiteral("12345678"),
         QStringLiteral("ABC"),
         QDateTime(QDate(2024, 3, 15), QTime(12, 30, 45))},
        {pensionName(QStringLiteral("ZZZZZZZZZZ")) + QStringLiteral(".rpl"), daQuvra, QString(), {}, {}},
        {taxName(QStringLiteral("0012345678")).left(38) + QStringLiteral(".xml"), daUnknown, {}, {}, {}},
        {QStringLiteral("noextension"), daUnknown, {}, {}, {}},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        TDocumentName name(c.file);
        EXPECT_EQ(name.GetOriginalFileName(), c.file);
        EXPECT_EQ(name.GetAgency(), c.agency);
        // IsKnown is tied to the agency: a case is known exactly when its agency is not daUnknown.
        EXPECT_EQ(name.IsKnown(), c.agency != daUnknown);
        EXPECT_EQ(name.GetEDRPOUCode(), c.code);
        // Uses isNull, not isEmpty, so only cases that left the type as {} skip this check.
        if (!c.type.isNull()) {
            EXPECT_EQ(name.GetDocumentType(), c.type);
        }
        if (c.when.isValid()) {
            EXPECT_EQ(name.GetDateTime(), c.when);
        }
    }
}

TEST_F(DocumentNames, SuffixesAreCutBeforeTheLengthTest)
{
    // Both the dash suffix and the extension are cut off, so the 43-character stem still passes
    // the length test.
    TDocumentName dashed(taxName(QStringLiteral("0012345678")) + QStringLiteral("-copy 2.xml"));
    EXPECT_EQ(dashed.GetSuffix(), QStringLiteral("-copy 2"));
    EXPECT_EQ(dashed.GetExtension(), QStringLiteral(".xml"));
    // Only the bracketed part is reported as the suffix, and GetName gives the bare stem without
    // it.
    TDocumentName bracketed(taxName(QStringLiteral("0012345678")) + QStringLiteral("(3)-x.xml"));
    EXPECT_EQ(bracketed.GetSuffix(), QStringLiteral("(3)"));
    EXPECT_EQ(bracketed.GetName(), taxName(QStringLiteral("0012345678")));
}

TEST_F(DocumentNames, BadDatesAreLoggedAndKeepWhatWasDecoded)
{
    // Month 13 makes the date invalid, yet the agency, code and type decoded before it are kept.
    TDocumentName stats(statsName(QStringLiteral("0012345678"), QStringLiteral("13")) + QStringLiteral(".xml"));
    EXPECT_TRUE(stats.IsKnown());
    EXPECT_EQ(stats.GetEDRPOUCode(), QStringLiteral("12345678"));
    EXPECT_EQ(stats.GetDocumentType(), QStringLiteral("S1391101"));
    EXPECT_FALSE(stats.GetDateTime().isValid());

    // Hour 25 fails only the time: the date 15.03.2024 is kept, at midnight.
    TDocumentName pension(pensionName(QStringLiteral("12345678ZZ"), QStringLiteral("253045")) + QStringLiteral(".rpl"));
    EXPECT_EQ(pension.GetAgency(), daQuvra);
    EXPECT_EQ(pension.GetDateTime(), QDateTime(QDate(2024, 3, 15), QTime(0, 0)));

    // Letters in the month field still leave the name a tax report, just without a date.
    TDocumentName letters(taxName(QStringLiteral("0012345678"), QStringLiteral("ab")) + QStringLiteral(".xml"));
    EXPECT_EQ(letters.GetAgency(), daDPI);
    EXPECT_FALSE(letters.GetDateTime().isValid());

    // Each of the three bad names adds one error line, and that line carries the name that failed.
    const QString log = QString::fromUtf8(readFile(GetDebugDir() + QStringLiteral("parse_filename.log")));
    EXPECT_EQ(log.count(QStringLiteral("помилка при розборі імені ")), 3) << log.toStdString();
    EXPECT_TRUE(log.contains(statsName(QStringLiteral("0012345678"), QStringLiteral("13"))));
}

TEST_F(DocumentNames, VerboseLevelLogsTheFields)
{
    // LogLevel goes back to 1 right after the one constructor call, so only that parse is logged
    // verbosely. The expected line lists the decoded fields in order, with the four-character code
    // appearing both first and last.
    LogLevel = 2;
    TDocumentName name(taxName(QStringLiteral("0012345678")) + QStringLiteral(".xml"));
    LogLevel = 1;
    const QString log = QString::fromUtf8(readFile(GetDebugDir() + QStringLiteral("parse_filename.log")));
    EXPECT_TRUE(log.contains(QStringLiteral("----файл: ")));
    EXPECT_TRUE(log.contains(QStringLiteral("поля: Код ДПІ=2650, ЄДРПОУ=12345678, Код документа=J0210001, Стан=1, "
                                            "Номер уточн. документа=00, Номер однотипного документа=0000001, "
                                            "Тип періоду=1, Місяць=03, Рік=2024, Код ДПІ=2650")))
        << log.toStdString();
}

TEST_F(DocumentNames, FactoryWithEmptyName)
{
    // With no file name, the object reports no agency, empty strings and an invalid date.
    IDocumentNamePtr name = Core::NewDocumentName();
    EXPECT_EQ(name->GetAgency(), daUnknown);
    EXPECT_EQ(name->GetOriginalFileName(), QString());
    EXPECT_EQ(name->GetEDRPOUCode(), QString());
    EXPECT_FALSE(name->GetDateTime().isValid());
}

class Documents : public TempRoot
{};

TEST_F(Documents, MissingFileRaisesWithItsName)
{
    const QString missing = root + QStringLiteral("missing.xml");
    try {
        Core::NewDocument(missing);
        FAIL() << "no error";
    } catch (const Error& e) {
        // The message is a fixed prefix followed by the full path as it was given.
        EXPECT_EQ(e.message(), QStringLiteral("Файл не знайдено: ") + missing);
    }
    // A path that exists but is a directory also throws.
    EXPECT_THROW(Core::NewDocument(root), Error);
}

TEST_F(Documents, NewDocumentStateAndSharedBuffers)
{
    const QString file = root + QStringLiteral("unrecognised.xml");
    // Nine bytes, the size checked below. The content matches no agency layout, so the name stays
    // unknown while loading still succeeds.
    writeFile(file, "<report/>");
    IDocumentPtr doc = Core::NewDocument(file);
    EXPECT_EQ(doc->GetStatus(), dsReaded);
    EXPECT_EQ(doc->GetError(), QString());
    EXPECT_EQ(doc->GetSignerCertificate()->GetSize(), 0);
    EXPECT_FALSE(doc->GetAttributes()->GetValue(QStringLiteral("KVTNUM")).isValid());
    EXPECT_EQ(doc->GetName()->GetAgency(), daUnknown);
    EXPECT_EQ(doc->GetName()->GetOriginalFileName(), file);
    EXPECT_EQ(doc->GetStream()->GetSize(), 9);

    // Bytes loaded into one reference are seen through the next.
    IStreamPtr first = doc->GetStream();
    first->Clear();
    first->Write("new", 3);
    // The same pointer comes back, so the size drops from 9 to 3.
    EXPECT_EQ(doc->GetStream().get(), first.get());
    EXPECT_EQ(doc->GetStream()->GetSize(), 3);
    EXPECT_EQ(doc->GetSignerCertificate().get(), doc->GetSignerCertificate().get());

    doc->SetStatus(dsSended);
    doc->SetError(QStringLiteral("помилка"));
    doc->GetAttributes()->SetValue(QStringLiteral("KVTNUM"), QStringLiteral("5"));
    EXPECT_EQ(doc->GetStatus(), dsSended);
    EXPECT_EQ(doc->GetError(), QStringLiteral("помилка"));
    // Attribute names match without regard to case: the value set under KVTNUM reads back under
    // kvtnum.
    EXPECT_EQ(doc->GetAttributes()->GetValue(QStringLiteral("kvtnum")).toString(), QStringLiteral("5"));
}

} // namespace
} // namespace qax
