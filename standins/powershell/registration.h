#pragma once
// The product's entry under the uninstall key (64-bit view), which the installer reads to find
// an installation.
#include <string>

#include "product_description.h"

namespace standin {

// Creates or updates HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\<uninstallKey> for
// the role (as given, compared without case): its display name and the role itself, and for the
// server no uninstall command but NoRemove. InstallLocation is stored exactly as given: the
// installer compares it with its own text.
void RegisterInstallation(const ProductDescription& product, const std::wstring& role, const std::wstring& target,
                          unsigned long long sizeBytes);

// InstallLocation of that key, or empty when no installation is registered.
std::wstring RegisteredInstallLocation(const ProductDescription& product);

// Removes that key unless it names another installation (InstallLocation differing, ignoring
// case), which is then reported and left alone.
void RemoveRegistration(const ProductDescription& product, const std::wstring& target);

}  // namespace standin
