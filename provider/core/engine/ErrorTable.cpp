/*
 * Holds the provider's error texts in three languages, converts them once to code page 1251 and
 * builds the messages that the engine's exports show and return. GetErrorText maps a code and a
 * language to one column of gColumns. FormatErrorMessage and FormatErrorText join an operation
 * text, the label row 32769 and the code's text. ReportError chains these into a box, unless
 * exportFlags().silent is set, and into the caller's outputs. Boxes convert the text back to UTF-8
 * for the platform handler and take row 32770 as their caption.
 */
#include "ErrorTable.h"

#include "platform/MessageBox.h"
#include "platform/Text.h"

#include <array>
#include <cstdio>
#include <string>

namespace nostrel {

namespace {

// One table row: a provider code and its text in each language, all UTF-8 literals.
struct ErrorRow
{
    // Codes are unique across the table, so the first match found by GetErrorText is the only
    // match.
    int32_t code;
    const char* ukrainian; // UTF-8 in the source; converted once when the library is loaded
    const char* russian;
    const char* english;
};

// The rows in table order; GetErrorText searches from the top.
constexpr ErrorRow kRows[] = {
    {0, "Виконано успішно", "Выполнено успешно", "Executed successfully"},
    {65535, "Невідома помилка", "Неизвестная ошибка", "Unknown error"},
    {65534, "Операція не підтримується", "Операция не поддерживается", "Operation is not supported"},
    {1, "Бібліотека не ініціалізована", "Библиотека не инициализирована", "Library is not initialized"},
    {2, "Невірний параметр", "Неверный параметр", "Incorrect parameter"},
    {3,
     "Виникла помилка при завантажені базових бібліотек",
     "Возникла ошибка при загрузке базовых библиотек",
     "Error at loading base libraries"},
    {4,
     "Виникла помилка при зчитуванні параметрів",
     "Возникла ошибка при считывании параметров",
     "Error at reading settings"},
    {5,
     "Виникла помилка при передачі запиту на сервер ЦСК за протоколом HTTP",
     "Возникла ошибка при передаче запроса на сервер ЦСК по протоколу HTTP",
     "Error at request transfer to CA's server by HTTP protocol"},
    {6, "Виникла помилка при виділені пам'яті", "Возникла ошибка при выделении памяти", "Error at allocation memory"},
    {7, "Перелік закінчено", "Перечисление закончено", "End of enum"},
    {8,
     "Автентифікація на proxy-сервері не пройдена або не можлива",
     "Аутентификация на proxy-сервере не пройдена или не возможна",
     "Authentification on proxy-server not possible"},
    {9,
     "Діалог з оператором не підтримується",
     "Диалог с оператором не поддерживается",
     "Dialog with an operator is not supported"},
    {10,
     "Виникла помилка при завантаженні файлу з HTTP-сервера",
     "Возникла ошибка при загрузке файла с HTTP-сервера",
     "Error at the load of file from a HTTP-server"},
    {11,
     "Виникла помилка при записі параметрів",
     "Возникла ошибка при записи параметров",
     "Error at the writing settings"},
    {12, "Операція відмінена оператором", "Операция отменена оператором", "Operation is canceled by operator"},
    {13,
     "Доступ до сервера ЦСК не можливий (увімкнено offline-режим)",
     "Доступ к серверу ЦСК не возможен (включен offline-режим)",
     "Access to the CA-server is impossible (offline-mode)"},
    {17,
     "Виникла помилка при роботі з носієм ключової інформації",
     "Возникла ошибка при работе с носителем ключевой информации",
     "Error during work with key media"},
    {18,
     "Виникла помилка при доступі до носія ключової інформації",
     "Возникла ошибка при доступе к носителю ключевой информации",
     "Error at access to the key media"},
    {19,
     "Виникла помилка при зчитуванні особистого ключа з носія ключової інформації",
     "Возникла ошибка при считывании личного ключа с носителя ключевой информации",
     "Error at reading private key from the key media"},
    {20,
     "Виникла помилка при запису особистого ключа на носій ключової інформації",
     "Возникла ошибка при записи личного ключа на носитель ключевой информации",
     "Error at writing private key to the key media"},
    {21,
     "Носій ключової інформації не підтримує знищення даних",
     "Носитель ключевой информации не поддерживает уничтожение данных",
     "Key media does not support deleting"},
    {22,
     "Виникла помилка при видаленні особистого ключа з носія ключової інформації",
     "Возникла ошибка при удалении личного ключа с носителя ключевой информации",
     "Error at deleting private key from key media"},
    {23,
     "Виникла помилка при очищенні носія ключової інформації",
     "Возникла ошибка при очистке носителя ключевой информации",
     "Error at cleaning key media"},
    {24,
     "Виникла помилка при відкритті особистого ключа (невірний пароль чи ключ пошкоджений)",
     "Возникла ошибка при открытии личного ключа (неверный пароль или ключ поврежден)",
     "Error at opening private key (an incorrect password or key is damaged)"},
    {33,
     "Виникла помилка при розборі чи формуванні даних (пошкоджені дані чи невірний формат)",
     "Возникла ошибка при разборе или формировании данных (поврежденные данные или неверный формат)",
     "Error at parsing or generating data (data corrupted or wrong format)"},
    {34,
     "Виникла помилка при виконанні криптоперетворень",
     "Возникла ошибка при выполнении криптопреобразований",
     "Cryptographic operation failed"},
    {35, "Невірний підпис", "Неверная подпись", "Wrong signature"},
    {36,
     "Виникла помилка при автентифікації (дані автентифікації пошкоджені)",
     "Возникла ошибка при аутентификации (данные аутентификации повреждены)",
     "Authentification error (authentification data corrupted)"},
    {37,
     "Власник особистого ключа відсутній у списку отримувачів зашифрованих даних",
     "Владелец личного ключа отсутствует в списке получателей зашифрованных данных",
     "Private key owner is not in list of data recipients"},
    {49,
     "Виникла помилка при роботі з файловим сховищем сертифікатів та СВС",
     "Возникла ошибка при работе с файловым хранилищем сертификатов и СОС",
     "Errror occured at working with CRLs and certificate's file storage"},
    {50,
     "Сертифікат пошкоджений або не може бути використаний",
     "Сертификат поврежден или не может быть использован",
     "Certificate corrupted or cannot be used"},
    {51, "Сертифікат не знайдено", "Сертификат не найден", "Certificate not found"},
    {52,
     "Сертифікат не чинний за строком дії або закінчився строк дії відповідного особистого ключа",
     "Сертификат не действителен по сроку действия или закончился срок действия соответствующего личного ключа",
     "Certificate or corresponding private key invalid by time"},
    {53,
     "Сертифікат не чинний (при перевірці за допомогою СВС)",
     "Сертификат не действителен (при проверке по СОС)",
     "Certificate is invalid (while verifying in CRL)"},
    {54, "СВС пошкоджений", "СОС поврежден", "Corrupted CRL"},
    {55,
     "Не знайдено діючих СВС (можливо виникла помилка при їх завантаженні з сервера ЦСК або завантаження не можливе)",
     "Не найдено действующих СОС (возможно возникла ошибка при их загрузке с сервера ЦСК или загрузка не возможна)",
     "No valid CRLs found (may be an error occured on loading it from CA server, or loading unavaliable"},
    {65,
     "Виникла помилка при отриманні позначки часу",
     "Возникла ошибка при получении метки времени",
     "Error at recieving time stamp"},
    {66,
     "Виникла помилка при розборі відповіді від TSP-сервера",
     "Возникла ошибка при разборе ответа от TSP-сервера",
     "Error occured during TSP-server response parsing"},
    {67,
     "Сертифікат TSP-сервера не знайдено",
     "Сертификат TSP-сервера не найден",
     "TSP-server's certificate not found"},
    {68,
     "Сертифікат TSP-сервера не чинний (можливо не знайдено діючих СВС)",
     "Сертификат TSP-сервера не действителен (возможно не найдено действующих СОС)",
     "TSP-server's certificate invalid (may be no valid CRLs found)"},
    {81,
     "Виникла помилка при спробі отримати статус сертифікату за протоколом OCSP",
     "Возникла ошибка при попытке получения статуса сертифіката по протоколу OCSP",
     "Error at an attempt to get status of certificate by OCSP protocol"},
    {82,
     "Виникла помилка при розборі відповіді від OCSP-сервера",
     "Возникла ошибка при разборе ответа от OCSP-сервера",
     "Error at the analysis of answer from an OCSP-server"},
    {83,
     "Сертифікат не чинний (при перевірці за протоколом OCSP)",
     "Сертификат не действителен (при проверке по протоколу OCSP)",
     "Certificate not operating (at verification by OCSP protocol)"},
    {84,
     "Сертифікат OCSP-сервера не знайдено",
     "Сертификат OCSP-сервера не найден",
     "Certificate of OCSP-server is not found"},
    {85,
     "Сертифікат OCSP-сервера не чинний (можливо не знайдено діючих СВС)",
     "Сертификат OCSP-сервера не действителен (возможно не неайдено действующих СОС)",
     "Certificate of OCSP-server not operating (possibly it is not found operating CRL)"},
    {97,
     "Виникла помилка при роботі з LDAP-сервером",
     "Возникла ошибка при работе с LDAP-сервером",
     "Error during work with a LDAP-server"},
    {32769, "Опис помилки", "Описание ошибки", "Error description"},
    {32770, "Повідомлення оператору", "Сообщение оператору", "Message to the operator"},
};

// The number of rows, which is also the length of every column in Columns.
constexpr std::size_t kRowCount = sizeof kRows / sizeof kRows[0];
static_assert(kRowCount == 48, "48 rows and the terminating row");

// Row 1 of the table; GetErrorText answers with it for any code it cannot find.
constexpr int32_t kUnknownCode = 65535;
// The label row placed between the operation and the code's text in every formatted message.
constexpr int32_t kLabelCode = 32769;
constexpr int32_t kCaptionCode = 32770;
// Size of the shared box buffer and of the errorText buffers that callers pass in: 1024 characters
// plus the terminator.
constexpr std::size_t kBoxTextSize = 1025;

// The three language columns and the default column in code page 1251, plus the terminating row's empty text.
struct Columns
{
    // Indexed as text[column][row], so a column number taken from GetErrorText's language selects
    // a whole language at once.
    std::array<std::array<std::string, kRowCount>, 4> text; // [0] default, [1..3] languages

    // Converts all 48 rows of each language once, so later lookups hand out pointers into these
    // strings without converting again.
    Columns()
    {
        for (std::size_t i = 0; i < kRowCount; ++i) {
            text[1][i] = platform::utf8ToCp1251(kRows[i].ukrainian);
            text[2][i] = platform::utf8ToCp1251(kRows[i].russian);
            text[3][i] = platform::utf8ToCp1251(kRows[i].english);
            // Column 0 is a separate copy of the Ukrainian column; languages 0, negative or above
            // 3 all land here.
            text[0][i] = text[1][i]; // the default language is Ukrainian
        }
    }
};

// Filled when the library is loaded, before any export can run.
const Columns gColumns;

// Shared output of FormatErrorMessage; each call overwrites the text of the one before, so a
// returned pointer stays valid only until the next call.
char gBoxText[kBoxTextSize];

// Turns a UTF-8 operation text into code page 1251 so that it joins the table texts in one
// encoding.
std::string cp1251(std::string_view utf8)
{
    return platform::utf8ToCp1251(utf8);
}

} // namespace

// A function-local static, created on first use, so every engine part reads the same flags.
ExportFlags& exportFlags()
{
    static ExportFlags flags;
    return flags;
}

// Linear search of kRows; the returned pointer stays valid for the life of the library because
// gColumns is never changed.
const char* GetErrorText(int32_t code, int32_t language)
{
    // Example: language 3 selects column 3, and GetErrorText(12, 3) gives "Operation is canceled
    // by operator"; language 7 or -1 falls to column 0, the Ukrainian copy.
    const std::size_t column = (language >= kLanguageUkrainian && language <= kLanguageEnglish) ? language : 0;
    // Example of the fallback: code 40 is in no row, so the search ends and the recursive call
    // returns row 1 in column 0; the language asked for is not kept.
    for (std::size_t i = 0; i < kRowCount; ++i) {
        if (kRows[i].code == code) {
            return gColumns.text[column][i].c_str();
        }
    }
    // Row 1 is 65535 ("unknown error"); the terminating row {0} is never reached because row 0 is 0.
    return GetErrorText(kUnknownCode, kLanguageDefault);
}

// The label and the code's text always come from the default column, whatever the caller's
// language.
const char* FormatErrorMessage(int32_t code, std::string_view operationUtf8, bool box)
{
    // Kept in a local string so that its buffer lives until snprintf has copied it.
    const std::string operation = cp1251(operationUtf8);
    // Example: code 12 and operation "Reading" with box set give "Reading.\n" followed by the
    // label, a colon and the text of 12; without box a space replaces the line break. snprintf
    // cuts the result at 1024 characters.
    std::snprintf(gBoxText,
                  sizeof gBoxText,
                  box ? "%s.\n%s: %s" : "%s. %s: %s",
                  operation.c_str(),
                  GetErrorText(kLabelCode),
                  GetErrorText(code));
    return gBoxText;
}

// Same text as FormatErrorMessage without box, written into the caller's buffer instead of the
// shared one.
void FormatErrorText(char* buffer, std::string_view operationUtf8, int32_t code)
{
    // A null errorText means the caller does not want the text, so nothing is formatted.
    if (buffer == nullptr) {
        return;
    }
    const std::string operation = cp1251(operationUtf8);
    // Writes up to kBoxTextSize bytes, so buffer must hold 1025 bytes; a longer message is cut and
    // still ends with a terminator.
    std::snprintf(buffer, kBoxTextSize, "%s. %s: %s", operation.c_str(), GetErrorText(kLabelCode), GetErrorText(code));
}

// The table keeps code page 1251 while the platform handler takes UTF-8, so both the text and the
// caption row 32770 are converted back.
int ShowProviderBox(const char* textCp1251, unsigned icon)
{
    // No owner window is passed; the return value is whatever button the handler reports.
    return platform::messageBox(platform::cp1251ToUtf8(textCp1251),
                                platform::cp1251ToUtf8(GetErrorText(kCaptionCode)),
                                platform::MB_OK | icon,
                                nullptr);
}

// For texts that are already UTF-8, such as the engine's own literals; only the caption is
// converted.
int ShowProviderBoxUtf8(std::string_view textUtf8, unsigned icon)
{
    return platform::messageBox(
        textUtf8, platform::cp1251ToUtf8(GetErrorText(kCaptionCode)), platform::MB_OK | icon, nullptr);
}

// The box, the text and the code all describe the same failure, so callers get one report in up to
// three forms.
void ReportError(int32_t code, int32_t* errorCode, std::string_view operationUtf8, char* errorText)
{
    // silent keeps the value from the first successful initialisation, so a silent process never
    // sees a box here, even after finalisation.
    if (exportFlags().silent == 0) {
        ShowProviderBox(FormatErrorMessage(code, operationUtf8, true));
    }
    // Runs whether or not a box was shown, so callers always receive the text and the code when
    // they pass the outputs.
    FormatErrorText(errorText, operationUtf8, code);
    if (errorCode != nullptr) {
        *errorCode = code;
    }
}

} // namespace nostrel
