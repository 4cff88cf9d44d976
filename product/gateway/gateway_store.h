#pragma once
// Where the gateway keeps its configuration, and the file operations on it.
//
// The file is %ProgramData%\Kavoru\Gateway\gateway-config.json, the folder found through the
// known-folder API. Only the test build of this program (KAVORU_GATEWAY_TEST_BUILD) lets tests
// point it at a private folder with the environment variable KAVORU_GATEWAY_DATA_DIR (an
// absolute folder path); the program the package carries has no such door.
#include <cstddef>
#include <optional>
#include <string>

namespace kavoru::gateway {

// The folder of this executable, without a trailing separator.
std::wstring ProgramDirectory();

std::wstring ConfigurationFilePath();

// A file that is neither a folder nor a link (a reparse point).
bool IsPlainFile(unsigned long attributes);

// The whole file, or nothing when neither it nor its folder exists. Larger than `limit` bytes:
// "Gateway file exceeds its size limit"; a link or a folder at the path is not followed:
// "Gateway file is not a plain file: <path>".
std::optional<std::string> ReadFileIfPresent(const std::wstring& path, std::size_t limit);

// Replaces the configuration file as a whole: written beside it, flushed, then moved over it, so
// a failure never leaves a half-written configuration. The data folder is made ours first
// (data_folder.h), whoever created it: the file holds the administrator's password hash.
void WriteConfigurationFile(const std::string& bytes);

// The computer's DNS host name in UTF-8, the default gateway name of a new installation.
std::string ComputerName();

}  // namespace kavoru::gateway
