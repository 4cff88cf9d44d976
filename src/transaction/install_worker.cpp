#include "transaction/install_worker.h"

#include "app/failure.h"

namespace kavoru {

void InstallWorker(InstallJob) {}

void LaunchInstallWorkerThread(InstallJob) { Fail("Installation is not available in this build"); }

std::wstring OwnExecutablePath() { Fail("Read executable path is not available in this build"); }

}  // namespace kavoru
