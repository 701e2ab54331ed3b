/*
 * Decides whether widgets may be made on the calling thread, and creates a QApplication of the
 * library's own when the host has none and a display platform is named in the environment.
 * retainLibrary and releaseLibrary count live objects; the last release on the application's
 * thread closes process state and then deletes that application. Also maps a native window value
 * to a top-level widget and converts code page 1251 text.
 */
#include "Gui.h"

#include "platform/Text.h"
#include "platform/qt/QtTranslation.h"

#include <QApplication>
#include <QThread>
#include <QWidget>

#include <cstdlib>
#include <memory>

namespace tarvel {

namespace {

// Never goes below zero: a release without a matching retain is ignored.
int liveObjects = 0;
QApplication* ownApplication = nullptr;

bool platformCanOpen()
{
    // Any one of these variables being non-empty counts; all three empty means no display, and no
    // application is attempted.
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') {
            return true;
        }
    }
    return false;
}

} // namespace

void closeProcessStateForGui(); // ProcessState.cpp

bool haveGui()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (app != nullptr) {
        // A console application cannot carry widgets.
        return qobject_cast<QApplication*>(app) != nullptr && QThread::currentThread() == app->thread();
    }
    if (!platformCanOpen()) {
        return false;
    }
    // The arguments live as long as the application.
    static int argc = 1;
    static char name[] = "Tarvel";
    static char* argv[] = {name, nullptr};
    // This is reached only when no QCoreApplication exists at all; the translation is installed
    // once the application is made.
    ownApplication = new QApplication(argc, argv);
    platform::installQtTranslation();
    return true;
}

void retainLibrary()
{
    ++liveObjects;
}

void releaseLibrary()
{
    if (liveObjects > 0) {
        --liveObjects;
    }
    // A release from another thread lowers the count but leaves the application alone, since it
    // may only be deleted on its own thread.
    if (liveObjects == 0 && ownApplication != nullptr && QThread::currentThread() == ownApplication->thread()) {
        closeProcessStateForGui();
        delete ownApplication;
        ownApplication = nullptr;
    }
}

bool ownsApplication()
{
    return ownApplication != nullptr;
}

QWidget* ownerWidget(uintptr_t owner)
{
    if (owner == 0 || qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        return nullptr;
    }
    // Each top-level widget's native id is compared with owner; the first match is returned.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        // internalWinId() makes no native window where there is none yet.
        if (static_cast<uintptr_t>(w->internalWinId()) == owner) {
            return w;
        }
    }
    return nullptr;
}

void repaintOwner(uintptr_t owner)
{
    if (QWidget* w = ownerWidget(owner)) {
        w->repaint();
    }
}

// The 1251 bytes go through UTF-8 into QString; toNarrow reverses the path.
QString fromNarrow(const char* text)
{
    if (text == nullptr) {
        return {};
    }
    return QString::fromStdString(platform::cp1251ToUtf8(text));
}

std::string toNarrow(const QString& text)
{
    return platform::utf8ToCp1251(text.toStdString());
}

} // namespace tarvel
