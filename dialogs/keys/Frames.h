#pragma once

// Small frames the library's forms embed: a help button, a picture with a clickable label, and one row of the
// check report (a picture and a caption at the left, a text at the right).

#include <QColor>
#include <QFrame>
#include <QList>
#include <QPixmap>
#include <QString>

class QLabel;
class QPushButton;

namespace tarvel {

// The colour of links under the mouse (and of the library's headers).
inline QColor linkColour()
{
    return QColor(0x0C, 0x23, 0x49);
}

class THelpButtonFrame : public QFrame
{
public:
    explicit THelpButtonFrame(QWidget* parent = nullptr);

    QLabel* Image;
    QPushButton* Button;
};

class TImageLinkFrame : public QFrame
{
public:
    explicit TImageLinkFrame(QWidget* parent = nullptr);

    void LabelMouseEnter();
    void LabelMouseLeave();
    void FrameMouseMove();
    // Sizes the label to its text and grows the frame to hold it; a frame keeps the size it was given when that is
    // enough. Called after the containing form sets the text.
    void fitLabel();

    QLabel* Image;
    QLabel* Label;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void setLabelColour(const QColor& colour);
};

class TReportItemFrame : public QFrame
{
public:
    explicit TReportItemFrame(QWidget* parent = nullptr);

    void Clear();
    void SetLeftWidth(int width);
    // imageList may be null; an empty text leaves its label as it was.
    void SetItem(const QString& leftText, const QString& rightText, const QList<QPixmap>* imageList, int imageIndex);

    QFrame* BasePanel;
    QFrame* LPanel;
    QFrame* RPanel;
    QLabel* Image;
    QLabel* Label;
    QLabel* TextLabel;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    static void fitLabel(QLabel* label, int panelWidth);
    void setRowHeight(int height);
};

} // namespace tarvel
