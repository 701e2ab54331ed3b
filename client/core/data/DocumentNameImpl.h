// A report or receipt file name taken apart by the authorities' fixed-position layouts: the extension
// and the length of the bare name tell the authority, the fields are then cut by position.
#pragma once

#include "client/core/Interfaces.h"

namespace qax {

class TDocumentName final : public IDocumentName
{
public:
    // Parsed at once when FileName is not empty.
    explicit TDocumentName(const QString& FileName = QString());

    QString GetOriginalFileName() override;
    // Never raises: a field that cannot be decoded is logged and keeps its previous value.
    void ParseFileName(const QString& FileName) override;
    bool IsKnown() override;
    TDocumentAgency GetAgency() override;
    QString GetEDRPOUCode() override;
    QString GetDocumentType() override;
    // Invalid when not decoded.
    QDateTime GetDateTime() override;

    // The parts cut off before the layout is chosen.
    QString GetName() const { return FName; }

    QString GetSuffix() const { return FSuffix; }

    QString GetExtension() const { return FExtension; }

private:
    TDocumentAgency DetectAgency() const;
    void ParseQuvraName();
    void ParseDpiName();
    void ParseDksName();
    // Characters from..to of the bare name, 1-based and inclusive.
    QString Field(int From, int To) const;

    QString FOriginalFileName;
    TDocumentAgency FAgency = daUnknown;
    QString FName;
    QString FSuffix;
    QString FExtension;
    QString FEDRPOCode;
    QString FDocumentType;
    QDateTime FDateTime;
};

} // namespace qax
