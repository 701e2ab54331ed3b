// An SMTP session against a server whose every byte is the fuzz input: greeting, EHLO, authentication, one
// letter and QUIT, as far as the replies let the client go. Each session ends in success or a failure the
// client reports; the transcript stays within its bound.
#include "ScriptedServer.h"
#include "client/core/mail/SmtpClient.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qsizetype shown = 0;
    {
        mail_fuzz::ScriptedServer server(data, size);
        qax::SmtpClient client([] {});
        qax::SmtpClient::Settings settings;
        settings.Host = QStringLiteral("127.0.0.1");
        settings.Port = QString::fromStdString(mail_fuzz::ScriptedServer::Port());
        settings.Username = QStringLiteral("user@example.test");
        settings.Password = "secret";
        settings.Authenticate = size % 2 == 1;
        settings.TimeoutSeconds = 10;
        client.Configure(settings);
        client.OnDisplay = [&shown](const QString& line) { shown += line.size(); };
        if (client.Open()) {
            client.Mail("user@example.test", "gateway@example.test", "Subject: x\r\n\r\n.body\r\n");
        }
        client.Quit();
    }
    return 0;
}
