#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace platform::folders {

// XDG base folders (the environment is read on every call, so tests can point them elsewhere).
// Safe from any thread (the environment is read, never written); one writer at a time per file.
// The home is $HOME, else the home of the user's entry in the user database (a service, `env -i`):
// never a shared folder such as /tmp. Empty when neither names one (nothing is kept then).
std::filesystem::path home();
std::filesystem::path configHome();  // $XDG_CONFIG_HOME or ~/.config
std::filesystem::path dataHome();    // $XDG_DATA_HOME or ~/.local/share
std::filesystem::path cacheHome();   // $XDG_CACHE_HOME or ~/.cache
// The user's Desktop and Documents folders: $XDG_DESKTOP_DIR / $XDG_DOCUMENTS_DIR, then the
// entries of user-dirs.dirs, then ~/Desktop and ~/Documents.
std::filesystem::path desktop();
std::filesystem::path documents();
// Where a file the user asked for goes when no folder was chosen: the desktop folder above when
// it is there, else the home folder; never a folder that does not exist.
std::filesystem::path desktopOrHome();
// The value of XDG_<name>_DIR in the text of a user-dirs.dirs file, read as the shell reads it
// ("$HOME/..." or an absolute path, in double quotes, backslash escapes): nullopt when the text
// does not set it. The last assignment counts.
std::optional<std::filesystem::path> userDirIn(const std::string& text, const std::string& name,
                                               const std::filesystem::path& home);

// The application's own folders under the XDG ones ("Gridlark").
std::filesystem::path appConfig();
std::filesystem::path appCache();

// The per-user runtime folder ($XDG_RUNTIME_DIR when it names an absolute path), for sockets
// and locks that live as long as the user's session; nullopt when the environment has none.
std::optional<std::filesystem::path> runtimeHome();

// The folder of the program's own read-only files (the shipped circuit database, the sample
// session): "../share/gridlark" from the running executable's folder, which is the same layout
// installed (<prefix>/bin beside <prefix>/share/gridlark) and in a build folder (<build>/app and
// <build>/tools beside <build>/share/gridlark, copied there by the build). Test executables sit
// elsewhere and name the folder with setProgramResources before their tests start.
std::filesystem::path programResources();
void setProgramResources(std::filesystem::path folder);

// The folder of the program's own loadable modules, opened only when first needed:
// "../lib/gridlark" from the running executable's folder, installed (<prefix>/bin beside
// <prefix>/lib/gridlark) and in a build folder (<build>/app beside <build>/lib/gridlark) alike.
std::filesystem::path programModules();

// Makes every missing folder of `folder` and above it, each 0700 whatever the umask; folders that
// are there are left as they are. 0, or the errno of the first that could not be made.
int makeMissingFolders(const std::filesystem::path& folder);
// Makes `folder` and every missing folder above it, each 0700 whatever the umask, and checks that
// `folder` is the user's own: a real folder (not a link), owned by the user, writable by nobody
// else (a folder writable by the user's own group is made 0700), and absolute (a home-less
// user's folders would be relative). 0 when it is; else the errno,
// with `problem` saying what is wrong with which folder ("... belongs to another user").
int makePrivateFolder(const std::filesystem::path& folder, std::string* problem = nullptr);

// Writes bytes to path atomically (temporary file in the same folder, fsync, rename). Without
// `flushToDisk` the fsync is left out: the new content survives the end of the process however it
// ends, as the kernel keeps what was written, but not a power loss before the kernel writes back.
// The file gets the permission bits `mode`; a missing folder is made 0700 (makeMissingFolders).
// False on failure, with errno saying why (the folder's own failure when it could not be made).
bool writeFileAtomically(const std::filesystem::path& path, const std::string& bytes,
                         bool flushToDisk = true, unsigned mode = 0644);
// Moves `from` to `to` unless `to` exists (also as a dangling link); never replaces it. 0, or the
// errno (EEXIST when `to` exists). Where the file system cannot rename without replacing, a hard
// link and an unlink do it.
int renameWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to);
// The whole file, or nullopt when it cannot be read.
std::optional<std::string> readFile(const std::filesystem::path& path);

// A file of the program's own (its settings and their journal), read without ever waiting: a
// link is not followed and anything but a regular file (a named pipe, a socket, a device, a
// folder) is not read, since a read of it could wait for ever or read what another user put
// there.
struct OwnFile {
    std::optional<std::string> bytes;  // the content, when it was read
    // 0; ENOENT when there is none; EISDIR for a folder, EINVAL for another kind of file; ELOOP
    // for a link; else the errno of the open or read.
    int error = 0;
    std::string problem;  // that reason in words ("Permission denied", "it is a named pipe")
};
// `followLink` reads what a link leads to (a file the user keeps elsewhere, not the program's own).
OwnFile readOwnFile(const std::filesystem::path& path, bool followLink = false);

}  // namespace platform::folders
