#pragma once

// What UAC filters out of the token it gives a standard user's programs: the groups that make a token
// count as an administrator's, and the privileges beyond a standard user's.

#include "platform/win32/windows.hpp"

#include <string_view>

namespace velkora::platform::win32 {

// Administrators, Power Users, Account, Server, Print, Backup, Network Configuration and Cryptographic
// Operators, Pre-Windows 2000 Compatible Access, "local account and member of Administrators", and a
// domain's Admins, Controllers, Read-only Controllers, Cert Publishers, Schema, Enterprise and Policy
// Admins and RAS and IAS Servers.
bool is_administrator_equivalent(PSID sid);

// Whether a standard user's token keeps the privilege of that name (SeChangeNotifyPrivilege,
// SeShutdownPrivilege, SeUndockPrivilege, SeIncreaseWorkingSetPrivilege, SeTimeZonePrivilege).
bool standard_user_keeps_privilege(std::wstring_view name);

} // namespace velkora::platform::win32
