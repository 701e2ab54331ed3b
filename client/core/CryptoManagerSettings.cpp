// The provider's settings branch to and from a registry file ("settings.reg"), in process and synchronously.
#include "client/core/CryptoManagerImpl.h"

#include "platform/Registry.h"

#include <QFile>

#include <filesystem>

namespace qax {

namespace {

std::filesystem::path FilePath(const QString& FileName)
{
    return std::filesystem::path(FileName.toStdString());
}

} // namespace

// The file is replaced atomically and readable by the user only: it carries the proxy and directory passwords.
bool TCryptoManager::ExportSettings(const QString& FileName)
{
    if (FileName.isEmpty()) {
        return false;
    }
    QFile::remove(FileName);
    return platform::exportRegistryBranch(PROVIDER_SETTINGS_BRANCH, FilePath(FileName));
}

// The file is the user's to edit: only keys of the provider's branch are taken from it.
bool TCryptoManager::ImportSettings(const QString& FileName)
{
    if (FileName.isEmpty()) {
        return false;
    }
    return platform::importRegistryBranch(PROVIDER_SETTINGS_BRANCH, FilePath(FileName));
}

} // namespace qax
