/*
 * Converts between QString and windows-1251 bytes through the platform code-page routines, and
 * takes UTF-8 only when the bytes validate as UTF-8. It also trims by UTF-16 code unit and tests
 * for plain digit words.
 */
#include "client/core/TextTools.h"

#include "platform/Text.h"

#include <algorithm>

namespace qax {

QByteArray ToNarrow(const QString& Text)
{
    // Text's UTF-16 code units are passed as a view; size() counts code units, so a surrogate pair
    // counts as two.
    return QByteArray::fromStdString(platform::utf16ToCp1251(
        std::u16string_view(reinterpret_cast<const char16_t*>(Text.utf16()), static_cast<std::size_t>(Text.size()))));
}

QString FromNarrow(std::string_view Bytes)
{
    return QString::fromStdU16String(platform::cp1251ToUtf16(Bytes));
}

QString FromNarrow(const QByteArray& Bytes)
{
    return FromNarrow(std::string_view(Bytes.constData(), static_cast<std::size_t>(Bytes.size())));
}

QString FromUtf8OrNarrow(const QByteArray& Bytes)
{
    const std::string_view view(Bytes.constData(), static_cast<std::size_t>(Bytes.size()));
    if (platform::isValidUtf8(view)) {
        return QString::fromUtf8(Bytes);
    }
    return FromNarrow(view);
}

QString TrimText(const QString& Text)
{
    qsizetype begin = 0;
    qsizetype end = Text.size();
    // Compares code units, so "\t ab \n" trims to "ab"; an empty or all-blank text gives an empty
    // string.
    while (begin < end && Text.at(begin).unicode() <= 0x20) {
        ++begin;
    }
    while (end > begin && Text.at(end - 1).unicode() <= 0x20) {
        --end;
    }
    return Text.mid(begin, end - begin);
}

bool IsDecimal(const QByteArray& Word)
{
    return !Word.isEmpty() && std::all_of(Word.cbegin(), Word.cend(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace qax
