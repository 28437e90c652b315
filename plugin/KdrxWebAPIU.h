#pragma once
// The plug-in's side of the boundary with the program: the paths of its own files, and the wrappers of
// the host's functions. Each wrapper looks its function up by name in the host's handle (the one InitPlug
// got) anew at every call and copies every text the host answers at once; when the handle is null or the
// host has no function of that name it does nothing and answers failure. Texts are Windows-1251.

#include <cstdint>
#include <filesystem>
#include <string>

// The plug-in library's own file; empty when it cannot be told.
std::filesystem::path GetModulePath();
// The module's path with its extension replaced (a dot in a folder name is no extension; a file without
// one gets it appended); empty for an empty path.
std::filesystem::path ReplaceModuleExtension(const std::filesystem::path& modulePath, const char* extension);
// The settings file beside the library: its path with the extension "ini".
std::filesystem::path GetSettingsPath();
// The log file beside the library: its path with the extension "log".
std::filesystem::path GetLogPath();

bool HostSetDownloadReferer(void* host, const std::string& referer);
bool HostSetDownloadHeader(void* host, const std::string& header);
// The page, copied; empty when the host has no DownloadPage.
std::string HostDownloadPage(void* host, const std::string& url, const std::string& caption);
// The host's answer; false when the host has no AddSearchResult.
bool HostAddSearchResult(void* host);
bool HostSetSearchResult(void* host, std::uint8_t kind, const std::string& value);
bool HostSetFieldValue(void* host, std::uint8_t fieldId, const std::string& value, const std::string& separator);
bool HostAddThumbnail(void* host, const std::string& thumbnailUrl, std::uint8_t kind, const std::string& caption,
                      const std::string& imageUrl);
// AddThumbnail with an empty caption and an empty image address.
bool HostAddThumbnailSimple(void* host, const std::string& thumbnailUrl, std::uint8_t kind);
// The caption, copied; empty when the host has no GetFieldText.
std::string HostGetFieldText(void* host, std::uint8_t fieldId);
