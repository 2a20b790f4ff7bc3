#pragma once

// The database account built into the program: the main window's defaults of its user and password
// fields, which ERP.INI does not hold, so that every start logs in with them. The ERP's database must
// have this account (docs/operations.md gives its grants).
namespace DatabaseLogin {
inline constexpr char user[] = "joao";
inline constexpr char password[] = "739214";
} // namespace DatabaseLogin
