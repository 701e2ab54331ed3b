// A POP3 session against a server whose every byte is the fuzz input: greeting, login, STAT, TOP, RETR, DELE
// and QUIT, as far as the answers let the client go. Message lines go to the message events, never to the
// transcript.
#include "ScriptedServer.h"
#include "client/core/mail/Pop3Client.h"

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
    if (client.Open() && client.Stat(count)) {
        const int number = count > 0 ? 1 : 2;
        if (client.Top(number, 0) && client.Retr(number)) {
            (void)client.HeaderFrom();
            client.Dele(number);
        }
    }
    client.Quit();
    return 0;
}
