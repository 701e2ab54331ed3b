/*
 * Builds a fixed-size busy panel and drives it for the ISplash interface through TSplashImpl.
 * TSplashImpl creates the form on the host and installs it as the host's event filter, so each
 * host resize recentres it. While the panel is shown, the host has the wait cursor. The cancel
 * button forwards clicks to FOnCancelEvent, which TSplashImpl reads and writes on the form.
 * FVisible records whether show or Hide ran last, so SetVisible ignores a repeat.
 */
#include "client/core/ui/SplashForm.h"

#include "client/core/Core.h"
#include "client/core/Dialogs.h"
#include "client/core/ui/LoadAnimation.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace qax {

ISplashPtr factory::NewSplash(QWidget* MainForm)
{
    return std::make_shared<TSplashImpl>(MainForm);
}

// With no host the panel becomes a frameless tool window of its own; with a host it is a plain
// child widget drawn inside it.
TFormSplash::TFormSplash(QWidget* MainForm)
    : QWidget(MainForm, MainForm == nullptr ? Qt::FramelessWindowHint | Qt::Tool : Qt::Widget)
    , FMainForm(MainForm)
{
    setObjectName(QStringLiteral("FormSplash"));
    setFixedSize(kWidth, kHeight);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    Panel = new QFrame(this);
    Panel->setObjectName(QStringLiteral("Panel"));
    Panel->setFrameShape(QFrame::Box);
    Panel->setLineWidth(1);
    Panel->setAutoFillBackground(true);
    Panel->setBackgroundRole(QPalette::Base);
    Panel->setCursor(Qt::WaitCursor);
    outer->addWidget(Panel);

    // Border 5 inside the frame line, then the inner margins 10, 10, 10, 5.
    auto* column = new QVBoxLayout(Panel);
    column->setContentsMargins(15, 15, 15, 10);
    column->setSpacing(0);
    auto* row = new QHBoxLayout();
    row->setSpacing(0);
    column->addLayout(row, 1);

    Animate = new TLoadAnimation(Panel);
    Animate->setObjectName(QStringLiteral("Animate"));
    Animate->setCursor(Qt::WaitCursor);
    row->addSpacing(15);
    row->addWidget(Animate, 0, Qt::AlignLeft | Qt::AlignBottom);

    LabelMessage = new QLabel(Panel);
    LabelMessage->setObjectName(QStringLiteral("LabelMessage"));
    LabelMessage->setAlignment(Qt::AlignCenter);
    LabelMessage->setWordWrap(true);
    QFont font = LabelMessage->font();
    font.setFamily(QStringLiteral("Tahoma"));
    font.setPixelSize(12);
    LabelMessage->setFont(font);
    LabelMessage->setContentsMargins(0, 20, 0, 0);
    row->addWidget(LabelMessage, 1);

    ButtonCancel = new QPushButton(QStringLiteral("Скасувати"), Panel);
    ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));
    ButtonCancel->setFixedSize(127, 25);
    ButtonCancel->setCursor(Qt::ArrowCursor);
    // Hidden until SetCancelVisible(true). GetCancelVisible reads isHidden, so it reports that
    // setting even while the panel itself is hidden.
    ButtonCancel->hide();
    column->addWidget(ButtonCancel, 0, Qt::AlignHCenter);
    connect(ButtonCancel, &QPushButton::clicked, this, [this] {
        if (FOnCancelEvent) {
            FOnCancelEvent();
        }
    });
}

void TFormSplash::Centre()
{
    if (!FMainForm) {
        return;
    }
    const QRect outer = FMainForm->frameGeometry();
    // The panel is a child, so these are host coordinates: a 1000x700 host frame places the
    // 341x126 panel at (330, 287).
    move(outer.width() / 2 - width() / 2, outer.height() / 2 - height() / 2);
}

bool TFormSplash::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Watched == FMainForm && Event->type() == QEvent::Resize) {
        Centre();
    }
    return false; // the host handles its own resize as before
}

// A null MainForm falls back to MainWindow(); when that is null too, the form is top-level and no
// filter is installed.
TSplashImpl::TSplashImpl(QWidget* MainForm)
    : FMainForm(MainForm != nullptr ? MainForm : MainWindow())
{
    FSplashForm = new TFormSplash(FMainForm);
    FSplashForm->hide();
    if (FMainForm) {
        FMainForm->installEventFilter(FSplashForm);
    }
}

TSplashImpl::~TSplashImpl()
{
    if (FMainForm && FSplashForm) {
        FMainForm->removeEventFilter(FSplashForm);
    }
    Hide();
    // QPointer turns null if the host already destroyed its child form, and deleting null does
    // nothing.
    delete FSplashForm.data();
}

void TSplashImpl::show()
{
    if (!FSplashForm) {
        return;
    }
    FSplashForm->Animate->Play();
    FVisible = true;
    // Centring before show makes the panel first appear in place; raise keeps it above the host's
    // other children.
    FSplashForm->Centre();
    FSplashForm->show();
    FSplashForm->raise();
    if (FMainForm) {
        FMainForm->setCursor(Qt::WaitCursor);
    }
}

void TSplashImpl::ShowMessage(const QString& Text)
{
    if (FSplashForm) {
        FSplashForm->LabelMessage->setText(Text);
    }
    // Runs even when the panel is already visible, so each new message also recentres and raises
    // it.
    show();
}

void TSplashImpl::Hide()
{
    FVisible = false;
    if (FSplashForm) {
        FSplashForm->Animate->Stop();
        FSplashForm->hide();
    }
    if (FMainForm) {
        FMainForm->unsetCursor();
    }
}

bool TSplashImpl::GetVisible()
{
    return FVisible;
}

void TSplashImpl::SetVisible(bool Value)
{
    if (Value == FVisible) {
        return;
    }
    if (Value) {
        show();
    } else {
        Hide();
    }
}

TNotifyEvent TSplashImpl::GetOnCancel()
{
    return FSplashForm ? FSplashForm->FOnCancelEvent : TNotifyEvent();
}

void TSplashImpl::SetOnCancel(const TNotifyEvent& Handler)
{
    if (FSplashForm) {
        FSplashForm->FOnCancelEvent = Handler;
    }
}

bool TSplashImpl::GetCancelVisible()
{
    return FSplashForm && !FSplashForm->ButtonCancel->isHidden();
}

void TSplashImpl::SetCancelVisible(bool Value)
{
    if (FSplashForm) {
        FSplashForm->ButtonCancel->setVisible(Value);
    }
}

} // namespace qax
