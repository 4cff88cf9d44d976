// Window test programs carry no package: the workers they could start are replaced by seams, so
// the digest only has to exist for the link.
#include "package/payload_extraction.h"

namespace kavoru {

const char* BuildTimePackageDigest() { return "0000000000000000000000000000000000000000000000000000000000000000"; }

}  // namespace kavoru
