// Shipped parameters ("params.xml" in the config folder) and user settings (section [main] of
// "settings.ini" in the data folder), behind IConfiguration.
#pragma once

#include "client/core/Interfaces.h"

#include <QHash>
#include <QString>
#include <QVector>

namespace qax {

class TConfiguration final : public IConfiguration
{
public:
    // Reads config/"params.xml" once; later changes to the file are not seen. A missing or broken file
    // leaves no parameters, so every GetParam answers its default.
    TConfiguration();

    QString GetParam(const QString& Name, const QString& Default) override;
    // Read anew from the file on every call; '' when absent.
    QString GetSetting(const QString& Name) override;
    // Written to the file at once; a failing write is not reported.
    void SetSetting(const QString& Name, const QString& Value) override;

    // The parameters of an XML document in the layout of "params.xml": for each element child of the
    // root, its "name" attribute and its text, or a null text when that element's content is not a
    // single text. Empty for a document that does not parse. No network access, no entity expansion.
    static QVector<QPair<QString, QString>> parseParams(const QByteArray& xml);

private:
    QVector<QPair<QString, QString>> FParams;
};

} // namespace qax
