/*
 * Builds three small frames that forms embed: a help button beside a drawn question-mark picture,
 * a picture with an underlined link label that changes colour under the mouse, and one report row.
 * Each constructor places its children at fixed designed positions, then lets their sizes follow
 * their text. The link frame watches its label through an event filter for enter and leave, and
 * watches itself through mouse tracking. The report row splits into a left panel (picture and
 * wrapped caption) and a right panel (wrapped text); it derives the labels' heights from the panel
 * widths and its own fixed height from the tallest of them.
 */
#include "Frames.h"

#include "TextFit.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace tarvel {

namespace {

// A child widget paints its palette's window colour only when auto-fill is on, so both steps are
// needed for the white to show.
void paintWhite(QWidget* w)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, Qt::white);
    w->setPalette(pal);
    w->setAutoFillBackground(true);
}

// A question mark in a dark disc, in the colours of the library's other pictures.
QPixmap helpPicture()
{
    // The disc is drawn at a half-pixel offset with diameter 15, so its antialiased edge stays
    // inside the 16 by 16 picture.
    QPixmap picture(16, 16);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x0C, 0x23, 0x49));
    p.drawEllipse(QRectF(0.5, 0.5, 15, 15));
    QFont mark = p.font();
    mark.setPixelSize(12);
    mark.setBold(true);
    p.setFont(mark);
    p.setPen(Qt::white);
    p.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, QStringLiteral("?"));
    return picture;
}

} // namespace

THelpButtonFrame::THelpButtonFrame(QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("HelpButtonFrame"));
    // This is the designed size; the resize below can only widen or heighten it to fit the button
    // after its text has been measured.
    resize(119, 22);
    Image = new QLabel(this);
    Image->setObjectName(QStringLiteral("Image"));
    Image->setGeometry(0, 4, 16, 16);
    Image->setPixmap(helpPicture());
    Button = new QPushButton(QStringLiteral("Допомога"), this);
    Button->setObjectName(QStringLiteral("Button"));
    Button->setGeometry(18, 0, 75, 22);
    growToText(Button);
    // Example: if growToText widens the button to 90 at x 18, its right() is 107, so 108 is
    // needed; that is less than 119, and the frame keeps its width.
    resize(qMax(width(), Button->geometry().right() + 1), qMax(height(), Button->height()));
}

TImageLinkFrame::TImageLinkFrame(QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("ImageLinkFrame"));
    resize(214, 22);
    paintWhite(this);
    // With tracking on, mouseMoveEvent arrives without a pressed button, so moving over the frame
    // outside the label resets the label's colour.
    setMouseTracking(true);
    Image = new QLabel(this);
    Image->setObjectName(QStringLiteral("Image"));
    Image->setGeometry(0, 4, 16, 16);
    Label = new QLabel(QStringLiteral("Посилання..."), this);
    Label->setObjectName(QStringLiteral("Label"));
    QFont f = Label->font();
    f.setUnderline(true);
    Label->setFont(f);
    Label->setCursor(Qt::PointingHandCursor);
    Label->move(22, 4);
    Label->adjustSize();
    // The frame filters the label's events itself, so enter and leave are caught without a QLabel
    // subclass.
    Label->installEventFilter(this);
}

void TImageLinkFrame::fitLabel()
{
    Label->adjustSize();
    // expandedTo never shrinks. Example: a label at x 22 that is 250 wide has right() 271, so the
    // frame widens from 214 to 272, while its height stays 22 when the label's bottom is above
    // that.
    resize(size().expandedTo(QSize(Label->geometry().right() + 1, Label->geometry().bottom() + 1)));
}

void TImageLinkFrame::setLabelColour(const QColor& colour)
{
    // A white link stays white: it stands on a dark picture.
    if (Label->palette().color(QPalette::WindowText) == QColor(Qt::white)) {
        return;
    }
    QPalette pal = Label->palette();
    pal.setColor(QPalette::WindowText, colour);
    Label->setPalette(pal);
}

void TImageLinkFrame::LabelMouseEnter()
{
    setLabelColour(linkColour());
}

void TImageLinkFrame::LabelMouseLeave()
{
    // Leaving the label and moving over the frame both restore the application's default text
    // colour.
    setLabelColour(QApplication::palette().color(QPalette::WindowText));
}

void TImageLinkFrame::FrameMouseMove()
{
    setLabelColour(QApplication::palette().color(QPalette::WindowText));
}

bool TImageLinkFrame::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Label) {
        if (event->type() == QEvent::Enter) {
            LabelMouseEnter();
        } else if (event->type() == QEvent::Leave) {
            LabelMouseLeave();
        }
    }
    // The event is passed on, not consumed, so the label still handles its own enter and leave.
    return QFrame::eventFilter(watched, event);
}

void TImageLinkFrame::mouseMoveEvent(QMouseEvent* event)
{
    FrameMouseMove();
    QFrame::mouseMoveEvent(event);
}

TReportItemFrame::TReportItemFrame(QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("ReportItemFrame"));
    resize(451, 109);
    BasePanel = new QFrame(this);
    BasePanel->setObjectName(QStringLiteral("BasePanel"));
    LPanel = new QFrame(BasePanel);
    LPanel->setObjectName(QStringLiteral("LPanel"));
    paintWhite(LPanel);
    RPanel = new QFrame(BasePanel);
    RPanel->setObjectName(QStringLiteral("RPanel"));
    paintWhite(RPanel);

    Image = new QLabel(LPanel);
    Image->setObjectName(QStringLiteral("Image"));
    Image->setGeometry(0, 0, 16, 16);
    Image->setAttribute(Qt::WA_TranslucentBackground);
    Label = new QLabel(LPanel);
    Label->setObjectName(QStringLiteral("Label"));
    Label->setWordWrap(true);
    Label->move(22, 0);
    TextLabel = new QLabel(RPanel);
    TextLabel->setObjectName(QStringLiteral("TextLabel"));
    TextLabel->setWordWrap(true);
    TextLabel->move(16, 0);

    LPanel->setGeometry(0, 0, 137, height());
    // At the designed 451 width the right panel is 451 - 137 = 314 wide; with the labels' x
    // offsets, Label gets 115 and TextLabel 298.
    RPanel->setGeometry(137, 0, width() - 137, height());
    fitLabel(Label, LPanel->width());
    fitLabel(TextLabel, RPanel->width());
}

void TReportItemFrame::fitLabel(QLabel* label, int panelWidth)
{
    // The width is kept at least 1 when a panel is narrower than the label's x offset.
    // heightForWidth gives the wrapped height; the size hint is the fallback when it is not
    // positive.
    const int w = qMax(panelWidth - label->x(), 1);
    label->setFixedWidth(w);
    label->setFixedHeight(label->heightForWidth(w) > 0 ? label->heightForWidth(w) : label->sizeHint().height());
}

void TReportItemFrame::setRowHeight(int height)
{
    // The row sits at the top of its parent: only its height follows the content.
    setFixedHeight(height);
}

// The left panel keeps its width; the right panel takes the rest, and both follow the frame's
// height.
void TReportItemFrame::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    BasePanel->setGeometry(rect());
    LPanel->setGeometry(0, 0, LPanel->width(), height());
    RPanel->setGeometry(LPanel->width(), 0, width() - LPanel->width(), height());
}

void TReportItemFrame::Clear()
{
    Image->clear();
    Label->clear();
    TextLabel->clear();
    // Setting the row height to 0 collapses an emptied row.
    setRowHeight(0);
}

void TReportItemFrame::SetLeftWidth(int width)
{
    // Example: width 200 on a 451-wide frame puts the right panel at x 200, 251 wide, and refits
    // Label to 178 and TextLabel to 235.
    LPanel->setGeometry(0, 0, width, height());
    RPanel->setGeometry(width, 0, this->width() - width, height());
    fitLabel(Label, LPanel->width());
    fitLabel(TextLabel, RPanel->width());
}

void TReportItemFrame::SetItem(const QString& leftText,
                               const QString& rightText,
                               const QList<QPixmap>* imageList,
                               int imageIndex)
{
    // A null list or an out-of-range index leaves the previous picture in place.
    if (imageList != nullptr && imageIndex >= 0 && imageIndex < imageList->size()) {
        const QPixmap& picture = imageList->at(imageIndex);
        Image->setPixmap(picture);
        Image->resize(picture.size());
    }
    if (!leftText.isEmpty()) {
        Label->setText(leftText);
        fitLabel(Label, LPanel->width());
    }
    if (!rightText.isEmpty()) {
        TextLabel->setText(rightText);
        fitLabel(TextLabel, RPanel->width());
    }
    // Example: labels 13 and 39 high with a 16-high picture give max(41, 18) = 41. Because the
    // picture starts at 16 by 16, a filled row is never lower than 18.
    setRowHeight(qMax(qMax(Label->height(), TextLabel->height()) + 2, Image->height() + 2));
}

} // namespace tarvel
