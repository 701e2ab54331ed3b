// The earlier generation's Firebird databases and backups (make_legacy_db.py), made once per test
// program in a temporary folder with the embedded engine.
#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace qax::test {

struct LegacyFixtures
{
    QTemporaryDir dir;
    // Empty when the fixtures were made; else what the script printed.
    QString error;

    // The made files: data.fdb, content.fdb, bad.fdb, data.fbk, content.fbk, old-ods.fdb.
    QString path(const char* name) const { return dir.path() + QLatin1Char('/') + QLatin1String(name); }

    static const LegacyFixtures& get()
    {
        static const LegacyFixtures fixtures;
        return fixtures;
    }

private:
    LegacyFixtures()
    {
        QProcess py;
        py.setProcessChannelMode(QProcess::MergedChannels);
        py.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(QAX_SOURCE_DIR "/tests/support/make_legacy_db.py"), dir.path()});
        if (!py.waitForFinished(120000) || py.exitStatus() != QProcess::NormalExit || py.exitCode() != 0) {
            error = QStringLiteral("make_legacy_db.py failed: ") + QString::fromUtf8(py.readAll());
        }
    }
};

} // namespace qax::test
