// The search of the certification authority's LDAP directory for a certificate the store does not hold.
#include "../keys/Gui.h"
#include "../keys/ProcessStateForm.h"
#include "CheckSupport.h"
#include "GetOrCheckCertificateForm.h"

#include "ext/Dornick.h"
#include "qax/Boundary.h"

#include <cstdlib>
#include <cstring>

namespace tarvel {

using namespace check;

namespace {

// The port text as a number; 0 when it is no port.
int32_t portNumber(const char* field, size_t size)
{
    // Reads at most size bytes, so a field filled to its end without a terminating zero still
    // stops inside the field.
    const std::string text(field, strnlen(field, size));
    // Only one to five decimal digits pass this test: "389" goes on, while "", "12a" or "123456"
    // give 0.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 5) {
        return 0;
    }
    const long value = std::strtol(text.c_str(), nullptr, 10);
    // Five digits can still be out of range: "70000" parses but gives 0, and so does "0".
    return value >= 1 && value <= 65535 ? static_cast<int32_t>(value) : 0;
}

} // namespace

bool TGetOrCheckCertificateForm::LookupInLDAP()
{
    CASettingsObject* settings = ctx_->settingsObject;
    int32_t offline = 0;
    // When the mode cannot be read, the lookup goes on as if the program were online.
    if (settings->ops->GetMode(settings, &offline) != 1) {
        offline = 0;
    }
    ReportStatus(0, u("Пошук сертифіката у LDAP-каталозі"), QString(), 10);
    // Each refusal adds a reason row under the heading row, and the lookup then returns false.
    auto fail = [&](const char* text, int image) {
        ReportStatus(1, u(text), QString(), image);
        return false;
    };
    if (offline != 0) {
        return fail("Увімкнений режим off-line (без взаємодії з ЦСК)", 11);
    }
    LDAPSettings ldap{};
    // The settings hold the LDAP password, so they are wiped on every return from this function.
    qax::WipeOnExit wipe(ldap);
    if (settings->ops->GetLDAP == nullptr || settings->ops->GetLDAP(settings, &ldap) != 1) {
        return fail("Виникла помилка при зчитуванні параметрів LDAP-сервера з системного реєстру", 12);
    }
    if (ldap.Use == 0 || ldap.LookupCert == 0) {
        return fail("Не виконувався", 11);
    }
    DornickObject* client = ctx_->ldapInterface;
    if (client == nullptr) {
        return fail("Бібліотека доступу до LDAP-сервера не ініціалізована", 11);
    }

    SFennixObject* f = ctx_->fennix;
    ShowProcessState(u("Підключення до LDAP-сервера"), 5, false, QString(), owner_);
    const std::string address(ldap.Address, strnlen(ldap.Address, sizeof ldap.Address));
    const std::string user(ldap.User, strnlen(ldap.User, sizeof ldap.User));
    std::string password(ldap.Password, strnlen(ldap.Password, sizeof ldap.Password));
    // The separate copy of the password is wiped too, on every return.
    qax::WipeOnExit wipePassword(password.data(), password.size());
    const int32_t port = portNumber(ldap.Port, sizeof ldap.Port);
    // A port that portNumber rejects counts as a disconnected server, and Connect is never called.
    const uint16_t connected =
        port == 0 ? uint16_t{DORNICK_NO_CONNECTION}
                  : client->ops->Connect(client, address.c_str(), port, user.c_str(), password.c_str());
    if (connected == DORNICK_NO_CONNECTION) {
        HideProcessState();
        return fail("LDAP-cервер відключений", 12);
    }
    if (connected == DORNICK_FAILURE) {
        HideProcessState();
        return fail("Виникла помилка при підключенні до LDAP-серверу", 12);
    }
    // The serial is searched for as text, and the last byte is forced to zero in case the
    // conversion fills the buffer.
    char serialText[SFNX_SERIAL_TEXT_SIZE] = {};
    f->ops->SerialToText(f, serial_.data(), 0, serialText);
    serialText[SFNX_SERIAL_TEXT_SIZE - 1] = 0;
    DataBlob found{0, nullptr};
    const uint16_t searched = client->ops->FindCertificate(client, serialText, issuer_.c_str(), &found);
    // The connection is closed before the result is judged, so every later path leaves it closed.
    client->ops->Disconnect(client);
    HideProcessState();
    if (searched == DORNICK_NOT_FOUND || searched == DORNICK_FAILURE) {
        client->ops->FreeBlock(client, &found);
        return fail(searched == DORNICK_NOT_FOUND ? "Вказаного сертифікату нема у LDAP-каталозі"
                                                  : "Виникла помилка при пошуку сертифікату у LDAP-каталозі",
                    searched == DORNICK_NOT_FOUND ? 11 : 12);
    }
    // A missing block or a failed decode leaves the caller's pointer null, and the block is freed
    // on this path as on every other.
    if (found.data == nullptr || f->ops->DecodeCertificate(f, &found, certificate_) != 1 || *certificate_ == nullptr) {
        *certificate_ = nullptr;
        client->ops->FreeBlock(client, &found);
        return fail("Виникла помилка при розборі сертифіката з LDAP-каталогу", 12);
    }
    // The encoded bytes are copied before the block is freed, so they can be added to the store
    // once the whole check succeeds.
    KeepLoaded(found);
    client->ops->FreeBlock(client, &found);
    ReportStatus(1, u("Сертифікат знайдено"), QString(), 10);
    return true;
}

} // namespace tarvel
