// The client's start-up: the start-up window checks the data and starts the crypto provider, then the
// main window runs the event loop.
#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QTimer;

namespace qax {

class TqaxMainForm;

// The small borderless window shown while the client starts.
class TPreloaderForm final : public QWidget
{
public:
    TPreloaderForm();

    bool Closed() const { return FClosed; }

    void TimerTimer();

    QWidget* Panel = nullptr;
    QLabel* LabelVersion = nullptr;
    QLabel* LabelProgress = nullptr;
    QTimer* Timer = nullptr;

    // True when the crypto provider could not be started (the start-up then ends).
    bool CryptoFailed() const { return FCryptoFailed; }

private:
    void ShowStep(const QString& Text);

    bool FClosed = false;
    bool FCryptoFailed = false;
};

struct TStartupOptions
{
    // Called with the main window once it is shown; a test closes it or quits the loop from here.
    std::function<void(TqaxMainForm&)> OnMainWindow;
    // Called with the start-up window after it is shown (a test may take a screenshot).
    std::function<void(TPreloaderForm&)> OnPreloader;
    // False: the main window is made and handed to OnMainWindow, but no event loop runs.
    bool RunEventLoop = true;
};

// Runs the client from the start-up window to the end of the main window's event loop, within the
// application object that exists already. Returns the process's exit code: 1 when the crypto provider
// could not be started (no main window is made), else the event loop's result.
int RunClient(const TStartupOptions& Options = TStartupOptions());

} // namespace qax
