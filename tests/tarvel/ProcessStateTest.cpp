// The progress window, directly and through the main object's operations.
#include "dialogs/keys/Gui.h"
#include "dialogs/keys/ProcessStateForm.h"
#include "dialogs/keys/ShowConventions.h"
#include "dialogs/keys/TarvelObjects.h"
#include "tests/support/WidgetFit.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <thread>

using namespace tarvel;

namespace {

// Counts top-level widgets named as progress windows, hidden ones included, so a replaced window
// still alive after processEvents would raise the count above one.
int progressWindows()
{
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QStringLiteral("ProcessStateForm")) {
            ++n;
        }
    }
    return n;
}

// Converted to a QImage so that it compares pixel by pixel with stateImage results.
QImage shown(const TProcessStateForm* form)
{
    return form->LeftImage->pixmap().toImage();
}

class ProcessStateTest : public ::testing::Test
{
protected:
    // Hides whatever window a test left, so each test starts with no current progress window.
    void TearDown() override { HideProcessState(); }
};

TEST_F(ProcessStateTest, SecondShowReplacesTheFirst)
{
    ShowProcessState(QStringLiteral("Перший"), 7, false, QString(), 0);
    ShowProcessState(QStringLiteral("Другий"), 8, false, QString(), 0);
    // Drawn before the call returned: the caller blocks next.
    ASSERT_NE(currentProcessState(), nullptr);
    ASSERT_NE(currentProcessState()->windowHandle(), nullptr);
    EXPECT_TRUE(currentProcessState()->windowHandle()->isExposed());
    // Events are processed before counting, so a first window removed through the event loop no
    // longer counts.
    QApplication::processEvents();
    EXPECT_EQ(progressWindows(), 1);
    TProcessStateForm* form = currentProcessState();
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->StateLabel->text(), QStringLiteral("Другий..."));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Стан виконання"));
    // The form's width follows the label: the label's right edge plus a 40-pixel margin.
    EXPECT_EQ(form->width(), form->StateLabel->x() + form->StateLabel->width() + 40);

    HideProcessState();
    QApplication::processEvents();
    EXPECT_EQ(currentProcessState(), nullptr);
    EXPECT_EQ(progressWindows(), 0);
    HideProcessState(); // none: nothing happens
}

TEST_F(ProcessStateTest, TextGetsThreeMoreDots)
{
    ShowProcessState(QStringLiteral("Завантаження даних з web-сервера..."), 9, false, QString(), 0);
    EXPECT_EQ(currentProcessState()->StateLabel->text(), QStringLiteral("Завантаження даних з web-сервера......"));

    // The directory is made before saving; expectFits checks that the long text still fits the
    // window.
    QDir().mkpath(QStringLiteral(QAX_SCREENSHOT_DIR));
    widget_fit::expectFits(currentProcessState(), QStringLiteral("progress-window"));
    EXPECT_TRUE(currentProcessState()->grab().save(QStringLiteral(QAX_SCREENSHOT_DIR "/progress-window.png")));
}

TEST_F(ProcessStateTest, ImagesOutOfRangeShowPictureZero)
{
    // Picture 13 differs from picture 0 and is shown as itself below, while 14, -1 and 1000 each
    // fall back to picture 0.
    const QImage zero = TProcessStateForm::stateImage(0).toImage();
    EXPECT_NE(TProcessStateForm::stateImage(13).toImage(), zero);
    for (int image : {14, -1, 1000}) {
        SCOPED_TRACE(image);
        ShowProcessState(QStringLiteral("x"), image, false, QString(), 0);
        EXPECT_EQ(shown(currentProcessState()), zero);
    }
    ShowProcessState(QStringLiteral("x"), 13, false, QString(), 0);
    EXPECT_EQ(shown(currentProcessState()), TProcessStateForm::stateImage(13).toImage());
}

TEST_F(ProcessStateTest, TheUserCannotCloseIt)
{
    ShowProcessState(QStringLiteral("x"), 0, false, QString(), 0);
    TProcessStateForm* form = currentProcessState();
    // close() returns false and reject() leaves the form shown and still the current one.
    EXPECT_FALSE(form->close());
    static_cast<QDialog*>(form)->reject();
    QApplication::processEvents();
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(currentProcessState(), form);
}

TEST_F(ProcessStateTest, CaptionSingleBorderAndOwner)
{
    QWidget host;
    host.setWindowTitle(QStringLiteral("host"));
    host.show();
    // The host's native window id is the owner handle, in the same form the operations take.
    const auto owner = static_cast<uintptr_t>(host.winId());

    ShowProcessState(QStringLiteral("x"), 0, false, QStringLiteral("Свій заголовок"), owner);
    TProcessStateForm* form = currentProcessState();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Свій заголовок"));
    EXPECT_EQ(form->parentWidget(), &host);
    EXPECT_FALSE(form->windowFlags() & Qt::WindowSystemMenuHint);

    // With a single border the owner is dropped and the system menu hint is set; without it the
    // hint is absent.
    ShowProcessState(QStringLiteral("x"), 0, true, QString(), owner);
    form = currentProcessState();
    EXPECT_EQ(form->parentWidget(), nullptr); // a single border ignores the owner
    EXPECT_TRUE(form->windowFlags() & Qt::WindowSystemMenuHint);

    // A handle that matches no widget gives no parent.
    ShowProcessState(QStringLiteral("x"), 0, false, QString(), 0xDEAD); // unknown owner: none
    EXPECT_EQ(currentProcessState()->parentWidget(), nullptr);
    HideProcessState();
}

TEST(ShowConventions, CaptionBorderOwnerAndModalResult)
{
    QWidget host;
    host.show();
    const auto owner = static_cast<uintptr_t>(host.winId());

    QDialog kept;
    kept.setWindowTitle(QStringLiteral("Own"));
    // With no single border and an empty caption, the dialog's own title stays, it is parented to
    // the owner and stays a window, and the call returns true.
    EXPECT_TRUE(applyShowConventions(&kept, false, QString(), owner));
    EXPECT_EQ(kept.windowTitle(), QStringLiteral("Own"));
    EXPECT_EQ(kept.parentWidget(), &host);
    EXPECT_TRUE(kept.isWindow());

    QDialog single;
    // With a single border the call returns false, the caption given replaces the title, and no
    // parent is set.
    EXPECT_FALSE(applyShowConventions(&single, true, QStringLiteral("Інший"), owner));
    EXPECT_EQ(single.windowTitle(), QStringLiteral("Інший"));
    EXPECT_EQ(single.parentWidget(), nullptr);

    for (const int answer : {int(QDialog::Accepted), int(QDialog::Rejected), 2}) {
        SCOPED_TRACE(answer);
        QDialog form;
        // The zero-delay timer fires only once showModal's loop is running, and ends the dialog
        // with that result; only Accepted gives true, so a result of 2 counts as not accepted.
        QTimer::singleShot(0, &form, [&form, answer] { form.done(answer); });
        EXPECT_EQ(showModal(&form), answer == QDialog::Accepted);
    }
}

TEST_F(ProcessStateTest, OperationsThroughTheTableAndOffTheGuiThread)
{
    ITarvel* t = nullptr;
    // getTarvelInterface returns 1 with an object that is released at the end.
    ASSERT_EQ(getTarvelInterface(&t), 1);
    // "Перевірка" in code page 1251.
    t->ops->ShowProcessState(t, nullptr, 12, "\xCF\xE5\xF0\xE5\xE2\xB3\xF0\xEA\xE0", 0, nullptr, 0);
    ASSERT_NE(currentProcessState(), nullptr);
    EXPECT_EQ(currentProcessState()->StateLabel->text(), QStringLiteral("Перевірка..."));

    // Off the application's thread: nothing happens, results are 0.
    int32_t auth = -1;
    std::thread([&] {
        t->ops->HideProcessState(t, nullptr);
        t->ops->ShowProcessState(t, nullptr, 1, "other", 0, nullptr, 0);
        char user[TARVEL_USER_SIZE] = "u";
        char password[TARVEL_PASSWORD_SIZE] = "";
        auth = t->ops->ProxyAuth(t, nullptr, user, password, 0, "", 0);
    }).join();
    EXPECT_EQ(auth, 0);
    ASSERT_NE(currentProcessState(), nullptr);
    EXPECT_EQ(currentProcessState()->StateLabel->text(), QStringLiteral("Перевірка..."));

    t->ops->HideProcessState(t, nullptr);
    EXPECT_EQ(currentProcessState(), nullptr);
    EXPECT_FALSE(ownsApplication()); // the host's application is used
    // Released only after the window is hidden.
    t->ops->Release(t);
}

} // namespace
