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
// The one crash-safe write of the program. Paths the user names are honoured as the shell would:
// - a symbolic link (also a chain, also one whose target does not exist yet) is followed, and its
//   final target is replaced in the target's own folder; the link stays a link;
// - a FIFO, a character or block device or a socket is opened and written directly, never renamed
//   over (`--out /dev/stdout`, a named pipe, `/dev/full` report their own errors);
// - a folder is refused.
Status writeFileAtomic(const std::filesystem::path& path, std::string_view bytes);

// Whether writeFileAtomic(path, ...) can succeed as far as can be known without writing it: the
// folder that will hold the file accepts a new file (a probe file is created and removed), and an
// existing target is a regular file or a special file that opens for writing. Used before work
// whose result would otherwise be lost at the end.
Status checkWritable(const std::filesystem::path& path);

// Makes renames inside `folder` durable (fsync of the folder). Errors are ignored: not every
// file system can sync a folder.
void syncFolder(const std::filesystem::path& folder);

}  // namespace pomwix
