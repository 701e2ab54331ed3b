// A POP3 session against a server whose every byte is the fuzz input: greeting, login, STAT, LIST, UIDL, TOP,
// RETR (bounded by the size LIST gave), DELE and QUIT, as far as the answers let the client go. A refused
// listing lets the session go on, as a receive does. Message lines go to the message events, never to the
// transcript.
#include "ScriptedServer.h"
#include "client/core/mail/Pop3Client.h"

#include <QMap>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    mail_fuzz::ScriptedServer server(data, size);
    qax::Pop3Client client([] {});
    qax::Pop3Client::Settings settings;
    settings.Host = QStringLiteral("127.0.0.1");
    settings.Port = QString::fromStdString(mail_fuzz::ScriptedServer::Port());
    settings.Username = "user";
    settings.Password = "secret";
    settings.TimeoutSeconds = 10;
    client.Configure(settings);
    qsizetype received = 0;
    client.OnMessageLine = [&received](const QByteArray& line) { received += line.size(); };
    int count = 0;
    qint64 total = 0;
    if (client.Open() && client.Stat(count, total)) {
        const int number = count > 0 ? 1 : 2;
        QMap<int, qint64> sizes;
        QMap<int, QByteArray> ids;
        if (client.List(sizes) || client.Connected()) {
            client.Uidl(ids);
        }
        const qint64 announced = sizes.value(number, total);
        if (client.Top(number, 0, announced) && client.Retr(number, announced)) {
            (void)client.HeaderFrom();
            (void)client.HeaderDigest();
            (void)client.FullHeaderDigest();
            (void)client.MarkedSize();
            client.Dele(number);
        }
    }
    client.Quit();
    return 0;
}
