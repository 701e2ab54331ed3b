// Puts the client's dialogs and report forms into the main window's parts (those not set already).
#pragma once

#include <QString>

#include <cstdint>

class QWidget;

namespace qax {

void InstallClientParts();

// Opens the report form of the main window's action ("ContractJ1391001", "ContractF1391001",
// "ContractJ1391101", "ContractF1391101", "ContractS1391101") for the profile; its modal result, 0 for
// another name. Raises when the profile does not load.
int ShowReportForm(const QString& Action, int32_t ProfileId, QWidget* Owner);

} // namespace qax
