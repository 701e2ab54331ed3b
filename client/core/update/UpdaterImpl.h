// The client's self-update: "update.xml" from the configured address, the installer it names, its digest,
// and the installer started with its silent-install switches, after which the application quits.
//
// The update folder is data/"update/". An installer is started only when both "update.xml" (the address
// "update_url") and the installer ("url" of "file") are HTTPS addresses: transfers are always verified and
// never redirected from HTTPS to HTTP, so an HTTPS address means the bytes came over a verified connection.
// Every step is logged in the category "updater".
#pragma once

#include "client/core/Interfaces.h"

#include <QStringList>

#include <chrono>
#include <functional>

namespace qax {

class TUpdater final : public IUpdater
{
public:
    // Asks the application to end once control returns to its event loop.
    using QuitHook = std::function<void()>;

    TUpdater();
    ~TUpdater() override;

    bool IsUpdateDownloaded() override;
    void InstallUpdate() override;
    bool CheckForUpdate() override;
    void ReadUpdateInfo(TUpdateInfo& Info) override;
    void DownloadUpdate() override;
    void Terminate() override;
    bool IsBusy() override;
    void SetOnDownload(const TProgressEvent& Handler) override;

    // Runs between the short waits of a download; by default lets the application's events run.
    void SetWaitHook(std::function<void()> Hook);

    // Test seam: returns the hook it replaces; an empty one restores the real one.
    static QuitHook SetQuitHook(QuitHook Hook);

    // The installer's local name: the last segment of Url. Raises qax::Error when that is empty, "." or "..".
    static QString InstallerName(const QString& Url);
    // Fills Info from the children of the document element of an "update.xml"; false when the bytes are not
    // XML or an "info" has no integer revision (what was read before it stays in Info).
    static bool ParseUpdateInfo(const QByteArray& Bytes, TUpdateInfo& Info);
    // data/"update/", created when missing (raises qax::Error when it cannot be).
    static QString UpdateFolder();
    // Round(Received / Total * 100) with halves to even; Total above 0.
    static uint8_t ProgressPercent(int64_t Received, int64_t Total);

    // A real "update.xml" is a few hundred bytes: a server that sends more is refused.
    static constexpr int64_t kMaxUpdateInfoSize = 1024 * 1024;
    // The whole update check (connection, redirects and body) ends after this however steadily the server
    // sends: the check runs unasked at start-up, so no server may hold it.
    static constexpr std::chrono::seconds kUpdateCheckDeadline{180};
    // The most bytes of an installer, whatever "update.xml" announces.
    static constexpr int64_t kMaxInstallerSize = 256 * 1024 * 1024;
    // The installer's download ends once its bound would have arrived at this average rate in bytes a second
    // (kMaxInstallerSize: about 4.5 hours), never sooner than kUpdateCheckDeadline. Every download besides
    // is dropped when it moves less than a byte a second for a minute.
    static constexpr int64_t kMinInstallerRate = 16 * 1024;
    // The bound of the installer's download: the "size" of "file" when it is a count of bytes above 0
    // (it is display text too, "1 МБ") and at most kMaxInstallerSize, else kMaxInstallerSize.
    static int64_t InstallerSizeLimit(const QString& Size);

    // Test seam: the check's deadline and the installer's average rate in place of kUpdateCheckDeadline and
    // kMinInstallerRate (above 0).
    void SetDeadlines(std::chrono::milliseconds Check, int64_t InstallerRate);

private:
    // Streams Url's body into Target (mode 0600); a body past MaxBody bytes removes Target and raises
    // TooLarge. A transfer still running at Deadline fails as the HTTP client's own error.
    void Download(const QString& Url,
                  const QString& Target,
                  int64_t MaxBody,
                  const QString& TooLarge,
                  std::chrono::milliseconds Deadline);

    bool FDownloadUpdate = false;
    TProgressEvent FDownloadEvent;
    bool FBusy = false;
    bool FTerminated = false;
    std::function<void()> FWaitHook;
    std::chrono::milliseconds FCheckDeadline = kUpdateCheckDeadline;
    int64_t FInstallerRate = kMinInstallerRate;
};

} // namespace qax
