/*
 * Keeps one process-wide hook in a function-local static; ProcessMessages runs it when it is set,
 * and otherwise lets any Qt application process its pending events.
 */
#include "client/core/WaitHook.h"

#include <QCoreApplication>

namespace qax {

namespace {

std::function<void()>& hook()
{
    static std::function<void()> h;
    return h;
}

} // namespace

void ProcessMessages()
{
    if (hook()) {
        hook()();
    } else if (QCoreApplication::instance() != nullptr) {
        QCoreApplication::processEvents();
    }
}

void SetWaitHook(std::function<void()> Hook)
{
    hook() = std::move(Hook);
}

} // namespace qax
