#pragma once
// What the worker tests share: a hidden window that keeps every message a worker posts (and
// frees the payloads), and a staging directory laid out like an extracted package whose gateway
// program is the runner's test child, so each test decides what the gateway answers.
#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/json_value.h"
#include "fs/staging_directory.h"

namespace kavoru::test {

struct PostedMessage {
    UINT message = 0;
    WPARAM wParam = 0;
    std::wstring text;                 // WM_APP_LOG_LINE, CONFIG_READ_FAILED, CONFIG_REJECTED
    std::optional<JsonValue> tree;     // WM_APP_CONFIG_READ
};

// A message-only window on the calling thread. Workers post to it from any thread; Pump
// collects in arrival order.
class MessageCollector {
public:
    MessageCollector();
    MessageCollector(const MessageCollector&) = delete;
    MessageCollector& operator=(const MessageCollector&) = delete;
    ~MessageCollector();

    HWND window() const { return window_; }
    // Pumps until `finals` messages that end a worker (OPERATION_DONE, CONFIG_READ,
    // CONFIG_READ_FAILED, CONFIG_REJECTED) have arrived, or the time is up. False on time-out.
    bool Pump(int finals = 1, DWORD timeoutMs = 120000);

    std::vector<PostedMessage> messages;
    std::vector<std::wstring> LogLines() const;
    std::wstring JoinedLog() const;
    size_t Count(UINT message) const;
    const PostedMessage* First(UINT message) const;

private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    HWND window_ = nullptr;
    int finalsSeen_ = 0;
};

// A staging directory as extraction leaves it: bootstrap with the script, the product
// description and a manifest; a payload whose kavoru-gateway.exe is the test child.
struct CraftedStaging {
    CraftedStaging();
    // Held as the inspection holds the directory it extracted.
    StagingDirectory Record() const { return LockStagingDirectory(path); }
    // Renames `folder` away and puts an identical copy of the staging directory at `path`: what
    // another user who owns TEMP can do while the staging directory is held. Windows refuses to
    // rename a folder above a held one (false then, with nothing changed); Wine allows it.
    bool SwapForACopy() const;

    const std::wstring folder;
    const std::wstring path;
    const std::wstring target;  // an install directory that does not exist yet (with a blank)
};

// Text for a test-child "text:" step: backslashes survive its unescaping.
std::wstring TextStep(const std::string& utf8);

}  // namespace kavoru::test
