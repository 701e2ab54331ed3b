/*
 * Plays a strip pixmap as a looping label animation: a timer advances the frame index modulo the
 * count, and showFrame copies that slice into the label.
 */
#include "client/core/ui/LoadAnimation.h"

namespace qax {

namespace {

constexpr int kFrameMs = 60;

} // namespace

TLoadAnimation::TLoadAnimation(QWidget* Parent)
    : QLabel(Parent)
    , m_strip(QStringLiteral(":/qax/load"))
{
    setFixedSize(kFrameWidth, kFrameHeight);
    // Integer division keeps whole frames only: a 170-pixel strip gives 3, and a null strip gives
    // 0.
    m_frames = m_strip.isNull() ? 0 : m_strip.width() / kFrameWidth;
    m_timer.setInterval(kFrameMs);
    connect(&m_timer, &QTimer::timeout, this, [this] { showFrame(m_frames > 0 ? (m_frame + 1) % m_frames : 0); });
    showFrame(0);
}

void TLoadAnimation::Play()
{
    if (m_frames > 1) {
        m_timer.start();
    }
}

void TLoadAnimation::Stop()
{
    m_timer.stop();
}

void TLoadAnimation::showFrame(int Frame)
{
    m_frame = Frame;
    if (m_frames > 0) {
        setPixmap(m_strip.copy(Frame * kFrameWidth, 0, kFrameWidth, kFrameHeight));
    }
}

} // namespace qax
