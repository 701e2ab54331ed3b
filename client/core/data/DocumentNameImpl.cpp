/*
 * Splits a report file name into parts and decodes the fixed-position fields of one of three
 * layouts. ParseFileName cuts off the directory, extension and suffix, DetectAgency picks the
 * layout from the extension and the length of what is left, and one Parse...Name method cuts the
 * fields with Field and decodes the date. The local helpers raise on bad fields and ParseFileName
 * catches and logs the error under parse_filename, so fields assigned before the failure keep
 * their new values and the rest keep their old ones. Field traces go to the same category only at
 * log level 2.
 */
#include "client/core/data/DocumentNameImpl.h"

#include "client/core/Core.h"
#include "client/core/Error.h"
#include "client/core/TextTools.h"
#include "client/core/data/Debug.h"
#include "client/core/data/Utils.h"

#include <QLocale>

namespace qax {

namespace {

const QString& category()
{
    static const QString name = QStringLiteral("parse_filename");
    return name;
}

bool verbose()
{
    return LogLevel.load() == 2;
}

void logVerbose(const QString& line)
{
    if (verbose()) {
        Log(line, category());
    }
}

// Raises on any text QString::toInt rejects, such as an empty field or "1a", so a field holding
// letters stops decoding at that point.
int toNumber(const QString& text)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok) {
        throw Error(QStringLiteral("'%1' is not a valid integer value").arg(text));
    }
    return value;
}

// QDate alone accepts years outside 1..9999, so the range is checked here as well; a month of 13
// or a 30th of February also raises.
QDate toDate(int year, int month, int day)
{
    const QDate date(year, month, day);
    if (year < 1 || year > 9999 || !date.isValid()) {
        throw Error(QStringLiteral("Invalid argument to date encode"));
    }
    return date;
}

QTime toTime(int hour, int minute, int second)
{
    const QTime time(hour, minute, second);
    if (!time.isValid()) {
        throw Error(QStringLiteral("Invalid argument to time encode"));
    }
    return time;
}

QString dateText(const QDateTime& value)
{
    return QLocale::system().toString(value, QLocale::ShortFormat);
}

// Removes one leading "00" pair only: "0012345678" becomes "12345678", while "0000123456" becomes
// "00123456".
QString stripLeadingZeros(QString code)
{
    if (code.startsWith(QLatin1String("00"))) {
        code.remove(0, 2);
    }
    return code;
}

} // namespace

TDocumentName::TDocumentName(const QString& FileName)
    : FOriginalFileName(FileName)
{
    if (!FileName.isEmpty()) {
        ParseFileName(FileName);
    }
}

QString TDocumentName::GetOriginalFileName()
{
    return FOriginalFileName;
}

bool TDocumentName::IsKnown()
{
    return FAgency != daUnknown;
}

TDocumentAgency TDocumentName::GetAgency()
{
    return FAgency;
}

QString TDocumentName::GetEDRPOUCode()
{
    return FEDRPOCode;
}

QString TDocumentName::GetDocumentType()
{
    return FDocumentType;
}

QDateTime TDocumentName::GetDateTime()
{
    return FDateTime;
}

// Converts the 1-based inclusive range to QString::mid: Field(6, 15) is mid(5, 10), ten
// characters; a range past the end gives a shorter or empty string.
QString TDocumentName::Field(int From, int To) const
{
    return FName.mid(From - 1, To - From + 1);
}

void TDocumentName::ParseFileName(const QString& FileName)
{
    FName = FileName.mid(FileName.lastIndexOf(QLatin1Char('/')) + 1);
    logVerbose(QStringLiteral("----файл: %1").arg(FName));

    // The extension keeps its dot, e.g. ".xml", and is cut at the last dot, so earlier dots stay
    // in the name.
    const qsizetype dot = FName.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0) {
        FExtension = FName.mid(dot);
        FName.truncate(dot);
    } else {
        FExtension.clear();
    }
    FSuffix.clear();
    // The dash is cut first, then a bracket in what remains: "ABC(1)-2" ends with FName "ABC" and
    // FSuffix "(1)", and the "-2" part is dropped.
    if (const qsizetype dash = FName.indexOf(QLatin1Char('-')); dash >= 0) {
        FSuffix = FName.mid(dash);
        FName.truncate(dash);
    }
    if (const qsizetype bracket = FName.indexOf(QLatin1Char('(')); bracket >= 0) {
        FSuffix = FName.mid(bracket);
        FName.truncate(bracket);
    }
    FName = TrimText(FName);
    logVerbose(QStringLiteral("без розширення: ") + FName);

    // FAgency is set before the fields are decoded, so a name whose fields fail to decode still
    // counts as known.
    FAgency = DetectAgency();
    try {
        switch (FAgency) {
        case daQuvra:
            ParseQuvraName();
            break;
        case daDPI:
            ParseDpiName();
            break;
        case daDKS:
            ParseDksName();
            break;
        case daUnknown:
            break;
        }
    } catch (const std::exception& e) {
        // Goes through Log directly rather than logVerbose, so the failure is recorded at the
        // normal level too; a qax::Error gives its own message in place of what().
        const auto* error = dynamic_cast<const Error*>(&e);
        Log(QStringLiteral("помилка при розборі імені %1: %2")
                .arg(FName, error != nullptr ? error->message() : QString::fromUtf8(e.what())),
            category());
    }
}

TDocumentAgency TDocumentName::DetectAgency() const
{
    if (!MatchesMaskList(FExtension, QStringLiteral(".rpl;.xml;.kvt;.pfz"))) {
        return daUnknown;
    }
    // Only a name with one of the four listed extensions gets here, and its length alone picks the
    // layout: 39 characters for daQuvra, 43 for daDPI, 37 for daDKS.
    switch (FName.size()) {
    case 39:
        return daQuvra;
    case 43:
        return daDPI;
    case 37:
        return daDKS;
    default:
        return daUnknown;
    }
}

// Code and type are stored before the date is decoded, so a bad month or year leaves them set and
// FDateTime as it was; the date is the first day of the month at local midnight.
void TDocumentName::ParseDksName()
{
    FEDRPOCode = stripLeadingZeros(Field(6, 15));
    FDocumentType = Field(16, 23);
    logVerbose(QStringLiteral("поля: Код області та району=%1, ЄДРПОУ=%2, Код документа=%3, Стан=%4, "
                              "Номер уточн. документа=%5, Номер док. у звітному періоді=%6, Місяць=%7, Рік=%8")
                   .arg(Field(1, 5),
                        FEDRPOCode,
                        FDocumentType,
                        Field(24, 24),
                        Field(25, 26),
                        Field(27, 31),
                        Field(32, 33),
                        Field(34, 37)));
    const int month = toNumber(Field(32, 33));
    const int year = toNumber(Field(34, 37));
    FDateTime = QDateTime(toDate(year, month, 1), QTime(0, 0), Qt::LocalTime);
    logVerbose(QStringLiteral("оригінальна дата: %1, декодована дата: %2").arg(Field(32, 37), dateText(FDateTime)));
}

// Same scheme as the other layouts with shifted positions: code 5-14, type 15-22, month 34-35,
// year 36-39; positions 40-43 appear only in the trace.
void TDocumentName::ParseDpiName()
{
    FEDRPOCode = stripLeadingZeros(Field(5, 14));
    FDocumentType = Field(15, 22);
    logVerbose(QStringLiteral("поля: Код ДПІ=%1, ЄДРПОУ=%2, Код документа=%3, Стан=%4, Номер уточн. документа=%5, "
                              "Номер однотипного документа=%6, Тип періоду=%7, Місяць=%8, Рік=%9, Код ДПІ=%10")
                   .arg(Field(1, 4),
                        FEDRPOCode,
                        FDocumentType,
                        Field(23, 23),
                        Field(24, 25),
                        Field(26, 32),
                        Field(33, 33),
                        Field(34, 35),
                        Field(36, 39))
                   .arg(Field(40, 43)));
    const int month = toNumber(Field(34, 35));
    const int year = toNumber(Field(36, 39));
    FDateTime = QDateTime(toDate(year, month, 1), QTime(0, 0), Qt::LocalTime);
    logVerbose(QStringLiteral("оригінальна дата: %1, декодована дата: %2").arg(Field(34, 39), dateText(FDateTime)));
}

void TDocumentName::ParseQuvraName()
{
    QString code = Field(6, 15);
    // Trailing 'Z' characters are chopped: "12345678ZZ" gives "12345678".
    while (code.endsWith(QLatin1Char('Z'))) {
        code.chop(1);
    }
    FEDRPOCode = code;
    FDocumentType = Field(35, 37);
    logVerbose(QStringLiteral("поля: QuvraCode=%1, EDRPOUCode=%2, FiliaCode=%3, DocumentType=%4, DocumentVersion=%5, "
                              "CSKCode=%6")
                   .arg(Field(1, 5), FEDRPOCode, Field(16, 20), FDocumentType, Field(38, 38), Field(39, 39)));
    const int day = toNumber(Field(21, 22));
    const int month = toNumber(Field(23, 24));
    const int year = toNumber(Field(25, 28));
    const QDate date = toDate(year, month, day);
    // FDateTime is set to midnight of the date before the time is decoded, so a time field that
    // fails leaves the date at 00:00 rather than the earlier value.
    FDateTime = QDateTime(date, QTime(0, 0), Qt::LocalTime);
    const int hour = toNumber(Field(29, 30));
    const int minute = toNumber(Field(31, 32));
    const int second = toNumber(Field(33, 34));
    FDateTime = QDateTime(date, toTime(hour, minute, second), Qt::LocalTime);
    logVerbose(QStringLiteral("оригінальні дата і час: %1 %2, декодовані дата і час: %3")
                   .arg(Field(21, 28), Field(29, 34), dateText(FDateTime)));
}

IDocumentNamePtr factory::NewDocumentName(const QString& FileName)
{
    return std::make_shared<TDocumentName>(FileName);
}

} // namespace qax
