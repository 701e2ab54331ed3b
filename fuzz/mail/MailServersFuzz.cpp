// "mail_servers.xml": any bytes give the list of known mail servers (or the built-in one), and look-ups in it
// work whatever the list holds.
#include "client/core/mail/MailServerAssistant.h"

#include <QFile>

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QString path = [] {
        char name[] = "/tmp/qax-fuzz-mail-servers-XXXXXX";
        return QString::fromLocal8Bit(::mkdtemp(name)) + QStringLiteral("/mail_servers.xml");
    }();
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            return 0;
        }
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    qax::TMailServerAssistant assistant(path);
    for (const QString& name : {QStringLiteral("user@ukr.net"), QStringLiteral("x@gmail.com"), QStringLiteral("")}) {
        qax::TMailServer server;
        (void)assistant.IsKnown(name);
        (void)assistant.GetWarning(name);
        (void)assistant.GetPOP(name, server);
        (void)assistant.GetSMTP(name, server);
    }
    return 0;
}
