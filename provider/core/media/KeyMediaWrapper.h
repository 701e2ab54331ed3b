#pragma once

// The provider's key-media wrapper: loads libObel.so from the provider's folder and holds its two entry
// points, carries the password policy for new key-medium passwords and the key-type names. The C object
// (nostrel/KeyMedia.h) is what the dialog library receives.

#include "nostrel/KeyMedia.h"

#include <cstdint>

namespace nostrel {

class KeyMediaWrapper
{
public:
    KeyMediaWrapper();
    ~KeyMediaWrapper();
    KeyMediaWrapper(const KeyMediaWrapper&) = delete;
    KeyMediaWrapper& operator=(const KeyMediaWrapper&) = delete;

    ObelWrapper* object() { return &object_; }

    static KeyMediaWrapper* from(ObelWrapper* object);

    // 0 when password holds runLength consecutive characters of row (forwards or backwards), else 1.
    static int32_t ContainsKeyboardRun(const char* password, const char* row, uint32_t runLength);
    int32_t Load();
    void Unload();
    static int32_t CheckPassword(const char* password, uint32_t minLength, uint32_t maxLength, uint32_t runLength);
    static void KeyTypeName(uint32_t index, char* out, int32_t lowerCase, int32_t code);
    static int32_t PasswordPolicyText(int32_t flags, char* out);

    bool loaded() const { return object_.module != nullptr; }

private:
    ObelWrapper object_;
    uint32_t magic_;
};

// Counted start and stop of the key media for the provider's initialisation: the first start creates the
// wrapper and loads the library (0; 6 the wrapper cannot be made; 3 the library cannot be loaded, and
// nothing stays); the last stop unloads it and deletes the wrapper.
int32_t InitializeKeyMedia();
void FinalizeKeyMedia();
// The wrapper while the key media are started, else nullptr.
ObelWrapper* keyMediaWrapper();

} // namespace nostrel
