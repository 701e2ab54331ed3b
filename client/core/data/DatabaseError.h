// Failures of the client's database: opening the file, preparing, binding or stepping a statement.
#pragma once

#include "client/core/Error.h"

namespace qax {

class DatabaseError : public Error
{
public:
    // `code` is SQLite's result code (0 when the failure is the layer's own, such as an unusable parameter).
    DatabaseError(const QString& message, int code)
        : Error(message)
        , m_code(code)
    {}

    int code() const noexcept { return m_code; }

private:
    int m_code;
};

} // namespace qax
