// A received letter taken apart: decoded headers, local sending time, bodies and attached files.
#pragma once

#include "client/core/Interfaces.h"

#include <QByteArray>

namespace qax {

class TMailAttachment final : public IMailAttachment
{
public:
    TMailAttachment(QString FileName, QByteArray Content);

    QString GetFileName() override;
    int64_t GetSize() override;
    // Replaces Dest's content with the attachment's (Dest's position ends at its end); an empty attachment
    // leaves Dest untouched.
    void SaveToIStream(const IStreamPtr& Dest) override;

private:
    QString FFileName;
    QByteArray FStream;
};

class TMailMessage final : public IMailMessage
{
public:
    // Parses the whole of Stream, read from its beginning; the stream is not kept.
    explicit TMailMessage(QIODevice& Stream);
    // Parses raw letter bytes.
    explicit TMailMessage(const QByteArray& Raw);

    QString GetMailFrom() override;
    QString GetMailTo() override;
    QString GetSubject() override;
    QDateTime GetSendDate() override;
    QString GetBodyText() override;
    QString GetBodyHTML() override;
    std::shared_ptr<IMailAttachmentList> GetAttachments() override;
    int GetSkippedParts() override;

    // At most this many parts are decoded; further parts are counted but skipped.
    static constexpr int MaxParts = 999;

    // The name of an attached file as it may be stored: the last component of whatever path the letter
    // gave, empty for names that are no file name ("", ".", "..").
    static QString SafeFileName(const QString& Name);

private:
    void Parse(const QByteArray& Raw);

    QString FMailFrom;
    QString FMailTo;
    QString FSubject;
    QDateTime FSendDate;
    QString FBodyText;
    QString FBodyHTML;
    std::shared_ptr<IMailAttachmentList> FAttachments;
    int FSkippedParts = 0;
};

} // namespace qax
