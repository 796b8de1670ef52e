// The program's own version and build line, and the update check behind the
// about box: the update-description file fetched from the update location,
// the announced version compared with our own, and the download of a new file.
// No windows here; the about box (dialogs/aboutdialog) shows the results.
#pragma once

#include <compare>
#include <cstdint>
#include <string>

// A four-part version: major, minor, release, build.
struct tyVersion {
    std::uint16_t V1 = 0;
    std::uint16_t V2 = 0;
    std::uint16_t V3 = 0;
    std::uint16_t V4 = 0;

    friend auto operator<=>(const tyVersion&, const tyVersion&) = default;
};

// What the update-description file told (all empty when it could not be had).
struct tyUpdateInfo {
    bool FNewVersionAvalaible = false;
    std::string FNews;     // version history, "\n" already turned into line breaks
    std::string FExeSetup; // "runbefore" entry as the file gives it
};

// The version this program was built as ("1.0.0" is 1.0.0.0).
tyVersion GetAppVersion();
// "%d.%d.%d.%d" of GetAppVersion().
std::string GetAppVersionStr();
std::string FormatVersion(const tyVersion& pVersion);
// The compiler and the Qt version the program was built with.
std::string GetBuildVersion();

// The announced version of an update-description file. The first three
// numbers each take the text before the next full stop (0 when that text is
// not a decimal number, 0 when no full stop is left); the fourth takes
// whatever remains, so "1.3" reads as 1.0.0.3. A number outside 0..65535
// makes the whole text unusable: it then reads as 0.0.0.0, never newer.
tyVersion ParseAnnouncedVersion(const std::string& pText);

// Every backslash followed by "n" or "N" becomes a line break.
std::string ExpandLineBreaks(const std::string& pText);

// Name of the update-description file for a program file: extension
// replaced by ".INF", every "_debug" (any letter case) removed.
std::string UpdateInfFileName(const std::string& pProgramFile);
// Name of the new executable ("Executable only"): extension replaced by
// ".CAB", a "_debug" part kept.
std::string NewExecutableFileName(const std::string& pProgramFile);
// The file-name part of the "runbefore" entry: what follows its last
// backslash, slash or colon (so no folder of the announcement is ever used).
std::string SetupFileName(const std::string& pRunBefore);

// Address of a file at the update location (the name percent-encoded, so
// that it can only ever name a file there).
std::string UpdateFileUrl(const std::string& pUpdateLocation, const std::string& pFileName);

// Base address of the update files with a trailing "/": the environment
// variable PEL_UPDATE_URL when set, else the build's setting.
std::string UpdateLocation();

// The executable's file name without its folder.
std::string ProgramFileName();

// Fetches an HTTPS address into a file, synchronously. Certificates are
// always verified (against SSL_CERT_FILE, else CURL_CA_BUNDLE, else the
// system store); at most three redirects, to HTTPS only. A dead network
// fails within a few seconds (connect time-out, low-speed limit);
// pMaxSeconds > 0 also bounds the whole transfer. While it waits, the
// REST layer's idle hook (TRESTClient::SetIdleHook) is called every few
// milliseconds. The file is replaced only
// when the whole answer arrived with a success status; on any failure the
// previous file (or none) stays and the result is false.
bool DownloadFile(const std::string& pSourceFile, const std::string& pDestFile,
                  long pMaxSeconds = 0);

// A new unique path in the user's temporary folder ending in pExtension
// (".tmp"); the file itself does not exist yet.
std::string GetTempFile(const std::string& pExtension);

// Fetches the update-description file of pProgramFile from pUpdateLocation
// and evaluates it against pOwnVersion. Any failure (no network, no file,
// unreadable text) gives no news, no setup and no newer version.
tyUpdateInfo ReadINF(const std::string& pUpdateLocation, const std::string& pProgramFile,
                     const tyVersion& pOwnVersion);
