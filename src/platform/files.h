// Whole-file reads and crash-safe whole-file writes.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace pomwix {

// Reads the whole file as bytes. The error names the file and the reason.
Result<std::string> readFile(const std::filesystem::path& path);

// Replaces `path` with `bytes`: writes a temporary file beside it, flushes it to disk and renames
// it over the target, so a crash leaves either the old file or the new one, never half a file.
Status writeFileAtomic(const std::filesystem::path& path, std::string_view bytes);

}  // namespace pomwix
