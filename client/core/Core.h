// The factory of the client's components.
//
// HOW AN IMPLEMENTATION PLUGS IN
// Core never names an implementing class. For each object it creates there is one creator function in
// namespace qax::factory, declared below; the unit that implements the interface defines it in its own .cpp:
//
//     // client/core/mail/MailSend.cpp
//     #include "client/core/Core.h"
//     std::shared_ptr<qax::IMailSend> qax::factory::NewMailSend() { return std::make_shared<TMailSend>(); }
//
// Core refers to these functions weakly, and qaxcore is linked whole into every program and test, so a
// definition anywhere in client/core/** is found without touching this file. Until a unit defines its
// creator, the Core operation raises qax::NotLinkedError naming the interface (never a crash).
//
// Tests (and nothing else) can put a creator of their own in front of the linked one through
// Core::Creators(); assigning an empty CoreCreators{} restores the linked ones.
//
// Lifetimes: MailServerAssistant, CryptoManager, Configuration and Updater are process-wide, created on
// their first request (a creator that raises stores nothing, and the next request tries again) and released
// at program end in this order: mail-server directory, crypto manager, configuration, updater. Every other
// object is new per request and owned by the caller's references only.
#pragma once

#include "client/core/InterfacedList.h"
#include "client/core/Interfaces.h"

#include <functional>

class QIODevice;
class QWidget;

namespace qax {

namespace factory {
// Creators defined by the implementing units (see above). Arguments as the Core operation of the same name.
IMailSendPtr NewMailSend();
IMailReceivePtr NewMailReceive();
IMailMessagePtr NewMailMessage(QIODevice& Stream);
IZipArchivePtr NewZipArchive();
IArchiveItemPtr NewArchiveItem(const QString& FileName);
IQueryPtr NewQuery(const QString& DatabasePath);
ISplashPtr NewSplash(QWidget* MainForm);
IDocumentPtr NewDocument(const QString& FileName);
IDocumentNamePtr NewDocumentName(const QString& FileName);
IBackupPtr NewBackup();
INamedValuesPtr NewNamedValues();
// The process-wide objects: Core calls these once and keeps the result.
IMailServerAssistantPtr NewMailServerAssistant();
ICryptoManagerPtr NewCryptoManager();
IUpdaterPtr NewUpdater();
} // namespace factory

// Creators that take precedence over the linked ones when set (test seam).
struct CoreCreators
{
    std::function<IMailSendPtr()> NewMailSend;
    std::function<IMailReceivePtr()> NewMailReceive;
    std::function<IMailMessagePtr(QIODevice&)> NewMailMessage;
    std::function<IZipArchivePtr()> NewZipArchive;
    std::function<IArchiveItemPtr(const QString&)> NewArchiveItem;
    std::function<IQueryPtr(const QString&)> NewQuery;
    std::function<ISplashPtr(QWidget*)> NewSplash;
    std::function<IDocumentPtr(const QString&)> NewDocument;
    std::function<IDocumentNamePtr(const QString&)> NewDocumentName;
    std::function<IBackupPtr()> NewBackup;
    std::function<INamedValuesPtr()> NewNamedValues;
    std::function<IMailServerAssistantPtr()> NewMailServerAssistant;
    std::function<ICryptoManagerPtr()> NewCryptoManager;
    std::function<IConfigurationPtr()> NewConfiguration;
    std::function<IUpdaterPtr()> NewUpdater;
};

class Core
{
public:
    Core() = delete;

    static IMailSendPtr NewMailSend();
    static IMailReceivePtr NewMailReceive();
    // Stream holds one raw message; it is read from its beginning and not kept.
    static IMailMessagePtr NewMailMessage(QIODevice& Stream);
    static IZipArchivePtr NewZipArchive();
    // Empty FileName: an empty item with an empty name; otherwise named after the file and loaded from it.
    static IArchiveItemPtr NewArchiveItem(const QString& FileName = QString());
    // Empty DatabasePath: the configured database.
    static IQueryPtr NewQuery(const QString& DatabasePath = QString());
    // No MainForm: over the application's main window.
    static ISplashPtr NewSplash(QWidget* MainForm = nullptr);
    static IStreamPtr NewStream();
    // Raises qax::FileError when the file cannot be read.
    static IStreamPtr NewStream(const QString& FileName);
    // The whole of Source, read from its start.
    static IStreamPtr NewStream(QIODevice& Source);
    // Raises when the file is missing.
    static IDocumentPtr NewDocument(const QString& FileName);
    // Parsed at once when FileName is not empty.
    static IDocumentNamePtr NewDocumentName(const QString& FileName = QString());
    static IBackupPtr NewBackup();
    static INamedValuesPtr NewNamedValues();

    template <class T> static std::shared_ptr<IList<T>> NewList() { return std::make_shared<TInterfacedList<T>>(); }

    static IMailServerAssistantPtr MailServerAssistant();
    // Creating it loads and initialises the crypto provider; a failure raises and nothing is kept.
    static ICryptoManagerPtr CryptoManager();
    static IConfigurationPtr Configuration();
    static IUpdaterPtr Updater();

    // Empties the four process-wide holders in their order of release. Runs by itself at program end;
    // the program's main calls it before its application object goes, tests call it between cases.
    static void ReleaseSingletons();

    static CoreCreators& Creators();
};

} // namespace qax
