#include "Frames.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QPushButton>

namespace tarvel {

namespace {

void paintWhite(QWidget* w)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, Qt::white);
    w->setPalette(pal);
    w->setAutoFillBackground(true);
}

} // namespace

THelpButtonFrame::THelpButtonFrame(QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("HelpButtonFrame"));
    resize(119, 22);
    Image = new QLabel(this);
    Image->setObjectName(QStringLiteral("Image"));
    Image->setGeometry(0, 4, 16, 16);
    Button = new QPushButton(QStringLiteral("Допомога"), this);
    Button->setObjectName(QStringLiteral("Button"));
    Button->setGeometry(18, 0, 75, 22);
}

TImageLinkFrame::TImageLinkFrame(QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("ImageLinkFrame"));
    resize(214, 22);
    paintWhite(this);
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
    Label->installEventFilter(this);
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
    RPanel->setGeometry(137, 0, width() - 137, height());
    fitLabel(Label, LPanel->width());
    fitLabel(TextLabel, RPanel->width());
}

void TReportItemFrame::fitLabel(QLabel* label, int panelWidth)
{
    const int w = qMax(panelWidth - label->x(), 1);
    label->setFixedWidth(w);
    label->setFixedHeight(label->heightForWidth(w) > 0 ? label->heightForWidth(w) : label->sizeHint().height());
}

void TReportItemFrame::setRowHeight(int height)
{
    // The row sits at the top of its parent: only its height follows the content.
    setFixedHeight(height);
}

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
    setRowHeight(0);
}

void TReportItemFrame::SetLeftWidth(int width)
{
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
    setRowHeight(qMax(qMax(Label->height(), TextLabel->height()) + 2, Image->height() + 2));
}

} // namespace tarvel
