/*
 * Supplies the key-media frame's keyboard readings: a two-letter label for a primary language
 * number, and whether Caps Lock is on. The language number comes from the name of the active XKB
 * group, which is matched to a QLocale language and then looked up in a table of numbers. Caps
 * Lock comes from the core keyboard's locked modifiers. Each reading goes through a replaceable
 * probe held in a function-local static, so a test can install its own with the setters and get
 * the built-in X11 reading back by installing an empty function. Outside an X11 session the
 * built-in probes report no language and Caps Lock off.
 */
#include "KeyboardProbes.h"

#include <QGuiApplication>

#include <X11/XKBlib.h>

#include <array>
#include <utility>

namespace tarvel {

namespace {

// The label table's nominal size. Numbers at or above it are clamped to its last index, 111,
// before the lookup. That index lies past the end of kLabels, so it yields "-".
constexpr int kLabelCount = 112;

// Labels by primary language number; the entries after the last listed one are "-".
constexpr std::array<const char*, 98> kLabels = {
    "NE", "AR", "BU", "CA", "CH", "CZ", "DA", "DE", "GR", "EN", "SP", "FI", "FR", "HE", "HU", "IC", "IT",
    "JA", "KO", "DU", "NO", "PO", "PO", "-",  "RO", "RU", "CR", "SL", "AL", "SW", "TH", "TU", "UR", "IN",
    "UK", "BE", "SL", "ES", "LA", "LI", "-",  "FA", "VI", "AR", "AZ", "BA", "-",  "MA", "-",  "-",  "-",
    "-",  "-",  "-",  "AF", "GE", "FA", "HI", "-",  "-",  "-",  "-",  "MA", "KA", "-",  "SW", "-",  "UZ",
    "TA", "BE", "PU", "GU", "OR", "TA", "TE", "KA", "MA", "AS", "MA", "SA", "-",  "-",  "-",  "-",  "-",
    "-",  "-",  "KO", "MA", "SI", "-",  "-",  "-",  "-",  "-",  "-",  "KA", "NE"};

// Languages and their primary language numbers.
constexpr std::pair<QLocale::Language, int> kLanguages[] = {
    {QLocale::Arabic, 0x01},      {QLocale::Bulgarian, 0x02},
    {QLocale::Catalan, 0x03},     {QLocale::Chinese, 0x04},
    {QLocale::Czech, 0x05},       {QLocale::Danish, 0x06},
    {QLocale::German, 0x07},      {QLocale::Greek, 0x08},
    {QLocale::English, 0x09},     {QLocale::Spanish, 0x0a},
    {QLocale::Finnish, 0x0b},     {QLocale::French, 0x0c},
    {QLocale::Hebrew, 0x0d},      {QLocale::Hungarian, 0x0e},
    {QLocale::Icelandic, 0x0f},   {QLocale::Italian, 0x10},
    {QLocale::Japanese, 0x11},    {QLocale::Korean, 0x12},
    {QLocale::Dutch, 0x13},       {QLocale::NorwegianBokmal, 0x14},
    {QLocale::Polish, 0x15},      {QLocale::Portuguese, 0x16},
    {QLocale::Romanian, 0x18},    {QLocale::Russian, 0x19},
    {QLocale::Croatian, 0x1a},    {QLocale::Serbian, 0x1a},
    {QLocale::Slovak, 0x1b},      {QLocale::Albanian, 0x1c},
    {QLocale::Swedish, 0x1d},     {QLocale::Thai, 0x1e},
    {QLocale::Turkish, 0x1f},     {QLocale::Urdu, 0x20},
    {QLocale::Indonesian, 0x21},  {QLocale::Ukrainian, 0x22},
    {QLocale::Belarusian, 0x23},  {QLocale::Slovenian, 0x24},
    {QLocale::Estonian, 0x25},    {QLocale::Latvian, 0x26},
    {QLocale::Lithuanian, 0x27},  {QLocale::Persian, 0x29},
    {QLocale::Vietnamese, 0x2a},  {QLocale::Armenian, 0x2b},
    {QLocale::Azerbaijani, 0x2c}, {QLocale::Basque, 0x2d},
    {QLocale::Macedonian, 0x2f},  {QLocale::Afrikaans, 0x36},
    {QLocale::Georgian, 0x37},    {QLocale::Faroese, 0x38},
    {QLocale::Hindi, 0x39},       {QLocale::Malay, 0x3e},
    {QLocale::Kazakh, 0x3f},      {QLocale::Swahili, 0x41},
    {QLocale::Uzbek, 0x43},       {QLocale::Tatar, 0x44},
    {QLocale::Bangla, 0x45},      {QLocale::Punjabi, 0x46},
    {QLocale::Gujarati, 0x47},    {QLocale::Odia, 0x48},
    {QLocale::Tamil, 0x49},       {QLocale::Telugu, 0x4a},
    {QLocale::Kannada, 0x4b},     {QLocale::Malayalam, 0x4c},
    {QLocale::Assamese, 0x4d},    {QLocale::Marathi, 0x4e},
    {QLocale::Sanskrit, 0x4f},    {QLocale::Konkani, 0x57},
    {QLocale::Manipuri, 0x58},    {QLocale::Sindhi, 0x59},
    {QLocale::Kashmiri, 0x60},    {QLocale::Nepali, 0x61},
};

// The X display of the running application in an X11 session; nullptr elsewhere.
Display* x11Display()
{
    // qobject_cast fails when the application is only a QCoreApplication, and the platform name
    // check lets only the xcb platform reach the X11 native interface query.
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (app == nullptr || QGuiApplication::platformName() != QStringLiteral("xcb")) {
        return nullptr;
    }
    auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr ? x11->display() : nullptr;
}

// XKB names a layout group after its language ("Ukrainian", "English (US)", "French (Canada)"); the name up to
// its bracket is the language's English name. A few layouts carry another word.
std::optional<QLocale::Language> languageOfGroupName(const QString& groupName)
{
    // section keeps everything before the first '(', so "French (Canada)" becomes "French". A name
    // without a bracket is kept whole, only trimmed, and an empty group name gives nothing.
    const QString name = groupName.section(QLatin1Char('('), 0, 0).trimmed();
    if (name.isEmpty()) {
        return std::nullopt;
    }
    // These words are checked first, so they map to the listed languages whatever the QLocale scan
    // below would find for them.
    static const std::pair<const char*, QLocale::Language> kOtherWords[] = {
        {"Norwegian", QLocale::NorwegianBokmal},
        {"Moldavian", QLocale::Romanian},
        {"Indian", QLocale::Hindi},
        {"Taiwanese", QLocale::Chinese},
    };
    for (const auto& [word, language] : kOtherWords) {
        if (name.compare(QLatin1String(word), Qt::CaseInsensitive) == 0) {
            return language;
        }
    }
    // Walks every QLocale language after C, comparing its English name without regard to case. The
    // first match wins, and a name matching no language gives nothing, so the caller reports no
    // language number.
    for (int l = QLocale::C + 1; l <= QLocale::LastLanguage; ++l) {
        const auto language = static_cast<QLocale::Language>(l);
        if (name.compare(QLocale::languageToString(language), Qt::CaseInsensitive) == 0) {
            return language;
        }
    }
    return std::nullopt;
}

// The name of the core keyboard's active layout group; empty when there is no X11 session or XKB gives none.
QString xkbActiveGroupName()
{
    Display* display = x11Display();
    if (display == nullptr) {
        return {};
    }
    XkbStateRec state{};
    // A failed state query gives an empty name, and the group bound guards the groups[] index used
    // below.
    if (XkbGetState(display, XkbUseCoreKbd, &state) != Success || state.group >= XkbNumKbdGroups) {
        return {};
    }
    // The keyboard description is allocated only to receive the group names. Every path after a
    // successful allocation frees it, with all its parts, before returning.
    XkbDescPtr keyboard = XkbAllocKeyboard();
    if (keyboard == nullptr) {
        return {};
    }
    QString name;
    if (XkbGetNames(display, XkbGroupNamesMask, keyboard) == Success && keyboard->names != nullptr) {
        const Atom atom = keyboard->names->groups[state.group];
        if (atom != None) {
            // The string from XGetAtomName is released with XFree once it has been copied into the
            // QString. A None atom means the group has no name, which leaves the result empty.
            if (char* text = XGetAtomName(display, atom)) {
                name = QString::fromUtf8(text);
                XFree(text);
            }
        }
    }
    XkbFreeKeyboard(keyboard, 0, True);
    return name;
}

// The active layout decides what the password field receives, whatever the process locale says.
std::optional<int> xkbLayoutLanguage()
{
    // Example: a group named "Ukrainian" maps to QLocale::Ukrainian and then to 0x22. An unnamed
    // group, or a language missing from the table, gives nothing.
    const std::optional<QLocale::Language> language = languageOfGroupName(xkbActiveGroupName());
    return language ? primaryLanguageOf(*language) : std::nullopt;
}

// Caps Lock is the locked Lock modifier of the core keyboard; only an X11 session says so.
bool xkbCapsLock()
{
    Display* display = x11Display();
    if (display == nullptr) {
        return false;
    }
    XkbStateRec state{};
    // A failed state query reads as off, the same as having no X11 session.
    return XkbGetState(display, XkbUseCoreKbd, &state) == Success && (state.locked_mods & LockMask) != 0;
}

LanguageProbe& languageProbe()
{
    // Starts empty, so the built-in XKB reading is used until a probe is installed. The static
    // lives for the whole process and is shared by every caller.
    static LanguageProbe probe;
    return probe;
}

CapsLockProbe& capsLockProbe()
{
    static CapsLockProbe probe;
    return probe;
}

} // namespace

QString keyboardLanguageLabel(int primaryLanguage)
{
    // Negative numbers have no entry and read "-" without a lookup.
    if (primaryLanguage < 0) {
        return QStringLiteral("-");
    }
    // Example: 0x19 indexes kLabels directly and gives "RU". 200 is clamped to 111, which lies
    // past kLabels, so the bounds check turns it into "-".
    const int index = primaryLanguage >= kLabelCount ? kLabelCount - 1 : primaryLanguage;
    return QString::fromLatin1(static_cast<std::size_t>(index) < kLabels.size() ? kLabels[index] : "-");
}

std::optional<int> primaryLanguageOf(QLocale::Language language)
{
    // A linear search in which the first pair with the language wins. Croatian and Serbian share
    // 0x1a, so a number does not lead back to a single language.
    for (const auto& [l, number] : kLanguages) {
        if (l == language) {
            return number;
        }
    }
    return std::nullopt;
}

LanguageProbe setLanguageProbe(LanguageProbe probe)
{
    // std::exchange stores the new probe and hands back the old one, so a test can restore it
    // afterwards. An empty probe makes the readers below fall back to XKB.
    return std::exchange(languageProbe(), std::move(probe));
}

CapsLockProbe setCapsLockProbe(CapsLockProbe probe)
{
    return std::exchange(capsLockProbe(), std::move(probe));
}

std::optional<int> currentPrimaryLanguage()
{
    // An installed probe replaces the XKB reading entirely, including when it returns nothing.
    return languageProbe() ? languageProbe()() : xkbLayoutLanguage();
}

bool capsLockOn()
{
    // Follows the same rule as the language reading: an installed probe is used alone, and an
    // empty one falls back to XKB.
    return capsLockProbe() ? capsLockProbe()() : xkbCapsLock();
}

} // namespace tarvel
