#pragma once
#include <string>
#include <string_view>
#include <sys/types.h>

// The folder part of `path`: "." for a bare name, "/" for a file in the root.
std::string Folder_Of(const std::string& path);

// Replaces the file at `path` by one holding `contents` with permissions `mode`, atomically: a
// temporary file in the same folder, synced, then renamed over it, so a crash or a full disk
// leaves the old file whole. False when the file was not replaced.
[[nodiscard]] bool Replace_File(const std::string& path, std::string_view contents, mode_t mode);
