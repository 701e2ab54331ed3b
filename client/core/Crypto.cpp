#include "client/core/Crypto.h"

#include "client/core/Error.h"

#include "platform/Library.h"

#include <QString>

#include <string>

namespace qax {

namespace {

struct Binding
{
    platform::Library library;
    TCryptoFunctions functions;
    std::filesystem::path folder;
};

// Never destroyed: the crypto manager, a process-wide object, finalises through it at program end, after the
// function statics constructed later than itself are gone.
Binding& binding()
{
    static Binding* state = new Binding;
    return *state;
}

} // namespace

bool LoadCryptoLibrary()
{
    Binding& b = binding();
    if (b.library.isLoaded()) {
        return true;
    }
    platform::Library library = b.folder.empty() ? platform::Library::load(CRYPTO_LIBRARY_NAME)
                                                 : platform::Library::loadFrom(b.folder, CRYPTO_LIBRARY_NAME);
    if (!library.isLoaded()) {
        return false;
    }
    TCryptoFunctions functions;
    bool complete = true;
#define QAX_CRYPTO_BIND(name)                                                                                          \
    functions.name = library.function<decltype(&::name)>(#name);                                                       \
    complete = complete && functions.name != nullptr;
    QAX_CRYPTO_FUNCTIONS(QAX_CRYPTO_BIND)
#undef QAX_CRYPTO_BIND
    if (!complete) {
        return false; // the library unloads as it goes out of scope
    }
    b.functions = functions;
    b.library = std::move(library);
    return true;
}

const TCryptoFunctions* CryptoFunctions()
{
    Binding& b = binding();
    return b.library.isLoaded() ? &b.functions : nullptr;
}

void InitializeCryptoLibrary(bool Silent)
{
    if (!LoadCryptoLibrary()) {
        throw Error(QString::fromUtf8(CRYPTO_LOAD_ERROR));
    }
    int32_t code = 0;
    char text[NST_ERROR_TEXT_SIZE] = {};
    // The provider has shown its own box in interactive mode; its code and text add nothing here.
    if (binding().functions.NstInitialize(Silent ? -1 : 0, &code, text) == 0) {
        throw Error(QString::fromUtf8(CRYPTO_INIT_ERROR));
    }
}

void FinalizeCryptoLibrary()
{
    Binding& b = binding();
    if (!b.library.isLoaded()) {
        return;
    }
    b.functions.NstFinalize();
    UnloadCryptoLibrary();
}

void UnloadCryptoLibrary()
{
    Binding& b = binding();
    if (!b.library.isLoaded()) {
        return;
    }
    b.library.unload();
    b.functions = TCryptoFunctions{};
}

void SetCryptoLibraryFolder(const std::filesystem::path& Folder)
{
    binding().folder = Folder;
}

} // namespace qax
