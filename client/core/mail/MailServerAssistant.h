// Directory of known mail providers, read once from "mail_servers.xml" in the config folder.
#pragma once

#include "client/core/Interfaces.h"

#include <vector>

namespace qax {

struct TMailServerConfiguration
{
    QString Name;
    QString Warning;
    QString POPHost;
    QString POPPort;
    TSecureOptions POPSecure = SECURE_NONE;
    QString SMTPHost;
    QString SMTPPort;
    TSecureOptions SMTPSecure = SECURE_NONE;
};

class TMailServerAssistant final : public IMailServerAssistant
{
public:
    // Reads config/"mail_servers.xml".
    TMailServerAssistant();
    // Reads the given file; a file that cannot be read gives the built-in entries.
    explicit TMailServerAssistant(const QString& FileName);

    bool IsKnown(const QString& Name) override;
    QString GetWarning(const QString& Name) override;
    bool GetPOP(const QString& Name, TMailServer& Server) override;
    bool GetSMTP(const QString& Name, TMailServer& Server) override;

    const std::vector<TMailServerConfiguration>& Servers() const { return FServers; }

private:
    void Load(const QString& FileName);
    const TMailServerConfiguration* Find(const QString& Name) const;

    std::vector<TMailServerConfiguration> FServers;
};

} // namespace qax
