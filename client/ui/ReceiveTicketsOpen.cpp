// The receive page's opening, viewing and saving of receipts.
#include "client/core/Core.h"
#include "client/core/Dialogs.h"
#include "client/core/Error.h"
#include "client/core/PrivateFiles.h"
#include "client/core/TextTools.h"
#include "client/core/TransportContainerDKS.h"
#include "client/core/TransportContainerDPI.h"
#include "client/core/TransportContainerQAX.h"
#include "client/core/data/Debug.h"
#include "client/core/data/Ticket.h"
#include "client/core/data/Utils.h"
#include "client/ui/ReceiveTicketsForm.h"
#include "client/ui/TransportHeaders.h"
#include "client/ui/ViewTicketForm.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace qax {

namespace {

void log(const QString& Line)
{
    Log(Line, kReceiveLog);
}

QString bareName(const IDocumentPtr& Doc)
{
    return QFileInfo(Doc->GetName()->GetOriginalFileName()).fileName();
}

QByteArray bytesOf(const IStreamPtr& Stream)
{
    QByteArray bytes(static_cast<qsizetype>(Stream->GetSize()), '\0');
    Stream->SetPosition(0);
    Stream->Read(bytes.data(), static_cast<int32_t>(bytes.size()));
    Stream->SetPosition(0);
    return bytes;
}

void setBytes(const IStreamPtr& Stream, const QByteArray& Bytes)
{
    Stream->Clear();
    Stream->Write(Bytes.constData(), static_cast<int32_t>(Bytes.size()));
    Stream->SetPosition(0);
}

void replaceContent(const IDocumentPtr& Doc, const IStreamPtr& Content)
{
    setBytes(Doc->GetStream(), bytesOf(Content));
}

// The authority's sending time from the document's "SND_DATE", else now.
QDateTime receivedTime(const IDocumentPtr& Doc)
{
    const QDateTime now = QDateTime::currentDateTime();
    try {
        const QDateTime value = ParseStamp(Doc->GetAttributes()->GetValue(QStringLiteral("SND_DATE")).toString(), now);
        return value.isValid() && DateTimeToDouble(value) >= 1.0 ? value : now;
    } catch (const std::exception&) {
        return now;
    }
}

QString catalogOf(const TProfile& Profile, TDocumentAgency Agency)
{
    switch (Agency) {
    case daQuvra:
        return Profile.CatalogOutQuvra;
    case daDPI:
        return Profile.CatalogOutDpi;
    case daDKS:
        return Profile.CatalogOutDks;
    case daUnknown:
        break;
    }
    return QString();
}

void writeFile(const QString& Path, const QByteArray& Bytes)
{
    QFile file(Path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate, QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || file.write(Bytes) != Bytes.size()) {
        throw FileError(QStringLiteral("Не вдається записати файл: %1").arg(Path));
    }
}

const QString kJ13 = QStringLiteral("*J13*.XML;*F13*.XML");
const QString kJ14 = QStringLiteral("*J14*.XML;*F14*.XML");

void pumpMessages()
{
    QApplication::processEvents(QEventLoop::AllEvents);
}

} // namespace

// Hides the edit tools and blocks the page, then reads a private key and opens every listed
// receipt in three passes: the outer signature is taken off, the content is decrypted, and a
// signature found inside is taken off. After that the receipts are post-processed. On success the
// OK button is bound to saving and the page stays in its opened state. On any other exit the guard
// below reloads the list from disk, which drops what was opened in memory.
void TFrameTickets::ActionOpenExecute()
{
    ShowEditTools(false);
    BlockInterface(QString());
    bool opened = false;

    // Its destructor runs on every early return and on any exception thrown out of this method. It
    // holds a reference to opened, which is declared before it and so still lives when the
    // destructor runs.
    struct NotOpened
    {
        TFrameTickets* Self;
        const bool& Opened;

        ~NotOpened()
        {
            if (!Opened) {
                Self->ReloadTickets();
                Self->ShowEditTools(true);
                Self->UnblockInterface();
            }
        }
    } notOpened{this, opened};

    // The key folders are registered before the key is read.
    RegisterKeyFolders(FProfile);
    // Profiles of sign type stSignOne take their key through GetKeyDirMedia and may use any key.
    // All others take it through GetKeyStampMedia and must read a key whose Stamp flag is set.
    const bool entrepreneur = FProfile.SignType == stSignOne;
    const QString caption =
        entrepreneur ? QStringLiteral("Зчитати ключ підприємця") : QStringLiteral("Зчитати ключ цифрової печатки");
    TKeyMedia media;
    if (entrepreneur) {
        GetKeyDirMedia(FProfile, media);
    } else {
        GetKeyStampMedia(FProfile, media);
    }
    // When the profile names a medium (TypeIndex is not -1), the key is read from that medium. A
    // refused key then ends the method, because reading the same medium again would give the same
    // key. Without a medium the user is asked for a key again after each refusal.
    const bool preset = media.TypeIndex != -1;
    const ICryptoManagerPtr crypto = Core::CryptoManager();
    for (;;) {
        TCertOwnerInfo info;
        const bool read = preset ? crypto->ReadPrivateKey(media, info) : crypto->ReadPrivateKey(info, caption);
        if (!read) {
            // A nonzero last error code is logged as a failure and a zero code as a cancellation.
            // Either way the method returns and the guard restores the page.
            if (crypto->GetLastErrorCode() != 0) {
                log(QStringLiteral("помилка зчитування ключа: ") + crypto->GetLastError());
            } else {
                log(QStringLiteral("скасування зчитування ключа"));
            }
            return;
        }
        log(QStringLiteral("ключ прочитано: %1").arg(info.Client));
        bool accepted = true;
        // The profile code and the certificate's code are compared without regard to case; a
        // mismatch is accepted only by the user's answer.
        if (FProfile.Code.compare(info.ClientEDRPOUCode, Qt::CaseInsensitive) != 0) {
            accepted =
                AskYesNo(QStringLiteral("Код ЄДРПО в сертифікаті зчитаного ключа (%1) не співпадає з кодом ЄДРПО "
                                        "профілю (%2). Наполягаєте на використанні ключа?")
                             .arg(info.ClientEDRPOUCode, FProfile.Code),
                         this,
                         kOperatorCaption)
                == 6;
        }
        if (accepted && !entrepreneur && !info.Stamp) {
            ShowWarningMessage(QStringLiteral("Зчитаний ключ не є ключем цифрової печатки."));
            accepted = false;
        }
        if (accepted) {
            break;
        }
        if (preset) {
            return;
        }
    }

    // The order matters. The first pass verifies and stores each signer certificate, and the
    // decrypt pass passes that certificate to Decrypt; the last pass takes off the signature
    // inside the decrypted content. OpenTickets returns false only for an empty list, so a failure
    // on one document does not stop the chain. That document is marked dsError and the later
    // passes skip it.
    const TDocumentAgencies all{daQuvra, daDPI, daDKS};
    if (OpenTickets(all, false) && OpenTickets(all, true) && OpenTickets(all, false) && PostProcessTickets()) {
        opened = true;
        BindButtonOK(ActionSave);
        UnblockInterface();
    }
}

// Returns false only when there are no documents. Failures are counted per document, marked on it
// and reported once at the end; the method still returns true.
bool TFrameTickets::OpenTickets(const TDocumentAgencies& Agencies, bool Decrypt)
{
    if (FDocuments.isEmpty()) {
        return false;
    }
    BlockInterface(QStringLiteral("Відкриття квитанцій. Зачекайте..."));
    const ICryptoManagerPtr crypto = Core::CryptoManager();
    int errors = 0;
    // A copy is iterated because pumpMessages runs other event handlers while the loop goes on.
    for (const IDocumentPtr& doc : QList<IDocumentPtr>(FDocuments)) {
        pumpMessages();
        const TDocumentAgency agency = doc->GetName()->GetAgency();
        if (!Agencies.contains(agency) || doc->GetStatus() == dsError) {
            continue;
        }
        try {
            IStreamPtr stream = doc->GetStream();
            // A document with no outer header is left untouched, and its row is not refreshed in
            // this pass.
            const TSignatureType kind = OuterHeaderKind(agency, stream);
            if (kind == SIGNATURE_NO) {
                continue;
            }
            // KVTNUM is always set from the transport header. SND_DATE is set only when the header
            // carries one, so a value stored earlier is kept; receivedTime later reads it.
            if (kind == SIGNATURE_TRASPORTABLE) {
                const QStringList values = TransportValues(agency, stream);
                doc->GetAttributes()->SetValue(QStringLiteral("KVTNUM"),
                                               TransportValue(values, QStringLiteral("KVTNUM")));
                const QString sent = TransportValue(values, QStringLiteral("SND_DATE"));
                if (!sent.isEmpty()) {
                    doc->GetAttributes()->SetValue(QStringLiteral("SND_DATE"), sent);
                }
            }
            stream = StripOuterHeader(agency, stream);
            IStreamPtr result;
            // Decrypt uses the signer certificate stored by an earlier verify pass and records the
            // sender organisation as sign_org. Verify stores the signer's certificate bytes into
            // the document.
            if (Decrypt) {
                TProtectDataInfo info;
                crypto->Decrypt(stream, info, doc->GetSignerCertificate(), result);
                if (result) {
                    doc->GetAttributes()->SetValue(QStringLiteral("sign_org"), info.ClientOrg);
                }
            } else {
                IStreamPtr signer;
                crypto->Verify(stream, signer, result);
                if (result && signer) {
                    setBytes(doc->GetSignerCertificate(), bytesOf(signer));
                }
            }
            // A missing result is logged with the crypto manager's last error and thrown, so the
            // catch below marks the document dsError with that text.
            if (!result) {
                const QString name = doc->GetName()->GetOriginalFileName();
                log(Decrypt ? QStringLiteral("помилка розшифровки: ") + name + QStringLiteral(" текст помилки: ")
                                  + crypto->GetLastError()
                            : QStringLiteral("помилка зняття підпису:") + name + QStringLiteral(" текст помилки: ")
                                  + crypto->GetLastError());
                throw Error(crypto->GetLastError());
            }
            replaceContent(doc, result);
            doc->SetStatus(dsOpened);
        } catch (const Error& e) {
            doc->SetStatus(dsError);
            doc->SetError(e.message());
            ++errors;
        } catch (const std::exception& e) {
            doc->SetStatus(dsError);
            doc->SetError(QString::fromUtf8(e.what()));
            ++errors;
        }
        UpdateListItem(doc, nullptr);
    }
    // The error count covers this pass only; each pass shows its own message.
    UnblockInterface();
    log(Decrypt ? QStringLiteral("всі квитанції розшифровано") : QStringLiteral("всі квитанції знято підпис"));
    if (errors > 0) {
        ShowErrorMessage(QStringLiteral("Відбулись помилки при розшифровці %1 квитанцій.").arg(errors));
    }
    return true;
}

// Runs over every document, whatever its status. J14 files lose one trailing NUL byte, so content
// ending in a NUL comes out one byte shorter. RPL files of Quvra and DPI are replaced by their
// rendered text. J13 files whose content still has a signing header have that inner signature
// verified, only to record the signer organisation as sign_client. The content itself is left
// unchanged.
bool TFrameTickets::PostProcessTickets()
{
    if (FDocuments.isEmpty()) {
        return false;
    }
    for (const IDocumentPtr& doc : FDocuments) {
        const QString name = bareName(doc);
        const TDocumentAgency agency = doc->GetName()->GetAgency();
        const IStreamPtr stream = doc->GetStream();
        if (MatchesMaskList(name, kJ14)) {
            QByteArray bytes = bytesOf(stream);
            if (!bytes.isEmpty() && bytes.back() == '\0') {
                bytes.chop(1);
                setBytes(stream, bytes);
            }
        }
        if ((agency == daQuvra || agency == daDPI) && MatchesMaskList(name, QStringLiteral("*.RPL"))) {
            setBytes(stream, ToNarrow(RenderReceipt(bytesOf(stream))));
        }
        if (MatchesMaskList(name, kJ13) && OuterHeaderKind(agency, stream) == SIGNATURE_SIGN) {
            const IStreamPtr inner = agency == daDKS ? TTransportContainerDKS::SignHeaderDel(stream)
                                                     : TTransportContainerDPI::SignHeaderDel(stream);
            TProtectDataInfo info;
            IStreamPtr content;
            Core::CryptoManager()->Verify(inner, info, content);
            doc->GetAttributes()->SetValue(QStringLiteral("sign_client"), info.ClientOrg);
        }
    }
    RefreshList();
    return true;
}

// Quvra receipts are filed in a folder per day (yyyy-MM-dd), DPI and DKS receipts in a folder per
// month (yyyy-MM). The date text is appended directly to the catalog text. Returns an empty string
// when the catalog is relative or the folder cannot be created; callers take that as failure. The
// result always ends with a slash.
QString TFrameTickets::GetSaveFolder(const IDocumentPtr& Doc) const
{
    const TDocumentAgency agency = Doc->GetName()->GetAgency();
    const QDateTime date = Doc->GetName()->GetDateTime();
    QString folder;
    switch (agency) {
    case daQuvra:
        folder = FProfile.CatalogOutQuvra + date.toString(QStringLiteral("yyyy-MM-dd"));
        break;
    case daDPI:
        folder = FProfile.CatalogOutDpi + date.toString(QStringLiteral("yyyy-MM"));
        break;
    case daDKS:
        folder = FProfile.CatalogOutDks + date.toString(QStringLiteral("yyyy-MM"));
        break;
    case daUnknown:
        throw Error(QStringLiteral("Неможливо отримати каталог з захищеними звітами для невідомої установи."));
    }
    // An empty or relative catalog would file the receipts below whatever the current folder is.
    if (QDir::isRelativePath(catalogOf(FProfile, agency)) || !ForcePrivateFolders(folder)) {
        return QString();
    }
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

// Only dsOpened documents are saved. A folder that cannot be made throws out of the method. A
// failing SaveDocument shows its message and returns at once. In both cases the page is unblocked
// but not closed, and receipts saved before the failure stay saved, their received files already
// deleted.
void TFrameTickets::ActionSaveExecute()
{
    {
        BlockInterface(QStringLiteral("Збереження квитанцій. Зачекайте..."));

        struct Unblock
        {
            TFrameTickets* Self;

            ~Unblock() { Self->UnblockInterface(); }
        } unblock{this};

        for (const IDocumentPtr& doc : QList<IDocumentPtr>(FDocuments)) {
            pumpMessages();
            if (doc->GetStatus() != dsOpened) {
                continue;
            }
            const QString folder = GetSaveFolder(doc);
            if (folder.isEmpty()) {
                throw Error(QStringLiteral("Неможливо створити каталог для збережених квитанцій: %1")
                                .arg(catalogOf(FProfile, doc->GetName()->GetAgency())));
            }
            const QString name = bareName(doc);
            const QString path = folder + name;
            const QString received = doc->GetName()->GetOriginalFileName();
            // Files whose names do not match *.xml also keep their received bytes. The file is
            // copied, under the name UniqueFileName gives, before its opened content is written.
            if (!MatchesMaskList(name, QStringLiteral("*.xml"))) {
                const QString copy = UniqueFileName(path);
                if (!QFile::copy(received, copy)) {
                    throw Error(
                        QStringLiteral("Не вдається переписати файл \"%1\" в каталог збережених квитанцій").arg(path));
                }
                log(QStringLiteral("оригінальний файл збережено: %1 (%2 bytes)").arg(path).arg(FileSizeOf(copy)));
            }
            try {
                SaveDocument(doc);
            } catch (const std::exception& e) {
                // The cast picks Error's own message when the exception is one; otherwise what()
                // is used.
                const auto* error = dynamic_cast<const Error*>(&e);
                const QString message = error != nullptr ? error->message() : QString::fromUtf8(e.what());
                log(QStringLiteral("помилка збереження файлу %1: %2").arg(received, message));
                ShowErrorMessage(message);
                return;
            }
        }
    }
    // Unblocked first: the main window leaves a page only when it is not busy.
    ActionCloseFormExecute();
}

// Steps after the received file's copy: the content, the receipt's row, the copy for the reporting program, and
// the received file's removal.
void TFrameTickets::SaveDocument(const IDocumentPtr& Doc)
{
    const QString folder = GetSaveFolder(Doc);
    const QString name = bareName(Doc);
    const TDocumentAgency agency = Doc->GetName()->GetAgency();
    // Quvra content is written under the name with its last character replaced by '0'. Other RPL
    // files get the suffix .txt in place of the last suffix, so x.y.rpl becomes x.y.txt. All other
    // files keep their name.
    QString contentPath = folder + name;
    if (agency == daQuvra) {
        contentPath = folder + ReplaceLastNameChar(name, QLatin1Char('0'));
    } else if (MatchesMaskList(name, QStringLiteral("*.rpl"))) {
        contentPath = folder + QFileInfo(name).completeBaseName() + QStringLiteral(".txt");
    }
    const QByteArray content = bytesOf(Doc->GetStream());
    contentPath = UniqueFileName(contentPath);
    writeFile(contentPath, content);
    log(QStringLiteral("розшифрований файл збережено: %1 (%2 bytes)").arg(contentPath).arg(content.size()));

    // J13 files get no row in the receipt table; every other saved receipt is inserted with its
    // content text and its sending time.
    if (!MatchesMaskList(name, kJ13)) {
        TTicket ticket;
        ClearTicket(ticket);
        ticket.Data = FromNarrow(content);
        ticket.ProfileId = FProfile.Id;
        ticket.FileName = name;
        ticket.Agency = agency;
        ticket.Received = receivedTime(Doc);
        InsertTicket(ticket);
    }

    // J14 files are also copied to the xml subfolder of the configured opz_folder. This happens
    // only when that setting names an existing folder, and a file already there under the same
    // name is not overwritten.
    const QString opz = Core::Configuration()->GetParam(QStringLiteral("opz_folder"), QString()).trimmed();
    if (MatchesMaskList(name, kJ14) && !opz.isEmpty() && QFileInfo(opz).isDir()) {
        const QString xml = QDir(opz).filePath(QStringLiteral("xml")) + QLatin1Char('/');
        ForcePrivateFolders(xml);
        if (!QFileInfo::exists(xml + name)) {
            writeFile(xml + name, content);
            log(QStringLiteral("файл %1 збережено в %2").arg(name, xml));
        }
    }

    // The received file is deleted last, so it stays on disk whenever writeFile has thrown above.
    const QString received = Doc->GetName()->GetOriginalFileName();
    DeleteFileEx(received);
    log(QStringLiteral("файл видалено: ") + received);
}

// Only opened receipts are shown. When both sign_client and sign_org are set, the two parties are
// shown with the current time in place of the content; otherwise the content is shown with its
// sending time.
void TFrameTickets::ListViewDblClick()
{
    const IDocumentPtr doc = SelectedDocument();
    if (!doc || doc->GetStatus() != dsOpened) {
        return;
    }
    TTicket ticket;
    ticket.Id = 0;
    ticket.FileName = bareName(doc);
    ticket.Agency = doc->GetName()->GetAgency();
    const QString client = doc->GetAttributes()->GetValue(QStringLiteral("sign_client")).toString();
    const QString org = doc->GetAttributes()->GetValue(QStringLiteral("sign_org")).toString();
    if (!client.isEmpty() && !org.isEmpty()) {
        ticket.Data = QStringLiteral("Договір підписаний між: \r\n\r\n%1 та %2").arg(client, org);
        ticket.Received = QDateTime::currentDateTime();
    } else {
        ticket.Data = FromNarrow(bytesOf(doc->GetStream()));
        ticket.Received = receivedTime(doc);
    }
    ShowTicket(ticket);
}

// Shows the document's current bytes in a modal read-only window, whatever stage of opening the
// document has reached. The child widgets belong to the window and go with it when the method
// returns.
void TFrameTickets::ActionOpenAsTextExecute()
{
    const IDocumentPtr doc = SelectedDocument();
    if (!doc) {
        return;
    }
    // Shown in a window of the client: no decrypted copy is left in the shared temporary folder.
    QDialog window(this);
    window.setObjectName(QStringLiteral("FormTicketText"));
    window.setWindowTitle(bareName(doc));
    window.resize(640, 480);
    auto* layout = new QVBoxLayout(&window);
    auto* text = new QPlainTextEdit(&window);
    text->setObjectName(QStringLiteral("MemoText"));
    text->setReadOnly(true);
    text->setPlainText(FromNarrow(bytesOf(doc->GetStream())));
    layout->addWidget(text);
    auto* close = new QPushButton(QStringLiteral("OK"), &window);
    close->setObjectName(QStringLiteral("ButtonOK"));
    connect(close, &QPushButton::clicked, &window, &QDialog::accept);
    layout->addWidget(close, 0, Qt::AlignRight);
    window.exec();
}

// Writes the document's current bytes, at whatever stage they are, to the path the user chose; an
// empty path means the choice was cancelled. A write failure throws a FileError.
void TFrameTickets::ActionSaveUncryptedTicketExecute()
{
    const IDocumentPtr doc = SelectedDocument();
    if (!doc) {
        return;
    }
    const QString path = ChooseSaveFile(this, QStringLiteral("Збереження квитанції"), bareName(doc));
    if (path.isEmpty()) {
        return;
    }
    writeFile(path, bytesOf(doc->GetStream()));
}

} // namespace qax
