#pragma once

// The provider's error table and the routines every engine part reports through. Table texts are held in
// code page 1251 (filled when the library is loaded); operation messages are given in UTF-8 and written into
// callers' buffers in code page 1251. Boxes go through the platform's message-box handler.

#include <cstdint>
#include <string_view>

namespace nostrel {

// Language of GetErrorText: 1 Ukrainian, 2 Russian, 3 English; 0 and anything above 3 the default column.
enum ErrorLanguage : int32_t
{
    kLanguageDefault = 0,
    kLanguageUkrainian = 1,
    kLanguageRussian = 2,
    kLanguageEnglish = 3
};

// The table text of code in code page 1251; an unknown code yields the text of 65535.
const char* GetErrorText(int32_t code, int32_t language = kLanguageDefault);

// "<operation>.\n<label>: <text>" (box) or "<operation>. <label>: <text>" into the shared box-text buffer.
const char* FormatErrorMessage(int32_t code, std::string_view operationUtf8, bool box);

// "<operation>. <label>: <text>" into buffer (1025 bytes); nothing when buffer is null.
void FormatErrorText(char* buffer, std::string_view operationUtf8, int32_t code);

// Unless silent, the box of FormatErrorMessage; then the text into errorText and code into errorCode (each
// when given).
void ReportError(int32_t code, int32_t* errorCode, std::string_view operationUtf8, char* errorText);

// A modal box without owner, captioned with the table text of 32770; text in code page 1251. The icon is
// MB_ICONERROR unless given. Answers the button pressed.
int ShowProviderBox(const char* textCp1251, unsigned icon = 0x10);
int ShowProviderBoxUtf8(std::string_view textUtf8, unsigned icon = 0x10);

// Clears an export's error outputs on entry.
inline void ClearErrorOutputs(int32_t* errorCode, char* errorText)
{
    if (errorCode != nullptr) {
        *errorCode = 0;
    }
    if (errorText != nullptr) {
        errorText[0] = '\0';
    }
}

// Process-wide flags of the export layer.
struct ExportFlags
{
    bool initialised = false;
    int32_t silent = 0; // as passed to the first successful initialisation; kept across finalisation
};

ExportFlags& exportFlags();

} // namespace nostrel
