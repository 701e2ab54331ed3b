// The help: a page beside the program for every help context the screens pass, pages whose links lead to pages,
// and the windows' help controls handing their page to the shell.
#include "client/core/Dialogs.h"
#include "client/core/data/DataVerify.h"
#include "client/ui/AboutForm.h"
#include "client/ui/MailAccountEditForm.h"
#include "client/ui/MainForm.h"
#include "client/ui/ProfileEditForm.h"
#include "tests/screens/ScreenDriver.h"

#include <QAction>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTabWidget>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

namespace qax::screens {
namespace {

// Every help context written in the screens' sources: the numbers on the lines that deal with help
// (ShowHelpContext(1034), FHelpContext = ... ? 2010 : 2020, kHelpEmpty = 2030, kTabHelp[] = {...}).
QList<int> contextsInTheSources()
{
    QSet<int> contexts;
    const QRegularExpression number(QStringLiteral("\\b[1-9][0-9]{3}\\b"));
    QDirIterator it(QStringLiteral(QAX_SOURCE_DIR "/client/ui"), {QStringLiteral("*.cpp"), QStringLiteral("*.h")});
    while (it.hasNext()) {
        QFile file(it.next());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
            if (!line.contains(QStringLiteral("Help"))) {
                continue;
            }
            for (auto m = number.globalMatch(line); m.hasNext();) {
                contexts.insert(m.next().captured().toInt());
            }
        }
    }
    QList<int> sorted(contexts.begin(), contexts.end());
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

// Lets queued work run until Done holds, for ten seconds at most.
void WaitUntil(const std::function<bool()>& Done)
{
    QElapsedTimer clock;
    clock.start();
    while (!Done() && clock.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

using HelpTest = ScreenTest;

TEST_F(HelpTest, EveryContextOfTheScreensHasItsPageAndOpensIt)
{
    const QList<int> contexts = contextsInTheSources();
    ASSERT_TRUE(contexts.contains(1000));
    ASSERT_TRUE(contexts.contains(2021));
    for (int context : contexts) {
        SCOPED_TRACE(context);
        const QString page = HelpPagePath(context);
        ASSERT_FALSE(page.isEmpty()) << "no page for help context " << context;
        // Shipped from the source tree.
        EXPECT_TRUE(QFileInfo::exists(QStringLiteral(QAX_SOURCE_DIR "/help/%1.html").arg(context)));
        const QString html = QString::fromUtf8(ReadFile(page));
        EXPECT_TRUE(html.contains(QStringLiteral("<html lang=\"uk\">")));
        EXPECT_TRUE(html.contains(QStringLiteral("<meta charset=\"utf-8\">")));
        EXPECT_TRUE(html.contains(QStringLiteral("<h1>")));
        ExpectOpensHelp([context] { ShowHelpContext(context); }, context);
    }
}

TEST_F(HelpTest, AContextWithoutAPageOpensTheStartOfTheHelp)
{
    ASSERT_TRUE(HelpPagePath(1).isEmpty());
    ExpectOpensHelp([] { ShowHelpContext(1); }, 1000);
}

TEST_F(HelpTest, EveryLinkOfThePagesLeadsToAFileOfTheHelp)
{
    const QDir help(QFileInfo(HelpPagePath(1000)).absolutePath());
    const QRegularExpression link(QStringLiteral("(?:href|src)=\"([^\"#]+)"));
    int links = 0;
    for (const QString& name : help.entryList({QStringLiteral("*.html")}, QDir::Files)) {
        const QString html = QString::fromUtf8(ReadFile(help.filePath(name)));
        for (auto m = link.globalMatch(html); m.hasNext();) {
            const QString target = m.next().captured(1);
            ++links;
            EXPECT_TRUE(help.exists(target)) << name.toStdString() << " -> " << target.toStdString();
        }
    }
    EXPECT_GT(links, 12);
}

TEST_F(HelpTest, TheWindowsHelpControlsOpenTheirPages)
{
    VerifyData();
    {
        TqaxMainForm form;
        ExpectOpensHelp([&] { form.ActionDocumentation->trigger(); }, 1000);
    }
    {
        TProfileEditForm form;
        form.EditEDRPO->setText(QStringLiteral("12345678")); // else leaving the first tab brings it back
        QPushButton* help = nullptr;
        for (QPushButton* button : form.findChildren<QPushButton*>()) {
            if (button->toolTip() == QStringLiteral("Допомога")) {
                help = button;
            }
        }
        ASSERT_NE(help, nullptr);
        const int tabs[] = {1031, 1036, 1032, 1033};
        for (int i = 0; i < 4; ++i) {
            form.PageControl->setCurrentIndex(i);
            ExpectOpensHelp([&] { help->click(); }, tabs[i]);
        }
    }
    {
        TMailAccountEditForm form;
        form.EditEmail->setText(QStringLiteral("buh@") + kLoopbackDomain);
        ASSERT_FALSE(form.LabelServerWarning->isHidden());
        ExpectOpensHelp([&] { form.ButtonHelp->click(); }, 1034);
        ExpectOpensHelp(
            [&] {
                QMouseEvent release(QEvent::MouseButtonRelease,
                                    QPointF(1, 1),
                                    form.LabelServerWarning->mapToGlobal(QPointF(1, 1)),
                                    Qt::LeftButton,
                                    Qt::NoButton,
                                    Qt::NoModifier);
                QApplication::sendEvent(form.LabelServerWarning, &release);
            },
            1035);
    }
}

// F1 opens the help of the window, tab or page the focus is in, as its help control does; in a window without a
// help context it opens nothing, not even the help of the window that owns it.
TEST_F(HelpTest, F1OpensTheHelpOfWhereTheFocusIs)
{
    VerifyData();
    TqaxMainForm main;
    ASSERT_EQ(main.HelpContext(), 1030); // no profile yet
    main.show();
    ExpectOpensHelp([&] { PressF1(&main); }, 1030);
    ExpectOpensHelp([&] { PressF1(main.ToolBar); }, 1030);
    ExpectOpensHelp([&] { PressF1(main.LabelTextNoData); }, 1030);

    {
        TProfileEditForm form(&main);
        form.EditEDRPO->setText(QStringLiteral("12345678")); // else leaving the first tab brings it back
        ExpectOpensHelp([&] { PressF1(form.EditEDRPO); }, 1031);
        const int tabs[] = {1031, 1036, 1032, 1033};
        for (int i = 0; i < 4; ++i) {
            form.PageControl->setCurrentIndex(i);
            auto* inTab = form.PageControl->widget(i)->findChild<QLineEdit*>();
            ASSERT_NE(inTab, nullptr) << i;
            ExpectOpensHelp([&] { PressF1(inTab); }, tabs[i]);
        }
    }
    {
        TMailAccountEditForm form(&main);
        ExpectOpensHelp([&] { PressF1(form.EditEmail); }, 1034);
    }
    {
        TAboutForm about(&main);
        const std::size_t before = shell->calls().size();
        PressF1(&about);
        EXPECT_EQ(shell->calls().size(), before);
    }
}

// Where nothing can open a page or an address, the user is told, in an error box that names what could not be
// opened; nothing else is tried. Nothing opens them when no opener is installed, nor when the opener starts and
// finds no program to open them with (xdg-open with no browser exits 3).
TEST_F(HelpTest, WhatCannotBeOpenedOutsideIsSaidByName)
{
    VerifyData();
    TqaxMainForm main;
    TAboutForm about;

    const struct
    {
        const char* name;
        std::function<void()> action;
        QString named;
    } cases[] = {
        {"help page", [] { ShowHelpContext(1034); }, HelpPagePath(1034)},
        {"documentation", [&] { main.ActionDocumentation->trigger(); }, HelpPagePath(1000)},
        {"certificate search", [&] { main.ActionSearchSertificate->trigger(); }, QStringLiteral("http")},
        {"maker's site", [&] { about.LabeLinkSiteClick(); }, QStringLiteral("http")},
    };

    // The real runner with an xdg-open of the test's own first on PATH, which notes what it was given.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString openers = folder.path();
    const QString asked = openers + QStringLiteral("/asked");
    WriteFile(openers + QStringLiteral("/xdg-open"),
              QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '%1'\nexit 3\n").arg(asked).toUtf8());
    ASSERT_TRUE(QFile::setPermissions(openers + QStringLiteral("/xdg-open"),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QByteArray oldPath = qgetenv("PATH");
    const std::shared_ptr<void> restorePath(nullptr, [oldPath](void*) { qputenv("PATH", oldPath); });
    auto askedCount = [&asked] { return ReadFile(asked).count('\n'); };

    for (const bool starts : {false, true}) {
        SCOPED_TRACE(starts ? "the opener exits 3" : "no opener");
        shell.reset();
        if (starts) {
            qputenv("PATH", openers.toUtf8() + ':' + oldPath);
        } else {
            shell = std::make_unique<platform::ShellRecorder>(false);
        }
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            ASSERT_FALSE(c.named.isEmpty());
            const std::size_t before = boxes->calls().size();
            const std::size_t opens = starts ? askedCount() : shell->calls().size();
            c.action();
            if (starts) {
                // The opener fails after the call has returned, and the box follows.
                WaitUntil([&] { return boxes->count() > before; });
            }
            EXPECT_EQ(starts ? askedCount() : shell->calls().size(), opens + 1);
            ASSERT_EQ(boxes->calls().size(), before + 1);
            const platform::MessageBoxRequest box = boxes->calls().back();
            EXPECT_TRUE(QString::fromStdString(box.text).startsWith(QStringLiteral("Не вдалося відкрити"))) << box.text;
            EXPECT_TRUE(QString::fromStdString(box.text).contains(c.named)) << box.text;
            EXPECT_EQ(box.caption, kOperatorCaption.toStdString());
            EXPECT_NE(box.flags & platform::MB_ICONERROR, 0u);
        }
    }
    shell = std::make_unique<platform::ShellRecorder>();
}

// On a busy machine the opener may take seconds to find that nothing can open a page: its failure is still said,
// naming the page. An opener that hands the page to a browser (it exits 0) or runs the browser it started (it
// stays until the browser ends, whatever the browser's status) has opened it. The openers' ends are timed on a
// clock of the test's own.
TEST_F(HelpTest, AnOpenerThatFailsSecondsLaterIsSaidABrowserIsNot)
{
    VerifyData();
    TqaxMainForm main;
    const QString failing = HelpPagePath(1034);
    ASSERT_FALSE(failing.isEmpty());

    // The real runner with an xdg-open of the test's own first on PATH: it fails on the page 1034 once the file
    // "go-late" exists, runs a browser for the page 1000 until the file "go-browser" exists, and hands anything
    // else to a running browser.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString openers = folder.path();
    const QString awaitGo = QStringLiteral("n=0; while [ ! -e '%1/go-%2' ] && [ $n -lt 400 ]; do sleep 0.05; "
                                           "n=$((n+1)); done");
    WriteFile(openers + QStringLiteral("/xdg-open"),
              QStringLiteral("#!/bin/sh\ncase \"$1\" in\n*/1034.html) %1; exit 3 ;;\n*/1000.html) (%2; exit 1); exit 3 "
                             ";;\n*) exit 0 ;;\nesac\n")
                  .arg(awaitGo.arg(openers, QStringLiteral("late")), awaitGo.arg(openers, QStringLiteral("browser")))
                  .toUtf8());
    ASSERT_TRUE(QFile::setPermissions(openers + QStringLiteral("/xdg-open"),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QByteArray oldPath = qgetenv("PATH");
    const std::shared_ptr<void> restorePath(nullptr, [oldPath](void*) { qputenv("PATH", oldPath); });
    qputenv("PATH", openers.toUtf8() + ':' + oldPath);
    auto elapsed = std::make_shared<std::atomic<int>>(0);
    const auto start = std::chrono::steady_clock::now();

    struct ClockKept
    {
        platform::ShellClock previous;

        ~ClockKept() { platform::setShellClock(std::move(previous)); }
    } clockKept{platform::setShellClock([elapsed, start] { return start + std::chrono::seconds(elapsed->load()); })};

    auto go = [&](const char* name, std::chrono::seconds after) {
        elapsed->store(static_cast<int>(after.count()));
        WriteFile(openers + QStringLiteral("/go-") + QLatin1String(name), {});
    };

    shell.reset();
    WaitUntil([] { return platform::openersWatched() == 0; });
    const std::size_t before = boxes->calls().size();
    ShowHelpContext(1034);
    main.ActionDocumentation->trigger();
    main.ActionSearchSertificate->trigger();
    EXPECT_EQ(boxes->calls().size(), before);

    go("late", std::chrono::seconds(8));
    WaitUntil([&] { return boxes->calls().size() > before; });
    ASSERT_EQ(boxes->calls().size(), before + 1);
    const QString text = QString::fromStdString(boxes->calls().back().text);
    EXPECT_TRUE(text.startsWith(QStringLiteral("Не вдалося відкрити сторінку довідки"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QDir::toNativeSeparators(failing))) << text.toStdString();

    go("browser", platform::kOpenerPatience + std::chrono::seconds(1));
    WaitUntil([] { return platform::openersWatched() == 0; });
    EXPECT_EQ(platform::openersWatched(), 0u);
    QCoreApplication::processEvents();
    EXPECT_EQ(boxes->calls().size(), before + 1);
    shell = std::make_unique<platform::ShellRecorder>();
}

} // namespace
} // namespace qax::screens
