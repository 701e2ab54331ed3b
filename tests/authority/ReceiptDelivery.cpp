// Mode "receipt" of the authority stand-in: a receipt made, signed with the gateway key, encrypted for the
// organisation's stamp certificate, signed again, put under a transport header and delivered as a letter into
// a Maildir.
//
// Options:
//   --key-folder DIR --password TEXT    the gateway key
//   --recipient FILE                    the certificate the receipt is encrypted for
//   --name NAME                         the receipt's file name (the letter's attachment)
//   --content FILE                      the receipt's bytes; without it a "DECLAR" receipt in windows-1251 is
//                                       made from --code (C_DOC_SUB), --tin and --result
//   --kvtnum N --sent YYYYMMDDHHMMSS    the transport header's receipt number and sending time
//   --family dks                        the statistics authority's headers (the tax authority's otherwise)
//   --maildir DIR --from ADDRESS        where the letter goes (owned by the mail user) and its sender
// Printed: "DELIVERED <path of the letter>".
#include "client/core/Core.h"
#include "client/core/TextTools.h"
#include "client/core/TransportContainerDKS.h"
#include "client/core/TransportContainerDPI.h"
#include "tests/authority/AuthorityStandin.h"

#include <QApplication>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QTimer>

#include <unistd.h>

#include <cstdio>

namespace qax::standin {

namespace {

// The mail user the POP3 server reads Maildirs as.
constexpr uid_t kMailUid = 8;
constexpr gid_t kMailGid = 8;

QByteArray bytesOf(const IStreamPtr& Stream)
{
    QByteArray bytes(static_cast<qsizetype>(Stream->GetSize()), '\0');
    Stream->SetPosition(0);
    Stream->Read(bytes.data(), static_cast<int32_t>(bytes.size()));
    Stream->SetPosition(0);
    return bytes;
}

IStreamPtr streamOf(const QByteArray& Bytes)
{
    IStreamPtr stream = Core::NewStream();
    stream->Write(Bytes.constData(), static_cast<int32_t>(Bytes.size()));
    stream->SetPosition(0);
    return stream;
}

QByteArray readFile(const QString& Path)
{
    QFile file(Path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw Failure(QStringLiteral("cannot read ") + Path);
    }
    return file.readAll();
}

QByteArray declarReceipt(const QString& Code, const QString& Tin, const QString& Result, const QString& Name)
{
    const QString xml =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<DECLAR><DECLARHEAD><TIN>%2</TIN>"
                       "<C_DOC>J01</C_DOC><C_DOC_SUB>%1</C_DOC_SUB></DECLARHEAD><DECLARBODY><HTIN>%2</HTIN>"
                       "<HNAME>ТОВ Тест</HNAME><HDOCKOD>J0100101</HDOCKOD><HDOCNAME>Податкова декларація</HDOCNAME>"
                       "<HFILENAME>%4</HFILENAME><HRESULT>%3</HRESULT><HDATE>09.10.2013</HDATE><HTIME>10:11</HTIME>"
                       "<HSENDER>ДПС України</HSENDER></DECLARBODY></DECLAR>")
            .arg(Code, Tin, Result, Name);
    return ToNarrow(xml);
}

// The transport header: magic, the text's length, the Name=Value lines in windows-1251 ending in a zero.
QByteArray transportHeader(const QStringList& Lines)
{
    const QByteArray text = ToNarrow(Lines.join(QStringLiteral("\r\n"))) + '\0';
    QByteArray header("TRANSPORTABLE", 13);
    header.append('\0');
    const auto n = static_cast<uint32_t>(text.size());
    for (int i = 0; i < 4; ++i) {
        header.append(static_cast<char>((n >> (8 * i)) & 0xFF));
    }
    return header + text;
}

// The test certificates are self-signed: their status windows are confirmed as an operator would.
void confirmStatusWindows()
{
    auto* timer = new QTimer(QApplication::instance());
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, timer, [] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal != nullptr && modal->findChild<QWidget*>(QStringLiteral("ResultListView")) != nullptr) {
            static_cast<QDialog*>(modal)->done(1);
        }
    });
    timer->start();
}

QByteArray letter(const QString& From, const QString& Name, const QByteArray& Attachment)
{
    QByteArray text = "From: " + From.toUtf8() + "\r\nTo: buh@loopback.test\r\nSubject: =?UTF-8?B?"
                      + QStringLiteral("Квитанція").toUtf8().toBase64()
                      + "?=\r\nDate: " + QDateTime::currentDateTime().toString(Qt::RFC2822Date).toLatin1()
                      + "\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"receipt\"\r\n\r\n"
                      + "--receipt\r\nContent-Type: text/plain\r\n\r\nreceipt\r\n--receipt\r\n"
                      + "Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n"
                      + "Content-Disposition: attachment; filename=\"" + Name.toUtf8() + "\"\r\n\r\n";
    const QByteArray encoded = Attachment.toBase64();
    for (qsizetype i = 0; i < encoded.size(); i += 76) {
        text += encoded.mid(i, 76) + "\r\n";
    }
    return text + "--receipt--\r\n";
}

} // namespace

int DeliverReceipt(const Options& Arguments)
{
    const QString name = Arguments.Required(QStringLiteral("name"));
    const QString maildir = Arguments.Required(QStringLiteral("maildir"));
    const QByteArray recipient = readFile(Arguments.Required(QStringLiteral("recipient")));
    const bool dks = Arguments.Value(QStringLiteral("family")) == QLatin1String("dks");
    const QByteArray receipt = Arguments.Value(QStringLiteral("content")).isEmpty()
                                   ? declarReceipt(Arguments.Required(QStringLiteral("code")),
                                                   Arguments.Required(QStringLiteral("tin")),
                                                   Arguments.Value(QStringLiteral("result")),
                                                   name)
                                   : readFile(Arguments.Value(QStringLiteral("content")));

    confirmStatusWindows();
    TCertOwnerInfo gateway;
    const ICryptoManagerPtr crypto = ReadGatewayKey(
        Arguments.Required(QStringLiteral("key-folder")), Arguments.Required(QStringLiteral("password")), gateway);
    auto sign = [&](const QByteArray& Content) {
        IStreamPtr signedData;
        crypto->Sign(streamOf(Content), signedData);
        if (!signedData) {
            throw Failure(QStringLiteral("not signed: %1").arg(crypto->GetLastError()));
        }
        return bytesOf(dks ? TTransportContainerDKS::SignHeaderAdd(signedData)
                           : TTransportContainerDPI::SignHeaderAdd(signedData));
    };
    IStreamPtr enveloped;
    crypto->Encrypt(streamOf(recipient), streamOf(sign(receipt)), enveloped);
    if (!enveloped) {
        throw Failure(QStringLiteral("not encrypted: %1").arg(crypto->GetLastError()));
    }
    const QByteArray crypted = bytesOf(dks ? TTransportContainerDKS::CryptHeaderAdd(enveloped)
                                           : TTransportContainerDPI::CryptHeaderAdd(enveloped));
    QStringList lines = {QStringLiteral("CERTYPE=") + (dks ? QStringLiteral("QAX") : QStringLiteral("UA1"))};
    if (!Arguments.Value(QStringLiteral("kvtnum")).isEmpty()) {
        lines << QStringLiteral("KVTNUM=") + Arguments.Value(QStringLiteral("kvtnum"));
    }
    if (!Arguments.Value(QStringLiteral("sent")).isEmpty()) {
        lines << QStringLiteral("SND_DATE=") + Arguments.Value(QStringLiteral("sent"));
    }
    const QByteArray sent = transportHeader(lines) + sign(crypted);

    // Maildir delivery: written under tmp/, then moved into new/.
    const QString unique = QStringLiteral("%1.P%2Q%3.standin")
                               .arg(QDateTime::currentSecsSinceEpoch())
                               .arg(::getpid())
                               .arg(QDateTime::currentMSecsSinceEpoch() % 1000000);
    for (const char* sub : {"tmp", "new", "cur"}) {
        const QString folder = maildir + QLatin1Char('/') + QString::fromLatin1(sub);
        QDir().mkpath(folder);
        if (::chown(folder.toLocal8Bit().constData(), kMailUid, kMailGid) != 0) {
            throw Failure(QStringLiteral("cannot give the mail user ") + folder);
        }
    }
    const QString temporary = maildir + QStringLiteral("/tmp/") + unique;
    const QString delivered = maildir + QStringLiteral("/new/") + unique;
    QFile file(temporary);
    const QByteArray bytes = letter(Arguments.Value(QStringLiteral("from")), name, sent);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        throw Failure(QStringLiteral("cannot write ") + temporary);
    }
    file.close();
    if (::chown(temporary.toLocal8Bit().constData(), kMailUid, kMailGid) != 0 || !QFile::rename(temporary, delivered)) {
        throw Failure(QStringLiteral("cannot deliver ") + delivered);
    }
    std::printf("DELIVERED %s\n", delivered.toUtf8().constData());
    return 0;
}

} // namespace qax::standin
