// The authority stand-in: shared start-up of the provider and the gateway key, and the modes' entry points.
#pragma once

#include "client/core/Interfaces.h"

#include <QString>
#include <QStringList>

namespace qax::standin {

// A failure of the stand-in: printed to standard error, exit code 1.
class Failure : public std::runtime_error
{
public:
    explicit Failure(const QString& Text)
        : std::runtime_error(Text.toStdString())
    {}
};

// The options after the mode: "--name value" pairs; a name not given is empty.
struct Options
{
    QStringList Names;
    QStringList Values;

    QString Value(const QString& Name) const;
    // Raises Failure when the option is missing.
    QString Required(const QString& Name) const;
};

// Registers Folder as device 0 of the file-system key medium and reads the key in it with Password through the
// client's crypto manager (the provider beside this program). Raises Failure when the key is not read.
ICryptoManagerPtr ReadGatewayKey(const QString& Folder, const QString& Password, TCertOwnerInfo& Owner);

// Mode "verify": a sent report taken apart layer by layer (SentReportCheck.cpp).
int VerifySentReport(const Options& Arguments);

// Mode "receipt": a receipt made, protected as the authority does and delivered into a Maildir
// (ReceiptDelivery.cpp).
int DeliverReceipt(const Options& Arguments);

} // namespace qax::standin
