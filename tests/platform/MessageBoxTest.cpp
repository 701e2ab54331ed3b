#include "platform/MessageBox.h"

#include <gtest/gtest.h>

namespace {

using namespace platform;

TEST(MessageBox, DefaultAnswersFollowTheDefaultButton)
{
    const std::pair<unsigned, int> cases[] = {
        {MB_OK | MB_ICONINFORMATION, IDOK},
        {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
        {MB_YESNO | MB_ICONQUESTION, IDYES},
        {MB_YESNO | MB_DEFBUTTON2, IDNO},
        {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDRETRY},
        {MB_RETRYCANCEL, IDRETRY},
        {0xE, IDOK},
    };
    for (const auto& [flags, answer] : cases) {
        EXPECT_EQ(defaultMessageBoxAnswer(flags), answer) << std::hex << flags;
    }
}

TEST(MessageBox, WithoutHandlerTextGoesToStandardError)
{
    testing::internal::CaptureStderr();
    EXPECT_EQ(messageBox("Помилка ініціалізації", "Повідомлення оператору", MB_YESNO | MB_DEFBUTTON2), IDNO);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Помилка ініціалізації"), std::string::npos);
    EXPECT_NE(err.find("Повідомлення оператору"), std::string::npos);
}

TEST(MessageBox, RecorderAnswersAsScriptedAndRestoresThePreviousHandler)
{
    int sentinel = 0;
    setMessageBoxHandler([&sentinel](const MessageBoxRequest&) {
        ++sentinel;
        return IDIGNORE;
    });
    {
        MessageBoxRecorder recorder({IDNO, IDCANCEL});
        int owner = 0;
        EXPECT_EQ(messageBox("one", "cap", MB_YESNO | MB_ICONQUESTION, &owner), IDNO);
        EXPECT_EQ(messageBox("two", "cap", MB_YESNOCANCEL), IDCANCEL);
        EXPECT_EQ(messageBox("three", "cap", MB_YESNO), IDYES); // script used up: default button
        recorder.pushAnswer(IDNO);
        EXPECT_EQ(messageBox("four", "cap", MB_YESNO), IDNO);
        ASSERT_EQ(recorder.count(), 4u);
        const auto calls = recorder.calls();
        EXPECT_EQ(calls[0].text, "one");
        EXPECT_EQ(calls[0].caption, "cap");
        EXPECT_EQ(calls[0].flags, MB_YESNO | MB_ICONQUESTION);
        EXPECT_EQ(calls[0].owner, &owner);
        EXPECT_EQ(recorder.last().text, "four");
        {
            MessageBoxRecorder inner;
            messageBox("inner", "cap", MB_OK);
            EXPECT_EQ(inner.count(), 1u);
        }
        messageBox("five", "cap", MB_OK);
        EXPECT_EQ(recorder.count(), 5u);
    }
    EXPECT_EQ(messageBox("after", "cap", MB_OK), IDIGNORE);
    EXPECT_EQ(sentinel, 1);
    setMessageBoxHandler({});
}

} // namespace
