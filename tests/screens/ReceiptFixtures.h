// Receipts for the receive and stored-receipts screens: receipt file names of the three authorities, the
// authorities' "DECLAR" receipts in windows-1251, transport headers with KVTNUM and SND_DATE, and a crypto
// manager whose signatures and encryption are marker prefixes, so that the pages' passes can be followed.
#pragma once

#include "client/core/Core.h"
#include "client/core/Interfaces.h"
#include "client/core/TextTools.h"
#include "client/core/TransportContainerDKS.h"
#include "client/core/TransportContainerDPI.h"

#include <QByteArray>
#include <QDateTime>
#include <QFileDialog>
#include <QLineEdit>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace qax::screens {

// "2658" + "0012345678" + type (8) + "1" "00" "0000001" "1" "12" "2013" "2658": 43 characters.
inline QString DpiName(const QString& Code, const char* Type, const char* Extension)
{
    // Code and Type go in as given, unpadded, so the 43 counted above holds only for an
    // 8-character code and an 8-character type; a shorter code gives a shorter name.
    return QStringLiteral("265800") + Code + QLatin1String(Type) + QStringLiteral("100000000111220132658.")
           + QLatin1String(Extension);
}

// "00000" + code padded with Z to 10 + "00000" + "27092013" "101530" + type (3) + "1" "1": 39 characters.
inline QString QuvraName(const QString& Code, const char* Type, const char* Extension)
{
    // Padding only lengthens: "12345678" becomes "12345678ZZ", while a code of 10 or more
    // characters is kept whole and the name grows past 39.
    QString code = Code;
    while (code.size() < 10) {
        code += QLatin1Char('Z');
    }
    return QStringLiteral("00000") + code + QStringLiteral("0000027092013101530") + QLatin1String(Type)
           + QStringLiteral("11.") + QLatin1String(Extension);
}

// "12345" + "00" + code + type (8) + "1" "00" "00001" "12" "2013": 37 characters.
inline QString DksName(const QString& Code, const char* Type, const char* Extension)
{
    // As in DpiName, Code is not padded, so the 37 counted above needs an 8-character code and
    // type.
    return QStringLiteral("1234500") + Code + QLatin1String(Type) + QStringLiteral("10000001122013.")
           + QLatin1String(Extension);
}

// A received attachment and a received letter holding such attachments, as the POP3 client hands them over.
class FakeAttachment final : public IMailAttachment
{
public:
    // The attachment keeps its own name and bytes for as long as it lives; both are moved in from
    // the by-value arguments.
    FakeAttachment(QString Name, QByteArray Bytes)
        : m_name(std::move(Name))
        , m_bytes(std::move(Bytes))
    {}

    QString GetFileName() override { return m_name; }

    // The size is the content's byte count; the name does not count.
    int64_t GetSize() override { return m_bytes.size(); }

    // The content is written whole, then Dest is rewound to 0 so the caller reads it from the
    // start without seeking.
    void SaveToIStream(const IStreamPtr& Dest) override
    {
        Dest->Write(m_bytes.constData(), static_cast<int32_t>(m_bytes.size()));
        Dest->SetPosition(0);
    }

private:
    QString m_name;
    QByteArray m_bytes;
};

class FakeMessage final : public IMailMessage
{
public:
    // Each pair becomes one attachment, in the order given, so GetAttachments lists them as
    // passed; an empty list gives a letter without attachments.
    explicit FakeMessage(const QList<QPair<QString, QByteArray>>& Attachments)
        : m_list(Core::NewList<IMailAttachmentPtr>())
    {
        for (const auto& a : Attachments) {
            m_list->Add(std::make_shared<FakeAttachment>(a.first, a.second));
        }
    }

    // The sender is always this authority address, and every other header and body is empty.
    QString GetMailFrom() override { return QStringLiteral("dpi@authority.test"); }

    QString GetMailTo() override { return QString(); }

    QString GetSubject() override { return QString(); }

    QDateTime GetSendDate() override { return QDateTime(); }

    QString GetBodyText() override { return QString(); }

    QString GetBodyHTML() override { return QString(); }

    std::shared_ptr<IMailAttachmentList> GetAttachments() override { return m_list; }

    // Tests set Skipped to make the letter report parts the client did not read; it is 0 unless
    // set.
    int GetSkippedParts() override { return Skipped; }

    int Skipped = 0;

private:
    std::shared_ptr<IMailAttachmentList> m_list;
};

// A transport header with the given Name=Value lines in front of Payload.
inline QByteArray TransportHeader(const QStringList& Lines, const QByteArray& Payload)
{
    // The lines are joined with CRLF, narrowed, and ended with a NUL that is counted in the length
    // below.
    const QByteArray text = ToNarrow(Lines.join(QStringLiteral("\r\n"))) + '\0';
    // The 13-byte tag and a NUL come first, then the text's length in four bytes.
    QByteArray header("TRANSPORTABLE", 13);
    header.append('\0');
    const auto n = static_cast<uint32_t>(text.size());
    // The length goes low byte first: 300 bytes (0x12C) are written as 2C 01 00 00.
    for (int i = 0; i < 4; ++i) {
        header.append(static_cast<char>((n >> (8 * i)) & 0xFF));
    }
    return header + text + Payload;
}

// Types Path into the file dialog's name field and accepts it, as a user would.
inline void AcceptFileDialog(QWidget* Dialog, const QString& Path)
{
    // The cast assumes Dialog is a QFileDialog; the caller must pass one.
    auto* dialog = static_cast<QFileDialog*>(Dialog);
    // Typing into the dialog's own name field takes the user's path; where that field is absent,
    // selectFile sets the choice directly.
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (edit != nullptr) {
        edit->setText(Path);
    } else {
        dialog->selectFile(Path);
    }
    QMetaObject::invokeMethod(dialog, "accept");
}

// The buffer is sized by GetSize and filled from position 0, and the stream is left rewound, so
// later readers are not disturbed; an empty stream gives an empty array.
inline QByteArray BytesOf(const IStreamPtr& Stream)
{
    QByteArray bytes(static_cast<qsizetype>(Stream->GetSize()), '\0');
    Stream->SetPosition(0);
    Stream->Read(bytes.data(), static_cast<int32_t>(bytes.size()));
    Stream->SetPosition(0);
    return bytes;
}

// The new stream holds the bytes and is rewound, so its first Read starts at the beginning.
inline IStreamPtr StreamOf(const QByteArray& Bytes)
{
    IStreamPtr stream = Core::NewStream();
    stream->Write(Bytes.constData(), static_cast<int32_t>(Bytes.size()));
    stream->SetPosition(0);
    return stream;
}

// A "DECLAR" receipt in windows-1251: C_DOC_SUB Code, the body's fields and error rows.
inline QByteArray
DeclarReceipt(const QString& Code, const QList<QPair<QString, QString>>& Fields, const QStringList& Errors = {})
{
    // Fields go into the body in order as <name>value</name>; values are not escaped, so they must
    // already be valid XML text.
    QString body;
    for (const auto& field : Fields) {
        body += QStringLiteral("<%1>%2</%1>").arg(field.first, field.second);
    }
    // Error rows are numbered from 1: two errors give ROWNUM="1" and ROWNUM="2".
    for (int i = 0; i < Errors.size(); ++i) {
        body += QStringLiteral("<ERROR ROWNUM=\"%1\">%2</ERROR>").arg(i + 1).arg(Errors[i]);
    }
    // Code fills C_DOC_SUB and the assembled body fills DECLARBODY; TIN and C_DOC are fixed.
    return ToNarrow(QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<DECLAR><DECLARHEAD>"
                                   "<TIN>12345678</TIN><C_DOC>J14</C_DOC><C_DOC_SUB>%1</C_DOC_SUB></DECLARHEAD>"
                                   "<DECLARBODY>%2</DECLARBODY></DECLAR>")
                        .arg(Code, body));
}

// Signatures are "SIGNED:<signer>|" before the content, encryption "ENC:" before it; "ENCBAD:" fails to
// decrypt. The key read is Key, or the read fails when ReadFails.
class MarkerCryptoManager final : public ICryptoManager
{
public:
    // Key is copied into the caller's Info on every read that succeeds.
    TCertOwnerInfo Key;
    bool ReadFails = false;
    // Reads counts the reads of both ReadPrivateKey overloads that take an Info; PresetReads
    // counts only those through a key medium.
    int Reads = 0;
    int PresetReads = 0;
    // Each read, Decrypt and Verify appends a line here, so tests can check the order of calls.
    QStringList Calls;
    // Called on every read; may change Key for the next one.
    std::function<void(int Read)> OnRead;

    QString GetLastError() override { return m_error; }

    // The code is nonzero only while m_error holds the text of the last failed Decrypt or Verify.
    int32_t GetLastErrorCode() override { return m_error.isEmpty() ? 0 : 35; }

    QString GetErrorDescription(int32_t) override { return QString(); }

    // Reading by path alone always fails here.
    bool ReadPrivateKey(const QString&) override { return false; }

    bool ReadPrivateKey(TCertOwnerInfo& Info, const QString& Caption) override
    {
        Calls << QStringLiteral("ReadPrivateKey ") + Caption;
        return read(Info);
    }

    bool ReadPrivateKey(const TKeyMedia& Media, TCertOwnerInfo& Info) override
    {
        // The medium's type and device indexes go into the record, so a test can tell which medium
        // was read.
        Calls << QStringLiteral("ReadPrivateKey media %1/%2").arg(Media.TypeIndex).arg(Media.DevIndex);
        ++PresetReads;
        return read(Info);
    }

    bool GetPrivateKeyMedia(TKeyMedia&, const QString&) override { return false; }

    void Encrypt(const QString&, const IStreamPtr&, IStreamPtr&) override {}

    void Encrypt(const IStreamPtr&, const IStreamPtr&, IStreamPtr&) override {}

    void Decrypt(const IStreamPtr& Data, const IStreamPtr& SenderCert, IStreamPtr& Result) override
    {
        TProtectDataInfo info;
        Decrypt(Data, info, SenderCert, Result);
    }

    // Decrypt records the sender's certificate bytes as text, and an empty string when there is
    // none.
    void
    Decrypt(const IStreamPtr& Data, TProtectDataInfo& Info, const IStreamPtr& SenderCert, IStreamPtr& Result) override
    {
        const QByteArray bytes = BytesOf(Data);
        Calls << QStringLiteral("Decrypt from ") + QString::fromUtf8(SenderCert ? BytesOf(SenderCert) : QByteArray());
        m_error.clear();
        // Result is cleared first, so a failure leaves it null with m_error set.
        Result = nullptr;
        // Only an "ENC:" prefix decrypts, to the bytes after its 4 characters; "ENCBAD:" or
        // anything else fails.
        if (bytes.startsWith("ENC:")) {
            Info.ClientOrg = QStringLiteral("ДПС України");
            Result = StreamOf(bytes.mid(4));
        } else {
            m_error = QStringLiteral("Виникла помилка при розшифруванні даних");
        }
    }

    void Sign(const IStreamPtr&, IStreamPtr&) override {}

    void Verify(const IStreamPtr& Data, IStreamPtr& SignerCert, IStreamPtr& Content) override
    {
        TProtectDataInfo info;
        Verify(Data, info, SignerCert, Content);
    }

    void Verify(const IStreamPtr& Data, TProtectDataInfo& Info, IStreamPtr& SignerCert, IStreamPtr& Content) override
    {
        const QByteArray bytes = BytesOf(Data);
        Calls << QStringLiteral("Verify");
        m_error.clear();
        Content = nullptr;
        SignerCert = nullptr;
        // The signer lies between the 7-byte "SIGNED:" and the first '|': "SIGNED:Шлюз|<R/>" gives
        // the signer "Шлюз" and the content "<R/>".
        const qsizetype bar = bytes.indexOf('|');
        if (bytes.startsWith("SIGNED:") && bar > 0) {
            const QByteArray signer = bytes.mid(7, bar - 7);
            Info.ClientOrg = QString::fromUtf8(signer);
            // The signer's "certificate" is just the signer's name, which a following Decrypt
            // records as its sender.
            SignerCert = StreamOf(signer);
            Content = StreamOf(bytes.mid(bar + 1));
        } else {
            m_error = QStringLiteral("Виникла помилка при перевірці даних");
        }
    }

    void Verify(const IStreamPtr& Data, IStreamPtr& Content) override
    {
        IStreamPtr signer;
        Verify(Data, signer, Content);
    }

    void Verify(const IStreamPtr& Data, TProtectDataInfo& Info, IStreamPtr& Content) override
    {
        IStreamPtr signer;
        Verify(Data, Info, signer, Content);
    }

    void ShowCertificates() override {}

    void ShowCRLs() override {}

    void ShowSettings() override {}

    void SelectGatewayCert(QString&, QString&) override {}

    bool GetGatewayCertInfo(const QString&, TCertOwnerInfo&) override { return false; }

    void FindGatewayCert(const QString&, IStreamPtr&) override {}

    bool ExportSettings(const QString&) override { return true; }

    bool ImportSettings(const QString&) override { return true; }

private:
    // Reads is raised before OnRead, so OnRead gets this read's 1-based number; what OnRead
    // changes in Key or ReadFails already applies to this read.
    bool read(TCertOwnerInfo& Info)
    {
        ++Reads;
        if (OnRead) {
            OnRead(Reads);
        }
        // A failed read leaves Info as it was.
        if (ReadFails) {
            return false;
        }
        Info = Key;
        return true;
    }

    QString m_error;
};

// The authority's wrapping with marker signatures: signed, encrypted, signed again, under a transport header;
// the statistics authority's headers when Dks.
inline QByteArray
WrappedReceipt(const QByteArray& Receipt, const QStringList& Transport, bool Decryptable = true, bool Dks = false)
{
    // Each signature puts "SIGNED:Шлюз|" before the content, then the signing header of the
    // statistics or tax container.
    auto sign = [Dks](const QByteArray& Content) {
        const IStreamPtr signedData = StreamOf("SIGNED:Шлюз|" + Content);
        return BytesOf(Dks ? TTransportContainerDKS::SignHeaderAdd(signedData)
                           : TTransportContainerDPI::SignHeaderAdd(signedData));
    };
    // The receipt is signed, marked encrypted, put under the crypt header, signed again and put
    // under the transport header, so a reader must verify, decrypt and verify in turn; with
    // Decryptable false only the decrypt step fails.
    const IStreamPtr encrypted = StreamOf((Decryptable ? "ENC:" : "ENCBAD:") + sign(Receipt));
    return TransportHeader(Transport,
                           sign(BytesOf(Dks ? TTransportContainerDKS::CryptHeaderAdd(encrypted)
                                            : TTransportContainerDPI::CryptHeaderAdd(encrypted))));
}

} // namespace qax::screens
