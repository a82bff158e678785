/*
 * Finds one vendor library on disk, has judgeLibrary() judge it and then loads it, keeping the
 * result for the life of the Library object. load() runs locate() and then open(), while
 * loadFile() skips the search and takes a path already found. These three share tried_, which the
 * first of them to run sets, so an object makes a single attempt and another one needs a new
 * object. Failures go through fail(), which keeps a code and a message for the caller to ask for.
 */
#include "core/encoder/library.h"

#include "core/encoder/library_os.h"
#include "core/encoder/trust.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace kd::enc {

namespace fs = std::filesystem;

namespace os {

// Empty and relative entries drop out because neither is absolute: on Linux "/a::b;/c" gives /a
// and /c, and an empty value gives no folders.
std::vector<fs::path> absoluteEntries(std::string_view value)
{
    std::vector<fs::path> folders;
    for (;;) {
        const auto end = value.find_first_of(":;");
        const fs::path entry(value.substr(0, end));
        if (entry.is_absolute())
            folders.push_back(entry);
        if (end == std::string_view::npos)
            break;
        value.remove_prefix(end + 1);
    }
    return folders;
}

} // namespace os

std::string absoluteLibraryPath(std::string_view value)
{
    std::string kept;
    for (const fs::path& folder : os::absoluteEntries(value)) {
        if (!kept.empty())
            kept += ':';
        kept += folder.string();
    }
    return kept;
}

std::vector<fs::path> librarySearchFolders()
{
    // A desk training on the simulated encoders must never fall through to the
    // real ones, so ENCODER_LIB_DIR, when set, is the only place.
    if (auto dir = os::encoderLibDir(); !dir.empty())
        return {std::move(dir)};

    std::vector<fs::path> folders;
    // A folder named twice keeps its first, higher-priority place; an empty one, such as a program
    // folder that could not be told, is dropped.
    const auto add = [&folders](fs::path folder) {
        if (!folder.empty() && std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(std::move(folder));
    };
    add(runningProgramFolder());
    for (auto& folder : os::libraryPathFolders())
        add(std::move(folder));
    for (auto& folder : os::systemFolders())
        add(std::move(folder));
    return folders;
}

Library::Library(std::string baseName) : baseName_(std::move(baseName)), fileName_(libraryFileName(baseName_)) {}

Library::Library(std::string baseName, std::string fileName, std::vector<fs::path> folders)
    : baseName_(std::move(baseName)), fileName_(std::move(fileName)), folders_(std::move(folders))
{
}

std::vector<fs::path> Library::searchFolders() const
{
    return folders_ ? *folders_ : librarySearchFolders();
}

Library::~Library()
{
    // Pointers handed out by symbol() must not be used after this, since closing may unmap the
    // code they point to.
    if (handle_)
        os::close(handle_);
}

fs::path Library::fullPath() const
{
    if (!found_.empty())
        return found_;
    // After a loadFile() given a relative path, triedFolders_ is empty, so the answer is an empty
    // path.
    const auto folders = tried_ ? triedFolders_ : searchFolders();
    return folders.empty() ? fs::path() : folders.front() / fileName();
}

void Library::fail(LoaderError code, std::string why)
{
    failure_ = code;
    loadError_ = std::move(why);
}

bool Library::load()
{
    if (tried_)
        return handle_ != nullptr;
    const fs::path file = locate();
    return !file.empty() && open(file);
}

fs::path Library::locate()
{
    if (tried_)
        return found_;
    tried_ = true;

    const std::string file = fileName();
    const auto folders = searchFolders();
    std::string places;
    for (const auto& folder : folders) {
        triedFolders_.push_back(folder);
        if (!places.empty())
            places += ", ";
        places += pathText(folder);
        // A relative folder would be taken from the working directory.
        if (!folder.is_absolute()) {
            places += " (not an absolute path)";
            continue;
        }
        const auto candidate = folder / file;
        // With an error code, a missing or unreadable folder counts as not holding the file
        // instead of throwing, and the search goes on.
        std::error_code ec;
        if (fs::is_regular_file(candidate, ec)) {
            // Kept before the judgement so that fullPath() can name a refused file too.
            found_ = candidate;
            // Code that anyone else could have replaced is never run.
            if (auto refused = judgeLibrary(candidate).refused) {
                fail(refused->code, std::move(refused->message));
                return {};
            }
            return found_;
        }
    }
    fail(kNotFound, file + " not found in: " + (places.empty() ? std::string("(nowhere to look)") : places));
    return {};
}

bool Library::loadFile(const fs::path& file)
{
    if (tried_)
        return handle_ != nullptr;
    tried_ = true;
    if (!file.is_absolute()) {
        fail(kNotAbsolute, "not an absolute path: " + pathText(file));
        return false;
    }
    found_ = file;
    // Judged now, not trusted because another process found it safe before.
    if (auto refused = judgeLibrary(file).refused) {
        fail(refused->code, std::move(refused->message));
        return false;
    }
    return open(file);
}

bool Library::open(const fs::path& file)
{
    std::string why;
    handle_ = os::open(file, why);
    if (!handle_)
        fail(kLoaderRefused, std::move(why));
    return handle_ != nullptr;
}

void* Library::symbol(const char* exportedName)
{
    // Without this check glibc would take a null handle as RTLD_DEFAULT and search the whole
    // process for the name.
    if (!handle_ || !exportedName)
        return nullptr;
    return os::symbol(handle_, exportedName);
}

} // namespace kd::enc
