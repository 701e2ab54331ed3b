// A throw-away client root plus the zip fixtures that make_zips.py writes at test time.
#pragma once

#include "tests/core/TempRoot.h"

#include <QProcess>

namespace qax::test {

class ArchiveFixtures : public TempRoot
{
protected:
    // Runs the generator script once for the whole suite and writes the zips into one temporary
    // folder. A failure is only recorded here, so each test's SetUp can fail with the script's
    // standard error instead of the suite stopping.
    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir();
        QProcess py;
        py.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(QAX_SOURCE_DIR "/tests/archive/make_zips.py"), s_dir->path()});
        // Waits at most 60000 ms. A timeout or a nonzero exit code keeps the script's standard
        // error as the failure text.
        if (!py.waitForFinished(60000) || py.exitCode() != 0) {
            s_error = QString::fromUtf8(py.readAllStandardError());
        }
    }

    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }

    void SetUp() override
    {
        TempRoot::SetUp();
        // This runs after TempRoot::SetUp, so every test in the suite fails with the generator's
        // message when the fixtures were not made.
        ASSERT_TRUE(s_error.isEmpty()) << s_error.toStdString();
    }

    // Needs SetUpTestSuite to have run, because s_dir is null before it and after
    // TearDownTestSuite.
    static QString fixture(const QString& name) { return s_dir->path() + QLatin1Char('/') + name; }

    static QString fixture(const char* name) { return fixture(QLatin1String(name)); }

private:
    static inline QTemporaryDir* s_dir = nullptr;
    static inline QString s_error;
};

} // namespace qax::test
