// The key-media frame over our key-media library, a fake library, the registry switches and the keyboard probes.
#include "dialogs/keys/KeyMediaFrame.h"

#include "KeyDialogTestSupport.h"
#include "dialogs/keys/KeyboardProbes.h"
#include "dialogs/keys/TextFit.h"
#include "tests/support/WidgetFit.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>
#include <cstring>

using namespace tarvel;
using keytest::KeyMediaFixture;

namespace {

// Collects the column-0 text of every top-level node in tree order, so a type can be looked up by
// its position, such as keytest::kFileSystemType.
QStringList topLevelTexts(const TKeyMediaFrame& frame)
{
    QStringList out;
    for (int i = 0; i < frame.TreeView->topLevelItemCount(); ++i) {
        out << frame.TreeView->topLevelItem(i)->text(0);
    }
    return out;
}

// Renders the node's icon at 16 by 16 as an image, so icons are compared pixel by pixel.
QImage iconOf(const QTreeWidgetItem* node)
{
    return node->icon(0).pixmap(16, 16).toImage();
}

TEST(KeyMediaFrameFlags, DescriptionAndImage)
{
    // With flags 0 both leading phrases take their negative form, and 0x3 makes both positive;
    // further bits only append phrases after those two, as 0x30 and 0x4C4 show.
    EXPECT_EQ(TKeyMediaFrame::DescribeFlags(0x3), QStringLiteral("Перезаписуємий, не потребує автентифікації"));
    EXPECT_EQ(TKeyMediaFrame::DescribeFlags(0), QStringLiteral("Неперезаписуємий, потребує автентифікації"));
    EXPECT_EQ(TKeyMediaFrame::DescribeFlags(0x30),
              QStringLiteral("Неперезаписуємий, потребує автентифікації, електронний ключ, смарт-карта"));
    EXPECT_EQ(TKeyMediaFrame::DescribeFlags(0x4C4),
              QStringLiteral("Неперезаписуємий, потребує автентифікації, тільки повна очистка, криптомодуль, "
                             "мережевий криптомодуль, апаратний ГВП"));
    // The image index depends on the flags as well as the type: type 4 with 0x30 gives 5 and type
    // 1 with 0xF0 gives 7, while type 2 with 0x100 keeps 2 and type 9 without flags falls to 3.
    EXPECT_EQ(TKeyMediaFrame::typeImage(4, 0x30), 5);
    EXPECT_EQ(TKeyMediaFrame::typeImage(0, 0), 0);
    EXPECT_EQ(TKeyMediaFrame::typeImage(2, 0x100), 2);
    EXPECT_EQ(TKeyMediaFrame::typeImage(9, 0), 3);
    EXPECT_EQ(TKeyMediaFrame::typeImage(1, 0xF0), 7);
}

class KeyMediaSwitches : public KeyMediaFixture
{};

// A switch read by keyMediaSwitch is on when either hive holds a nonzero number.
TEST_F(KeyMediaSwitches, EitherHiveSwitchesOnAndTextCountsAsOff)
{
    using platform::HKEY_CURRENT_USER;
    using platform::HKEY_LOCAL_MACHINE;
    // With nothing written in either hive the switch reads as off.
    EXPECT_FALSE(keyMediaSwitch("NoFixed"));
    // A 1 in the current-user hive is enough while the machine hive holds 0, and the reverse pair
    // at the next two calls is on as well.
    setSwitch(HKEY_LOCAL_MACHINE, "NoFixed", 0);
    setSwitch(HKEY_CURRENT_USER, "NoFixed", 1);
    EXPECT_TRUE(keyMediaSwitch("NoFixed"));
    setSwitch(HKEY_LOCAL_MACHINE, "NoFixed", 1);
    setSwitch(HKEY_CURRENT_USER, "NoFixed", 0);
    EXPECT_TRUE(keyMediaSwitch("NoFixed"));
    // With the true argument the machine value is written as text, and that reads as off even
    // though the user hive still holds 0.
    setSwitch(HKEY_LOCAL_MACHINE, "NoFixed", 1, true);
    EXPECT_FALSE(keyMediaSwitch("NoFixed"));
    // A text value in the user hive is off too, yet 7 in the machine hive then turns
    // OnlyHardwareCSP on, so any nonzero number counts in either hive.
    setSwitch(HKEY_CURRENT_USER, "OnlyHardwareCSP", 1, true);
    EXPECT_FALSE(keyMediaSwitch("OnlyHardwareCSP"));
    setSwitch(HKEY_LOCAL_MACHINE, "OnlyHardwareCSP", 7);
    EXPECT_TRUE(keyMediaSwitch("OnlyHardwareCSP"));
    // NoFixed stays off: switches are kept by name, and writing OnlyHardwareCSP leaves it as it
    // was.
    EXPECT_FALSE(keyMediaSwitch("NoFixed"));
}

class KeyMediaFrameTest : public KeyMediaFixture
{};

TEST_F(KeyMediaFrameTest, ListsTypesAndTheDevicesOfTheSelectedType)
{
    // The returned name is the text the first device row under the file-system type must carry.
    const std::string first = addKeyFolder("keys-a", 0);
    addKeyFolder("keys-b", 1);
    TKeyMediaFrame frame;
    // No initial selection is passed, so the frame picks its first node itself.
    frame.Fill(obel(), nullptr);

    // The fixture library offers seven media types, each shown as a top-level node.
    ASSERT_EQ(frame.TreeView->topLevelItemCount(), 7);
    EXPECT_EQ(topLevelTexts(frame).at(keytest::kFileSystemType), QStringLiteral("Файлова система (каталоги системи)"));
    const QList<QPixmap> images = TKeyMediaFrame::nodeImages();
    for (int i = 0; i < 7; ++i) {
        // Types 0 to 2 have images of their own; every later type shares image 3.
        EXPECT_EQ(iconOf(frame.TreeView->topLevelItem(i)), images[i <= 2 ? i : 3].toImage()) << i;
    }
    // The first node is selected; a type node takes no password.
    EXPECT_EQ(frame.selectedNode(), frame.TreeView->topLevelItem(0));
    EXPECT_FALSE(frame.PasswordEdit->isEnabled());
    EXPECT_TRUE(frame.KLWatcherPanel->isVisibleTo(&frame));

    QTreeWidgetItem* files = frame.TreeView->topLevelItem(keytest::kFileSystemType);
    // Selecting the file-system type lists its devices as children, one per key folder added so
    // far.
    frame.TreeView->setCurrentItem(files);
    ASSERT_EQ(files->childCount(), 2);
    EXPECT_EQ(files->child(0)->text(0), QString::fromStdString(first));
    EXPECT_EQ(frame.TypeLabel->text(), files->text(0));
    // The type's flags read the same as DescribeFlags gives for 0x3 in the first test.
    EXPECT_EQ(frame.DescriptionLabel->text(), QStringLiteral("Перезаписуємий, не потребує автентифікації"));
    // The hardware row stays hidden for a type other than the hardware medium.
    EXPECT_FALSE(frame.HardwareCSPLabel->isVisibleTo(&frame));

    frame.TreeView->setCurrentItem(files->child(1));
    // Selecting a device enables the password field and puts the device's text in NameLabel.
    EXPECT_TRUE(frame.PasswordEdit->isEnabled());
    EXPECT_EQ(frame.NameLabel->text(), files->child(1)->text(0));
    frame.PasswordEdit->setText(QStringLiteral("пароль"));
    KeyMediaSelection chosen;
    // Filling the selection with 0x5A first leaves every byte GetSelection does not write nonzero,
    // so the check of the last byte shows the password field is terminated.
    std::memset(&chosen, 0x5A, sizeof chosen);
    frame.GetSelection(&chosen);
    EXPECT_EQ(chosen.typeIndex, keytest::kFileSystemType);
    EXPECT_EQ(chosen.deviceIndex, 1);
    // The six Cyrillic characters arrive as six bytes, one per character.
    EXPECT_STREQ(chosen.password, "\xEF\xE0\xF0\xEE\xEB\xFC");
    EXPECT_EQ(chosen.password[sizeof chosen.password - 1], '\0');

    // Refresh re-reads the devices of the selected type.
    addKeyFolder("keys-c", 2);
    // Reselecting the type node re-reads its devices without Refresh, so the folder added just
    // before appears as a third child.
    frame.TreeView->setCurrentItem(files);
    EXPECT_EQ(files->childCount(), 2 + 1);
    addKeyFolder("keys-d", 3);
    // Refresh re-reads the selected type the same way and leaves its node expanded.
    frame.RefreshButton->click();
    EXPECT_EQ(files->childCount(), 4);
    EXPECT_TRUE(files->isExpanded());

    // The hardware medium shows its row.
    frame.TreeView->setCurrentItem(frame.TreeView->topLevelItem(keytest::kHardwareType));
    EXPECT_TRUE(frame.HardwareCSPLabel->isVisibleTo(&frame));
    // The fixture library offers one device for the hardware type.
    EXPECT_EQ(frame.TreeView->topLevelItem(keytest::kHardwareType)->childCount(), 1);
}

TEST_F(KeyMediaFrameTest, ALongNameWrapsWithoutCoveringTheDescription)
{
    // A name far wider than the label, so it must wrap.
    addKeyFolder("ключі-головного-бухгалтера-підприємства-за-звітний-період", 0);
    TKeyMediaFrame frame;
    frame.Fill(obel(), nullptr);
    QTreeWidgetItem* files = frame.TreeView->topLevelItem(keytest::kFileSystemType);
    frame.TreeView->setCurrentItem(files);
    ASSERT_EQ(files->childCount(), 1);
    frame.TreeView->setCurrentItem(files->child(0));
    widget_fit::expectFits(&frame, QStringLiteral("long medium name"));
    // Drawn 28 pixels high; the name takes more lines than one, and the label all of them.
    const int wrapped = frame.NameLabel->heightForWidth(frame.NameLabel->width());
    EXPECT_GT(wrapped, frame.NameLabel->fontMetrics().lineSpacing());
    // The label grows to the wrapped height but never below 28 pixels; a one-line name would leave
    // it at 28.
    EXPECT_EQ(frame.NameLabel->height(), std::max(28, wrapped));
}

// Rows of one type too long for the tree keep the part that tells each from the others, wherever it lies. Rows that
// share their beginning are cut at one place: each shown shortened row is the ellipsis and then its row without the
// same number of leading characters, so the shared part left in view reads the same in every row.
TEST(KeyMediaFrameRows, ShortenedRowsKeepWhatTellsThemApart)
{
    const QFontMetrics metrics(QApplication::font());
    // The width is the advance of one medium-length path, so the long rows below must be
    // shortened.
    const int width = metrics.horizontalAdvance(QStringLiteral("/home/operator/keys/Директор"));
    // tail and profile are long shared middles, so rows built from them differ only near their
    // start or end.
    const QString tail = QStringLiteral("/Звітність підприємства за рік/data/keys/1234");
    const QString profile = QStringLiteral("/home/operator/Документи/Звітність/12345/654321");

    struct Case
    {
        const char* what;
        QStringList rows;
        QStringList ends; // what each shown row ends with; empty: no more than that the rows differ
        bool oneCut;      // the shortened rows are cut at one place
    };

    // Each case pairs rows with the endings their shown forms must keep; the third case mixes in
    // one short row, which must stay whole beside four long ones.
    const Case cases[] = {
        {"short rows stay whole", {QStringLiteral("/keys/a"), QStringLiteral("/keys/b")}, {}, false},
        {"folders of one path keep their own names",
         {QStringLiteral("/home/operator/Документи") + tail + QStringLiteral("/Директор"),
          QStringLiteral("/home/operator/Документи") + tail + QStringLiteral("/Печатка"),
          QStringLiteral("/home/operator/Документи") + tail + QStringLiteral("/Бухгалтер")},
         {QStringLiteral("/Директор"), QStringLiteral("/Печатка"), QStringLiteral("/Бухгалтер")},
         true},
        {"folders of one path with endings of different lengths",
         {profile + QStringLiteral("/Бухгалтер"),
          profile + QStringLiteral("/Директор"),
          profile + QStringLiteral("/Печатка"),
          profile + QStringLiteral("/Ключі"),
          QStringLiteral("/keys/a")},
         {QStringLiteral("/Бухгалтер"),
          QStringLiteral("/Директор"),
          QStringLiteral("/Печатка"),
          QStringLiteral("/Ключі"),
          QStringLiteral("/keys/a")},
         true},
        {"folders that differ far from their end",
         {QStringLiteral("/home/director") + tail + QStringLiteral("/Ключі"),
          QStringLiteral("/home/accountant") + tail + QStringLiteral("/Ключі")},
         {},
         false},
        {"folders of two paths parting shortly before the same names",
         {QStringLiteral("/home/operator/ключі-головного-бухгалтера-підприємства-1/keys/Директор"),
          QStringLiteral("/home/operator/ключі-головного-бухгалтера-підприємства-1/keys/Печатка"),
          QStringLiteral("/home/operator/ключі-головного-бухгалтера-підприємства-2/keys/Директор"),
          QStringLiteral("/home/operator/ключі-головного-бухгалтера-підприємства-2/keys/Печатка")},
         {QStringLiteral("1/keys/Директор"),
          QStringLiteral("1/keys/Печатка"),
          QStringLiteral("2/keys/Директор"),
          QStringLiteral("2/keys/Печатка")},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // elideApart shortens the rows together and returns one text per row, in the same order.
        const QStringList shown = elideApart(c.rows, metrics, width);
        ASSERT_EQ(shown.size(), c.rows.size());
        for (qsizetype i = 0; i < c.rows.size(); ++i) {
            // Every shown row fits the width, and any row that already fitted comes back
            // unchanged.
            EXPECT_LE(metrics.horizontalAdvance(shown[i]), width) << shown[i].toStdString();
            if (metrics.horizontalAdvance(c.rows[i]) <= width) {
                EXPECT_EQ(shown[i], c.rows[i]);
            }
        }
        // A set drops duplicates, so equal sizes mean no two shown rows read the same.
        EXPECT_EQ(QSet<QString>(shown.begin(), shown.end()).size(), shown.size())
            << shown.join(QLatin1Char('\n')).toStdString();
        // Cases with an empty ends list are checked only by the steps above.
        for (qsizetype i = 0; i < c.ends.size(); ++i) {
            EXPECT_TRUE(shown[i].endsWith(c.ends[i])) << shown[i].toStdString();
        }
        if (c.oneCut) {
            // droppedAtOneCut gives an empty string when the shortened rows drop the same leading
            // characters; otherwise its text is reported with the rows.
            EXPECT_EQ(keytest::droppedAtOneCut(c.rows, shown), QString())
                << shown.join(QLatin1Char('\n')).toStdString();
        }
    }
}

// A key folder under one long path, as the file-system medium names it.
QString keyFolderPath(const QString& name)
{
    return QStringLiteral("/home/operator/Документи/Звітність підприємства/data/keys/1234/") + name;
}

QTreeWidgetItem* keyFolderRow(const QString& name)
{
    // Makes a device row whose text is the whole path; adding it to a node hands the item to that
    // node.
    return new QTreeWidgetItem(QStringList(keyFolderPath(name)));
}

// The rows of one folder are shortened together and kept for the next painting: after each change of the rows or of
// the column's width, every row shows what a tree drawing the same rows for the first time shows.
TEST(KeyMediaFrameRows, ShortenedRowsFollowTheFolderAndTheWidth)
{
    struct Step
    {
        const char* what;
        // Each change acts on the tree the earlier steps left, so the steps only make sense
        // replayed in order.
        void (*change)(QTreeWidget* tree);
    };

    // After the rename and the replacement the rows are Печатка філії, Бухгалтер and Касир;
    // sorting puts them as Бухгалтер, Касир, Печатка філії.
    const Step steps[] = {
        {"first painting",
         [](QTreeWidget* tree) {
             auto* files = new QTreeWidgetItem(QStringList(QStringLiteral("Файлова система (каталоги системи)")));
             tree->addTopLevelItem(files);
             for (const char* name : {"Директор", "Печатка", "Бухгалтер"}) {
                 files->addChild(keyFolderRow(QString::fromUtf8(name)));
             }
             files->setExpanded(true);
         }},
        {"a longer row added",
         [](QTreeWidget* tree) {
             tree->topLevelItem(0)->addChild(keyFolderRow(QStringLiteral("Головний бухгалтер філії у Львові")));
         }},
        {"that row removed", [](QTreeWidget* tree) { delete tree->topLevelItem(0)->takeChild(3); }},
        {"a row renamed",
         [](QTreeWidget* tree) {
             tree->topLevelItem(0)->child(1)->setText(0, keyFolderPath(QStringLiteral("Печатка філії")));
         }},
        {"a row replaced by another",
         [](QTreeWidget* tree) {
             delete tree->topLevelItem(0)->takeChild(0);
             tree->topLevelItem(0)->addChild(keyFolderRow(QStringLiteral("Касир")));
         }},
        {"rows reordered", [](QTreeWidget* tree) { tree->topLevelItem(0)->sortChildren(0, Qt::AscendingOrder); }},
        {"column narrower", [](QTreeWidget* tree) { tree->resize(tree->width() - 40, tree->height()); }},
        {"column wide enough for every row", [](QTreeWidget* tree) { tree->resize(2000, tree->height()); }},
    };
    // painted lives through every step, so its rows carry whatever the frame kept from earlier
    // paintings.
    TKeyMediaFrame painted;
    painted.show();
    QStringList before;
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(steps[i].what);
        // Fill is never called; the rows come from the steps alone.
        steps[i].change(painted.TreeView);
        const QStringList shown = widget_fit::shownRowTexts(painted.TreeView, painted.TreeView->model()->index(0, 0));
        // fresh is a new frame given steps 0 to i, so its tree paints these rows for the first
        // time.
        TKeyMediaFrame fresh;
        fresh.show();
        for (std::size_t j = 0; j <= i; ++j) {
            steps[j].change(fresh.TreeView);
        }
        EXPECT_EQ(shown, widget_fit::shownRowTexts(fresh.TreeView, fresh.TreeView->model()->index(0, 0)));
        // Each step changes what is shown, so an unchanged list would mean the kept rows were not
        // updated.
        EXPECT_NE(shown, before);
        before = shown;
    }
    // With a 2000-pixel tree the last shown row, Печатка філії after the sort, is its whole path.
    EXPECT_EQ(before.last(), painted.TreeView->topLevelItem(0)->child(2)->text(0));
}

TEST_F(KeyMediaFrameTest, InitialSelection)
{
    // Two devices under the file-system type, so device 1 exists and device 2 does not.
    addKeyFolder("keys-a", 0);
    addKeyFolder("keys-b", 1);

    struct Case
    {
        const char* what;
        bool noFixed;
        bool onlyHardware;
        bool given;
        KeyMediaSelection initial;
        QString selectedText; // empty: the type's node at expectedType
        int expectedType;
        int expectedDevice;
    };

    const QString fsType = QStringLiteral("Файлова система (каталоги системи)");
    // The given indices are library type indices, not tree positions: with NoFixed the tree starts
    // at Флеш-диск, yet {4, 0} still selects device 0 of type 4, while hidden type 1 and unknown
    // type 12 fall back to the first node.
    const Case cases[] = {
        {"none given", false, false, false, {}, QStringLiteral("Гнучкий диск"), 0, -1},
        {"device", false, false, true, {4, 1, {}}, QString(), 4, 1},
        {"device -1 selects the type", false, false, true, {4, -1, {}}, fsType, 4, -1},
        {"missing device leaves the type", false, false, true, {4, 2, {}}, fsType, 4, -1},
        {"missing position", false, false, true, {12, 0, {}}, QStringLiteral("Гнучкий диск"), 0, -1},
        {"no fixed: shifted by three", true, false, true, {4, 0, {}}, QString(), 4, 0},
        {"no fixed: fixed type", true, false, true, {1, -1, {}}, QStringLiteral("Флеш-диск"), 3, -1},
        {"only hardware: positions shift",
         true,
         true,
         true,
         {3, -1, {}},
         QStringLiteral("Апаратний носій (перевірочний)"),
         6,
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both switches are written for every case, so no value carries over from the case before.
        setSwitch(platform::HKEY_CURRENT_USER, "NoFixed", c.noFixed ? 1 : 0);
        setSwitch(platform::HKEY_CURRENT_USER, "OnlyHardwareCSP", c.onlyHardware ? 1 : 0);
        TKeyMediaFrame frame;
        // Only cases marked given pass their selection; the others pass nullptr.
        frame.Fill(obel(), c.given ? &c.initial : nullptr);
        ASSERT_NE(frame.selectedNode(), nullptr);
        // nodeData reads the type and device indices stored on the node; device -1 marks a type
        // node.
        const TKeyMediaFrame::NodeData data = TKeyMediaFrame::nodeData(frame.selectedNode());
        EXPECT_EQ(data.typeIndex, c.expectedType);
        EXPECT_EQ(data.deviceIndex, c.expectedDevice);
        if (!c.selectedText.isEmpty()) {
            EXPECT_EQ(frame.selectedNode()->text(0), c.selectedText);
        }
        // With OnlyHardwareCSP only the hardware type remains, as library type 6.
        if (c.onlyHardware) {
            EXPECT_EQ(frame.TreeView->topLevelItemCount(), 1);
        } else if (c.noFixed) {
            EXPECT_EQ(frame.TreeView->topLevelItem(0)->text(0), QStringLiteral("Флеш-диск"));
        }
    }
}

// A library of 33 types, each with 33 devices; it keeps the calls it gets.
struct FakeLibrary
{
    // calls records each library call in order as text, and highestType the largest type index
    // asked for; both are static because the entries are plain function pointers.
    static inline std::vector<std::string> calls;
    static inline uint32_t highestType = 0;

    static int32_t enumTypes(uint32_t index, char* name)
    {
        highestType = std::max(highestType, index);
        // Types 0 to 32 exist, one more than the frame reads, so reading past the limit would
        // show.
        if (index >= 33) {
            return 1;
        }
        std::snprintf(name, OBEL_NAME_SIZE, "Type %u", index);
        return 0;
    }

    static ObelDevice* getInterface(const char* typeName)
    {
        calls.push_back(std::string("get ") + typeName);
        // One operations table is built on first use and shared by every device the fake hands
        // out.
        static const ObelDeviceOperations ops = [] {
            ObelDeviceOperations o{};
            o.ReleaseDevice = [](ObelDevice* d) {
                calls.emplace_back("release");
                // Deleting here pairs each new in getInterface with one release.
                delete d;
                return 0;
            };
            o.SelectDevice = [](ObelDevice*, int32_t index, char* name, int32_t) {
                calls.push_back("device " + std::to_string(index));
                // Devices 0 to 32 exist, again one past the frame's limit.
                if (index >= 33) {
                    return 1;
                }
                std::snprintf(name, OBEL_NAME_SIZE, "Device %d", index);
                return 0;
            };
            o.GetFlags = [](ObelDevice*, const char* name, uint32_t* flags, void**) {
                // A null name marks a query for the type's own flags, a name one for a device's.
                calls.emplace_back(name == nullptr ? "flags" : "device flags");
                *flags = 0x20;
                return 0;
            };
            return o;
        }();
        return new ObelDevice{&ops};
    }
};

TEST(KeyMediaFrameLimits, ThirtyTwoTypesAndDevicesAtMost)
{
    FakeLibrary::calls.clear();
    // Only the type enumeration and interface entries are supplied; the other two are null.
    ObelWrapper fake{nullptr, nullptr, &FakeLibrary::enumTypes, &FakeLibrary::getInterface};
    TKeyMediaFrame frame;
    frame.Fill(&fake, nullptr);
    EXPECT_EQ(frame.TreeView->topLevelItemCount(), 32);
    // The frame asks for types 0 to 31 and stops without probing index 32.
    EXPECT_EQ(FakeLibrary::highestType, 31u);
    QTreeWidgetItem* first = frame.TreeView->topLevelItem(0);
    EXPECT_EQ(first->childCount(), 32);
    EXPECT_EQ(iconOf(first), TKeyMediaFrame::nodeImages()[5].toImage());
    // Devices take the image of their type, here image 5 from flags 0x20.
    EXPECT_EQ(iconOf(first->child(31)), iconOf(first));
    // Per type at fill: interface, flags, release; the selected first type then lists its devices.
    ASSERT_GE(FakeLibrary::calls.size(), 3u);
    EXPECT_EQ(FakeLibrary::calls[0], "get Type 0");
    EXPECT_EQ(FakeLibrary::calls[1], "flags");
    EXPECT_EQ(FakeLibrary::calls[2], "release");
    // Device 31 is asked for once and 32 never, so 32 devices are listed without probing a 33rd,
    // and device flags are never queried.
    EXPECT_EQ(std::count(FakeLibrary::calls.begin(), FakeLibrary::calls.end(), "device 31"), 1);
    EXPECT_EQ(std::count(FakeLibrary::calls.begin(), FakeLibrary::calls.end(), "device 32"), 0);
    EXPECT_EQ(std::count(FakeLibrary::calls.begin(), FakeLibrary::calls.end(), "device flags"), 0);
    // Every interface obtained by get is released once.
    EXPECT_EQ(std::count(FakeLibrary::calls.begin(), FakeLibrary::calls.end(), "release"),
              std::count_if(FakeLibrary::calls.begin(), FakeLibrary::calls.end(), [](const std::string& c) {
                  return c.rfind("get ", 0) == 0;
              }));
}

TEST(KeyMediaFrameLimits, NoLibraryLeavesTheTreeEmpty)
{
    TKeyMediaFrame frame;
    frame.Fill(nullptr, nullptr);
    EXPECT_EQ(frame.TreeView->topLevelItemCount(), 0);
    // Without a library nothing is selected, and the info label, password field and Refresh stay
    // off.
    EXPECT_EQ(frame.selectedNode(), nullptr);
    EXPECT_FALSE(frame.InfoLabel->isVisibleTo(&frame));
    EXPECT_FALSE(frame.PasswordEdit->isEnabled());
    EXPECT_FALSE(frame.RefreshButton->isEnabled());
}

TEST(KeyboardIndicator, LabelTable)
{
    // keyboardLanguageLabel turns a primary language number into a two-letter label; numbers it
    // does not know, such as 23, 98 and 255, give "-".
    EXPECT_EQ(keyboardLanguageLabel(0x09), QStringLiteral("EN"));
    EXPECT_EQ(keyboardLanguageLabel(0x19), QStringLiteral("RU"));
    EXPECT_EQ(keyboardLanguageLabel(0x22), QStringLiteral("UK"));
    EXPECT_EQ(keyboardLanguageLabel(0x61), QStringLiteral("NE"));
    EXPECT_EQ(keyboardLanguageLabel(23), QStringLiteral("-"));
    EXPECT_EQ(keyboardLanguageLabel(98), QStringLiteral("-"));
    EXPECT_EQ(keyboardLanguageLabel(255), QStringLiteral("-"));
    // primaryLanguageOf goes the other way from a QLocale language and is empty for a language
    // without a number.
    EXPECT_EQ(primaryLanguageOf(QLocale::Ukrainian), 0x22);
    EXPECT_EQ(primaryLanguageOf(QLocale::English), 0x09);
    EXPECT_FALSE(primaryLanguageOf(QLocale::Cornish).has_value());
}

TEST(KeyboardIndicator, ShowsTheLanguageAndCapsLockWithinATick)
{
    bool caps = false;
    std::optional<int> language = 0x22;
    // The previous probes are kept and restored once the frame is gone, so the real ones are in
    // place for the last two checks.
    const LanguageProbe savedLanguage = setLanguageProbe([&] { return language; });
    const CapsLockProbe savedCaps = setCapsLockProbe([&] { return caps; });
    {
        TKeyMediaFrame frame;
        frame.Fill(nullptr, nullptr);
        frame.show();
        // The label is set as the frame is shown, before any tick.
        EXPECT_EQ(frame.KLWatcherPanel->text(), QStringLiteral("UK"));
        EXPECT_FALSE(frame.KSLabel->isVisible());
        // The running 200 ms timer is what picks up later changes of the probes.
        EXPECT_TRUE(frame.KSWTimer->isActive());
        EXPECT_EQ(frame.KSWTimer->interval(), 200);
        caps = true;
        // An empty language reading shows as "-".
        language.reset();
        // The next tick of the 200 ms timer shows it (allowing for a loaded machine).
        QElapsedTimer waited;
        waited.start();
        // Events are processed in 50 ms slices for at most 5 seconds until the warning appears.
        while (!frame.KSLabel->isVisible() && waited.elapsed() < 5000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        EXPECT_TRUE(frame.KSLabel->isVisible());
        EXPECT_TRUE(frame.KSWarningImage->isVisible());
        EXPECT_EQ(frame.KLWatcherPanel->text(), QStringLiteral("-"));
    }
    setLanguageProbe(savedLanguage);
    setCapsLockProbe(savedCaps);
    // Off an X11 session neither Caps Lock nor a layout can be read, whatever the locale.
    EXPECT_FALSE(capsLockOn());
    EXPECT_FALSE(currentPrimaryLanguage().has_value());
}

} // namespace
