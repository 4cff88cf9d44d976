#include "transaction/management_page.h"

#include "app/failure.h"

namespace kavoru {

void CheckShellResult(HRESULT) {}
void RunInInteractiveDesktop(const std::wstring&) { Fail("Interactive desktop shell is unavailable"); }

}  // namespace kavoru
