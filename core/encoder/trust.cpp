#include "core/encoder/trust.h"

#include "core/encoder/elf_dynamic.h"
#include "core/encoder/library_os.h"
#include "core/encoder/pe_imports.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <string_view>
#include <system_error>

namespace kd::enc {

namespace fs = std::filesystem;

namespace {

// The rule as the clerk's box states it.
constexpr const char* kRule = "（编码器库及其依赖的库和它们所在的文件夹必须属于 root 或当前用户，且组和其他用户不可写入）";

// Bounds of the walk: a maker's library brings a handful of its own.
constexpr std::size_t kMostFiles = 64;
constexpr int kDeepest = 8;
// Larger than any maker's library; reading on would only cost time.
constexpr std::uintmax_t kLargestFile = 256u << 20;

std::string lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// Folders whose files come with the system and belong to root: their
// libraries are the system's, not the maker's.
bool systemFolder(const fs::path& folder)
{
    const fs::path f = folder.lexically_normal();
    for (const fs::path& known : os::systemFolders())
        if (f == known.lexically_normal())
            return true;
    for (const char* known : {"/lib", "/lib64", "/lib32", "/usr/lib64", "/usr/lib32"})
        if (f == fs::path(known))
            return true;
    // /lib/<multiarch> as /usr/lib/<multiarch>.
    return f.parent_path() == fs::path("/lib") && systemFolder(fs::path("/usr/lib") / f.filename());
}

class Walk {
public:
    explicit Walk(fs::path library) : library_(std::move(library)), name_(pathText(library_.filename()))
    {
        std::error_code ec;
        visited_.push_back(fs::weakly_canonical(library_, ec));
    }

    TrustVerdict run()
    {
        if (std::string why = os::unsafeToLoad(library_); !why.empty())
            refuse(kOpenToOthers, library_, why + "，为安全起见不加载其中的库" + kRule);
        else
            follow(library_, {}, 0);
        return std::move(verdict_);
    }

private:
    void refuse(LoaderError code, const fs::path& file, std::string message)
    {
        if (!verdict_.refused)
            verdict_.refused = Distrust{code, file, std::move(message)};
    }
    bool refused() const { return verdict_.refused.has_value(); }

    // `file`'s dependencies beside it; `inherited`: the RPATH folders of the
    // objects that load it, which the loader searches too.
    void follow(const fs::path& file, const std::vector<fs::path>& inherited, int depth)
    {
        std::vector<unsigned char> bytes;
        if (!read(file, bytes))
            return;
        // A file without whole headers is no image the system loader would
        // load (it says so itself); one with them is read to its tables.
        if (isElfImage(bytes))
            followElf(file, bytes, inherited, depth);
        else if (isPeImage(bytes))
            followPe(file, bytes, depth);
    }

    bool read(const fs::path& file, std::vector<unsigned char>& bytes)
    {
        std::error_code ec;
        const std::uintmax_t size = fs::file_size(file, ec);
        if (ec || size > kLargestFile) {
            refuse(kUnreadableDependencies, file,
                   "无法读出 " + pathText(file) + " 的依赖（" + (ec ? "无法读取" : "文件过大") + "），为安全起见不加载 "
                       + name_);
            return false;
        }
        std::ifstream in(file, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (!in.good() && !in.eof()) {
            refuse(kUnreadableDependencies, file, "无法读出 " + pathText(file) + " 的依赖（无法读取），为安全起见不加载 " + name_);
            return false;
        }
        return true;
    }

    void cannotRead(const fs::path& file, const Error& why)
    {
        refuse(kUnreadableDependencies, file,
               "无法读出 " + pathText(file) + " 的依赖（" + why.message + "），为安全起见不加载 " + name_);
    }

    // A dependency the loader would take from `dependency`: judged by the
    // rule, then followed.
    void judge(const fs::path& dependency, const std::vector<fs::path>& inherited, int depth)
    {
        std::error_code ec;
        const fs::path seen = fs::weakly_canonical(dependency, ec);
        const fs::path key = ec ? dependency : seen;
        if (std::find(visited_.begin(), visited_.end(), key) != visited_.end())
            return;
        visited_.push_back(key);
        if (visited_.size() > kMostFiles + 1 || depth > kDeepest) {
            refuse(kOpenToOthers, dependency,
                   name_ + " 的依赖过多或层次过深，无法全部检查（到 " + pathText(dependency) + "），为安全起见不加载");
            return;
        }
        verdict_.dependencies.push_back(dependency);
        if (std::string why = os::unsafeToLoad(dependency); !why.empty()) {
            refuse(kOpenToOthers, dependency, name_ + " 依赖的 " + pathText(dependency) + "：" + why
                                                  + "，为安全起见不加载 " + name_ + kRule);
            return;
        }
        follow(dependency, inherited, depth + 1);
    }

    void followElf(const fs::path& file, const std::vector<unsigned char>& bytes, std::vector<fs::path> inherited,
                   int depth)
    {
        const Result<ElfDynamic> dynamic = readElfDynamic(bytes);
        if (!dynamic)
            return cannotRead(file, dynamic.error());
        // $ORIGIN is the folder of the path the object was loaded by.
        const fs::path origin = file.parent_path();
        const auto folders = [&](const std::vector<std::string>& entries, const char* tag) {
            std::vector<fs::path> out;
            for (const std::string& entry : entries) {
                std::string text;
                bool known = true;
                for (std::size_t at = 0; at < entry.size();) {
                    if (entry[at] != '$') {
                        text += entry[at++];
                        continue;
                    }
                    const std::string_view rest = std::string_view(entry).substr(at);
                    const std::size_t token = rest.starts_with("${ORIGIN}") ? 9 : rest.starts_with("$ORIGIN") ? 7 : 0;
                    if (token == 0) {
                        known = false;  // $LIB, $PLATFORM: not worth guessing for a maker's library
                        break;
                    }
                    text += origin.string();
                    at += token;
                }
                if (!known) {
                    refuse(kUnreadableDependencies, file,
                           pathText(file) + " 的 " + tag + " 含无法判断的文件夹“" + entry + "”，为安全起见不加载 " + name_);
                    return out;
                }
                const fs::path folder(text);
                if (!folder.is_absolute()) {
                    // The loader takes a relative entry (an empty one too) from the working folder.
                    refuse(kOpenToOthers, file,
                           pathText(file) + " 的 " + tag + " 含相对文件夹“" + entry
                               + "”，会从工作文件夹加载依赖，为安全起见不加载 " + name_);
                    return out;
                }
                out.push_back(folder.lexically_normal());
            }
            return out;
        };
        std::vector<fs::path> search;
        if (dynamic->hasRunpath) {
            search = folders(dynamic->runpath, "RUNPATH");
        } else {
            const std::vector<fs::path> own = folders(dynamic->rpath, "RPATH");
            inherited.insert(inherited.begin(), own.begin(), own.end());
            search = inherited;
        }
        if (refused())
            return;
        for (const std::string& needed : dynamic->needed) {
            if (needed.find('/') != std::string::npos) {
                // A name with a slash is a path: taken as it stands.
                if (!fs::path(needed).is_absolute())
                    return refuse(kOpenToOthers, file,
                                  pathText(file) + " 依赖的 " + needed + " 是相对路径，会从工作文件夹加载，为安全起见不加载 "
                                      + name_);
                judge(fs::path(needed), inherited, depth);
            } else {
                for (const fs::path& folder : search) {
                    std::error_code ec;
                    if (!systemFolder(folder) && fs::exists(folder / needed, ec))
                        judge(folder / needed, inherited, depth);
                    if (refused())
                        return;
                }
            }
            if (refused())
                return;
        }
    }

    void followPe(const fs::path& file, const std::vector<unsigned char>& bytes, int depth)
    {
        const Result<PeImports> imports = readPeImports(bytes);
        if (!imports)
            return cannotRead(file, imports.error());
        if (imports->imports.empty())
            return;
        // Windows (and Wine) match DLL names without regard to case.
        const fs::path folder = file.parent_path();
        std::vector<fs::path> beside;
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            beside.push_back(it->path());
        for (const PeImport& import : imports->imports) {
            const std::string wanted = lowered(import.dll);
            for (const fs::path& candidate : beside)
                if (lowered(pathText(candidate.filename())) == wanted)
                    judge(candidate, {}, depth);
            if (refused())
                return;
        }
    }

    fs::path library_;
    std::string name_;
    std::vector<fs::path> visited_;
    TrustVerdict verdict_;
};

} // namespace

TrustVerdict judgeLibrary(const fs::path& library)
{
    return Walk(library).run();
}

} // namespace kd::enc
