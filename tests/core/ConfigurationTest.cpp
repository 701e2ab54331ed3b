// Folders, shipped parameters ("params.xml") and user settings ("settings.ini").
#include "client/core/Configuration.h"

#include "client/core/Core.h"
#include "client/core/Folders.h"
#include "client/core/IniFile.h"
#include "client/core/data/Utils.h"
#include "tests/core/TempRoot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cstdlib>

namespace platform {
// Declared for the version check below, which compares the C string it returns with
// software_version from the shipped params.xml.
const char* version();
}

using namespace qax;

namespace {

// One lookup case: the bytes written as params.xml, the key asked for, and what GetParam must
// return when "DEF" is passed as the default.
struct ParamCase
{
    const char* name;
    QByteArray xml;
    QString key;
    QString expected; // with the default "DEF"
};

// Fixture whose root member is the folder GetRootDir() returns, as
// FoldersBelowTheRootCreatedOnFirstUse checks; GetConfigDir() and GetDataDir() resolve below it,
// and writeFile/readFile come from it.
class ConfigurationTest : public test::TempRoot
{};

TEST_F(ConfigurationTest, ParamLookupRules)
{
    // One document serves most cases: the root element's name is not checked, and the lookup goes
    // by the name attribute whatever the tag, so <p name="Email_DPI"> answers "EMAIL_dpi" ahead of
    // the later email_dpi param.
    const QByteArray doc = R"(<?xml version="1.0" encoding="UTF-8"?>
<anything>
  <param name="software_name">ЮЛЗ Звітність</param>
  <p name="Email_DPI">first@example.com</p>
  <param name="email_dpi">second@example.com</param>
  <param name="empty"></param>
  <param name="nested"><b>bold</b></param>
  <param>no name</param>
  <!-- comment -->
  <param name="cdata"><![CDATA[a<b]]></param>
  <param name="amp">a&amp;b</param>
  <param name="ЇЖАК">upper</param>
</anything>)";
    // A value counts only when the element holds plain text, CDATA or a predefined entity; child
    // elements or an undefined entity give the default. When the document fails to parse, as with
    // a missing closing tag, every key gets the default, even "a" whose own element is complete.
    const ParamCase cases[] = {
        {"plain Cyrillic value", doc, "software_name", "ЮЛЗ Звітність"},
        {"Latin case ignored, first wins", doc, "EMAIL_dpi", "first@example.com"},
        {"empty element", doc, "empty", ""},
        {"content not a single text", doc, "nested", "DEF"},
        {"absent name", doc, "missing", "DEF"},
        {"element without name attribute", doc, "", "no name"},
        {"CDATA", doc, "cdata", "a<b"},
        {"predefined entity", doc, "amp", "a&b"},
        {"only Latin letters fold", doc, "їжак", "DEF"},
        {"broken document", "<params><param name=\"a\">1</param>", "a", "DEF"},
        {"not XML", "garbage\x01\x02", "a", "DEF"},
        {"empty file", "", "a", "DEF"},
        {"internal entity not expanded",
         "<!DOCTYPE p [<!ENTITY e \"expanded\">]><p><param name=\"a\">&e;</param></p>",
         "a",
         "DEF"},
        {"external entity not read",
         "<!DOCTYPE p [<!ENTITY e SYSTEM \"file:///etc/hostname\">]><p><param name=\"a\">&e;</param></p>",
         "a",
         "DEF"},
    };
    // Each case rewrites params.xml and builds a fresh TConfiguration so the file is read for that
    // case alone; SCOPED_TRACE puts the case name into any failure message.
    for (const ParamCase& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(GetConfigDir() + "params.xml", c.xml);
        TConfiguration config;
        EXPECT_EQ(config.GetParam(c.key, "DEF"), c.expected);
    }
}

TEST_F(ConfigurationTest, ParamsReadOnceAndDefaultsWithoutOrWithBrokenFile)
{
    // No params.xml at all.
    EXPECT_EQ(Core::Configuration()->GetParam("software_name", "dflt"), QStringLiteral("dflt"));
    // Drops the shared configuration so the next Core::Configuration() reads params.xml again;
    // without this the file written next would go unseen.
    Core::ReleaseSingletons();

    writeFile(GetConfigDir() + "params.xml",
              "<params><param name=\"Software_Name\">Клієнт</param><param name=\"x\"><y/></param></params>");
    IConfigurationPtr config = Core::Configuration();
    // While a pointer is held, Core::Configuration() returns that same object.
    EXPECT_EQ(config.get(), Core::Configuration().get());
    EXPECT_EQ(config->GetParam("SOFTWARE_NAME", ""), QStringLiteral("Клієнт"));
    // "x" holds an element, not text, so "d" comes back even though the rest of the file was read.
    EXPECT_EQ(config->GetParam("x", "d"), QStringLiteral("d"));

    // Later changes to the file are not seen by the object that read it.
    writeFile(GetConfigDir() + "params.xml", "<params><param name=\"software_name\">Інше</param></params>");
    // The file is read once, when the object is built, so the rewrite above changes nothing for
    // this object.
    EXPECT_EQ(config->GetParam("software_name", ""), QStringLiteral("Клієнт"));

    // A broken file still gives a configuration, answering defaults.
    Core::ReleaseSingletons();
    // An unterminated document still gives a usable configuration, answering the default for every
    // key.
    writeFile(GetConfigDir() + "params.xml", "<params><param name=\"software_name\">unterminated");
    EXPECT_EQ(Core::Configuration()->GetParam("software_name", "dflt"), QStringLiteral("dflt"));
}

TEST_F(ConfigurationTest, ShippedParamsHoldEveryParameterTheClientReads)
{
    // Puts the params.xml from the source tree, whose folder the QAX_SOURCE_DIR macro gives, where
    // the configuration looks for it.
    QFile::copy(QStringLiteral(QAX_SOURCE_DIR "/config/params.xml"), GetConfigDir() + "params.xml");
    IConfigurationPtr config = Core::Configuration();
    for (const char* name : {"software_name",
                             "software_version",
                             "software_revision",
                             "revision",
                             "update_url",
                             "catalog_quvra",
                             "catalog_dpi",
                             "catalog_dks",
                             "email_quvra",
                             "email_dpi",
                             "email_dks",
                             "cert_code_dpi",
                             "cert_code_dks"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(config->GetParam(name, "").isEmpty());
    }
    bool ok = false;
    // toInt returns 0 and clears ok for text that is not a number, so both checks are needed: the
    // revision must parse and be at least 42.
    EXPECT_GE(config->GetParam("software_revision", "").toInt(&ok), 42);
    EXPECT_TRUE(ok);
    // One version: the one the windows and reports state is the program file's.
    const QString version = config->GetParam("software_version", "");
    // The version in the shipped parameters must match both the program file's version text and
    // platform::version().
    EXPECT_EQ(GetFileVersionText(QStringLiteral("qaxClient")), version);
    EXPECT_EQ(QString::fromLatin1(platform::version()), version);
}

TEST_F(ConfigurationTest, SettingsWrittenAtOnceAndReadAnew)
{
    IConfigurationPtr config = Core::Configuration();
    // A setting that was never set reads as an empty string.
    EXPECT_EQ(config->GetSetting("profile_current"), QString(""));
    config->SetSetting("profile_current", "3");
    // A key with a colon and a value with quotes and commas must come back unchanged.
    config->SetSetting("J1391001:12345678", "\"ДПІ у м. Києві\",Code=2650,\"a,b\"");
    // Setting names are matched without regard to case.
    EXPECT_EQ(config->GetSetting("PROFILE_CURRENT"), QStringLiteral("3"));
    EXPECT_EQ(config->GetSetting("J1391001:12345678"), QStringLiteral("\"ДПІ у м. Києві\",Code=2650,\"a,b\""));

    const QString path = GetDataDir() + "settings.ini";
    // Settings are written straight to settings.ini, and the file must not be readable by group or
    // others.
    EXPECT_EQ(QFileInfo(path).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);

    // Another writer's change is seen by the next read.
    QByteArray text = readFile(path);
    // The setting is written in lower case as "profile_current=3", so this replace finds it; the
    // next GetSetting re-reads the file rather than a cached copy and sees 7.
    text.replace("profile_current=3", "profile_current=7");
    writeFile(path, text);
    EXPECT_EQ(config->GetSetting("profile_current"), QStringLiteral("7"));
}

TEST_F(ConfigurationTest, FoldersBelowTheRootCreatedOnFirstUse)
{
    EXPECT_EQ(GetRootDir(), root);
    // The data folder does not exist until GetDataDir() is first called, which creates it.
    EXPECT_FALSE(QDir(root + "data").exists());
    EXPECT_EQ(GetDataDir(), root + "data/");
    EXPECT_TRUE(QDir(root + "data").exists());
    EXPECT_EQ(GetConfigDir(), root + "config/");
    EXPECT_EQ(GetDebugDir(), root + "debug/");
    EXPECT_TRUE(QDir(root + "debug").exists());
    // The temporary folder ends in a delimiter, so file names can be appended to it directly.
    EXPECT_TRUE(GetTempDir().endsWith('/'));
    EXPECT_FALSE(GetExeName().isEmpty());
    // GetExeName() is a bare file name with no folder part.
    EXPECT_FALSE(GetExeName().contains('/'));
}

TEST_F(ConfigurationTest, DefaultRootIsTheParentOfTheProgramFolder)
{
    // An empty root brings back the default root.
    SetRootDir(QString());
    // /proc/self/exe links to the running program; the parent of its folder, with a trailing
    // slash, is the expected root.
    QDir expected = QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).absoluteDir();
    expected.cdUp();
    EXPECT_EQ(GetRootDir(), expected.absolutePath() + '/');
}

TEST_F(ConfigurationTest, TempDirIsALoneDelimiterWhenTheSystemHasNone)
{
    // TMPDIR is restored before the check, so a failing check cannot leave the variable changed
    // for later tests.
    const QByteArray saved = qgetenv("TMPDIR");
    qputenv("TMPDIR", "/nonexistent/qax-temp");
    const QString temp = GetTempDir();
    if (saved.isNull()) {
        qunsetenv("TMPDIR");
    } else {
        qputenv("TMPDIR", saved);
    }
    // When the system temporary folder does not exist, GetTempDir() falls back to a lone "/".
    EXPECT_EQ(temp, QStringLiteral("/"));
}

TEST_F(ConfigurationTest, DatabasePathDefaultSetAndKeptAcrossProcesses)
{
    // With no setting, the database lies in the data folder under the default name.
    EXPECT_EQ(GetDatabasePath(), root + "data/database.sqlite");
    SetDatabasePath("/srv/книги/db.sqlite");
    EXPECT_EQ(GetDatabasePath(), QStringLiteral("/srv/книги/db.sqlite"));

    // A new process: nothing kept, the setting gives the path.
    Core::ReleaseSingletons();
    SetRootDir(root);
    EXPECT_EQ(GetDatabasePath(), QStringLiteral("/srv/книги/db.sqlite"));
}

// ---------------------------------------------------------------------------------------------------------

TEST(IniFile, ReadingRules)
{
    // Section and key names are trimmed and matched without regard to case; text after "]" on a
    // header line is ignored; within a section the first occurrence of a key wins; a second [main]
    // section is not searched.
    const IniFile ini = IniFile::parse("; comment\n"
                                       "[other]\n"
                                       "key=other section\n"
                                       "  [ Main ]  trailing\n"
                                       "  Key  =  spaced value  \n"
                                       "key=second occurrence\n"
                                       "quoted=\"  kept blanks  \"\n"
                                       "single='x'\n"
                                       "half=\"a\",\"b\n"
                                       "noequals\n"
                                       "empty=\n"
                                       "eq=a=b\n"
                                       "[main]\n"
                                       "late=second section of the same name\n");

    struct Case
    {
        const char* key;
        const char* expected;
        bool found;
    };

    // Surrounding quotes are stripped only when a value begins and ends with the same quote, which
    // is why "half" keeps its quotes. A line without "=" is not a key, and a value may itself
    // contain "=".
    const Case cases[] = {
        {"key", "spaced value", true},
        {"KEY", "spaced value", true},
        {"quoted", "  kept blanks  ", true},
        {"single", "x", true},
        {"half", "\"a\",\"b", true},
        {"empty", "", true},
        {"eq", "a=b", true},
        {"noequals", "", false},
        {"late", "", false},
        {"absent", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // found is seeded with the opposite of the expected answer, so the check proves value()
        // writes it.
        bool found = !c.found;
        EXPECT_EQ(ini.value("main", c.key, &found), QString::fromUtf8(c.expected));
        EXPECT_EQ(found, c.found);
    }
    // Section names are matched without regard to case too; a missing section gives an empty
    // string.
    EXPECT_EQ(ini.value("OTHER", "key"), QStringLiteral("other section"));
    EXPECT_TRUE(ini.value("nosuch", "key").isEmpty());
}

TEST(IniFile, WritesKeepCommaValuesUnknownKeysAndLayout)
{
    const QByteArray original = "; user comment\r\n"
                                "[main]\r\n"
                                "Profile_Current=1\r\n"
                                "unknown_key=kept, as, is\r\n"
                                "\r\n"
                                "[zzz]\r\n"
                                "x=1\r\n";
    IniFile ini = IniFile::parse(original);
    const QString commaValue = QStringLiteral("Name=\"Ів, Ан\",Code=5,\"x y\"");
    // Each value must read back exactly, including ones that begin and end with a quote or carry
    // outer blanks, which the reader would otherwise strip.
    const QString values[] = {commaValue,
                              QStringLiteral("\"a b\",\"c d\""), // begins and ends with a quote
                              QStringLiteral("  outer blanks "),
                              QStringLiteral("'single'"),
                              QStringLiteral("\""),
                              QStringLiteral("")};
    for (const QString& v : values) {
        SCOPED_TRACE(v.toStdString());
        ASSERT_TRUE(ini.setValue("main", "form", v));
        EXPECT_EQ(IniFile::parse(ini.toBytes()).value("main", "form"), v);
    }
    // A key that already exists is replaced in place and keeps its own spelling; a new key goes
    // after the last key of its section, before the blank line; a new section goes at the end.
    // Comments, unknown keys and CRLF endings stay as they were.
    ASSERT_TRUE(ini.setValue("main", "form", commaValue));
    ASSERT_TRUE(ini.setValue("MAIN", "profile_current", "2"));
    ASSERT_TRUE(ini.setValue("new", "k", "v"));

    const QByteArray expected = "; user comment\r\n"
                                "[main]\r\n"
                                "Profile_Current=2\r\n"
                                "unknown_key=kept, as, is\r\n"
                                "form=Name=\"Ів, Ан\",Code=5,\"x y\"\r\n"
                                "\r\n"
                                "[zzz]\r\n"
                                "x=1\r\n"
                                "[new]\r\n"
                                "k=v\r\n";
    EXPECT_EQ(ini.toBytes(), expected);
}

TEST(IniFile, RefusesNamesTheFormatCannotHoldAndFlattensLineBreaks)
{
    IniFile ini = IniFile::parse("[main]\nsafe=1\n");
    // Keys that the format could not read back are refused: empty ones, ones holding "=" or a line
    // break, ones with a leading blank, and ones starting with "[" or ";".
    for (const char* key : {"", "a=b", "a\nb", " padded", "[section", ";comment"}) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(ini.setValue("main", key, "v"));
    }
    EXPECT_FALSE(ini.setValue("ma]in", "k", "v"));
    // Each line break in a value, a CRLF pair included, becomes one space, so the value stays on
    // one line and "forged" never becomes a key.
    EXPECT_TRUE(ini.setValue("main", "k", "line1\r\nforged=1\nx"));
    const IniFile back = IniFile::parse(ini.toBytes());
    EXPECT_EQ(back.value("main", "k"), QStringLiteral("line1 forged=1 x"));
    bool found = true;
    back.value("main", "forged", &found);
    EXPECT_FALSE(found);
    EXPECT_EQ(back.value("main", "safe"), QStringLiteral("1"));
}

TEST(IniFile, ReadsWindows1251AndUtf8WithBom)
{
    // 8-bit text without a byte order mark is read as Windows-1251.
    EXPECT_EQ(IniFile::parse("[main]\nname=\xCF\xF0\xE8\xE2\xB3\xF2\n").value("main", "name"),
              QStringLiteral("Привіт"));
    EXPECT_EQ(IniFile::parse("\xEF\xBB\xBF[main]\nname=Привіт\n").value("main", "name"), QStringLiteral("Привіт"));
}

TEST(IniFile, RepeatedByteOrderMarksBeforeTheTextAreNoPartOfIt)
{
    // Three marks before an unclosed header: a value set and written reads back from the same section.
    IniFile ini = IniFile::parse("\xEF\xBB\xBF\xEF\xBB\xBF\xEF\xBB\xBF[main");
    // Every leading byte order mark is skipped, so the unclosed header still names "main" and the
    // value written goes into that section.
    ASSERT_TRUE(ini.setValue("main", "key", "value"));
    const IniFile back = IniFile::parse(ini.toBytes());
    EXPECT_EQ(back.value("main", "key"), QStringLiteral("value"));
    // Two marks before a closed header are likewise skipped.
    EXPECT_EQ(IniFile::parse("\xEF\xBB\xBF\xEF\xBB\xBF[main]\nname=1\n").value("main", "name"), QStringLiteral("1"));
}

} // namespace
