/*
 * Holds a one-entry help table, an exact-key lookup into it, and a fixed-size white modal dialog.
 * The dialog shows the entry's title in a read-only line and its text in a read-only memo, with
 * drawn picture and rules around them. A key that is not in the table gives a not-found message in
 * the title line and an empty memo. ShowHelpPage builds the dialog on the stack and runs it until
 * it is closed.
 */
#include "HelpPageForm.h"

#include "ShowConventions.h"
#include "TextFit.h"

#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>

namespace tarvel {

namespace {

// The key is matched exactly and case-sensitively; ShowHelpPage callers pass this same spelling.
const HelpEntry kHelp[] = {
    {"PasswordRequirments",
     "Вимоги до надійного пароля",
     "Вимоги до надійного пароля захисту особистого ключа:\r\n"
     "  * довжина - не меньше 8 символів;\r\n"
     "  * не повинен містити однакові символи;\r\n"
     "  * не повинен містити підряд більше ніж 2 символи\r\n"
     "    з розкладинки клавіатури;\r\n"
     "  * дозволені символи - 'a-z', 'A-Z', '0-9', '+', '-'.\r\n"},
};

// The white fill matches the dialog's white window, so no square shows around the disc.
QPixmap infoPicture()
{
    QPixmap picture(48, 48);
    picture.fill(Qt::white);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0x0C, 0x23, 0x49));
    p.setPen(Qt::NoPen);
    p.drawEllipse(4, 4, 40, 40);
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setBold(true);
    f.setPixelSize(28);
    p.setFont(f);
    p.drawText(QRect(4, 4, 40, 40), Qt::AlignCenter, QStringLiteral("i"));
    return picture;
}

QFrame* line(QWidget* parent, const QString& name, int y)
{
    auto* l = new QFrame(parent);
    l->setObjectName(name);
    l->setFrameShape(QFrame::HLine);
    // The rule is 421 wide from x 8: the 437-wide form minus 8 at each side.
    l->setGeometry(8, y, 421, 1);
    return l;
}

} // namespace

const HelpEntry* findHelpEntry(const QString& key)
{
    for (const HelpEntry& e : kHelp) {
        // A linear scan that returns the first equal key; QString equality is case-sensitive.
        if (key == QString::fromUtf8(e.key)) {
            return &e;
        }
    }
    return nullptr;
}

THelpPageForm::THelpPageForm(const QString& key)
{
    setObjectName(QStringLiteral("HelpPageForm"));
    setWindowTitle(QStringLiteral("Інформація оператору"));
    setDialogFrame(this, true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setAutoFillBackground(true);
    setFixedSize(437, 311);

    TopImage = new QLabel(this);
    TopImage->setObjectName(QStringLiteral("TopImage"));
    TopImage->setGeometry(8, 8, 48, 48);
    TopImage->setPixmap(infoPicture());

    TopLabel = new QLabel(QStringLiteral("Інформація оператору"), this);
    TopLabel->setObjectName(QStringLiteral("TopLabel"));
    QFont bold = TopLabel->font();
    bold.setBold(true);
    TopLabel->setFont(bold);
    TopLabel->setGeometry(64, 8, 365, 20);

    TopMemo = new QLineEdit(this);
    TopMemo->setObjectName(QStringLiteral("TopMemo"));
    TopMemo->setReadOnly(true);
    TopMemo->setFrame(false);
    TopMemo->setGeometry(64, 32, 365, 20);

    line(this, QStringLiteral("TopLineImage"), 62);

    HelpMemo = new QPlainTextEdit(this);
    HelpMemo->setObjectName(QStringLiteral("HelpMemo"));
    HelpMemo->setReadOnly(true);
    HelpMemo->setFrameShape(QFrame::NoFrame);
    HelpMemo->setGeometry(8, 70, 421, 192);

    line(this, QStringLiteral("BottomLineImage"), 270);

    CloseButton = new QPushButton(QStringLiteral("Закрити"), this);
    CloseButton->setObjectName(QStringLiteral("CloseButton"));
    CloseButton->setDefault(true);
    // The start is 437 - 8 - 75 = 354; after growToText the button is moved back so its right edge
    // stays 8 from the form's edge. Example: a width of 90 puts it at x 339.
    CloseButton->setGeometry(437 - 8 - 75, 278, 75, 25);
    growToText(CloseButton);
    CloseButton->move(437 - 8 - CloseButton->width(), CloseButton->y());
    // Closing only rejects; nothing is read back from the form.
    connect(CloseButton, &QPushButton::clicked, this, &QDialog::reject);

    // Base is the edits' background; painting it white makes the read-only fields blend into the
    // white window.
    for (QWidget* w : {static_cast<QWidget*>(TopMemo), static_cast<QWidget*>(HelpMemo)}) {
        QPalette white = w->palette();
        white.setColor(QPalette::Base, Qt::white);
        w->setPalette(white);
    }

    if (const HelpEntry* entry = findHelpEntry(key)) {
        TopMemo->setText(QString::fromUtf8(entry->title));
        // The table keeps CR LF line ends; the memo is given LF only.
        HelpMemo->setPlainText(QString::fromUtf8(entry->text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    } else {
        TopMemo->setText(QStringLiteral("Інформації за данним питанням на знайдено"));
        HelpMemo->clear();
    }
    move(64, 64);
}

bool THelpPageForm::event(QEvent* e)
{
    if (e->type() == QEvent::WindowActivate) {
        // Focus goes back to the close button each time the window becomes active.
        CloseButton->setFocus();
    }
    return QDialog::event(e);
}

void ShowHelpPage(const QString& key)
{
    THelpPageForm form(key);
    form.exec();
}

} // namespace tarvel
