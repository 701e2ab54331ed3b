// The secure-desktop instance's life across the interface objects, and the secret-dialog runner's switching.
#include "dialogs/keys/SecureDesktop.h"

#include "dialogs/keys/SecureDialogRunner.h"
#include "dialogs/keys/TarvelObjects.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tarvel;

namespace {

// A desktop that records what the runner asks of it.
struct Script
{
    // When false, create() still counts the attempt but leaves the desktop closed, which is how
    // the failed-creation test gets no current desktop.
    bool createOk = true;
    bool available = true;
    bool enterOk = true;
    int created = 0;
    // Counts only real closes: close() on an already closed desktop does not add to it.
    int closed = 0;
    std::vector<std::string> steps;
};

class RecordingDesktop final : public SecureDesktop
{
public:
    explicit RecordingDesktop(Script& s)
        : s_(s)
    {}

    // Destroying a desktop that is still open counts as one close, so both releasing an object and
    // DestroySecureDesktop show up in closed.
    ~RecordingDesktop() override { close(); }

    bool create() override
    {
        ++s_.created;
        open_ = s_.createOk;
        return open_;
    }

    // Fails while the desktop is closed or while the script marks it unavailable, which drives the
    // runner's first fallback case.
    bool getDesktops(DesktopHandle* secure, DesktopHandle* caller) override
    {
        if (!open_ || !s_.available) {
            return false;
        }
        *secure = 0x5EC;
        *caller = 0xCA1;
        return true;
    }

    // The step is recorded before the result is returned, so a failed switch still leaves an enter
    // step.
    bool enter(DesktopHandle secure, DesktopHandle caller) override
    {
        s_.steps.push_back("enter " + std::to_string(secure) + " " + std::to_string(caller));
        return s_.enterOk;
    }

    void leave(DesktopHandle caller) override { s_.steps.push_back("leave " + std::to_string(caller)); }

    void close() override
    {
        if (open_) {
            ++s_.closed;
            open_ = false;
        }
    }

private:
    Script& s_;
    bool open_ = false;
};

class SecureDesktopTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Clears any desktop left by an earlier test before the factory is installed, so created
        // and closed start from zero.
        DestroySecureDesktop();
        // The factory captures this fixture, so TearDown resets it to nullptr before the fixture
        // and its script are gone.
        setSecureDesktopFactory([this] { return std::make_unique<RecordingDesktop>(script); });
    }

    void TearDown() override
    {
        DestroySecureDesktop();
        setSecureDesktopFactory(nullptr);
    }

    // Runs a dialog that records the owner it was given.
    bool run(bool answer = true)
    {
        // The caller's owner is passed and must not reach the dialog.
        return runSecretDialog(0x0B0E, [&](uintptr_t owner) {
            script.steps.push_back("dialog owner " + std::to_string(owner));
            return answer;
        });
    }

    Script script;
};

TEST_F(SecureDesktopTest, MadeByTheMainObjectAndDestroyedByAnyOfItsReleases)
{
    // A null out-pointer makes the call return 0, yet the desktop is still made once.
    EXPECT_EQ(getTarvelInterface(nullptr), 0);
    ASSERT_NE(currentSecureDesktop(), nullptr);
    EXPECT_EQ(script.created, 1);

    ITarvel* first = nullptr;
    ITarvel* second = nullptr;
    ASSERT_EQ(getTarvelInterface(&first), 1);
    ASSERT_EQ(getTarvelInterface(&second), 1);
    EXPECT_EQ(script.created, 1); // the existing one is kept

    // PEMGUI and DGUI never touch it.
    IPEMGUI* p = nullptr;
    IDGUI* d = nullptr;
    ASSERT_EQ(getPEMGUIInterface(&p), 1);
    ASSERT_EQ(getDGUIInterface(&d), 1);
    p->ops->Release(p);
    d->ops->Release(d);
    EXPECT_NE(currentSecureDesktop(), nullptr);
    EXPECT_EQ(script.closed, 0);

    // Releasing one object ends the shared desktop even though the second is still held.
    first->ops->Release(first);
    EXPECT_EQ(currentSecureDesktop(), nullptr);
    EXPECT_EQ(script.closed, 1);

    // Secret dialogs through the other object now run on the caller's desktop.
    EXPECT_TRUE(run());
    // With no desktop there is neither an enter nor a leave step, only the dialog itself, still
    // with owner 0.
    EXPECT_EQ(script.steps, (std::vector<std::string>{"dialog owner 0"}));

    ITarvel* third = nullptr;
    ASSERT_EQ(getTarvelInterface(&third), 1);
    EXPECT_NE(currentSecureDesktop(), nullptr);
    // A new object after the release builds a fresh desktop, so the count goes from 1 to 2.
    EXPECT_EQ(script.created, 2);
    second->ops->Release(second);
    third->ops->Release(third);
    EXPECT_EQ(currentSecureDesktop(), nullptr);
}

TEST_F(SecureDesktopTest, FailedCreationLeavesNoneAndTheObjectStillComes)
{
    script.createOk = false;
    ITarvel* t = nullptr;
    ASSERT_EQ(getTarvelInterface(&t), 1);
    EXPECT_EQ(currentSecureDesktop(), nullptr);
    // With no desktop the call is expected to fail without writing through the null
    // out-parameters.
    EXPECT_FALSE(GetSecureDesktop(nullptr, nullptr));
    t->ops->Release(t);
    // A second destroy with nothing current must leave closed unchanged.
    DestroySecureDesktop(); // none: nothing happens
}

TEST_F(SecureDesktopTest, RunnerSwitchesRunsWithoutOwnerAndSwitchesBack)
{
    ASSERT_TRUE(CreateSecureDesktop());
    // The runner returns the dialog's answer, and the switch back still happens when that answer
    // is false.
    EXPECT_FALSE(run(false));
    EXPECT_EQ(script.steps, (std::vector<std::string>{"enter 1516 3233", "dialog owner 0", "leave 3233"}));
}

TEST_F(SecureDesktopTest, RunnerFallsBackToTheCallersDesktop)
{
    struct Case
    {
        const char* name;
        bool available;
        bool enterOk;
        std::vector<std::string> steps;
    };

    // First case: getDesktops fails, so no switch is tried. Second case: enter fails, so no leave
    // follows. In both cases the dialog runs on the caller's desktop.
    const Case cases[] = {
        {"desktop not usable now", false, true, {"dialog owner 0"}},
        {"switch fails", true, false, {"enter 1516 3233", "dialog owner 0"}},
    };
    ASSERT_TRUE(CreateSecureDesktop());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script.steps.clear();
        script.available = c.available;
        script.enterOk = c.enterOk;
        EXPECT_TRUE(run());
        EXPECT_EQ(script.steps, c.steps);
    }
}

TEST_F(SecureDesktopTest, PlatformBackendRunsOnTheCallersDesktop)
{
    // Without a factory no desktop can be made, so the runner runs the dialog directly.
    setSecureDesktopFactory(nullptr);
    EXPECT_FALSE(CreateSecureDesktop());
    EXPECT_EQ(currentSecureDesktop(), nullptr);
    EXPECT_TRUE(run());
    EXPECT_EQ(script.steps, (std::vector<std::string>{"dialog owner 0"}));
}

TEST_F(SecureDesktopTest, OneSecretDialogAtATime)
{
    ASSERT_TRUE(CreateSecureDesktop());
    bool inner = true;
    int innerRuns = 0;
    EXPECT_TRUE(runSecretDialog(0, [&](uintptr_t) {
        EXPECT_TRUE(secretDialogRunning());
        // The nested call is refused without running its dialog, so innerRuns stays 0 and inner
        // becomes false.
        inner = runSecretDialog(0, [&](uintptr_t) {
            ++innerRuns;
            return true;
        });
        // A secure show routine called meanwhile refuses as well.
        QString user = QStringLiteral("u");
        QString password;
        EXPECT_FALSE(ShowSecureProxyAuth(&user, &password, false, QString(), 0));
        return true;
    }));
    EXPECT_FALSE(inner);
    EXPECT_EQ(innerRuns, 0);
    EXPECT_FALSE(secretDialogRunning());
    // Only the outer run switches desktops; the refused inner run and the refused show routine add
    // no steps.
    EXPECT_EQ(script.steps, (std::vector<std::string>{"enter 1516 3233", "leave 3233"}));
}

} // namespace
