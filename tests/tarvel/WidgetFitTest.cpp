// The fit-and-overlap check the screenshot tests run on every window: it must see a text one pixel short of its room
// and controls that overlap, and pass a window laid out by Qt.
#include "tests/support/WidgetFit.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

QLabel* labelOfWidth(QWidget* parent, const QString& text, int spare)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("RepeatLabel"));
    label->setGeometry(QRect(QPoint(16, 16), label->sizeHint() + QSize(spare, 0)));
    return label;
}

TEST(WidgetFit, SeesALabelOnePixelShortAndNamesIt)
{
    for (const int spare : {0, -1}) {
        SCOPED_TRACE(spare);
        QDialog window;
        window.setObjectName(QStringLiteral("PasswordForm"));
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
    const QString all = widget_fit::faults(&window).join(QLatin1Char('\n'));
    EXPECT_TRUE(all.contains(QStringLiteral("QPushButton \"Підключитися до сервера\" shows part")))
        << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("QCheckBox \"Попередньо відформатувати\" is cut off")))
        << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("QGroupBox \"Параметри підключення до сервера\" title is cut off")))
        << all.toStdString();
}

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

} // namespace
