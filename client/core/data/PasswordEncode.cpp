/*
 * Turns passwords into stored text and back: each byte is shifted by a repeating key and the
 * result is Base64-encoded, and decoding reverses both steps. The key comes from the parameter
 * "password_scramble_key", or from the built-in default when that lookup throws. The text variants
 * convert through the narrow encoding and wipe the intermediate byte buffers.
 */
#include "client/core/data/PasswordEncode.h"

#include "client/core/Core.h"
#include "client/core/TextTools.h"
#include "client/core/mail/SecureBytes.h"

namespace qax {

namespace {

constexpr char DefaultScrambleKey[] = "{5E0B8C1A-37D4-4F96-A2E1-9C6B3D7F0A48}";
static_assert(sizeof(DefaultScrambleKey) - 1 == 38);

} // namespace

QByteArray PasswordScrambleKey()
{
    const QString fallback = QString::fromLatin1(DefaultScrambleKey);
    // Any exception from the configuration falls back to the built-in key.
    try {
        return Core::Configuration()->GetParam(QStringLiteral("password_scramble_key"), fallback).toLatin1();
    } catch (...) {
        return fallback.toLatin1();
    }
}

void ScramblePassword(QByteArray& Data, const QByteArray& Key, bool Encode)
{
    const qsizetype length = Key.size();
    // An empty key leaves the data unchanged.
    if (length == 0) {
        return;
    }
    for (qsizetype i = 0; i < Data.size(); ++i) {
        // Key use starts at index 1: with a 38-byte key, byte 0 uses Key[1] and byte 37 uses
        // Key[0]. Adding on encode and subtracting on decode both wrap modulo 256, so decoding
        // with the same key restores the bytes.
        const auto k = static_cast<unsigned char>(Key[(i + 1) % length]);
        const auto b = static_cast<unsigned char>(Data[i]);
        Data[i] = static_cast<char>(Encode ? b + k : b - k);
    }
}

QByteArray EncodePassword(const QByteArray& Password)
{
    if (Password.isEmpty()) {
        return {};
    }
    QByteArray scrambled = Password;
    ScramblePassword(scrambled, PasswordScrambleKey(), true);
    QByteArray stored = scrambled.toBase64();
    WipeBytes(scrambled);
    return stored;
}

QByteArray DecodePassword(const QByteArray& Stored)
{
    if (Stored.isEmpty()) {
        return {};
    }
    QByteArray text = Stored;
    // Line breaks are removed first, so stored text split over several lines still decodes.
    text.replace('\r', QByteArray()).replace('\n', QByteArray());
    QByteArray password = QByteArray::fromBase64(text);
    ScramblePassword(password, PasswordScrambleKey(), false);
    return password;
}

QString EncodePasswordText(const QString& Password)
{
    QByteArray narrow = ToNarrow(Password);
    const QByteArray stored = EncodePassword(narrow);
    WipeBytes(narrow);
    return QString::fromLatin1(stored);
}

QString DecodePasswordText(const QString& Stored)
{
    QByteArray narrow = DecodePassword(Stored.toLatin1());
    const QString password = FromNarrow(narrow);
    WipeBytes(narrow);
    return password;
}

} // namespace qax
