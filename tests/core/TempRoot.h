// A throw-away client root: its own config/, data/, debug/ folders, database and registry, so no test
// touches the user's files or another test's. The client's singletons start afresh in each test.
#pragma once

#include "client/core/Core.h"
#include "client/core/Folders.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

namespace qax::test {

class TempRoot : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        root = m_dir.path() + QLatin1Char('/');
        setenv("QAX_REGISTRY_DIR", (root + QStringLiteral("registry")).toUtf8().constData(), 1);
        // The named mutexes (a mailbox's among them) leave their files in the runtime folder: the test's go with
        // its root. The programs a test starts inherit it.
        m_runtime = qgetenv("XDG_RUNTIME_DIR");
        QDir().mkpath(root + QStringLiteral("runtime"));
        QFile::setPermissions(root + QStringLiteral("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(root + QStringLiteral("runtime")));
        Core::ReleaseSingletons();
        SetRootDir(root);
    }

    void TearDown() override
    {
        SetRootDir(QString());
        Core::ReleaseSingletons();
        unsetenv("QAX_REGISTRY_DIR");
        if (m_runtime.isNull()) {
            qunsetenv("XDG_RUNTIME_DIR");
        } else {
            qputenv("XDG_RUNTIME_DIR", m_runtime);
        }
    }

    static QByteArray readFile(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    static void writeFile(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
        f.write(bytes);
    }

    QString root;

private:
    QTemporaryDir m_dir;
    QByteArray m_runtime;
};

} // namespace qax::test
