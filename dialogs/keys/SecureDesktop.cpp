/*
 * Keeps the one process-wide secure desktop instance and the factory that makes new ones.
 * CreateSecureDesktop asks the factory (the platform backend when none is set) for an instance and
 * keeps it only if create() succeeds. GetSecureDesktop and currentSecureDesktop forward to that
 * instance. DestroySecureDesktop removes it and closes it. The platform backend here fails every
 * call, so without a test factory no instance is ever kept.
 */
#include "SecureDesktop.h"

namespace tarvel {

namespace {

class PlatformSecureDesktop final : public SecureDesktop
{
public:
    bool create() override { return false; }

    bool getDesktops(DesktopHandle*, DesktopHandle*) override { return false; }

    bool enter(DesktopHandle, DesktopHandle) override { return false; }

    void leave(DesktopHandle) override {}

    void close() override {}
};

SecureDesktopFactory& factory()
{
    static SecureDesktopFactory f;
    return f;
}

std::unique_ptr<SecureDesktop>& instance()
{
    static std::unique_ptr<SecureDesktop> desktop;
    return desktop;
}

} // namespace

void setSecureDesktopFactory(SecureDesktopFactory f)
{
    factory() = std::move(f);
}

std::unique_ptr<SecureDesktop> makePlatformSecureDesktop()
{
    return std::make_unique<PlatformSecureDesktop>();
}

bool CreateSecureDesktop()
{
    if (instance()) {
        return true;
    }
    // A factory that is empty (never set, or set to null) falls back to the platform backend, and
    // a factory that returns nullptr makes creation fail.
    std::unique_ptr<SecureDesktop> desktop = factory() ? factory()() : makePlatformSecureDesktop();
    if (!desktop) {
        return false;
    }
    // A backend whose create() fails is closed before it is dropped, and instance() stays empty.
    if (!desktop->create()) {
        desktop->close();
        return false;
    }
    instance() = std::move(desktop);
    return true;
}

bool GetSecureDesktop(DesktopHandle* secure, DesktopHandle* callerDesktop)
{
    return instance() && instance()->getDesktops(secure, callerDesktop);
}

SecureDesktop* currentSecureDesktop()
{
    return instance().get();
}

void DestroySecureDesktop()
{
    // The instance is moved out first, so it is already empty while close() runs, and a second
    // call finds nothing to close.
    if (std::unique_ptr<SecureDesktop> desktop = std::move(instance())) {
        desktop->close();
    }
}

} // namespace tarvel
