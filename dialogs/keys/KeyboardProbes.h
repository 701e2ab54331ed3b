#pragma once

// What the key-media frame shows of the keyboard: a two-letter label of the active layout's language and whether
// Caps Lock is on. Both come from probes that tests may replace. The layout itself is never forced on this platform
// (platform::keyboardLayoutForcingAvailable()), so the frame only watches it.

#include <QLocale>
#include <QString>

#include <functional>
#include <optional>

namespace tarvel {

// The label of a primary language number (the low byte of a keyboard layout's handle): 112 entries, numbers of
// 112 and more use the last one; "-" where no label is known.
QString keyboardLanguageLabel(int primaryLanguage);

// The primary language number of a language; nothing for a language the table does not name.
std::optional<int> primaryLanguageOf(QLocale::Language language);

// The primary language number of the language of the active keyboard layout (in an X11 session, XKB's active
// group of the core keyboard); nothing when no layout can be read or its language has no number.
using LanguageProbe = std::function<std::optional<int>()>;
// Whether Caps Lock is on.
using CapsLockProbe = std::function<bool()>;

// The probes in use; an empty function restores the built-in one. Each returns the previous probe.
LanguageProbe setLanguageProbe(LanguageProbe probe);
CapsLockProbe setCapsLockProbe(CapsLockProbe probe);

std::optional<int> currentPrimaryLanguage();
bool capsLockOn();

} // namespace tarvel
