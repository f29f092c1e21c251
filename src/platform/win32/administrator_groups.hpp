#pragma once

// The groups that make a token count as an administrator's, as UAC filters them out of the token it
// gives a standard user's programs.

#include "platform/win32/windows.hpp"

namespace velkora::platform::win32 {

// Administrators, Power Users, Account, Server, Print, Backup, Network Configuration and Cryptographic
// Operators, Pre-Windows 2000 Compatible Access, "local account and member of Administrators", and a
// domain's Admins, Controllers, Read-only Controllers, Cert Publishers, Schema, Enterprise and Policy
// Admins and RAS and IAS Servers.
bool is_administrator_equivalent(PSID sid);

} // namespace velkora::platform::win32
