// The report forms offscreen: the DECLAR documents of all five variants parsed back, the file names and
// the report-name parser, the remembered values, the checks, the signer rows, and the main window's
// report actions.
#include "client/core/SafeXml.h"
#include "client/core/TextTools.h"
#include "client/core/data/DataVerify.h"
#include "client/core/data/Profile.h"
#include "client/ui/ClientParts.h"
#include "client/ui/Clock.h"
#include "client/ui/Contract1391001.h"
#include "client/ui/Contract1391101.h"
#include "client/ui/ContractS1391101.h"
#include "client/ui/DeclarWriter.h"
#include "client/ui/MainForm.h"
#include "client/ui/ProfileControl.h"
#include "tests/screens/ScreenDriver.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QPushButton>

#include <libxml/tree.h>

namespace qax::screens {
namespace {

// Exercises the three report forms and their five DECLAR variants without a visible display,
// against a clock frozen at kNow so that every date and file name can be predicted. Static writers
// turn filled data structs into windows-1251 XML, and Outline reads the XML back into lines so
// that whole documents can be compared. Form tests fill widgets, call SaveClick, and then inspect
// the message boxes, the focus, the work-folder files and the settings remembered under
// per-profile and per-variant keys. The last test drives the main window through a modal answer
// and then checks the send page it opens.
const QDateTime kNow(QDate(2013, 3, 15), QTime(10, 20, 30));

// The document as lines: the root's schema, then each element of the head and the body as
// NAME[attributes]=text.
QStringList Outline(const QByteArray& Bytes)
{
    QStringList lines;
    // ReadXmlSafely returns an empty pointer for bytes that do not parse, so such a case fails as
    // a single readable line instead of crashing on a null root.
    XmlDocPtr doc = ReadXmlSafely(Bytes);
    if (!doc) {
        return {QStringLiteral("not XML")};
    }
    xmlNode* root = xmlDocGetRootElement(doc.get());
    // Gives "[a=1 b=2]", or an empty string when the node has no attributes. A namespaced
    // attribute keeps its prefix, which is how xsi:nil shows up on empty signer cells.
    auto attributes = [](xmlNode* Node) {
        QStringList list;
        for (xmlAttr* a = Node->properties; a; a = a->next) {
            // The prefix comes from the attribute's namespace, not its name, so both the namespace
            // and its prefix must exist before either is read.
            const QString prefix = a->ns && a->ns->prefix
                                       ? QString::fromUtf8(reinterpret_cast<const char*>(a->ns->prefix)) + ':'
                                       : QString();
            // The last argument asks libxml2 to substitute entities, so a value is compared as
            // text and not as escaped markup.
            xmlChar* value = xmlNodeListGetString(Node->doc, a->children, 1);
            list << prefix + QString::fromUtf8(reinterpret_cast<const char*>(a->name)) + '='
                        + QString::fromUtf8(reinterpret_cast<const char*>(value));
            xmlFree(value);
        }
        return list.isEmpty() ? QString() : '[' + list.join(' ') + ']';
    };
    QString namespaces;
    // Only the namespaces declared on the root are listed, each followed by a blank, so they can
    // share one bracket with the root's own attributes.
    for (xmlNs* ns = root->nsDef; ns; ns = ns->next) {
        namespaces += QStringLiteral("xmlns:%1=%2 ")
                          .arg(QString::fromUtf8(reinterpret_cast<const char*>(ns->prefix)),
                               QString::fromUtf8(reinterpret_cast<const char*>(ns->href)));
    }
    // mid(1) drops the opening bracket of the attribute text, which merges the namespaces and the
    // attributes into one bracket, as Root builds it.
    lines << QString::fromUtf8(reinterpret_cast<const char*>(root->name)) + '[' + namespaces + attributes(root).mid(1);
    // Only two levels are walked, the sections (head, body) and their direct children. Anything
    // nested deeper shows up only through the child's text content.
    for (xmlNode* section = root->children; section; section = section->next) {
        if (section->type != XML_ELEMENT_NODE) {
            continue;
        }
        lines << QString::fromUtf8(reinterpret_cast<const char*>(section->name));
        // Whitespace text nodes between elements are skipped, so indentation in the written file
        // does not change the outline.
        for (xmlNode* e = section->children; e; e = e->next) {
            if (e->type != XML_ELEMENT_NODE) {
                continue;
            }
            // xmlNodeGetContent joins all descendant text. A nil element gives an empty string, so
            // its line ends in "=".
            xmlChar* text = xmlNodeGetContent(e);
            lines << QString::fromUtf8(reinterpret_cast<const char*>(e->name)) + attributes(e) + '='
                         + QString::fromUtf8(reinterpret_cast<const char*>(text));
            xmlFree(text);
        }
    }
    return lines;
}

// The head that both tax variants share, in document order. Only the document code and its
// sub-code differ between the agreement and the request. C_REG and C_RAJ split the office code
// from the data, so 2650 becomes 26 and 50. D_FILL is the fixed clock's day written as ddMMyyyy,
// and SOFTWARE is the name and version that SetUp writes into the parameters. Any revision
// parameter is left out.
QStringList TaxHead(const QString& CDoc, const QString& Sub)
{
    return {"DECLARHEAD",
            "TIN=12345678",
            "C_DOC=" + CDoc,
            "C_DOC_SUB=" + Sub,
            "C_DOC_VER=1",
            "C_DOC_TYPE=00",
            "C_DOC_CNT=0000001",
            "C_REG=26",
            "C_RAJ=50",
            "PERIOD_MONTH=03",
            "PERIOD_TYPE=1",
            "PERIOD_YEAR=2013",
            "C_STI_ORIG=2650",
            "C_DOC_STAN=1",
            "LINKED_DOCS[xsi:nil=true]=",
            "D_FILL=15032013",
            "SOFTWARE=qaxClient 2.7.1"};
}

// The root line that Outline produces for a form code. The schema location is the form code with
// an upper-case .XSD suffix.
QString Root(const QString& Form)
{
    return "DECLAR[xmlns:xsi=http://www.w3.org/2001/XMLSchema-instance xsi:noNamespaceSchemaLocation=" + Form + ".XSD]";
}

// A complete agreement that is handed straight to the static writer, so none of the form's checks
// apply. That is why HLOCSTI may stay empty here.
TData1391001 Agreement()
{
    TData1391001 d;
    d.HNUM = "1";
    d.HFILL = kNow;
    d.HSTI = "ДПІ у Шевченківському районі";
    d.HBOSSTI = "І. Петренко";
    d.HTIN = "12345678";
    d.HBOS = "О. Коваль";
    d.H01G1S = "Статуту";
    d.HTINSTI = "87654321";
    d.HLOCSTI = "";
    // A double quote and an ampersand check that the writer escapes them and that Outline reads
    // them back unchanged.
    d.HNAME = "ТОВ \"Ромашка\" & Ко";
    // This character has no windows-1251 byte. The first test expects it to go out as a numeric
    // character reference.
    d.HLOC = "вул. Ω, 1";
    // The two extra dates are one and two days on, so the expected body shows that each date is
    // written from its own field.
    d.HFILL1 = kNow.addDays(1);
    d.HFILL2 = kNow.addDays(2);
    d.C_STI_ORIG = "2650";
    return d;
}

// Row 1 without a DRFO code, row 2 empty (its DRFO alone is left out), row 3 full.
void Signers(TSignerData (&Rows)[3], const QString& ThirdType)
{
    Rows[0] = {"Іваненко Іван", "", "бухгалтер", "Бухгалтер"};
    Rows[1] = {"", "1111111111", "", "Директор"};
    Rows[2] = {"Петренко Петро", "2222222222", "директор", ThirdType};
}

// A complete request for the static writer, sharing its signer rows with the statistics data
// through Signers.
TData1391101 Request()
{
    TData1391101 d;
    d.HFILL = kNow;
    d.HNUM = "1";
    d.HSTI = "ДПІ";
    d.HNAME = "ТОВ Ромашка";
    d.HTIN = "12345678";
    Signers(d.Rows, "Підпис податкових накладних");
    d.HBOS = "О. Коваль";
    // An empty HPOST is expected as an empty HPOST element, not a nil one.
    d.HPOST = "";
    d.HEXECUTOR = "Н. Бондар";
    d.HTEL = "044 000 00 00";
    d.C_STI_ORIG = "2650";
    return d;
}

// Statistics data whose REGRAJ gives both the head codes and the file-name prefix: 26510 is split
// into C_REG=26 and C_RAJ=510.
TDataS1391101 Statistics()
{
    TDataS1391101 d;
    d.REP_DATE = kNow;
    d.N1 = "1";
    d.REGRAJ = "26510";
    d.FIRM_NAME = "ТОВ Ромашка";
    d.FIRM_EDRPOU = "12345678";
    d.FIRM_RUK = "О. Коваль";
    d.VIKPOS = "бухгалтер";
    // An empty VIK is written as an empty element, because only the form checks that field.
    d.VIK = "";
    d.TEL = "044";
    Signers(d.Rows, "Печатка установи");
    return d;
}

// The fixture sets up two profiles whose codes name the report work folders. It also sets the
// software parameters and the fixed clock that the expected documents depend on.
class ReportFormTest : public ScreenTest
{
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        // These parameters become the SOFTWARE element of every head.
        WriteParams(QStringLiteral("<param name=\"software_name\">qaxClient</param>"
                                   "<param name=\"software_version\">2.7.1</param>"
                                   "<param name=\"software_revision\">42</param>"));
        // Every "now" the forms and writers ask for becomes kNow, which fixes the dates in the
        // documents, the remembered values and the file names.
        SetClock([] { return kNow; });
        VerifyData();
        TProfile profile;
        profile.name = QStringLiteral("Ромашка");
        profile.Code = QStringLiteral("12345678");
        // The first profile's code matches the data structs and the fake certificate lookup. The
        // second profile gives a different work folder and remembered key.
        ASSERT_TRUE(NewProfile(profile));
        profileId = profile.Id;
        TProfile other;
        other.name = QStringLiteral("Волошка");
        other.Code = QStringLiteral("87654321");
        ASSERT_TRUE(NewProfile(other));
        otherId = other.Id;
    }

    void TearDown() override
    {
        // The clock and the main-form parts are shared globals, so they are reset here so that
        // they do not leak into other tests.
        SetClock({});
        TMainFormParts::Current() = TMainFormParts{};
        ScreenTest::TearDown();
    }

    // The per-profile work folder under the test root where SaveClick writes its single file.
    QString WorkFolder(const QString& Code = QStringLiteral("12345678")) const
    {
        return root + QStringLiteral("data/reports/") + Code + '/';
    }

    QStringList WorkFiles(const QString& Code = QStringLiteral("12345678")) const
    {
        return QDir(WorkFolder(Code)).entryList(QDir::Files);
    }

    // Settings hold comma text, and this splits it back into NAME=value lines. A key that was
    // never set gives an empty list.
    static QStringList Remembered(const QString& Key)
    {
        return TReportForm::FromCommaText(Core::Configuration()->GetSetting(Key));
    }

    // A shown agreement form that passes every check.
    std::unique_ptr<TFormReport1391001> FilledAgreement(bool Individual = false, int32_t Id = 0)
    {
        auto form = std::make_unique<TFormReport1391001>();
        form->SetIndividualPerson(Individual);
        form->SetProfileId(Id ? Id : profileId);
        form->show();
        form->EditHSTI->setText("ДПІ");
        form->EditSTIORIG->setText("2650");
        form->EditHBOSSTI->setText("І. Петренко");
        form->EditHTIN->setText("12345678");
        form->EditHBOS->setText("О. Коваль");
        form->EditHNAME->setText("ТОВ Ромашка");
        form->EditHTINSTI->setText("87654321");
        form->EditHLOCSTI->setText("м. Київ");
        form->EditHLOC->setText("м. Київ, 1");
        return form;
    }

    // A request form with every checked field valid, so that a test can break exactly one of them.
    std::unique_ptr<TFormReport1391101> FilledRequest()
    {
        auto form = std::make_unique<TFormReport1391101>();
        form->SetProfileId(profileId);
        form->show();
        form->EditHSTI->setText("ДПІ");
        form->EditSTIORIG->setText("2650");
        form->EditHNAME->setText("ТОВ Ромашка");
        form->EditHBOS->setText("О. Коваль");
        form->EditHTEL->setText("044");
        return form;
    }

    // A statistics form with every checked field valid. N1 and FIRM_EDRPOU are not set here
    // because the form fills them from the profile and its own numbering.
    std::unique_ptr<TFormReportS1391101> FilledStatistics()
    {
        auto form = std::make_unique<TFormReportS1391101>();
        form->SetProfileId(profileId);
        form->show();
        form->REGRAJ->setText("26510");
        form->FIRM_NAME->setText("ТОВ Ромашка");
        form->FIRM_RUK->setText("О. Коваль");
        form->VIKPOS->setText("бухгалтер");
        form->VIK->setText("Н. Бондар");
        form->TEL->setText("044");
        return form;
    }

    // Ids returned by NewProfile in SetUp. They stay zero only if SetUp failed its assertions.
    int32_t profileId = 0;
    int32_t otherId = 0;
};

// Writes each variant with its static writer, then checks the returned file name, the encoding
// declaration, the full outline and what the name parser reads back from that name.
TEST_F(ReportFormTest, EveryVariantWritesItsHeadAndBodyInOrder)
{
    // Rows 1 and 3 of Signers, cell by cell within each row. The DRFO of row 1 is empty and is
    // written as a nil element. No cell of row 2 appears in the written request.
    const QStringList signersByRow = {"T1RXXXXG1S[ROWNUM=1]=Іваненко Іван",
                                      "T1RXXXXG2S[ROWNUM=1 xsi:nil=true]=",
                                      "T1RXXXXG3S[ROWNUM=1]=бухгалтер",
                                      "T1RXXXXG4S[ROWNUM=1]=Бухгалтер",
                                      "T1RXXXXG1S[ROWNUM=3]=Петренко Петро",
                                      "T1RXXXXG2S[ROWNUM=3]=2222222222",
                                      "T1RXXXXG3S[ROWNUM=3]=директор",
                                      "T1RXXXXG4S[ROWNUM=3]=Підпис податкових накладних"};
    const QStringList agreementBody = {"DECLARBODY",
                                       "HNUM=1",
                                       "HFILL=15032013",
                                       "HSTI=ДПІ у Шевченківському районі",
                                       "HBOSSTI=І. Петренко",
                                       "HTIN=12345678",
                                       "HBOS=О. Коваль",
                                       "H01G1S=Статуту",
                                       "HTINSTI=87654321",
                                       "HLOCSTI=",
                                       "HFILL1=16032013",
                                       "HNAME=ТОВ \"Ромашка\" & Ко",
                                       "HLOC=вул. Ω, 1",
                                       "HFILL2=17032013"};
    const QStringList requestBody =
        QStringList{"DECLARBODY", "HFILL=15032013", "HNUM=1", "HSTI=ДПІ", "HNAME=ТОВ Ромашка", "HTIN=12345678"}
        + signersByRow + QStringList{"HBOS=О. Коваль", "HPOST=", "HEXECUTOR=Н. Бондар", "HTEL=044 000 00 00"};
    // The statistics head has its own field set and widths: a five-digit count and C_RAJ of three
    // digits from REGRAJ. It has no office code, state or linked-documents element. Its signer
    // cells are grouped by column, then by row.
    const QStringList statistics = {Root("S1391101"),
                                    "DECLARHEAD",
                                    "TIN=12345678",
                                    "C_DOC=S13",
                                    "C_DOC_SUB=911",
                                    "C_DOC_VER=01",
                                    "C_DOC_TYPE=1",
                                    "C_DOC_CNT=00001",
                                    "C_REG=26",
                                    "C_RAJ=510",
                                    "PERIOD_MONTH=03",
                                    "PERIOD_TYPE=1",
                                    "PERIOD_YEAR=2013",
                                    "D_FILL=15032013",
                                    "SOFTWARE=qaxClient 2.7.1",
                                    "DECLARBODY",
                                    "FIRM_EDRPOU=12345678",
                                    "FIRM_NAME=ТОВ Ромашка",
                                    "FIRM_RUK=О. Коваль",
                                    "REP_DATE=15032013",
                                    "N1=1",
                                    "TEL=044",
                                    "VIK=",
                                    "VIKPOS=бухгалтер",
                                    "T1RXXXXG1S[ROWNUM=1]=Іваненко Іван",
                                    "T1RXXXXG1S[ROWNUM=3]=Петренко Петро",
                                    "T1RXXXXG2S[ROWNUM=1 xsi:nil=true]=",
                                    "T1RXXXXG2S[ROWNUM=3]=2222222222",
                                    "T1RXXXXG3S[ROWNUM=1]=бухгалтер",
                                    "T1RXXXXG3S[ROWNUM=3]=директор",
                                    "T1RXXXXG4S[ROWNUM=1]=Бухгалтер",
                                    "T1RXXXXG4S[ROWNUM=3]=Печатка установи"};

    // One variant: its form code for the trace, a writer that returns the file name it used, the
    // expected outline and name, and the agency the parser must report.
    struct Case
    {
        const char* form;
        std::function<QString(const QString& Folder)> write;
        QStringList expected;
        QString fileName;
        TDocumentAgency agency;
    };

    const QString folder = root + QStringLiteral("out/");
    QDir().mkpath(folder);
    const Case cases[] = {
        {"J1391001",
         [](const QString& Folder) {
             // The J/F pair differ only in the boolean. The name and the root schema change
             // letter, and the head code changes from J13 to F13.
             const QString name = TFormReport1391001::FileName(Agreement(), false);
             TFormReport1391001::WriteDeclar(Agreement(), Folder + name, false);
             return name;
         },
         QStringList{Root("J1391001")} + TaxHead("J13", "910") + agreementBody,
         "26500012345678J1391001100000000110320132650.xml",
         daDPI},
        {"F1391001",
         [](const QString& Folder) {
             const QString name = TFormReport1391001::FileName(Agreement(), true);
             TFormReport1391001::WriteDeclar(Agreement(), Folder + name, true);
             return name;
         },
         QStringList{Root("F1391001")} + TaxHead("F13", "910") + agreementBody,
         "26500012345678F1391001100000000110320132650.xml",
         daDPI},
        {"J1391101",
         [](const QString& Folder) {
             const QString name = TFormReport1391101::FileName(Request(), false);
             TFormReport1391101::WriteDeclar(Request(), Folder + name, false);
             return name;
         },
         QStringList{Root("J1391101")} + TaxHead("J13", "911") + requestBody,
         "26500012345678J1391101100000000110320132650.xml",
         daDPI},
        {"F1391101",
         [](const QString& Folder) {
             const QString name = TFormReport1391101::FileName(Request(), true);
             TFormReport1391101::WriteDeclar(Request(), Folder + name, true);
             return name;
         },
         QStringList{Root("F1391101")} + TaxHead("F13", "911") + requestBody,
         "26500012345678F1391101100000000110320132650.xml",
         daDPI},
        {"S1391101",
         [](const QString& Folder) {
             const QString name = TFormReportS1391101::FileName(Statistics());
             TFormReportS1391101::WriteDeclar(Statistics(), Folder + name);
             return name;
         },
         statistics,
         "265100012345678S139110110000001032013.xml",
         daDKS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.form);
        // Each writer puts its file into the shared output folder, so the name it returns is also
        // the path that is read back.
        const QString name = c.write(folder);
        EXPECT_EQ(name, c.fileName);
        const QByteArray bytes = ReadFile(folder + name);
        // The declaration must be the first bytes. The failure message shows what the file began
        // with instead.
        EXPECT_TRUE(bytes.startsWith("<?xml version=\"1.0\" encoding=\"windows-1251\"?>")) << bytes.left(60).data();
        EXPECT_EQ(Outline(bytes), c.expected);
        // Cyrillic as single windows-1251 bytes, never UTF-8.
        EXPECT_TRUE(bytes.contains(ToNarrow(QStringLiteral("Коваль"))));
        EXPECT_FALSE(bytes.contains(QStringLiteral("Коваль").toUtf8()));
        // The writer's file names must go through the document-name parser, which reports the
        // agency, the EDRPOU code and the form code.
        const IDocumentNamePtr parsed = Core::NewDocumentName(name);
        EXPECT_TRUE(parsed->IsKnown());
        EXPECT_EQ(parsed->GetAgency(), c.agency);
        EXPECT_EQ(parsed->GetEDRPOUCode(), QStringLiteral("12345678"));
        EXPECT_EQ(parsed->GetDocumentType(), QString::fromLatin1(c.form));
    }
    // The character outside the code page went out as a character reference.
    EXPECT_TRUE(ReadFile(folder + cases[0].fileName).contains("&#"));
}

// Shows how the count and the taxpayer code are padded, and what happens when a value is longer
// than its width.
TEST_F(ReportFormTest, NumbersAndCodesFollowTheirWidths)
{
    TData1391001 d = Agreement();
    // A nine-digit code goes into TIN unpadded, and into the file name padded to ten digits:
    // 0123456789 where eight digits give 0012345678.
    d.HTIN = "123456789";
    d.HNUM = "";
    const QString folder = root + QStringLiteral("out/");
    QDir().mkpath(folder);
    TFormReport1391001::WriteDeclar(d, folder + "a.xml", false);
    const QStringList empty = Outline(ReadFile(folder + "a.xml"));
    // An empty HNUM gives an all-zero seven-digit count in the head, while the body keeps HNUM
    // empty.
    EXPECT_TRUE(empty.contains("C_DOC_CNT=0000000"));
    EXPECT_TRUE(empty.contains("HNUM="));
    EXPECT_TRUE(empty.contains("TIN=123456789"));
    EXPECT_EQ(TFormReport1391001::FileName(d, false), "26500123456789J1391001100000000010320132650.xml");

    d.HNUM = "123456789";
    TFormReport1391001::WriteDeclar(d, folder + "a.xml", false);
    EXPECT_TRUE(Outline(ReadFile(folder + "a.xml")).contains("C_DOC_CNT=123456789"));
    // Nine digits are longer than the seven-digit count, so they go in whole and the name becomes
    // two characters longer than usual.
    const QString longName = TFormReport1391001::FileName(d, false);
    EXPECT_EQ(longName, "26500123456789J139100110012345678910320132650.xml");
    // The parser does not recognise a name of that length.
    EXPECT_FALSE(Core::NewDocumentName(longName)->IsKnown());

    TDataS1391101 s = Statistics();
    // The statistics name pads the number to five digits. Seven digits go in whole, so 1234567
    // replaces 00001.
    s.N1 = "1234567";
    EXPECT_EQ(TFormReportS1391101::FileName(s), "265100012345678S13911011001234567032013.xml");

    // PadLeft adds leading zeros up to the width and never cuts, so "123456" at width 5 stays six
    // characters long.
    for (const auto& [text, width, padded] : {std::tuple{"", 3, "000"},
                                              std::tuple{"7", 7, "0000007"},
                                              std::tuple{"12345", 5, "12345"},
                                              std::tuple{"123456", 5, "123456"}}) {
        EXPECT_EQ(TReportForm::PadLeft(text, width), padded) << text;
    }
}

// Remembered values are stored as comma text, and form dates are stored as dd.MM.yyyy text with an
// optional time. Both must survive a round trip.
TEST_F(ReportFormTest, CommaTextAndDatesRoundTrip)
{
    const QStringList lines = {
        "HNUM=1", "HSTI=ДПІ, м. Київ", "HNAME=ТОВ \"Ромашка\"", "HBOS=  два  пробіли  ", "HLOC=", "X=a\tb"};
    const QString text = TReportForm::ToCommaText(lines);
    // An item is quoted when it holds a comma, a blank, a quote or a tab, and a quote inside it is
    // doubled. Items without these, such as HLOC=, stay bare.
    EXPECT_EQ(text,
              "HNUM=1,\"HSTI=ДПІ, м. Київ\",\"HNAME=ТОВ \"\"Ромашка\"\"\",\"HBOS=  два  пробіли  \",HLOC=,\"X=a\tb\"");
    EXPECT_EQ(TReportForm::FromCommaText(text), lines);
    // Unquoted blanks separate items as commas do.
    EXPECT_EQ(TReportForm::FromCommaText(" A=1  B=2 ,, C=3"), QStringList({"A=1", "B=2", "", "C=3"}));
    EXPECT_TRUE(TReportForm::FromCommaText("").isEmpty());
    EXPECT_EQ(TReportForm::ValueOf(lines, "HBOS"), "  два  пробіли  ");
    EXPECT_EQ(TReportForm::ValueOf(lines, "MISSING"), QString());

    // The boolean chooses between the date with hh:mm:ss and the date alone.
    EXPECT_EQ(TReportForm::DateText(kNow, true), "15.03.2013 10:20:30");
    EXPECT_EQ(TReportForm::DateText(kNow, false), "15.03.2013");
    EXPECT_EQ(TReportForm::ParseDate("15.03.2013 10:20:30"), kNow);
    // A date without a time reads as midnight.
    EXPECT_EQ(TReportForm::ParseDate("01.02.2012"), QDateTime(QDate(2012, 2, 1), QTime(0, 0)));
    SetClock([] { return QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5)); });
    // An ISO date is not accepted and falls back to the clock's current time, which is why the
    // clock is changed first.
    EXPECT_EQ(TReportForm::ParseDate("2012-02-01"), QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5)));
    // TypeIndex reads a combo index from stored text. Text that is not a number, and 7 with only
    // three entries, both give 0.
    EXPECT_EQ(TReportForm::TypeIndex("2", 3), 2);
    EXPECT_EQ(TReportForm::TypeIndex("x", 3), 0);
    EXPECT_EQ(TReportForm::TypeIndex("7", 3), 0);
}

// Prefilling draws on three sources: the fake certificate lookup for the taxpayer, the office
// values remembered from any profile for the same variant, and the profile's own code.
TEST_F(ReportFormTest, AgreementPrefillsFromTheCertificateAndAnotherProfilesOffice)
{
    // The lookup only knows the first profile's code, so the third profile below gets no taxpayer
    // name.
    crypto->GatewayInfo = [](const QString& Code, TCertOwnerInfo& Info) {
        if (Code != QLatin1String("12345678")) {
            return false;
        }
        Info.ClientAddress = "м. Київ, вул. Хрещатик, 1";
        Info.ClientOrg = "ТОВ Ромашка";
        Info.ClientFullName = "Коваль Олена";
        return true;
    };
    // The office typed for the other profile is remembered for the legal-entity variant.
    auto first = FilledAgreement(false, otherId);
    first->EditHTIN->setText("87654321");
    first->EditH01G1S1->setText("Статуту");
    // Saving under the other profile stores the office fields under the variant-wide key as well
    // as the per-profile key, and writes into that profile's folder.
    first->SaveClick();
    ASSERT_EQ(first->result(), 1);
    EXPECT_EQ(WorkFiles("87654321").size(), 1);

    TFormReport1391001 form;
    form.SetProfileId(profileId);
    form.show();
    EXPECT_EQ(form.windowTitle(), "Договір про визнання електронних документів для юридичних осіб");
    EXPECT_EQ(form.EditHTIN->text(), "12345678");
    // Edit6, Edit9 and Edit11 repeat HSTI, HBOS and HTIN and are expected to carry the same text.
    EXPECT_EQ(form.Edit11->text(), "12345678");
    EXPECT_EQ(form.EditHLOC->text(), "м. Київ, вул. Хрещатик, 1");
    EXPECT_EQ(form.EditHNAME->text(), "ТОВ Ромашка");
    EXPECT_EQ(form.EditHBOS->text(), "Коваль Олена");
    EXPECT_EQ(form.Edit9->text(), "Коваль Олена");
    EXPECT_EQ(form.EditHSTI->text(), "ДПІ");
    EXPECT_EQ(form.Edit6->text(), "ДПІ");
    EXPECT_EQ(form.EditHBOSSTI->text(), "І. Петренко");
    // H01G1S was typed only for the other profile, yet it appears here because it belongs to the
    // remembered office set.
    EXPECT_EQ(form.EditH01G1S1->text(), "Статуту");
    EXPECT_EQ(form.EditHTINSTI->text(), "87654321");
    EXPECT_EQ(form.EditHLOCSTI->text(), "м. Київ");
    EXPECT_EQ(form.EditSTIORIG->text(), "2650");
    EXPECT_EQ(form.EditHNUM->text(), "1");
    // With nothing remembered for this profile, all three date pickers start at the clock's time.
    for (const TDatePicker* picker : {form.DateTimePicker1, form.DateTimePicker2, form.DateTimePicker3}) {
        EXPECT_EQ(picker->Value(), kNow);
    }
    Screenshot(&form, QStringLiteral("FormReport1391001"));

    // The individual variant has neither the office values nor the profile's own.
    TFormReport1391001 individual;
    individual.SetIndividualPerson(true);
    individual.SetProfileId(profileId);
    individual.show();
    EXPECT_EQ(individual.windowTitle(), "Договір про визнання електронних документів для фізичних осіб");
    EXPECT_EQ(individual.EditHSTI->text(), QString());
    // Without any remembered office set for the F variant, HSTI is empty. The certificate's
    // organisation name still fills HNAME.
    EXPECT_EQ(individual.EditHNAME->text(), "ТОВ Ромашка");

    // A certificate that is not found leaves the taxpayer's fields empty.
    TFormReport1391001 other;
    other.SetIndividualPerson(true);
    TProfile third;
    third.name = "Третій";
    third.Code = "11112222";
    ASSERT_TRUE(NewProfile(third));
    other.SetProfileId(third.Id);
    other.show();
    // With no certificate the taxpayer name stays empty, while HTIN still comes from the profile
    // code.
    EXPECT_EQ(other.EditHNAME->text(), QString());
    EXPECT_EQ(other.EditHTIN->text(), "11112222");
}

// Values are saved exactly as typed, including blanks, commas and quotes. The full set goes under
// "form:code" and the office subset under the form code alone. The J and F variants never share
// keys.
TEST_F(ReportFormTest, AgreementSavesUntrimmedValuesSeparatelyPerVariant)
{
    auto form = FilledAgreement();
    // Blanks around the text pass the check, because it trims only to decide whether a field is
    // empty, and are kept in the file and in the settings.
    form->EditHSTI->setText("  ДПІ  ");
    form->EditHNAME->setText("ТОВ, \"Ромашка\"");
    // The mirror field follows HSTI as it is typed, before any save.
    EXPECT_EQ(form->Edit6->text(), "  ДПІ  ");
    form->SaveClick();
    ASSERT_EQ(form->result(), 1);
    const QString name = "26500012345678J1391001100000000110320132650.xml";
    ASSERT_EQ(WorkFiles(), QStringList{name});
    const QStringList outline = Outline(ReadFile(WorkFolder() + name));
    EXPECT_TRUE(outline.contains("HSTI=  ДПІ  "));
    // Dates are stored with their time, and the office code is stored as STI_ORIG. H01G1S is empty
    // because FilledAgreement leaves that field alone.
    const QStringList stored = Remembered("J1391001:12345678");
    EXPECT_EQ(stored,
              QStringList({"HNUM=1",
                           "HFILL=15.03.2013 10:20:30",
                           "HSTI=  ДПІ  ",
                           "HBOSSTI=І. Петренко",
                           "HTIN=12345678",
                           "HBOS=О. Коваль",
                           "H01G1S=",
                           "HTINSTI=87654321",
                           "HLOCSTI=м. Київ",
                           "HNAME=ТОВ, \"Ромашка\"",
                           "HLOC=м. Київ, 1",
                           "HFILL1=15.03.2013 10:20:30",
                           "HFILL2=15.03.2013 10:20:30",
                           "STI_ORIG=2650"}));
    // The variant-wide key keeps only the office fields, which is how another profile's agreement
    // can prefill them.
    EXPECT_EQ(Remembered("J1391001"),
              QStringList({"HSTI=  ДПІ  ",
                           "HBOSSTI=І. Петренко",
                           "H01G1S=",
                           "HTINSTI=87654321",
                           "HLOCSTI=м. Київ",
                           "STI_ORIG=2650"}));
    // The F variant's per-profile key is untouched by a J save.
    EXPECT_TRUE(Remembered("F1391001:12345678").isEmpty());
    // The log is written as UTF-8 with CRLF line ends and records the data being saved.
    EXPECT_TRUE(ReadFile(root + "debug/report_1391001.log").contains(QStringLiteral("дані: HNUM=1\r\n").toUtf8()));

    // Saving the same agreement again replaces the file.
    auto again = std::make_unique<TFormReport1391001>();
    again->SetProfileId(profileId);
    again->show();
    // Reopening restores the stored text untrimmed into both the field and its mirror.
    EXPECT_EQ(again->EditHSTI->text(), "  ДПІ  ");
    EXPECT_EQ(again->Edit6->text(), "  ДПІ  ");
    EXPECT_EQ(again->EditHNAME->text(), "ТОВ, \"Ромашка\"");
    again->EditHLOC->setText("нова адреса");
    again->SaveClick();
    EXPECT_EQ(again->result(), 1);
    // The file name depends only on the data that did not change, so the second save overwrites
    // the first file.
    EXPECT_EQ(WorkFiles().size(), 1);
    EXPECT_TRUE(Outline(ReadFile(WorkFolder() + name)).contains("HLOC=нова адреса"));

    // Cancel stores nothing and writes nothing.
    const QString before = Core::Configuration()->GetSetting("J1391001:12345678");
    auto cancelled = std::make_unique<TFormReport1391001>();
    cancelled->SetProfileId(profileId);
    cancelled->show();
    cancelled->EditHLOC->setText("скасовано");
    cancelled->ButtonCancel->click();
    // Cancel gives result 2, against 1 for a successful save.
    EXPECT_EQ(cancelled->result(), 2);
    EXPECT_EQ(Core::Configuration()->GetSetting("J1391001:12345678"), before);
    EXPECT_TRUE(Outline(ReadFile(WorkFolder() + name)).contains("HLOC=нова адреса"));

    // An unknown profile is refused before the form shows.
    TFormReport1391001 missing;
    // SetProfileId throws for an id that has no profile, so a form is never shown for it.
    try {
        missing.SetProfileId(999);
        ADD_FAILURE() << "no exception";
    } catch (const Error& E) {
        EXPECT_EQ(E.message(), "Профіль з id \"999\" не знайдено.");
    }
}

// Each case breaks one field of a form that otherwise passes. A failing case must show only its
// message, move the focus to that field, and leave no file and no remembered value. An empty
// message means the value must pass.
TEST_F(ReportFormTest, AgreementChecksInOrder)
{
    const QString lengthMessage =
        "Необхідно ввести код ЄДРПО / ДРФО (від 8 до 10 символів) або серію та номер паспорту у форматі AA000000.";

    struct Case
    {
        const char* field;
        const char* text;
        QString message; // empty: passes
    };

    // Fields of blanks count as empty. The office code needs exactly four characters, and a code
    // must be eight to ten characters long, so 9 and 10 pass while 7 and 3 fail.
    const Case cases[] = {
        {"EditHSTI", " \t", "Не вказано орган служби Міндоходів."},
        {"EditSTIORIG", "", "Не вказано код ДПС, в яку подається договір."},
        {"EditSTIORIG", "2", "Код ДПС повинен складатись з 4 цифр."},
        {"EditSTIORIG", "265", "Код ДПС повинен складатись з 4 цифр."},
        {"EditHTIN", "", "Не вказано код ЄДРПО / ДРФО платника податків."},
        {"EditHTIN", "1234567", lengthMessage},
        {"EditHTIN", "123456789", ""},
        {"EditHTIN", "1234567890", ""},
        {"EditHBOS", " ", "Не вказано особу платника податків."},
        {"EditHNAME", "", "Не вказано назву організації платника податків."},
        {"EditHTINSTI", "", "Не вказано код ЄДРПО органу Міндоходів."},
        {"EditHTINSTI", "123", lengthMessage},
        {"EditHLOC", "  ", "Не вказано місцезнаходження платника податків."},
        {"EditHNUM", "", ""},
        {"EditHLOCSTI", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + "=" + c.text);
        // The folder and the per-profile key are cleared so that each case is judged by its own
        // save alone.
        QDir(WorkFolder()).removeRecursively();
        Core::Configuration()->SetSetting("J1391001:12345678", QString());
        boxes->clear();
        auto form = FilledAgreement();
        auto* field = form->findChild<QLineEdit*>(c.field);
        ASSERT_NE(field, nullptr);
        field->setText(c.text);
        form->SaveClick();
        if (c.message.isEmpty()) {
            EXPECT_EQ(form->result(), 1);
            EXPECT_EQ(WorkFiles().size(), 1);
            continue;
        }
        // One message shows that checking stops at the first failure.
        EXPECT_EQ(BoxTexts(), QStringList{c.message});
        EXPECT_EQ(QString::fromStdString(boxes->last().caption), "Повідомлення оператору");
        // The form focuses the field that failed, so the user can correct it at once.
        EXPECT_EQ(form->focusWidget(), field);
        EXPECT_NE(form->result(), 1);
        EXPECT_TRUE(WorkFiles().isEmpty());
        EXPECT_TRUE(Remembered("J1391001:12345678").isEmpty());
    }
}

// A failed write must throw, leave the form without result 1 and remember nothing. Building a path
// from a profile code is refused outright.
TEST_F(ReportFormTest, AFailedWriteStoresNothingAndKeepsTheFormOpen)
{
    // A file where the work folder belongs: the folder cannot be made, the write fails.
    QDir().mkpath(root + "data/reports");
    WriteFile(root + "data/reports/12345678", "file");
    auto form = FilledStatistics();
    // SaveClick lets the file error out of the click, so the caller sees the failure.
    EXPECT_THROW(form->SaveClick(), FileError);
    EXPECT_NE(form->result(), 1);
    EXPECT_TRUE(Remembered("S1391101:12345678").isEmpty());
    const QByteArray log = ReadFile(root + "debug/report_s1391101.log");
    // The log shows the folder error and no data line, because the data is logged only after the
    // folder exists.
    EXPECT_TRUE(log.contains(QStringLiteral("помилка створення каталогу: ").toUtf8()));
    EXPECT_FALSE(log.contains(QStringLiteral("дані: ").toUtf8()));

    // A profile code that is not a plain folder name never becomes a path.
    TProfile odd;
    odd.name = "Дивний";
    odd.Code = "../12345";
    ASSERT_TRUE(NewProfile(odd));
    TFormReportS1391101 other;
    other.SetProfileId(odd.Id);
    // A code containing path parts such as ".." makes GetWorkFolder throw before any folder name
    // is built.
    EXPECT_THROW(other.GetWorkFolder(), Error);
}

// In the request's signer rows, the DRFO, the position and the type are enabled only while the
// row's name has visible text. Disabling a row keeps its values, and the row is saved as it
// stands.
TEST_F(ReportFormTest, RequestRowsFollowTheirNamesAndAreRemembered)
{
    auto form = FilledRequest();
    EXPECT_EQ(form->windowTitle(), "Заява про реєстрацію електронного цифрового підпису для юридичних осіб.");
    EXPECT_EQ(form->EditHTIN->text(), "12345678");
    EXPECT_EQ(form->EditHNUM->text(), "1");
    EXPECT_EQ(form->DateTimePickerHFILL->Value(), kNow);
    auto* name2 = form->findChild<QLineEdit*>("EditT2RG1");
    auto* drfo2 = form->findChild<QLineEdit*>("EditT2RG2");
    auto* position2 = form->findChild<QLineEdit*>("EditT2RG3");
    auto* type2 = form->findChild<QComboBox*>("ComboBoxT2RG4");
    ASSERT_TRUE(name2 && drfo2 && position2 && type2);
    // Row 2 starts without a name, so its other fields start disabled.
    EXPECT_FALSE(drfo2->isEnabled());
    name2->setText("Петренко");
    EXPECT_TRUE(drfo2->isEnabled() && position2->isEnabled() && type2->isEnabled());
    drfo2->setText("1111111111");
    name2->setText("   ");
    // Blanks keep the row disabled without clearing it, and the row is still written.
    EXPECT_FALSE(drfo2->isEnabled() || position2->isEnabled() || type2->isEnabled());
    EXPECT_EQ(drfo2->text(), "1111111111");
    type2->setCurrentIndex(1);
    form->findChild<QLineEdit*>("EditT3RG1")->setText("Сидоренко");
    form->findChild<QComboBox*>("ComboBoxT3RG4")->setCurrentIndex(2);
    Screenshot(form.get(), QStringLiteral("FormReport1391101"));
    form->SaveClick();
    ASSERT_EQ(form->result(), 1);
    const QString name = "26500012345678J1391101100000000110320132650.xml";
    ASSERT_EQ(WorkFiles(), QStringList{name});
    const QStringList outline = Outline(ReadFile(WorkFolder() + name));
    const QStringList cells = outline.filter("T1RXXXX");
    // Cells are grouped by row, then by column. Empty text is written as nil, but blanks are text
    // and go out as they are. Each type cell carries its combo's text for the chosen index, with
    // index 0 for an untouched combo.
    EXPECT_EQ(cells,
              QStringList({"T1RXXXXG1S[ROWNUM=1 xsi:nil=true]=",
                           "T1RXXXXG2S[ROWNUM=1 xsi:nil=true]=",
                           "T1RXXXXG3S[ROWNUM=1 xsi:nil=true]=",
                           "T1RXXXXG4S[ROWNUM=1]=Директор",
                           "T1RXXXXG1S[ROWNUM=2]=   ",
                           "T1RXXXXG2S[ROWNUM=2]=1111111111",
                           "T1RXXXXG3S[ROWNUM=2 xsi:nil=true]=",
                           "T1RXXXXG4S[ROWNUM=2]=Бухгалтер",
                           "T1RXXXXG1S[ROWNUM=3]=Сидоренко",
                           "T1RXXXXG2S[ROWNUM=3 xsi:nil=true]=",
                           "T1RXXXXG3S[ROWNUM=3 xsi:nil=true]=",
                           "T1RXXXXG4S[ROWNUM=3]=Підпис податкових накладних"}));
    const QStringList stored = Remembered("J1391101:12345678");
    // The request stores dates without their time and the office code as C_STI_ORIG. Combo choices
    // are stored as indexes under the cell name with a _row suffix.
    EXPECT_EQ(stored.first(), "HNUM=1");
    EXPECT_EQ(stored.at(1), "HFILL=15.03.2013");
    EXPECT_EQ(stored.last(), "C_STI_ORIG=2650");
    EXPECT_TRUE(stored.contains("T1RXXXXG4S_2=1"));
    EXPECT_TRUE(stored.contains("T1RXXXXG1S_2=   "));
    // The request keeps no variant-wide office set.
    EXPECT_TRUE(Remembered("J1391101").isEmpty());

    auto again = std::make_unique<TFormReport1391101>();
    again->SetProfileId(profileId);
    again->show();
    // Reopening restores the index and the blank name, so row 2's DRFO comes back filled but
    // disabled, while row 3, which has a name, is enabled.
    EXPECT_EQ(again->findChild<QComboBox*>("ComboBoxT2RG4")->currentIndex(), 1);
    EXPECT_EQ(again->findChild<QLineEdit*>("EditT2RG2")->text(), "1111111111");
    EXPECT_FALSE(again->findChild<QLineEdit*>("EditT2RG2")->isEnabled());
    EXPECT_TRUE(again->findChild<QLineEdit*>("EditT3RG2")->isEnabled());

    // The individual variant starts empty.
    TFormReport1391101 individual;
    individual.SetIndividualPerson(true);
    individual.SetProfileId(profileId);
    individual.show();
    EXPECT_EQ(individual.windowTitle(), "Заява про реєстрацію електронного цифрового підпису для фізичних осіб.");
    EXPECT_EQ(individual.EditHSTI->text(), QString());
}

// The same one-broken-field scheme as for the agreement, applied to the request and the statistics
// forms, with the checks and messages of each form.
TEST_F(ReportFormTest, RequestAndStatisticsChecksInOrder)
{
    const QString lengthMessage =
        "Необхідно ввести код ЄДРПО / ДРФО (від 8 до 10 символів) або серію та номер паспорту у форматі AA000000.";

    struct Case
    {
        bool statistics;
        const char* field;
        const char* text;
        QString message;
    };

    // REGRAJ needs exactly five characters, so 2651 fails. FIRM_EDRPOU uses the same eight-to-ten
    // rule and message as the tax codes, and the rule also covers an empty value.
    const Case cases[] = {
        {false, "EditHSTI", "", "Не вказано орган служби Міндоходів."},
        {false, "EditSTIORIG", "", "Не вказано код ДПС, в яку подається договір."},
        {false, "EditSTIORIG", "123", "Код ДПС повинен складатись з 4 цифр."},
        {false, "EditHNAME", " ", "Не вказано найменування платника податків."},
        {false, "EditHTIN", "", "Не вказано код ЄДРПО / ДРФО платника податків."},
        {false, "EditHTIN", "1234567", lengthMessage},
        {false, "EditHBOS", "", "Не вказано ініціали та прізвище керівника."},
        {false, "EditHTEL", "", "Не вказано контактний телефон."},
        {false, "EditHNUM", "", ""},
        {true, "N1", "", "Порожній номер заявки."},
        {true, "REGRAJ", "2651", "Код державного органу статистики повинен складатись з 5 символів."},
        {true, "FIRM_NAME", "", "Назва організації порожня."},
        {true, "FIRM_EDRPOU", "", lengthMessage},
        {true, "FIRM_EDRPOU", "1234567", lengthMessage},
        {true, "FIRM_RUK", "", "Не вказано керівника організації."},
        {true, "VIKPOS", "", "Не вказано посаду виконавця."},
        {true, "VIK", "", "Не вказано особу виконавця."},
        {true, "TEL", "", "Не вказано контактний телефон."},
        {true, "FIRM_EDRPOU", "1234567890", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + "=" + c.text);
        QDir(WorkFolder()).removeRecursively();
        boxes->clear();
        // Both fixtures share the TReportForm base, so one loop drives either form through
        // SaveClick, result and findChild.
        std::unique_ptr<TReportForm> form;
        if (c.statistics) {
            form = FilledStatistics();
        } else {
            form = FilledRequest();
        }
        auto* field = form->findChild<QLineEdit*>(c.field);
        ASSERT_NE(field, nullptr);
        field->setText(c.text);
        form->SaveClick();
        if (c.message.isEmpty()) {
            EXPECT_EQ(form->result(), 1);
            EXPECT_EQ(WorkFiles().size(), 1);
            continue;
        }
        EXPECT_EQ(BoxTexts(), QStringList{c.message});
        EXPECT_EQ(form->focusWidget(), field);
        EXPECT_NE(form->result(), 1);
        EXPECT_TRUE(WorkFiles().isEmpty());
    }
    // An empty number of the statistics application is refused before the office code.
    boxes->clear();
    auto form = FilledStatistics();
    form->N1->clear();
    form->REGRAJ->clear();
    // With two fields broken, only the message for N1 shows, because checking stops at the first
    // failure.
    form->SaveClick();
    EXPECT_EQ(BoxTexts(), QStringList{"Порожній номер заявки."});
}

// The statistics document groups signer cells by column, then by row, and leaves row 2 out when it
// has no name. Stored values keep each combo index, and REP_DATE is stored as a date alone.
TEST_F(ReportFormTest, StatisticsWritesColumnsAndRemembersTypeIndexes)
{
    auto form = FilledStatistics();
    EXPECT_EQ(form->windowTitle(), "Заявка на реєстрацію електронних цифрових підписів");
    EXPECT_EQ(form->FIRM_EDRPOU->text(), "12345678");
    EXPECT_EQ(form->N1->text(), "1");
    form->findChild<QLineEdit*>("T1RG1S_1")->setText("Іваненко");
    form->findChild<QComboBox*>("T1RG4S_1")->setCurrentIndex(2);
    form->findChild<QLineEdit*>("T1RG1S_3")->setText("Петренко");
    form->findChild<QLineEdit*>("T1RG2S_3")->setText("2222222222");
    // Row 2 has no name, so its DRFO stays disabled, while row 3's DRFO is enabled after its name
    // is typed.
    EXPECT_FALSE(form->findChild<QLineEdit*>("T1RG2S_2")->isEnabled());
    EXPECT_TRUE(form->findChild<QLineEdit*>("T1RG2S_3")->isEnabled());
    Screenshot(form.get(), QStringLiteral("FormReportS1391101"));
    form->SaveClick();
    ASSERT_EQ(form->result(), 1);
    const QString name = "265100012345678S139110110000001032013.xml";
    ASSERT_EQ(WorkFiles(), QStringList{name});
    // Row 1's type cell carries the text for index 2, and row 3 keeps index 0. Rows 1 and 3 have
    // no position, so both position cells are nil.
    EXPECT_EQ(Outline(ReadFile(WorkFolder() + name)).filter("T1RXXXX"),
              QStringList({"T1RXXXXG1S[ROWNUM=1]=Іваненко",
                           "T1RXXXXG1S[ROWNUM=3]=Петренко",
                           "T1RXXXXG2S[ROWNUM=1 xsi:nil=true]=",
                           "T1RXXXXG2S[ROWNUM=3]=2222222222",
                           "T1RXXXXG3S[ROWNUM=1 xsi:nil=true]=",
                           "T1RXXXXG3S[ROWNUM=3 xsi:nil=true]=",
                           "T1RXXXXG4S[ROWNUM=1]=Печатка установи",
                           "T1RXXXXG4S[ROWNUM=3]=Директор"}));
    const QStringList stored = Remembered("S1391101:12345678");
    EXPECT_EQ(stored.mid(0, 3), QStringList({"REP_DATE=15.03.2013", "N1=1", "REGRAJ=26510"}));
    EXPECT_TRUE(stored.contains("T1RXXXXG4S_1=2"));
    // Twenty-one stored values make up the full set, so a field added to or dropped from the
    // stored list shows up here.
    EXPECT_EQ(stored.size(), 21);
    EXPECT_TRUE(Remembered("S1391101").isEmpty());
    auto again = std::make_unique<TFormReportS1391101>();
    again->SetProfileId(profileId);
    again->show();
    // The restored date picker shows the stored date, and the combo shows the stored index.
    EXPECT_EQ(again->findChild<QComboBox*>("T1RG4S_1")->currentIndex(), 2);
    EXPECT_EQ(again->REP_DATE->date(), kNow.date());
}

// The main window's statistics action opens the form modally. A save that returns result 1 then
// starts the send action, which builds one work frame for the current profile.
TEST_F(ReportFormTest, MainWindowOpensTheFormAndThenTheSendPage)
{
    InstallClientParts();
    int framesMade = 0;
    // The frame factory is replaced so the test can count frames. The fixture's TearDown resets
    // these parts afterwards.
    TMainFormParts::Current().NewFrame = [&framesMade](int, QWidget* Parent) {
        ++framesMade;
        return new TWorkFrame(Parent);
    };
    TqaxMainForm main;
    main.show();
    ASSERT_EQ(main.ProfileControl()->CurrentProfileId() != 0, true);
    const QString code = [&] {
        TProfile p;
        LoadProfile(main.ProfileControl()->CurrentProfileId(), p);
        return p.Code;
    }();
    // The driver answers the modal dialog named FormReportS1391101 by filling the checked fields
    // and pressing its save button, so Execute returns without a person at the screen.
    ModalDriver driver;
    driver.Answer("FormReportS1391101", [](QWidget* Modal) {
        auto* form = static_cast<TFormReportS1391101*>(Modal);
        form->REGRAJ->setText("26510");
        form->FIRM_NAME->setText("ТОВ");
        form->FIRM_RUK->setText("Керівник");
        form->VIKPOS->setText("бухгалтер");
        form->VIK->setText("Виконавець");
        form->TEL->setText("044");
        form->Button2->click();
    });
    // Execute runs the action and blocks in the modal form until the driver's answer closes it.
    TqaxMainForm::Execute(main.ContractS1391101);
    EXPECT_EQ(driver.Answered(), 1);
    EXPECT_EQ(WorkFiles(code).size(), 1);
    // Result 1 runs the send action: the send page opens for the profile.
    EXPECT_EQ(main.PageIndex(), 1);
    EXPECT_EQ(framesMade, 1);
    // The send frame is tied to the profile selected in the profile control, whose code also named
    // the work folder.
    EXPECT_EQ(main.Frame(1)->ProfileId(), main.ProfileControl()->CurrentProfileId());
}

} // namespace
} // namespace qax::screens
