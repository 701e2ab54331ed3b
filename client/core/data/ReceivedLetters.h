// The letters of one mailbox whose receipts were all stored but whose deletion the server has not confirmed,
// by their unique ids on the server (UIDL), their sizes (LIST) and the digests of their header blocks.
// Deletions on a POP3 server take effect only when the session ends well; a letter whose deletion was lost
// comes again, and its receipts may have been filed out of the receipts folder meanwhile. The record tells such
// a letter from a new one. Some servers give a deleted letter's id to a new letter, and receipts of one kind are
// of one size, so a letter is known only by its id, its size and its header block together (the header block
// carries the trace and Message-ID lines the sender's and the receiving servers put in, which differ from letter
// to letter, and is to be had with TOP without the letter; the fields a server adds to mark a letter read are
// left out of its digest, and the size may have grown by them since). The ids of letters whose deletion the
// server confirmed leave the record at once. A letter that could not be read whole (longer than the server
// announced or than is read at most, or with a line longer than is read) is recorded as well, so that it is left
// on the server untouched rather than read again. It belongs to the mailbox, not to a profile: a receive stores
// the receipts of every organisation of the database, so profiles sharing a mailbox share what was taken from it.
#pragma once

#include "client/core/Interfaces.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

namespace qax {

class TReceivedLetters
{
public:
    // The largest record read back; one far larger than any mailbox's ids is not ours and is ignored.
    static constexpr qsizetype kMaxRecord = 16LL * 1024 * 1024;

    struct TLetter
    {
        qint64 Size = 0;
        // The header block's SHA-256 (Pop3Client::HeaderDigest).
        QByteArray Digest;
        // Left on the server: it could not be read whole.
        bool Overlong = false;

        bool operator==(const TLetter&) const = default;
    };

    // By unique id.
    using TLetters = QHash<QString, TLetter>;

    // The record of the mailbox of User at Host:Port, read from the data folder. What a killed writer of it
    // left behind goes. Instances of the program share it: read it under the mailbox's lock (LockFileNameFor).
    TReceivedLetters(const QString& Host, const QString& Port, const QString& User);

    // The record's file for the mailbox of User at Host:Port, and the lock file beside it that a receive from
    // that mailbox holds (see TMailboxLock). One mailbox has one name however it is spelled: the host and the
    // user name are taken without case, the port as a number.
    static QString FileNameFor(const QString& Host, const QString& Port, const QString& User);
    static QString LockFileNameFor(const QString& Host, const QString& Port, const QString& User);

    const QString& FileName() const { return FFileName; }

    // True when the letter of this id, a size above 0 and this header digest is recorded as received, or as one
    // that could not be read whole: as the server shows it now, recorded under its digest, or under its full
    // digest as records written before the fields that mark a letter read were left out hold it, with the size it
    // had before the server marked it.
    bool Contains(const TLetterOnServer& Letter) const;
    bool ContainsOverlong(const TLetterOnServer& Letter) const;

    // Records a letter whose receipts are all on disk; written at once. A letter without an id, a size or a
    // header digest cannot be told again and is not recorded. Throws FileError when the record cannot be
    // written.
    void Add(const QString& Uid, qint64 Size, const QByteArray& Digest);
    // Records a letter left on the server because it could not be read whole; as Add.
    void AddOverlong(const QString& Uid, qint64 Size, const QByteArray& Digest);
    // Forgets the letters whose deletion the server confirmed and, when the listing of the receive is known
    // (the ids on the server when it began), the letters it did not list. Written at once when anything went;
    // throws FileError when it cannot be.
    void Forget(const QStringList& Deleted, const QStringList* Listed);

    // The record's file: one line "<id> <size> <digest>" per letter (the digest in lower-case hex), followed by
    // " overlong" for a letter that could not be read whole, in the order of the ids. Lines of an older form ("<id>",
    // "<id> <size>") and any line that is not a letter are passed over: such a letter is downloaded again as a
    // new one.
    static TLetters ParseRecord(const QByteArray& Bytes);
    static QByteArray RecordBytes(const TLetters& Letters);

private:
    bool Holds(const QString& Uid, const TLetter& Letter) const;
    bool Holds(const TLetterOnServer& Letter, bool Overlong) const;
    void Put(const QString& Uid, const TLetter& Letter);
    void Save() const;

    QString FFileName;
    TLetters FLetters;
};

} // namespace qax
