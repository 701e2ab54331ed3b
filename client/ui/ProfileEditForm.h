// The dialog for one organisation profile (Id 0: a new one).
#pragma once

#include <cstdint>

class QWidget;

namespace qax {

// True with Id set to the saved profile's Id when the user saved it.
bool EditProfile(int32_t& Id, QWidget* Owner = nullptr);

} // namespace qax
