// Mode "verify" of the authority stand-in: a sent report taken apart from the outside in.
//
// Printed, one item a line (UTF-8):
//   TRANSPORT NAME=VALUE     each line of the transport header
//   GATEWAY <common name>    the owner of the key that decrypts
//   OUTER <common name>      the signer of the signature around the encrypted data
//   INNER <common name>      each signer inside the encryption, from the outside in
//   ITEM <name>              an item of a packed report; its INNER lines follow it
//   CONTENT <size>           the size of the innermost bytes written to --out
#include "client/core/Core.h"
#include "client/core/TransportContainerDKS.h"
#include "client/core/TransportContainerDPI.h"
#include "client/core/TransportContainerQAX.h"
#include "tests/authority/AuthorityStandin.h"

#include <QFile>

#include <cstdio>

namespace qax::standin {

namespace {

void print(const QString& Line)
{
    std::printf("%s\n", Line.toUtf8().constData());
    std::fflush(stdout);
}

QByteArray bytesOf(const IStreamPtr& Stream)
{
    QByteArray bytes(static_cast<qsizetype>(Stream->GetSize()), '\0');
    Stream->SetPosition(0);
    Stream->Read(bytes.data(), static_cast<int32_t>(bytes.size()));
    Stream->SetPosition(0);
    return bytes;
}

// Strips a signed-data header of either family; false when Data does not begin with one.
bool stripSignHeader(IStreamPtr& Data)
{
    if (TTransportContainerDPI::GetSignature(Data) == SIGNATURE_SIGN) {
        Data = TTransportContainerDPI::SignHeaderDel(Data);
        return true;
    }
    if (TTransportContainerDKS::GetSignature(Data) == SIGNATURE_SIGN) {
        Data = TTransportContainerDKS::SignHeaderDel(Data);
        return true;
    }
    return false;
}

IStreamPtr stripCryptHeader(const IStreamPtr& Data)
{
    if (TTransportContainerDPI::GetSignature(Data) == SIGNATURE_CRYPT) {
        return TTransportContainerDPI::CryptHeaderDel(Data);
    }
    if (TTransportContainerDKS::GetSignature(Data) == SIGNATURE_CRYPT) {
        return TTransportContainerDKS::CryptHeaderDel(Data);
    }
    throw Failure(QStringLiteral("no encrypted-data header inside the outer signature"));
}

// Verifies one signed-data layer; its content, or a Failure.
IStreamPtr verified(const ICryptoManagerPtr& Crypto, const IStreamPtr& Data, TProtectDataInfo& Info, IStreamPtr* Signer)
{
    IStreamPtr content;
    IStreamPtr signer;
    Crypto->Verify(Data, Info, signer, content);
    if (!content) {
        throw Failure(QStringLiteral("signature does not verify: %1 (%2)")
                          .arg(Crypto->GetLastError())
                          .arg(Crypto->GetLastErrorCode()));
    }
    if (Signer != nullptr) {
        *Signer = signer;
    }
    return content;
}

// Peels every signed-data layer, printing each signer.
IStreamPtr peelInner(const ICryptoManagerPtr& Crypto, IStreamPtr Data)
{
    while (stripSignHeader(Data)) {
        TProtectDataInfo info;
        Data = verified(Crypto, Data, info, nullptr);
        print(QStringLiteral("INNER ") + info.ClientCN);
    }
    return Data;
}

} // namespace

int VerifySentReport(const Options& Arguments)
{
    const QString report = Arguments.Required(QStringLiteral("report"));
    const QString out = Arguments.Required(QStringLiteral("out"));
    TCertOwnerInfo gateway;
    const ICryptoManagerPtr crypto = ReadGatewayKey(
        Arguments.Required(QStringLiteral("key-folder")), Arguments.Required(QStringLiteral("password")), gateway);
    print(QStringLiteral("GATEWAY ") + gateway.ClientCN);

    IStreamPtr data = Core::NewStream(report);
    QStringList values;
    if (!TTransportContainerQAX::TransportableHeaderGet(data, values)) {
        throw Failure(QStringLiteral("no transport header"));
    }
    for (const QString& line : values) {
        print(QStringLiteral("TRANSPORT ") + line);
    }
    data = TTransportContainerQAX::TransportableHeaderDel(data);

    if (!stripSignHeader(data)) {
        throw Failure(QStringLiteral("no signed-data header after the transport header"));
    }
    TProtectDataInfo outer;
    IStreamPtr sender;
    data = verified(crypto, data, outer, &sender);
    print(QStringLiteral("OUTER ") + outer.ClientCN);

    data = stripCryptHeader(data);
    TProtectDataInfo decryptInfo;
    IStreamPtr plain;
    crypto->Decrypt(data, decryptInfo, sender, plain);
    if (!plain) {
        throw Failure(
            QStringLiteral("not decrypted: %1 (%2)").arg(crypto->GetLastError()).arg(crypto->GetLastErrorCode()));
    }

    IStreamPtr inner;
    if (bytesOf(plain).startsWith(QByteArrayLiteral("PK\x03\x04"))) {
        // A packed report: every item carries its own signed layers.
        const IZipArchivePtr archive = Core::NewZipArchive();
        archive->LoadFromIStream(plain);
        const IZipArchivePtr result = Core::NewZipArchive();
        const auto items = archive->GetItems();
        for (int32_t i = 0; i < items->Count(); ++i) {
            const IArchiveItemPtr item = items->GetItem(i);
            print(QStringLiteral("ITEM ") + item->GetName());
            const IStreamPtr content = Core::NewStream();
            item->SaveToIStream(content);
            result->AddIStream(item->GetName(), peelInner(crypto, content));
        }
        inner = Core::NewStream();
        result->SaveToIStream(inner);
    } else {
        inner = peelInner(crypto, plain);
    }
    inner->SaveToFile(out);
    print(QStringLiteral("CONTENT %1").arg(inner->GetSize()));
    return 0;
}

} // namespace qax::standin
