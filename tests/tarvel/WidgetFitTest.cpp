// The fit-and-overlap check the screenshot tests run on every window: it must see a text one pixel short of its room
// and controls that overlap, and pass a window laid out by Qt.
#include "tests/support/WidgetFit.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Places a label at (16, 16) whose width is its size hint plus spare pixels. A spare of 0 fits the
// text to the pixel, and a negative spare leaves it that many pixels short. The object name is the
// one the expected fault text names.
QLabel* labelOfWidth(QWidget* parent, const QString& text, int spare)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("RepeatLabel"));
    label->setGeometry(QRect(QPoint(16, 16), label->sizeHint() + QSize(spare, 0)));
    return label;
}

TEST(WidgetFit, SeesALabelOnePixelShortAndNamesIt)
{
    // The same window is built twice. With spare 0 the check must report nothing. With spare -1 it
    // must report exactly one fault, and that fault must start with the window's object name, its
    // size and the label's class and name.
    for (const int spare : {0, -1}) {
        SCOPED_TRACE(spare);
        QDialog window;
        window.setObjectName(QStringLiteral("PasswordForm"));
        // The fixed size is what the fault prints as "at 300x100", so changing it changes the
        // expected prefix below.
        window.setFixedSize(300, 100);
        labelOfWidth(&window, QStringLiteral("Повтор паролю:"), spare);
        const QStringList faults = widget_fit::faults(&window);
        if (spare == 0) {
            EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
        } else {
            ASSERT_EQ(faults.size(), 1) << faults.join(QLatin1Char('\n')).toStdString();
            EXPECT_TRUE(faults[0].startsWith(QStringLiteral("PasswordForm at 300x100: QLabel RepeatLabel shows part")))
                << faults[0].toStdString();
        }
    }
}

// A word-wrapped label needs the height its lines take at its width, in the font it draws with: one pixel less, in the
// label or in the panel holding it, cuts its last line.
TEST(WidgetFit, SeesAWordWrappedLabelShorterThanItsText)
{
    // The text is long enough to wrap at 240 pixels into more than two lines; the assertion after
    // heightForWidth confirms this before any geometry depends on it.
    const QString text = QStringLiteral("Для роботи з поштою Gmail увімкніть доступ за протоколом POP3 у налаштуваннях "
                                        "скриньки та створіть пароль застосунку.");
    // Points 0 keeps the label's default font, and 14 sets a larger one. This proves the check
    // measures in the font the label draws with, not the window's.
    for (const int points : {0, 14}) {
        for (const bool inPanel : {false, true}) {
            for (const int spare : {0, -1}) {
                SCOPED_TRACE(QStringLiteral("%1 pt, %2, %3 px spare")
                                 .arg(points)
                                 .arg(inPanel ? QStringLiteral("panel") : QStringLiteral("label"))
                                 .arg(spare)
                                 .toStdString());
                QDialog window;
                window.setObjectName(QStringLiteral("MailAccountEditForm"));
                window.setFixedSize(400, 300);
                auto* panel = new QWidget(&window);
                auto* label = new QLabel(text, panel);
                label->setObjectName(QStringLiteral("LabelServerWarning"));
                label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
                label->setWordWrap(true);
                if (points > 0) {
                    QFont font = label->font();
                    font.setPointSize(points);
                    label->setFont(font);
                }
                const int width = 240;
                // The height the wrapped text needs at 240 pixels in the label's current font, so
                // it must be taken only after the font is set; a value taken earlier would be
                // wrong for the 14 pt case.
                const int lines = label->heightForWidth(width);
                ASSERT_GT(lines, 2 * label->fontMetrics().lineSpacing());
                // In the label case the label itself gets one pixel less and its panel is full
                // height. In the panel case the label keeps its full height and its parent panel
                // is one pixel short. So the expected fault reads "shows part of its text" for the
                // first and "is cut off" for the second.
                label->setGeometry(0, 0, width, inPanel ? lines : lines + spare);
                panel->setGeometry(8, 8, width, inPanel ? lines + spare : lines);
                const QStringList faults = widget_fit::faults(&window);
                if (spare == 0) {
                    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
                } else {
                    ASSERT_EQ(faults.size(), 1) << faults.join(QLatin1Char('\n')).toStdString();
                    EXPECT_TRUE(faults[0].contains(
                        QStringLiteral("QLabel LabelServerWarning ")
                        + (inPanel ? QStringLiteral("is cut off") : QStringLiteral("shows part of its text"))))
                        << faults[0].toStdString();
                }
            }
        }
    }
}

// Three controls are short of their text in three ways. The button is 60 pixels wide for a long
// caption. The check box starts at x 150 and is 200 wide, so it runs 150 pixels past the 200-pixel
// window. The group box is 80 wide for a long title.
TEST(WidgetFit, SeesTextsThatRunOutOfTheirControlOrWindow)
{
    QDialog window;
    window.setFixedSize(200, 120);
    auto* button = new QPushButton(QStringLiteral("Підключитися до сервера"), &window);
    button->setGeometry(8, 8, 60, 22);
    auto* box = new QCheckBox(QStringLiteral("Попередньо відформатувати"), &window);
    box->setGeometry(150, 40, 200, 20);
    auto* group = new QGroupBox(QStringLiteral("Параметри підключення до сервера"), &window);
    group->setGeometry(8, 70, 80, 40);
    // The faults are joined and only searched, so any other fault this window yields does not fail
    // the test; only the three named texts must be present.
    const QString all = widget_fit::faults(&window).join(QLatin1Char('\n'));
    EXPECT_TRUE(all.contains(QStringLiteral("QPushButton \"Підключитися до сервера\" shows part")))
        << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("QCheckBox \"Попередньо відформатувати\" is cut off")))
        << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("QGroupBox \"Параметри підключення до сервера\" title is cut off")))
        << all.toStdString();
}

// A group's title is cut only where its letters lose ink, whatever room the style gives it past them: at the least
// width Qt lays a group out in, in any point size, its title fits; a parent that ends at the last column the title
// inks shows it whole, one column less cuts it.
TEST(WidgetFit, SeesAGroupTitleCutByOneColumnOfItsLetters)
{
    // For every size from 9 to 16 pt and both titles, the test first checks that a layout-made
    // window at its least size passes. It then measures the last inked column of the title and
    // tries a parent that reaches that column and one that is one column short.
    for (const int points : {9, 10, 11, 12, 13, 14, 15, 16}) {
        for (const QString& title : {QStringLiteral("Поштові акаунти"), QStringLiteral("Комітету Статистики")}) {
            SCOPED_TRACE(QStringLiteral("%1 pt, %2").arg(points).arg(title).toStdString());
            QFont font = QApplication::font();
            font.setPointSize(points);
            {
                QDialog window;
                window.setFont(font);
                auto* column = new QVBoxLayout(&window);
                auto* group = new QGroupBox(title, &window);
                (new QVBoxLayout(group))->addWidget(new QCheckBox(QStringLiteral("Так"), group));
                column->addWidget(group);
                // minimumSizeHint is the tightest size the layout allows, the hardest case in
                // which the check must still find nothing cut.
                window.resize(window.minimumSizeHint());
                const QStringList faults = widget_fit::faults(&window);
                EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
            }
            // The last column the title inks, read off the group as the style paints it; the rows below the title's
            // letters hold the frame.
            int inked = -1;
            {
                // A separate group without a parent, in the same font and at its least size, is
                // painted onto a white image so the title's pixels can be read back.
                QGroupBox group(title);
                group.setFont(font);
                group.resize(group.minimumSizeHint());
                QImage image(group.size(), QImage::Format_ARGB32);
                image.fill(Qt::white);
                group.render(&image);
                // Only rows from the top down to the font's ascent are scanned, the band where the
                // title's letters stand above the frame. The image height also bounds the scan.
                const int rows = std::min(image.height(), QFontMetrics(font).ascent());
                for (int x = 0; x < image.width(); ++x) {
                    for (int y = 0; y < rows; ++y) {
                        // The top-right pixel is taken as background; any pixel in the band that
                        // differs from it counts as ink. Because x rises in the outer loop, inked
                        // ends as the rightmost such column.
                        if (image.pixel(x, y) != image.pixel(image.width() - 1, 0)) {
                            inked = x;
                        }
                    }
                }
            }
            // A result of zero or less means no ink was found, and the room cases below would then
            // test nothing.
            ASSERT_GT(inked, 0);
            // A width of inked+1 reaches up to and includes column inked, so the title shows
            // whole; a width of inked stops one column before the last ink. For example, with the
            // last ink at x 93, a holder 94 wide passes and one 93 wide must give exactly one
            // "title is cut off" fault.
            for (const int room : {inked + 1, inked}) {
                QDialog window;
                window.setObjectName(QStringLiteral("ProfileForm"));
                window.setFont(font);
                window.setFixedSize(600, 200);
                // The holder clips the group, which keeps its own least size and may reach past
                // the holder's right edge. The check must judge by where the parent ends against
                // the ink, not by the group's own width.
                auto* holder = new QWidget(&window);
                holder->setGeometry(0, 0, room, 200);
                auto* group = new QGroupBox(title, holder);
                group->resize(group->minimumSizeHint());
                const QStringList faults = widget_fit::faults(&window);
                if (room > inked) {
                    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
                } else {
                    ASSERT_EQ(faults.size(), 1) << faults.join(QLatin1Char('\n')).toStdString();
                    EXPECT_TRUE(faults[0].contains(QStringLiteral("QGroupBox \"%1\" title is cut off").arg(title)))
                        << faults[0].toStdString();
                }
            }
        }
    }
}

// The backdrop is a textless label that covers the whole window under both buttons, and it must
// not count as an overlap. OK spans x 10 to 100 and Cancel starts at 95, so they overlap 5 pixels
// wide and 24 high. That is the "5x24" the single fault must end with.
TEST(WidgetFit, SeesSiblingsThatOverlapButNotAPictureUnderThem)
{
    QDialog window;
    window.setFixedSize(200, 60);
    auto* backdrop = new QLabel(&window);
    backdrop->setGeometry(0, 0, 200, 60);
    auto* ok = new QPushButton(QStringLiteral("OK"), &window);
    ok->setObjectName(QStringLiteral("OKButton"));
    ok->setGeometry(10, 10, 90, 24);
    auto* cancel = new QPushButton(QStringLiteral("Відміна"), &window);
    cancel->setObjectName(QStringLiteral("CancelButton"));
    cancel->setGeometry(95, 10, 90, 24);
    const QStringList faults = widget_fit::faults(&window);
    ASSERT_EQ(faults.size(), 1) << faults.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(faults[0].endsWith(QStringLiteral("QPushButton OKButton overlaps QPushButton CancelButton by 5x24")))
        << faults[0].toStdString();
}

// Every control here is placed by layouts and the window is resized to 400x200. The check must
// find no fault at all, so it does not report ordinary windows.
TEST(WidgetFit, PassesAWindowLaidOutByQtAtItsMinimumSize)
{
    QDialog window;
    auto* column = new QVBoxLayout(&window);
    column->addWidget(new QLabel(QStringLiteral("Новий пароль доступу до носія ключової інформації"), &window));
    auto* group = new QGroupBox(QStringLiteral("Параметри підключення до сервера"), &window);
    auto* inside = new QVBoxLayout(group);
    inside->addWidget(new QCheckBox(QStringLiteral("Попередньо відформатувати"), group));
    column->addWidget(group);
    column->addWidget(new QPushButton(QStringLiteral("Підключитися"), &window));
    window.resize(400, 200);
    const QStringList faults = widget_fit::faults(&window);
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
}

// Rows that share the beginning of a long path: the check sees the ones cut at the list's edge or reading alike, and
// passes the ones whose shortening keeps their ends.
TEST(WidgetFit, SeesListRowsCutAtTheEdgeOrReadingAlike)
{
    // The three paths match up to their last segment. A row shortened at its right end therefore
    // loses exactly the part that tells them apart.
    const QStringList paths = {QStringLiteral("/home/operator/Документи/Звітність/data/keys/1234/Директор"),
                               QStringLiteral("/home/operator/Документи/Звітність/data/keys/1234/Печатка"),
                               QStringLiteral("/home/operator/Документи/Звітність/data/keys/1234/Бухгалтер")};

    // Each case builds one kind of view with one elide mode and states how many faults of each
    // kind the check must report for it.
    struct Case
    {
        enum Kind
        {
            Tree,
            List,
            Table,
        };

        const char* what;
        Kind kind;
        bool columnToContents;
        Qt::TextElideMode elide;
        int cut;   // rows that lose part of their text with no ellipsis
        int alike; // rows that read as one before them
    };

    // The two counts are per kind of fault text, and their sum must equal the whole list. So a
    // case with 0 and 0 demands that the check stay silent.
    const Case cases[] = {
        {"tree column wider than the tree", Case::Tree, true, Qt::ElideMiddle, 3, 2},
        {"tree rows shortened at their ends", Case::Tree, false, Qt::ElideRight, 0, 2},
        {"tree rows shortened in the middle", Case::Tree, false, Qt::ElideMiddle, 0, 0},
        {"list rows not shortened", Case::List, false, Qt::ElideNone, 3, 2},
        // A list lays its rows out as wide as their texts: they run past its edge whatever its shortening.
        {"list rows shortened in the middle", Case::List, false, Qt::ElideMiddle, 3, 2},
        // The second column says the same in every row, so the rows are told apart by their shortened paths alone.
        {"table rows shortened at their ends", Case::Table, false, Qt::ElideRight, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDialog window;
        window.setObjectName(QStringLiteral("KeyForm"));
        window.setFixedSize(220, 160);
        QAbstractItemView* view = nullptr;
        if (c.kind == Case::Tree) {
            auto* tree = new QTreeWidget(&window);
            tree->setHeaderHidden(true);
            tree->setRootIsDecorated(false);
            // The last section is not stretched and column 0 fits its contents, so the column is
            // as wide as the longest path and wider than the 204-pixel tree. The view then clips
            // the rows instead of shortening them, which gives the first case's three cut rows.
            if (c.columnToContents) {
                tree->header()->setStretchLastSection(false);
                tree->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
            }
            auto* type = new QTreeWidgetItem(tree, {QStringLiteral("Диск")});
            for (const QString& path : paths) {
                new QTreeWidgetItem(type, {path});
            }
            // The paths are children of one top-level row, and that row is expanded so they are
            // laid out and visible to the check.
            type->setExpanded(true);
            view = tree;
        } else if (c.kind == Case::List) {
            auto* list = new QListWidget(&window);
            list->addItems(paths);
            view = list;
        } else {
            auto* table = new QTableWidget(static_cast<int>(paths.size()), 2, &window);
            for (int row = 0; row < paths.size(); ++row) {
                table->setItem(row, 0, new QTableWidgetItem(paths[row]));
                table->setItem(row, 1, new QTableWidgetItem(QStringLiteral("ключ")));
            }
            view = table;
        }
        // Every view gets the object name the faults must contain and the same place inside the
        // 220x160 window, so the only things that differ between cases are the kind of view and
        // the elide mode.
        view->setObjectName(QStringLiteral("MediaView"));
        view->setTextElideMode(c.elide);
        view->setGeometry(8, 8, 204, 144);
        const QStringList faults = widget_fit::faults(&window);
        const QString all = faults.join(QLatin1Char('\n'));
        // A fault of any other kind would make the total differ from cut plus alike and fail the
        // case, even if both counts below matched.
        EXPECT_EQ(faults.size(), c.cut + c.alike) << all.toStdString();
        EXPECT_EQ(all.count(QStringLiteral("shows part of its text with no ellipsis")), c.cut) << all.toStdString();
        EXPECT_EQ(all.count(QStringLiteral("both read")), c.alike) << all.toStdString();
        for (const QString& f : faults) {
            // Every fault must start with the window's name and size and must name the view,
            // whichever row it concerns.
            EXPECT_TRUE(f.startsWith(QStringLiteral("KeyForm at 220x160: ")) && f.contains(QStringLiteral("MediaView")))
                << f.toStdString();
        }
    }
}

} // namespace
