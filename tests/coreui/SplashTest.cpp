// The busy panel offscreen, over a real host window.
#include "client/core/Core.h"
#include "client/core/ui/LoadAnimation.h"
#include "client/core/ui/SplashForm.h"
#include "tests/support/WidgetFit.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>

#include <gtest/gtest.h>

namespace qax {
namespace {

// A main window with a resize handler of its own.
class Host final : public QWidget
{
public:
    // Counts the resize events the host itself receives, so the tests can tell whether the splash
    // leaves the host's own handling in place.
    int resizes = 0;

protected:
    // Counts first, then passes the event on to QWidget so normal resize handling still runs.
    void resizeEvent(QResizeEvent* Event) override
    {
        ++resizes;
        QWidget::resizeEvent(Event);
    }
};

class SplashTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The host is sized, shown and its events flushed before the panel is made, so the host
        // already has its geometry when NewSplash places the panel.
        host.resize(800, 600);
        host.show();
        QApplication::processEvents();
        // NewSplash attaches the panel to the host as a child named FormSplash. Every later check
        // reaches the panel and its controls by these object names.
        splash = Core::NewSplash(&host);
        form = host.findChild<QWidget*>(QStringLiteral("FormSplash"));
        ASSERT_NE(form, nullptr);
    }

    void expectCentred()
    {
        const QRect outer = host.frameGeometry();
        // Centring in the host's frame uses the panel's fixed 341 by 126 size and integer
        // division: an 800 by 600 frame gives (400 - 170, 300 - 63) = (230, 237).
        EXPECT_EQ(form->pos(), QPoint(outer.width() / 2 - 341 / 2, outer.height() / 2 - 126 / 2));
    }

    // Searches the panel's children at any depth by object name and returns null when no child
    // matches both the name and the type.
    template <class T> T* child(const char* name) { return form->findChild<T*>(QString::fromLatin1(name)); }

    Host host;
    ISplashPtr splash;
    QWidget* form = nullptr;
};

TEST_F(SplashTest, ControlsAndHiddenStart)
{
    EXPECT_EQ(form->parentWidget(), &host);
    EXPECT_EQ(form->size(), QSize(341, 126));
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(splash->GetVisible());
    ASSERT_NE(child<QWidget>("Panel"), nullptr);
    ASSERT_NE(child<QLabel>("LabelMessage"), nullptr);
    auto* animate = child<TLoadAnimation>("Animate");
    ASSERT_NE(animate, nullptr);
    EXPECT_EQ(animate->FrameCount(), 32); // the embedded "load" is there
    auto* cancel = child<QPushButton>("ButtonCancel");
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->text(), QStringLiteral("Скасувати"));
    // Both the panel and its cancel button start hidden, so nothing shows until a message is
    // given.
    EXPECT_FALSE(splash->GetCancelVisible());
}

// A second ShowMessage replaces the first text rather than adding to it. Showing also starts the
// animation and sets the wait cursor on the host.
TEST_F(SplashTest, ShowMessageReplacesTextStaysCentredAndFollowsResizes)
{
    splash->ShowMessage(QStringLiteral("Перша"));
    splash->ShowMessage(QStringLiteral("Відправка звітів..."));
    EXPECT_TRUE(splash->GetVisible());
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(child<QLabel>("LabelMessage")->text(), QStringLiteral("Відправка звітів..."));
    expectCentred();
    EXPECT_TRUE(child<TLoadAnimation>("Animate")->IsPlaying());
    EXPECT_EQ(host.cursor().shape(), Qt::WaitCursor);

    const int before = host.resizes;
    // The last size is narrower than the panel: 333 / 2 - 170 = -4, so the panel's x goes slightly
    // negative and is still expected exactly.
    for (const QSize size : {QSize(1024, 700), QSize(400, 300), QSize(333, 1001)}) {
        host.resize(size);
        QApplication::processEvents();
        expectCentred();
    }
    EXPECT_EQ(host.resizes, before + 3); // the host's own handler still runs

    QDir().mkpath(QStringLiteral("screenshots"));
    host.resize(800, 600);
    QApplication::processEvents();
    // The panel is shown with the cancel button at 800 by 600, so the saved picture and the fit
    // check see all of it.
    splash->SetCancelVisible(true);
    QApplication::processEvents();
    host.grab().save(QStringLiteral("screenshots/busy-panel.png"));
    widget_fit::expectFits(&host, QStringLiteral("busy-panel"));
}

// Hiding, or SetVisible(false) on a hidden panel, leaves the arrow cursor. Showing switches to the
// wait cursor, and hiding restores the arrow and stops the animation.
TEST_F(SplashTest, VisibilityAndCursor)
{
    splash->SetVisible(false); // hidden already: nothing happens
    EXPECT_FALSE(splash->GetVisible());
    EXPECT_EQ(host.cursor().shape(), Qt::ArrowCursor);
    splash->Hide();
    EXPECT_FALSE(form->isVisible());

    splash->SetVisible(true);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(host.cursor().shape(), Qt::WaitCursor);
    splash->Hide();
    EXPECT_FALSE(splash->GetVisible());
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(child<TLoadAnimation>("Animate")->IsPlaying());
    EXPECT_EQ(host.cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(host.cursor().shape(), Qt::ArrowCursor);
}

// The cancel flag set before the first show survives Hide and a later ShowMessage. The handler
// also stays set across them, so the count reaches 2.
TEST_F(SplashTest, CancelCallsOnlyASetHandlerAndKeepsItsStateBetweenShows)
{
    splash->SetCancelVisible(true);
    splash->ShowMessage(QStringLiteral("Зачекайте"));
    auto* cancel = child<QPushButton>("ButtonCancel");
    EXPECT_TRUE(cancel->isVisible());
    cancel->click(); // no handler: nothing happens

    int calls = 0;
    splash->SetOnCancel([&calls] { ++calls; });
    EXPECT_TRUE(static_cast<bool>(splash->GetOnCancel()));
    cancel->click();
    EXPECT_EQ(calls, 1);

    splash->Hide();
    splash->ShowMessage(QStringLiteral("Знову"));
    EXPECT_TRUE(splash->GetCancelVisible());
    cancel->click();
    EXPECT_EQ(calls, 2);
}

// Releasing the splash while it is shown must remove the panel, restore the arrow cursor and keep
// the host's own resize handling working.
TEST_F(SplashTest, ReleaseLeavesTheHostAlone)
{
    splash->ShowMessage(QStringLiteral("x"));
    splash.reset();
    EXPECT_EQ(host.findChild<QWidget*>(QStringLiteral("FormSplash")), nullptr);
    EXPECT_EQ(host.cursor().shape(), Qt::ArrowCursor);
    const int before = host.resizes;
    host.resize(640, 480);
    QApplication::processEvents();
    EXPECT_EQ(host.resizes, before + 1);

    // A host that goes first takes the panel with it; the panel's release is then harmless.
    auto* other = new QWidget();
    ISplashPtr orphan = Core::NewSplash(other);
    orphan->ShowMessage(QStringLiteral("y"));
    delete other;
    // After the host is deleted together with its panel, the splash still answers: it reports the
    // cancel button hidden, and Hide and release both complete.
    EXPECT_FALSE(orphan->GetCancelVisible());
    orphan->Hide();
    orphan.reset();
}

} // namespace
} // namespace qax
