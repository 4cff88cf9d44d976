#include "reparse_guard.h"

#include <optional>

#include "file_tree.h"
#include "script_failure.h"

namespace standin {

void RefuseReparsePointOnTheWay(TreeAct act, const std::wstring& root, const std::string& relative) {
    const std::optional<std::string> link = ReparsePointOnTheWay(root, relative);
    if (!link) return;
    if (act == TreeAct::Uninstall) {
        throw ScriptFailure(kExitUninstallation, "Refusing to uninstall through a reparse point: " + *link);
    }
    throw ScriptFailure(kExitInstallation, "Refusing to install through a reparse point: " + *link);
}

}  // namespace standin
