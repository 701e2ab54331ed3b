// authority_standin MODE --option value ...
//
// Modes:
//   verify --report FILE --key-folder DIR --password TEXT --out FILE
//       Strips and prints the transport header of a sent report, verifies the outer signature, decrypts with
//       the gateway key in DIR, verifies each inner signature in turn, prints the signers from the outside in
//       and writes the innermost bytes to the out file (SentReportCheck.cpp).
//   receipt --key-folder DIR --password TEXT --recipient FILE --name NAME [--content FILE | --code C --tin T]
//           [--kvtnum N] [--sent STAMP] [--family dks] --maildir DIR --from ADDRESS
//       Makes a receipt, signs it with the gateway key, encrypts it for the recipient's certificate, signs
//       again, adds a transport header and delivers it as a letter into the Maildir (ReceiptDelivery.cpp).
//
// The provider is the one beside this program, with the settings of the registry named by QAX_REGISTRY_DIR.
#include "tests/authority/AuthorityStandin.h"

#include "client/core/Core.h"
#include "client/core/Error.h"

#include "platform/Registry.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

namespace qax::standin {

namespace {

const char kKeyMediaFolders[] = "Software\\Velmora\\Key Medias\\File System\\Folders";

} // namespace

QString Options::Value(const QString& Name) const
{
    const qsizetype i = Names.indexOf(Name);
    return i < 0 ? QString() : Values[i];
}

QString Options::Required(const QString& Name) const
{
    const QString value = Value(Name);
    if (value.isEmpty()) {
        throw Failure(QStringLiteral("missing option --") + Name);
    }
    return value;
}

ICryptoManagerPtr ReadGatewayKey(const QString& Folder, const QString& Password, TCertOwnerInfo& Owner)
{
    platform::deleteRegistryTree(platform::HKEY_CURRENT_USER, kKeyMediaFolders);
    const std::string path = std::string(kKeyMediaFolders) + "\\Gateway";
    platform::RegistryKey key;
    if (!key.create(platform::HKEY_CURRENT_USER, path)) {
        throw Failure(QStringLiteral("cannot register the key folder"));
    }
    key.writeString("Path", Folder.toStdString());
    key.writeDword("OrderNumber", 0);

    const ICryptoManagerPtr crypto = Core::CryptoManager();
    TKeyMedia media;
    media.TypeIndex = 4;
    media.DevIndex = 0;
    media.szPassword = Password.toLocal8Bit();
    if (!crypto->ReadPrivateKey(media, Owner)) {
        throw Failure(QStringLiteral("gateway key not read: %1 (%2)")
                          .arg(crypto->GetLastError())
                          .arg(crypto->GetLastErrorCode()));
    }
    return crypto;
}

} // namespace qax::standin

int main(int argc, char** argv)
{
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    }
    QApplication app(argc, argv);
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() < 2) {
        std::fprintf(stderr, "usage: authority_standin MODE --option value ...\n");
        return 2;
    }
    qax::standin::Options options;
    for (qsizetype i = 2; i + 1 < arguments.size(); i += 2) {
        if (!arguments[i].startsWith(QLatin1String("--"))) {
            std::fprintf(stderr, "not an option: %s\n", qPrintable(arguments[i]));
            return 2;
        }
        options.Names << arguments[i].mid(2);
        options.Values << arguments[i + 1];
    }
    int result = 2;
    try {
        const QString mode = arguments[1];
        if (mode == QLatin1String("verify")) {
            result = qax::standin::VerifySentReport(options);
        } else if (mode == QLatin1String("receipt")) {
            result = qax::standin::DeliverReceipt(options);
        } else {
            std::fprintf(stderr, "unknown mode: %s\n", qPrintable(mode));
        }
    } catch (const qax::Error& e) {
        std::fprintf(stderr, "%s\n", e.message().toUtf8().constData());
        result = 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        result = 1;
    }
    qax::Core::ReleaseSingletons();
    return result;
}
