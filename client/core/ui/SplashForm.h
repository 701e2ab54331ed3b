// The busy panel: an animation, a message and an optional cancel button in the middle of the main window.
//
// The panel is a child widget of its host and keeps itself centred through an event filter on the host,
// so whatever the host does on a resize still happens. While shown, the host shows the wait cursor.
#pragma once

#include "client/core/Interfaces.h"

#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

namespace qax {

class TLoadAnimation;

class TFormSplash final : public QWidget
{
public:
    static constexpr int kWidth = 341;
    static constexpr int kHeight = 126;

    explicit TFormSplash(QWidget* MainForm);

    // Places the panel in the middle of the host's outer size; nothing without a host.
    void Centre();

    QFrame* Panel = nullptr;
    QLabel* LabelMessage = nullptr;
    TLoadAnimation* Animate = nullptr;
    QPushButton* ButtonCancel = nullptr;
    QPointer<QWidget> FMainForm;
    TNotifyEvent FOnCancelEvent;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;
};

class TSplashImpl final : public ISplash
{
public:
    // No MainForm: the application's main window (or none at all).
    explicit TSplashImpl(QWidget* MainForm);
    ~TSplashImpl() override;

    void ShowMessage(const QString& Text) override;
    void Hide() override;
    bool GetVisible() override;
    void SetVisible(bool Value) override;
    TNotifyEvent GetOnCancel() override;
    void SetOnCancel(const TNotifyEvent& Handler) override;
    bool GetCancelVisible() override;
    void SetCancelVisible(bool Value) override;

    TFormSplash* Form() const { return FSplashForm; }

private:
    void show();

    QPointer<TFormSplash> FSplashForm;
    QPointer<QWidget> FMainForm;
    bool FVisible = false;
};

} // namespace qax
