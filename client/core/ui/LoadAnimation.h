// The client's busy animation: the frames of the embedded resource "load" (one strip of equal frames side
// by side) played in a loop in a label.
#pragma once

#include <QLabel>
#include <QPixmap>
#include <QTimer>

namespace qax {

class TLoadAnimation : public QLabel
{
public:
    // Size of one frame of "load".
    static constexpr int kFrameWidth = 54;
    static constexpr int kFrameHeight = 53;

    explicit TLoadAnimation(QWidget* Parent = nullptr);

    void Play();
    void Stop();

    bool IsPlaying() const { return m_timer.isActive(); }

    int FrameCount() const { return m_frames; }

    int CurrentFrame() const { return m_frame; }

private:
    void showFrame(int Frame);

    QPixmap m_strip;
    QTimer m_timer;
    int m_frames = 0;
    int m_frame = 0;
};

} // namespace qax
