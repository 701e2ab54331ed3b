/*
 * Builds a document from a file on disk and hands out its parts; the setters only store the given
 * values and never touch the stream, the name or the attributes.
 */
#include "client/core/data/DocumentImpl.h"

#include "client/core/Core.h"
#include "client/core/Error.h"

#include <QFileInfo>

namespace qax {

TDocument::TDocument(const QString& FileName)
{
    // The check runs before any stream is opened, so a missing path or a directory raises this
    // error and no stream error is reached.
    if (!QFileInfo(FileName).isFile()) {
        throw Error(QStringLiteral("Файл не знайдено: ") + FileName);
    }
    FStream = Core::NewStream(FileName);
    FSignerCertificate = Core::NewStream();
    FStatus = dsReaded;
    FName = Core::NewDocumentName(FileName);
    FAttributes = Core::NewNamedValues();
}

IDocumentNamePtr TDocument::GetName()
{
    return FName;
}

TDocumentStatus TDocument::GetStatus()
{
    return FStatus;
}

void TDocument::SetStatus(TDocumentStatus Value)
{
    FStatus = Value;
}

IStreamPtr TDocument::GetStream()
{
    return FStream;
}

IStreamPtr TDocument::GetSignerCertificate()
{
    return FSignerCertificate;
}

QString TDocument::GetError()
{
    return FError;
}

void TDocument::SetError(const QString& Value)
{
    FError = Value;
}

INamedValuesPtr TDocument::GetAttributes()
{
    return FAttributes;
}

IDocumentPtr factory::NewDocument(const QString& FileName)
{
    return std::make_shared<TDocument>(FileName);
}

} // namespace qax
