// The game's private data folder, and crash-safe file replacement inside it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace lw {

// The data folder: overrideDir when it is not empty, else
// $XDG_DATA_HOME/lumiwen (when that is an absolute path), else
// $HOME/.local/share/lumiwen. The folder is created if missing. On failure an
// error line is logged and "" is returned; the caller then runs without a
// data folder (an in-memory store, no log file).
std::string ResolveDataDir(const std::string& overrideDir);

// Replaces the file at path with bytes so that a crash at any moment leaves
// either the old file or the complete new one: the bytes go to a temporary
// file in the same folder (named ".<name>.tmp-XXXXXX"), which is flushed to
// disk, renamed over path, and the folder is flushed. Returns true once the
// new file is durable; on failure an error line is logged, the temporary file
// is removed and the old file is left as it was.
bool WriteFileAtomically(const std::string& path, std::string_view bytes);
bool WriteFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes);

// Flushes a folder's entries (creations, renames) to disk. Logs and returns
// false on failure.
bool SyncDirectory(const std::string& dir);

}  // namespace lw
