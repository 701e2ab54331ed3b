/*
 * Creates the client's components. Each New operation tries a test override in Creators(), then
 * the weakly referenced factory creator, and otherwise throws NotLinkedError. The four
 * process-wide objects sit in one function-static Singletons. singleton() creates each one on
 * first request, and release() empties them in a fixed order, either through ReleaseSingletons or
 * at program end. Streams are always built directly, and Configuration falls back to
 * TConfiguration instead of a linked creator.
 */
#include "client/core/Core.h"

#include "client/core/Configuration.h"
#include "client/core/Error.h"
#include "client/core/Stream.h"

// Weak references: a creator that no linked unit defines reads as a null function.
namespace qax::factory {
// With weak declarations, the address of a creator that no unit defines compares equal to nullptr,
// which create() checks before calling.
__attribute__((weak)) IMailSendPtr NewMailSend();
__attribute__((weak)) IMailReceivePtr NewMailReceive();
__attribute__((weak)) IMailMessagePtr NewMailMessage(QIODevice& Stream);
__attribute__((weak)) IZipArchivePtr NewZipArchive();
__attribute__((weak)) IArchiveItemPtr NewArchiveItem(const QString& FileName);
__attribute__((weak)) IQueryPtr NewQuery(const QString& DatabasePath);
__attribute__((weak)) ISplashPtr NewSplash(QWidget* MainForm);
__attribute__((weak)) IDocumentPtr NewDocument(const QString& FileName);
__attribute__((weak)) IDocumentNamePtr NewDocumentName(const QString& FileName);
__attribute__((weak)) IBackupPtr NewBackup();
__attribute__((weak)) INamedValuesPtr NewNamedValues();
__attribute__((weak)) IMailServerAssistantPtr NewMailServerAssistant();
__attribute__((weak)) ICryptoManagerPtr NewCryptoManager();
__attribute__((weak)) IUpdaterPtr NewUpdater();
} // namespace qax::factory

namespace qax {

namespace {

// Being [[noreturn]] lets create() reach its final call only when linked is non-null.
[[noreturn]] void notLinked(const char* interfaceName)
{
    throw NotLinkedError(
        QStringLiteral("Core: no implementation of %1 is linked into this program.").arg(QLatin1String(interfaceName)));
}

// The override if a test set one, else the linked creator, else a clear error.
template <class Fn, class Linked, class... Args>
auto create(const Fn& override, Linked* linked, const char* interfaceName, Args&&... args)
{
    // An empty std::function tests false, so an unset override falls through to the linked
    // creator.
    if (override) {
        return override(std::forward<Args>(args)...);
    }
    if (linked == nullptr) {
        notLinked(interfaceName);
    }
    return linked(std::forward<Args>(args)...);
}

// The four process-wide holders. Their destructor runs at program end and releases them in order.
struct Singletons
{
    IMailServerAssistantPtr mailServerAssistant;
    ICryptoManagerPtr cryptoManager;
    IConfigurationPtr configuration;
    IUpdaterPtr updater;

    // Moving each pointer out empties its holder before the object is destroyed. A destructor that
    // asks Core for that same singleton then finds the holder empty and gets a newly created one,
    // not the object being destroyed.
    void release()
    {
        // Each reset may run a destructor that asks Core for another singleton; take the holder first.
        auto assistant = std::move(mailServerAssistant);
        assistant.reset();
        auto crypto = std::move(cryptoManager);
        crypto.reset();
        auto config = std::move(configuration);
        config.reset();
        auto upd = std::move(updater);
        upd.reset();
    }

    ~Singletons() { release(); }
};

Singletons& singletons()
{
    // A function-local static, created on first use; its destructor runs release() during static
    // destruction.
    static Singletons holders;
    return holders;
}

// Construction happens before anything is stored, so a creator that raises leaves the holder empty.
template <class Ptr, class Make> Ptr singleton(Ptr& holder, Make&& make)
{
    // When the holder is already set, every caller gets a shared reference to the same object.
    if (!holder) {
        Ptr made = make();
        // make() runs before the holder is assigned, so a throwing creator leaves it empty and the
        // next request tries again.
        holder = std::move(made);
    }
    return holder;
}

} // namespace

CoreCreators& Core::Creators()
{
    // One set of overrides for the process; assigning a default-constructed CoreCreators clears
    // them all.
    static CoreCreators creators;
    return creators;
}

IMailSendPtr Core::NewMailSend()
{
    return create(Creators().NewMailSend, &factory::NewMailSend, "IMailSend");
}

IMailReceivePtr Core::NewMailReceive()
{
    return create(Creators().NewMailReceive, &factory::NewMailReceive, "IMailReceive");
}

IMailMessagePtr Core::NewMailMessage(QIODevice& Stream)
{
    // The same order as create(): the override, then the linked creator, then NotLinkedError.
    if (Creators().NewMailMessage) {
        return Creators().NewMailMessage(Stream);
    }
    if (&factory::NewMailMessage == nullptr) {
        notLinked("IMailMessage");
    }
    return factory::NewMailMessage(Stream);
}

IZipArchivePtr Core::NewZipArchive()
{
    return create(Creators().NewZipArchive, &factory::NewZipArchive, "IZipArchive");
}

IArchiveItemPtr Core::NewArchiveItem(const QString& FileName)
{
    return create(Creators().NewArchiveItem, &factory::NewArchiveItem, "IArchiveItem", FileName);
}

IQueryPtr Core::NewQuery(const QString& DatabasePath)
{
    return create(Creators().NewQuery, &factory::NewQuery, "IQuery", DatabasePath);
}

ISplashPtr Core::NewSplash(QWidget* MainForm)
{
    return create(Creators().NewSplash, &factory::NewSplash, "ISplash", MainForm);
}

IStreamPtr Core::NewStream()
{
    // Not pluggable: each overload builds a TStream_ directly, with no override and no linked
    // creator.
    return std::make_shared<TStream_>();
}

IStreamPtr Core::NewStream(const QString& FileName)
{
    auto stream = std::make_shared<TStream_>();
    stream->LoadFromFile(FileName);
    return stream;
}

IStreamPtr Core::NewStream(QIODevice& Source)
{
    auto stream = std::make_shared<TStream_>();
    stream->LoadFromStream(Source, -1);
    return stream;
}

IDocumentPtr Core::NewDocument(const QString& FileName)
{
    return create(Creators().NewDocument, &factory::NewDocument, "IDocument", FileName);
}

IDocumentNamePtr Core::NewDocumentName(const QString& FileName)
{
    return create(Creators().NewDocumentName, &factory::NewDocumentName, "IDocumentName", FileName);
}

IBackupPtr Core::NewBackup()
{
    return create(Creators().NewBackup, &factory::NewBackup, "IBackup");
}

INamedValuesPtr Core::NewNamedValues()
{
    return create(Creators().NewNamedValues, &factory::NewNamedValues, "INamedValues");
}

IMailServerAssistantPtr Core::MailServerAssistant()
{
    return singleton(singletons().mailServerAssistant, [] {
        return create(Creators().NewMailServerAssistant, &factory::NewMailServerAssistant, "IMailServerAssistant");
    });
}

ICryptoManagerPtr Core::CryptoManager()
{
    return singleton(singletons().cryptoManager,
                     [] { return create(Creators().NewCryptoManager, &factory::NewCryptoManager, "ICryptoManager"); });
}

IConfigurationPtr Core::Configuration()
{
    // No linked creator exists for this one: the override, if set, else a TConfiguration, which
    // reads "params.xml" at that moment.
    return singleton(singletons().configuration, []() -> IConfigurationPtr {
        if (Creators().NewConfiguration) {
            return Creators().NewConfiguration();
        }
        return std::make_shared<TConfiguration>();
    });
}

IUpdaterPtr Core::Updater()
{
    return singleton(singletons().updater,
                     [] { return create(Creators().NewUpdater, &factory::NewUpdater, "IUpdater"); });
}

void Core::ReleaseSingletons()
{
    // Empties the four holders in the fixed order of release(); later requests create new objects.
    singletons().release();
}

} // namespace qax
