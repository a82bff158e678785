// The loader on Linux: dlopen by full path, the folders a Debian system keeps
// its libraries in, and the file-by-file half of the rule in trust.h: a
// library file and its folder must be owned by root or by the running user
// and not writable by group or others.

#include "core/encoder/library.h"
#include "core/encoder/library_os.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>

#include <dlfcn.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kd::enc {

namespace fs = std::filesystem;

std::string libraryFileName(std::string_view baseName)
{
    return "lib" + std::string(baseName) + ".so";
}

fs::path runningProgramFolder()
{
    std::error_code ec;
    const auto exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : exe.parent_path();
}

namespace os {

namespace {

// Why the file or folder `p` (links followed) must not be trusted: it is
// owned by someone other than root or the running user, or group or others
// may write it. Empty when it may be.
std::string untrusted(const fs::path& p, bool isFile)
{
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0)
        return "无法检查 " + pathText(p) + " 的权限";
    const std::string what = (isFile ? "文件 " : "文件夹 ") + pathText(p);
    if (st.st_uid != 0 && st.st_uid != ::geteuid()) {
        const passwd* owner = ::getpwuid(st.st_uid);
        return what + " 属于另一个用户 " + (owner ? std::string(owner->pw_name) + "（uid " : "（uid ")
            + std::to_string(st.st_uid) + "），不属于 root 或当前用户";
    }
    if (!(st.st_mode & (S_IWGRP | S_IWOTH)))
        return {};
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return what + " 可被组或其他用户写入（权限 " + mode + "）";
}

} // namespace

fs::path encoderLibDir()
{
    if (const char* dir = std::getenv("ENCODER_LIB_DIR"); dir && *dir)
        return fs::path(dir);
    return {};
}

std::vector<fs::path> libraryPathFolders()
{
    const char* value = std::getenv("LD_LIBRARY_PATH");
    return value ? absoluteEntries(value) : std::vector<fs::path>{};
}

std::vector<fs::path> systemFolders()
{
    std::vector<fs::path> folders{"/usr/local/lib"};
#ifdef KD_LIBRARY_ARCHITECTURE
    // The build's multiarch triplet, as the compiler reported it to CMake.
    folders.emplace_back("/usr/lib/" KD_LIBRARY_ARCHITECTURE);
#endif
    folders.emplace_back("/usr/lib");
    return folders;
}

// The file the name finally leads to, that file's folder, and the folder of
// every symbolic link on the way (a link in a safe folder may name a file in
// /tmp, and a link in /tmp may be swapped).
std::string unsafeToLoad(const fs::path& file)
{
    std::error_code ec;
    const fs::path target = fs::canonical(file, ec);
    if (ec)
        return "无法检查 " + pathText(file) + " 的权限";
    if (std::string why = untrusted(target, true); !why.empty())
        return why;
    if (std::string why = untrusted(target.parent_path(), false); !why.empty())
        return why;
    // The links themselves, each judged by the folder it sits in.
    fs::path hop = file;
    for (int hops = 0; fs::is_symlink(hop, ec); ++hops) {
        if (hops == 40)  // the system's own limit; canonical() would have failed first
            return "无法检查 " + pathText(file) + " 的权限";
        const fs::path folder = fs::canonical(hop.parent_path(), ec);
        if (ec)
            return "无法检查 " + pathText(hop.parent_path()) + " 的权限";
        if (std::string why = untrusted(folder, false); !why.empty())
            return why;
        const fs::path next = fs::read_symlink(hop, ec);
        if (ec)
            return "无法检查 " + pathText(hop) + " 的权限";
        hop = next.is_absolute() ? next : hop.parent_path() / next;
    }
    return {};
}

void* open(const fs::path& file, std::string& error)
{
    void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = ::dlerror();
        error = why ? why : "cannot load " + file.native() + ": dlopen failed";
    }
    return handle;
}

void close(void* handle)
{
    ::dlclose(handle);
}

void* symbol(void* handle, const char* exportedName)
{
    return ::dlsym(handle, exportedName);
}

} // namespace os

} // namespace kd::enc
