/*
 * Shows operator messages under one fixed caption. Also limits line edits to text that code page
 * 1251 can hold, by a maximum length and by a validator parented to the edit.
 */
#include "OperatorMessages.h"

#include "platform/Text.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QValidator>

namespace tarvel {

namespace {

const QString kCaption = QStringLiteral("Повідомлення оператору");

class NarrowTextValidator : public QValidator
{
public:
    using QValidator::QValidator;

    State validate(QString& input, int&) const override
    {
        for (const char32_t c : input.toUcs4()) {
            // A character that converts to '?' has no code page 1251 form, unless it was '?'
            // itself. One such character makes the whole input Invalid, so typed or pasted text
            // containing it is refused.
            if (c != U'?' && platform::codePointToCp1251(c) == '?') {
                return Invalid;
            }
        }
        return Acceptable;
    }
};

} // namespace

void operatorWarning(QWidget* owner, const QString& text)
{
    QMessageBox box(QMessageBox::Warning, kCaption, text, QMessageBox::Ok, owner);
    box.exec();
}

bool operatorQuestion(QWidget* owner, const QString& text)
{
    QMessageBox box(QMessageBox::Warning, kCaption, text, QMessageBox::Yes | QMessageBox::No, owner);
    // Returns true only when Yes is the button that closed the box.
    return box.exec() == QMessageBox::Yes;
}

void restrictToNarrowText(QLineEdit* edit, int maxLength)
{
    edit->setMaxLength(maxLength);
    edit->setValidator(new NarrowTextValidator(edit));
}

} // namespace tarvel
