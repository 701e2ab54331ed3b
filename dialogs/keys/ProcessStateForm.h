#pragma once

// The progress window: one modeless window per process at most, shown around slow work while its caller blocks,
// so it is drawn before ShowProcessState returns. The user cannot close it.

#include <QDialog>
#include <QPixmap>
#include <QString>

#include <cstdint>

class QLabel;

namespace tarvel {

class TProcessStateForm : public QDialog
{
public:
    static constexpr int kImageCount = 14;

    TProcessStateForm();

    // Picture number index of the state pictures (connecting, key media, file store, download, checking...).
    static QPixmap stateImage(int index);

    QLabel* StateLabel;
    QLabel* LeftImage;
    QLabel* BottomLineImage;

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;
    void resizeEvent(QResizeEvent* event) override;
};

// Shows the window with text followed by "...", replacing one already shown. image outside 0 to 13 shows picture 0.
void ShowProcessState(const QString& text, int image, bool single, const QString& caption, uintptr_t owner);

// Closes and frees the window, if any.
void HideProcessState();

// The window while one is shown, else nullptr.
TProcessStateForm* currentProcessState();

} // namespace tarvel
