// One report or receipt being processed: its bytes (loaded once), its parsed name, its progress, the
// signer's certificate, an error text and free attributes. A plain holder: only the screens change it.
#pragma once

#include "client/core/Interfaces.h"

namespace qax {

class TDocument final : public IDocument
{
public:
    // Raises qax::Error "Файл не знайдено: <FileName>" when there is no such file, and the stream's file
    // error when it cannot be read.
    explicit TDocument(const QString& FileName);

    IDocumentNamePtr GetName() override;
    TDocumentStatus GetStatus() override;
    void SetStatus(TDocumentStatus Value) override;
    IStreamPtr GetStream() override;
    IStreamPtr GetSignerCertificate() override;
    QString GetError() override;
    void SetError(const QString& Value) override;
    INamedValuesPtr GetAttributes() override;

private:
    IDocumentNamePtr FName;
    TDocumentStatus FStatus = dsUnknown;
    IStreamPtr FStream;
    IStreamPtr FSignerCertificate;
    QString FError;
    INamedValuesPtr FAttributes;
};

} // namespace qax
