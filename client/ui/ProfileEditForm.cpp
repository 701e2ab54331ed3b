#include "client/ui/ProfileEditForm.h"

namespace qax {

bool EditProfile(int32_t& /*Id*/, QWidget* /*Owner*/)
{
    return false;
}

} // namespace qax
