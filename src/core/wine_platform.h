#pragma once

namespace kavoru {

// Whether the process runs on Wine rather than Windows (ntdll exports wine_get_version). Only for
// what Wine lacks and cannot be worked around otherwise: it has no private namespaces, and it
// reports the same owner and access list for every file, keeping none that is written.
bool IsWinePlatform();

}  // namespace kavoru
