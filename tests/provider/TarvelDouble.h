#pragma once

// A scripted stand-in for the dialog library, built as libTarvelDouble.so and copied as libTarvel.so into a
// test's provider folder. Its dialog object has the 27 slots of the dialog library; every call is recorded with
// a copy of the context as the provider filled it, and answers come from a queue the test fills (an empty queue
// answers answerWhenEmpty, by default 0, the cancel of a dialog). The test reaches the loaded copy through
// TarvelDouble::attach().

#include "nostrel/KeyMedia.h"
#include "tarvel/Tarvel.h"

#include <cstdint>
#include <filesystem>
#include <string>

extern "C" {

struct TarvelDoubleAnswer
{
    int32_t result;
    // Written back on a result of 1: ProxyAuth's user and password, ChangeKeyPassword's new password, the
    // status of the check operations (status), and the proxy fields of the context when setProxy is nonzero.
    char user[TARVEL_USER_SIZE];
    char password[TARVEL_PASSWORD_SIZE];
    int32_t status;
    int32_t setProxy;
    int32_t proxyKnown;
    char proxyUser[TARVEL_PROXY_TEXT_SIZE];
    char proxyPassword[TARVEL_PROXY_TEXT_SIZE];
    int32_t formatFirst; // written into the context's flag by WriteKey when setFormatFirst is nonzero
    int32_t setFormatFirst;
    // The medium the key dialogs choose.
    int32_t typeIndex;
    int32_t deviceIndex;
    char keyPassword[KEY_MEDIA_PASSWORD_SIZE];
    // The certificate choosers hand out the store's certificate whose serial ends in this value (0: none).
    int32_t selectSerial;
};

struct TarvelDoubleCall
{
    int32_t slot;
    TarvelContext context; // as the provider passed it
    int32_t args[10];      // integer arguments after the context, in order
    char text[256];        // the first text argument (caption of ReadKey etc., text of ShowProcessState, user)
    char caption[256];
    uintptr_t owner;
};

struct TarvelDoubleState
{
    int32_t failGetInterface;
    int32_t interfaces;
    int32_t releases;
    int32_t answerCount;
    int32_t answerNext;
    TarvelDoubleAnswer answers[32];
    int32_t callCount;
    TarvelDoubleCall calls[64];
    // The contexts the double was handed, for checking that the provider zeroed them after each call.
    TarvelContext* lastContext;
    // The result once the queue is used up (0: the cancel of a dialog).
    int32_t answerWhenEmpty;
    // What the settings window does with the provider's settings object before it answers (none: nothing).
    void (*settingsEdit)(CASettingsObject* settings);
};

typedef TarvelDoubleState* (*TarvelDoubleStateFn)(void);
}

namespace qaxtest {

// The state of the copy of the double loaded from folder (nullptr when it is not loaded).
TarvelDoubleState* attachTarvelDouble(const std::filesystem::path& folder);

} // namespace qaxtest
