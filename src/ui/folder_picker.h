#pragma once
// The install location's folder picker, only where the location is editable.
namespace kavoru {

// Nothing unless IsLocationEditable. A chosen folder becomes the text of directoryEdit (whose
// EN_CHANGE then updates installDirectory); cancelling changes and shows nothing.
void OpenFolderPicker();

}  // namespace kavoru
