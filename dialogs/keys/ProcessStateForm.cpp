/*
 * Builds and manages the modeless progress window that ShowProcessState puts up while its caller
 * blocks on slow work. One function-local pointer tracks the single live form: ShowProcessState
 * replaces any form already shown, then builds, sizes, centres and paints the new one before
 * returning, and HideProcessState clears the pointer and deletes the form. The form refuses both
 * close requests and Escape, so it goes away only when HideProcessState or closeProcessStateForGui
 * deletes it. State pictures are drawn in code from their index, not loaded.
 */
#include "ProcessStateForm.h"

#include "Gui.h"
#include "ShowConventions.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPointer>
#include <QScreen>

namespace tarvel {

namespace {

// Being a QPointer, the stored pointer turns null by itself once the form is deleted, so "if
// (current())" never sees a dangling form.
QPointer<TProcessStateForm>& current()
{
    static QPointer<TProcessStateForm> form;
    return form;
}

// The strip along the bottom edge of the library's windows.
QPixmap bottomLine(int width)
{
    // A width of 0 or less would give a null pixmap, so the strip is at least 1 pixel wide; its 3
    // rows match the height resizeEvent gives the label.
    QPixmap strip(qMax(width, 1), 3);
    QPainter p(&strip);
    QLinearGradient g(0, 0, strip.width(), 0);
    g.setColorAt(0, QColor(0x0C, 0x23, 0x49));
    g.setColorAt(1, QColor(0x6A, 0x8C, 0xC0));
    p.fillRect(strip.rect(), g);
    return strip;
}

} // namespace

TProcessStateForm::TProcessStateForm()
{
    setObjectName(QStringLiteral("ProcessStateForm"));
    setWindowTitle(QStringLiteral("Стан виконання"));
    // false leaves out the title-bar menu and close button, so the frame offers the user no way to
    // close the window.
    setDialogFrame(this, false);
    QFont f(QStringLiteral("Microsoft Sans Serif"));
    f.setPointSize(8);
    setFont(f);
    // Closing is refused in closeEvent anyway; HideProcessState deletes the form itself.
    setAttribute(Qt::WA_DeleteOnClose, false);

    LeftImage = new QLabel(this);
    LeftImage->setObjectName(QStringLiteral("LeftImage"));
    LeftImage->setGeometry(16, 8, 32, 32);
    LeftImage->setAttribute(Qt::WA_TranslucentBackground);

    StateLabel = new QLabel(QStringLiteral("Виконання..."), this);
    StateLabel->setObjectName(QStringLiteral("StateLabel"));
    StateLabel->move(56, 16);
    StateLabel->adjustSize();

    BottomLineImage = new QLabel(this);
    BottomLineImage->setObjectName(QStringLiteral("BottomLineImage"));
    BottomLineImage->setScaledContents(true);
    // Scaled contents stretch this 389-pixel strip to whatever width resizeEvent sets when the
    // form is resized to fit its text.
    BottomLineImage->setPixmap(bottomLine(389));

    resize(389, 50);
}

QPixmap TProcessStateForm::stateImage(int index)
{
    // One picture per state on the list's background colour: a disc in the state's hue with a white mark.
    QPixmap picture(32, 32);
    picture.fill(QColor(0xF0, 0xF0, 0xF0));
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    // The index spreads the hues evenly around the colour wheel: with 14 pictures, index 0 is hue
    // 0 and index 7 is hue 7 * 360 / 14 = 180.
    const QColor hue = QColor::fromHsv((index * 360 / kImageCount) % 360, 200, 190);
    p.setBrush(hue);
    p.setPen(hue.darker(140));
    p.drawEllipse(3, 3, 26, 26);
    p.setPen(QPen(Qt::white, 2));
    // The number of white marks is index + 1, so picture 0 has one mark and picture 13 has
    // fourteen, evenly rotated about the centre (16, 16).
    const int arms = index + 1;
    for (int i = 0; i < arms; ++i) {
        p.save();
        p.translate(16, 16);
        p.rotate(360.0 * i / arms);
        p.drawLine(0, -3, 0, -9);
        p.restore();
    }
    return picture;
}

void TProcessStateForm::closeEvent(QCloseEvent* event)
{
    // Ignoring every close request keeps the window up, including the close() that
    // HideProcessState sends before it hides and deletes the form.
    event->ignore();
}

void TProcessStateForm::reject()
{
    // Escape does not close it either.
}

void TProcessStateForm::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // Places the gradient strip on the bottom 3 rows at the full width after each resize,
    // including the one ShowProcessState makes to fit the text.
    BottomLineImage->setGeometry(0, height() - 3, width(), 3);
}

void ShowProcessState(const QString& text, int image, bool single, const QString& caption, uintptr_t owner)
{
    // Only one form exists at a time: the earlier one is deleted before a new one replaces it.
    if (current()) {
        HideProcessState();
    }
    repaintOwner(owner);

    auto* form = new TProcessStateForm;
    current() = form;
    if (!caption.isEmpty()) {
        form->setWindowTitle(caption);
    }
    if (single) {
        setSingleFrame(form);
    } else if (QWidget* parent = ownerWidget(owner)) {
        form->setParent(parent, form->windowFlags());
    }
    // Any index outside 0 to kImageCount - 1 falls back to picture 0, so stateImage is never asked
    // for a picture outside the set.
    if (image < 0 || image >= TProcessStateForm::kImageCount) {
        image = 0;
    }
    form->StateLabel->setText(text + QStringLiteral("..."));
    form->StateLabel->adjustSize();
    // The width follows the text, with the height kept at 50: a label at x 56 that is 100 pixels
    // wide gives 56 + 100 + 40 = 196.
    form->resize(form->StateLabel->x() + form->StateLabel->width() + 40, form->height());
    form->LeftImage->setPixmap(TProcessStateForm::stateImage(image));

    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // Centres the window on the primary screen's available area; with no primary screen it
        // stays where Qt puts it.
        form->move(area.center() - QPoint(form->width() / 2, form->height() / 2));
    }
    form->show();
    repaintOwner(owner);
    // The caller blocks as soon as this returns: draw the window now.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    form->repaint();
}

void HideProcessState()
{
    // The pointer is cleared before the form is closed and deleted, so anything run during that
    // sees no current form.
    QPointer<TProcessStateForm> form = current();
    current() = nullptr;
    if (!form) {
        return;
    }
    form->close(); // refused, as for the user
    form->hide();
    // The form is deleted directly because WA_DeleteOnClose is off and close() is refused.
    delete form.data();
}

TProcessStateForm* currentProcessState()
{
    return current().data();
}

void closeProcessStateForGui()
{
    HideProcessState();
}

} // namespace tarvel
