// Key passwords as the profile table keeps them: each byte shifted by a byte of the scrambling key, then
// Base64. The key is the parameter "password_scramble_key" of the shipped parameters, defaulting to the
// key every installation has used, so stored passwords stay readable.
#pragma once

#include <QByteArray>
#include <QString>

namespace qax {

// The scrambling key in use.
QByteArray PasswordScrambleKey();

// Shifts every byte of Data by the key's byte (i + 1) mod L: added when Encode, subtracted otherwise.
// An empty key changes nothing.
void ScramblePassword(QByteArray& Data, const QByteArray& Key, bool Encode);

// Narrow (windows-1251) password -> stored text, and back. The empty text stands for the empty password.
QByteArray EncodePassword(const QByteArray& Password);
QByteArray DecodePassword(const QByteArray& Stored);

// The same for the client's text, converted to and from windows-1251.
QString EncodePasswordText(const QString& Password);
QString DecodePasswordText(const QString& Stored);

} // namespace qax
