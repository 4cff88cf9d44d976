#pragma once

namespace kavoru {

// Whether the process runs on Wine rather than Windows (ntdll exports wine_get_version). Only for
// what Wine lacks and cannot be worked around otherwise: it has no private namespaces, and it
// reports the same owner and access list for every file, keeping none that is written; its edit
// control breaks lines at LF by itself and does not answer for the style that makes Windows' do so.
bool IsWinePlatform();

}  // namespace kavoru
