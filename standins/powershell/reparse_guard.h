#pragma once
// The install script looks for links inside the installation before it starts, but a link made
// after that look would still lead a later copy or removal out of it. So every entry below the
// install folder is asked again right before it is copied, saved or removed.
#include <string>

namespace standin {

// Which run acts: its refusal text and exit code.
enum class TreeAct { Install, Uninstall };

// Throws the script's refusal ("Refusing to install through a reparse point: <path>", 4, or
// "Refusing to uninstall ...", 6) when `relative` ("/"-separated) or a folder on its way below
// `root` is a link, junction or other reparse point.
void RefuseReparsePointOnTheWay(TreeAct act, const std::wstring& root, const std::string& relative);

}  // namespace standin
