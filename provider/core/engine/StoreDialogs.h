#pragma once

// The store exports' dialog work: the gateway chooser, the settings dialog and the store viewers.

#include <cstdint>

namespace nostrel {

// Lets the operator choose a gateway's key-agreement certificate until one passes its check: 1 with its
// subject and common name, 0 when cancelled or failing (the failure shown in a box).
int32_t SelectGatewayCertificate(char* subject, char* commonName, const char* header);
// The settings dialog's code: 0 confirmed, 12 cancelled, another failure.
int32_t RunSettingsDialog();
// The certificate store's (crls false) or the revocation-list store's viewer.
void ShowStoreDialog(bool crls);

} // namespace nostrel
