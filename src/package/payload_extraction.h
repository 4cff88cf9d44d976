#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/log_sink.h"
#include "fs/staging_directory.h"

namespace kavoru {

// Digest the installer was built with (64 uppercase hex digits); defined by the build that
// embeds the package, so each executable carries the digest of its own resource.
const char* BuildTimePackageDigest();

// Extracts the package embedded in this executable (RCDATA 101) into a new staging directory
// inside `parent`. Reports "STAGING=..." and "KAVORU_NATIVE_EXTRACTION_OK files=N" through sink.
StagingDirectory ExtractEmbeddedPackage(const std::wstring& parent, const LogSink& sink);

// The same on any bytes: checked against `expectedDigest` before anything else. What the
// embedded extraction calls, and what tests feed crafted packages to. `elevated` selects the
// access lists (the process token decides in ExtractEmbeddedPackage).
StagingDirectory ExtractPackage(std::span<const uint8_t> package, std::string_view expectedDigest,
                                const std::wstring& parent, const LogSink& sink, bool elevated);

// Finds and maps RCDATA 101 of the running executable; the mapping lives as long as the process.
std::span<const uint8_t> EmbeddedPackageBytes();

}  // namespace kavoru
