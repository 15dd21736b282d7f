#pragma once

#include <stdexcept>
#include <string>
#include <system_error>

namespace velmora {

/// A failure that the user should read: the message is Portuguese and names the
/// file, sheet or column at fault. Bugs are std::logic_error, never erro.
struct erro : std::runtime_error {
    using std::runtime_error::runtime_error;
};

/// A short Portuguese reason for a system error ("sem permissão de acesso").
std::string motivo_sistema(const std::error_code& ec);

}  // namespace velmora
