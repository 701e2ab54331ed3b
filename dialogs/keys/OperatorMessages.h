#pragma once

// The message boxes of the key dialogs and login prompts: a warning with OK, and a question with Yes and No,
// both captioned "Повідомлення оператору" and owned by the dialog's window.

#include <QString>

class QLineEdit;
class QWidget;

namespace tarvel {

void operatorWarning(QWidget* owner, const QString& text);
// True only when the user answers Yes.
bool operatorQuestion(QWidget* owner, const QString& text);

// Makes edit take secrets and login names: at most maxLength characters, each one code page 1251 can hold (a
// character it cannot hold would reach the caller as "?", a different secret from the one typed).
void restrictToNarrowText(QLineEdit* edit, int maxLength);

} // namespace tarvel
