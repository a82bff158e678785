/*
 * Turns a desk's settings into what is needed to run the encoder host under Wine, and checks that
 * the pieces are there. windowsDeskFrom fills a WindowsDesk from environment variables and site
 * values, and windowsDeskFromSite feeds it the site file of the running program. checkWine and
 * wineEnvironment then work from that WindowsDesk: the first compares it with the disk, the second
 * builds the host's environment. The architecture ties the steps together, since the loader, the
 * host program, the default prefix and the accepted DLLs depend on it. Failures come back as Error
 * values whose text tells the administrator what to do.
 */
#include "core/encoder/windows_desk.h"

#include "core/encoder/library.h"
#include "core/site/site_file.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace kd::enc {

namespace fs = std::filesystem;

namespace {

std::string lower(std::string_view text)
{
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // the bytes of non-ASCII text can be where char is signed.
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

std::string trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t");
    // Text of blanks alone ends here, so the search for the last non-blank below cannot fail. For
    // " a b " first is 1 and last is 3, giving the 3 characters "a b".
    if (first == std::string_view::npos)
        return {};
    return std::string(text.substr(first, text.find_last_not_of(" \t") - first + 1));
}

std::optional<std::string> environmentValue(const char* name)
{
    // A variable set to nothing counts as unset, so the caller falls back to its site value or
    // default. The value is returned untrimmed.
    if (const char* value = std::getenv(name); value && *value)
        return std::string(value);
    return std::nullopt;
}

// The environment variable when set, else the site key, blanks trimmed.
std::optional<std::string> setting(const std::unordered_map<std::string, std::string>& site, const char* key,
                                   const char* variable)
{
    if (variable)
        if (auto value = environmentValue(variable))
            return trimmed(*value);
    if (const auto it = site.find(key); it != site.end())
        return trimmed(it->second);
    return std::nullopt;
}

Error badValue(const std::string& key, const std::string& value, const std::string& expected)
{
    return Error{kBadSiteValue,
                 "站点设置 " + key + " = " + value + " 无法使用：" + expected + "。请管理员改正 keydesk.conf。"};
}

std::string_view bits(WindowsArch arch) { return arch == WindowsArch::X86 ? "32 位" : "64 位"; }

// Wine's loader for each architecture in Debian's packages.
const char* loaderName(WindowsArch arch) { return arch == WindowsArch::X86 ? "wine" : "wine64"; }

std::string installWineText(WindowsArch arch)
{
    if (arch == WindowsArch::X86)
        return "dpkg --add-architecture i386; apt update; apt install wine32:i386";
    return "apt install wine64";
}

} // namespace

std::string_view archName(WindowsArch arch) { return arch == WindowsArch::X86 ? "x86" : "x64"; }

std::optional<WindowsArch> archFromText(std::string_view text)
{
    const std::string t = lower(text);
    if (t == "x86" || t == "i386" || t == "win32")
        return WindowsArch::X86;
    if (t == "x64" || t == "amd64" || t == "win64")
        return WindowsArch::X64;
    return std::nullopt;
}

fs::path defaultPrefix(WindowsArch arch)
{
    fs::path data;
    // A relative XDG_DATA_HOME is passed over in favour of HOME, as the XDG rules ask; otherwise
    // the prefix would move with the working folder.
    if (auto xdg = environmentValue("XDG_DATA_HOME"); xdg && fs::path(*xdg).is_absolute())
        data = *xdg;
    else if (auto home = environmentValue("HOME"))
        data = fs::path(*home) / ".local/share";
    return data / "keydesk" / ("wine-" + std::string(archName(arch)));
}

Result<std::optional<WindowsDesk>> windowsDeskFrom(const std::unordered_map<std::string, std::string>& site)
{
    // The platform is settled before the other keys are looked at, so a Linux desk is not refused
    // over leftover windows_ values.
    const std::string platform = lower(setting(site, "encoder_platform", "KEYDESK_ENCODER_PLATFORM").value_or(""));
    if (platform.empty() || platform == "linux")
        return std::optional<WindowsDesk>();
    if (platform != "windows")
        return badValue("encoder_platform", platform, "应为 linux 或 windows");

    WindowsDesk desk;
    // A missing or blank value keeps the struct's default, X86; only a word that archFromText does
    // not know is an error.
    if (const auto arch = setting(site, "windows_library_arch", "KEYDESK_WINDOWS_LIBRARY_ARCH"); arch && !arch->empty()) {
        const auto parsed = archFromText(*arch);
        if (!parsed)
            return badValue("windows_library_arch", *arch, "应为 x86（32 位 DLL）或 x64（64 位 DLL）");
        desk.arch = *parsed;
    }
    const auto folder = setting(site, "windows_library_dir", "KEYDESK_WINDOWS_LIBRARY_DIR").value_or("");
    if (folder.empty() || !fs::path(folder).is_absolute())
        return badValue("windows_library_dir", folder, "应为厂商 DLL 所在文件夹的绝对路径");
    desk.libraryFolder = folder;

    // From here on the paths derive from desk.arch, so it must be final by now. For X64 the host
    // is <hosts>/x64/keydesk-encoder-host.exe and the loader is wine64.
    const std::string arch(archName(desk.arch));
    desk.prefix = environmentValue("KEYDESK_WINE_PREFIX").value_or(defaultPrefix(desk.arch).string());
    const fs::path hosts =
        environmentValue("KEYDESK_WINDOWS_HOST_DIR").value_or((runningProgramFolder() / "windows").string());
    desk.hostProgram = hosts / arch / "keydesk-encoder-host.exe";
    const fs::path wine = environmentValue("KEYDESK_WINE_DIR").value_or("/usr/lib/wine");
    desk.wine = wine / loaderName(desk.arch);
    desk.wineServer = wine / "wineserver";

    for (const auto& [key, value] : site) {
        // Any key with this beginning must be a valid port, so a misspelt one is reported instead
        // of silently ignored.
        if (!key.starts_with("windows_com"))
            continue;
        const std::string number = key.substr(std::string_view("windows_com").size());
        // At most three digits are let through, which keeps atoi within range. Anything else
        // becomes 0 and fails the range test below: "windows_com12" gives 12, while "windows_com",
        // "windows_comX" and "windows_com0" all give 0.
        const bool digits = !number.empty() && number.size() <= 3
                            && std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
        const int n = digits ? std::atoi(number.c_str()) : 0;
        const std::string device = trimmed(value);
        if (n < 1 || n > 256)
            return badValue(key, device, "串口应写作 windows_com1 至 windows_com256");
        if (device.empty() || !fs::path(device).is_absolute())
            return badValue(key, device, "应为串口设备的绝对路径，例如 /dev/ttyUSB0");
        desk.comPorts[n] = device;
    }
    return std::optional<WindowsDesk>(std::move(desk));
}

Result<std::optional<WindowsDesk>> windowsDeskFromSite()
{
    const fs::path file = kd::site::firstExisting(kd::site::siteFilesFor(runningProgramFolder()));
    // Without a site file the map is empty, so the environment variables can still describe a desk
    // on their own.
    const auto values = file.empty() ? std::unordered_map<std::string, std::string>() : kd::site::readSiteFile(file);
    return windowsDeskFrom(values);
}

std::string windowsPath(const fs::path& path)
{
    // The path is normalised by its text alone, without touching the disk. It must start with a
    // slash: "dll/a" would become "Z:dll\a", which Windows resolves against the current folder of
    // Z:.
    std::string text = "Z:" + path.lexically_normal().string();
    std::replace(text.begin(), text.end(), '/', '\\');
    return text;
}

std::vector<std::string> wineEnvironment(const WindowsDesk& desk, std::vector<std::string> base)
{
    const auto has = [&base](std::string_view name) {
        // The name must be followed directly by '=', so WINEDEBUG does not match a longer variable
        // that merely begins with it.
        return std::any_of(base.begin(), base.end(), [name](const std::string& e) {
            return e.size() > name.size() && e.starts_with(name) && e[name.size()] == '=';
        });
    };
    const auto drop = [&base](std::string_view name) {
        std::erase_if(base, [name](const std::string& e) {
            return e.size() > name.size() && e.starts_with(name) && e[name.size()] == '=';
        });
    };
    // Inherited entries are removed before the desk's prefix is added, leaving one WINEPREFIX.
    // WINEARCH goes too, because Wine refuses to start when it contradicts the prefix's own
    // architecture.
    drop("WINEPREFIX");
    drop("WINEARCH");
    base.push_back("WINEPREFIX=" + desk.prefix.string());
    if (!has("WINEDEBUG"))
        base.push_back("WINEDEBUG=-all");
    // An empty right-hand side disables both DLLs, which is what keeps the Mono and Gecko
    // installers from appearing. A caller's own WINEDLLOVERRIDES is kept whole, not merged.
    if (!has("WINEDLLOVERRIDES"))
        base.push_back("WINEDLLOVERRIDES=mscoree,mshtml=");
    for (std::string& e : base) {
        constexpr std::string_view kSim = "CARD_SIM_DIR=";
        // Only a path absolute on Linux is converted. One already in the "Z:\..." form is not, so
        // passing an environment through here twice does no harm.
        if (e.starts_with(kSim) && fs::path(e.substr(kSim.size())).is_absolute())
            e = std::string(kSim) + windowsPath(e.substr(kSim.size()));
    }
    return base;
}

Status checkWine(const WindowsDesk& desk)
{
    std::error_code ec;
    if (::access(desk.wine.c_str(), X_OK) != 0)
        return Error{kWineMissing, "未找到 Wine 的" + std::string(bits(desk.arch)) + "部分（" + desk.wine.string()
                                       + "），无法使用厂商的 Windows 编码器库。请管理员安装：" + installWineText(desk.arch)
                                       + "。"};
    if (!fs::is_regular_file(desk.hostProgram, ec))
        return Error{kHostMissing, "未找到 " + std::string(archName(desk.arch)) + " 的 Windows 编码器宿主程序（"
                                       + desk.hostProgram.string()
                                       + "）。请管理员安装：apt install keydesk-windows-hosts。"};

    const std::string setupHint = "请以本用户运行 keydesk-wine-setup 建立它。";
    struct stat st {};
    // lstat does not follow links, so a prefix that is itself a symbolic link fails the folder
    // test below. It also fills st for the owner test.
    if (::lstat(desk.prefix.c_str(), &st) != 0)
        return Error{kPrefixUnusable, "Wine 环境 " + desk.prefix.string() + " 尚未建立。" + setupHint};
    if (!S_ISDIR(st.st_mode))
        return Error{kPrefixUnusable, "Wine 环境 " + desk.prefix.string() + " 不是文件夹。请管理员删除它，再以本用户运行 keydesk-wine-setup。"};
    // Wine itself refuses a prefix someone else owns.
    if (st.st_uid != ::geteuid())
        return Error{kPrefixUnusable, "Wine 环境 " + desk.prefix.string()
                                          + " 属于另一个用户，Wine 不能使用。每个用户需要自己的环境：" + setupHint};
    std::ifstream registry(desk.prefix / "system.reg");
    std::string line;
    std::optional<std::string> prefixArch;
    // Wine notes the architecture in a "#arch=" line near the top of system.reg, so eight lines
    // suffice and the large rest is not read. A missing file ends the loop at once and leaves
    // prefixArch unset.
    for (int i = 0; i < 8 && std::getline(registry, line); ++i)
        if (line.starts_with("#arch="))
            prefixArch = trimmed(line.substr(6));
    if (!prefixArch)
        return Error{kPrefixUnusable, "Wine 环境 " + desk.prefix.string()
                                          + " 不完整（没有 system.reg）。请删除该文件夹，再以本用户运行 keydesk-wine-setup。"};
    const std::string wanted = desk.arch == WindowsArch::X86 ? "win32" : "win64";
    if (*prefixArch != wanted)
        return Error{kPrefixUnusable, "Wine 环境 " + desk.prefix.string() + " 是 " + *prefixArch + " 环境，而 "
                                          + std::string(archName(desk.arch)) + " 的 DLL 需要 " + wanted
                                          + " 环境。请删除它，再以本用户运行 keydesk-wine-setup。"};
    // Paths cross to Wine as Z:\..., which holds while Z: is the root.
    if (fs::read_symlink(desk.prefix / "dosdevices/z:", ec) != fs::path("/"))
        return Error{kPrefixUnusable, "Wine 环境 " + desk.prefix.string()
                                          + " 的 Z: 盘不指向根目录 /。请以本用户再次运行 keydesk-wine-setup。"};
    return {};
}

std::optional<WindowsArch> windowsArchOf(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::array<unsigned char, 64> dos{};
    if (!in.read(reinterpret_cast<char*>(dos.data()), dos.size()) || dos[0] != 'M' || dos[1] != 'Z')
        return std::nullopt;
    // Offset 0x3c of the DOS header holds the PE header's position, low byte first. The top byte
    // is widened to unsigned before its shift, since shifting it as an int could reach the sign
    // bit.
    const std::uint32_t peAt = dos[0x3c] | dos[0x3d] << 8 | dos[0x3e] << 16 | std::uint32_t(dos[0x3f]) << 24;
    std::array<unsigned char, 6> pe{};
    // The tests run left to right, so pe is examined only after a full read. The 1 MiB bound turns
    // away absurd offsets before seeking.
    if (peAt > (1u << 20) || !in.seekg(peAt) || !in.read(reinterpret_cast<char*>(pe.data()), pe.size())
        || pe[0] != 'P' || pe[1] != 'E' || pe[2] != 0 || pe[3] != 0)
        return std::nullopt;
    // The machine number follows the four signature bytes, low byte first: 0x64 then 0x86 gives
    // 0x8664. Other machines, such as ARM64, count as no match.
    switch (pe[4] | pe[5] << 8) {
    case 0x014c:
        return WindowsArch::X86;
    case 0x8664:
        return WindowsArch::X64;
    default:
        return std::nullopt;
    }
}

Status checkWindowsLibrary(const fs::path& file, WindowsArch arch)
{
    const auto found = windowsArchOf(file);
    // An unreadable or truncated file ends up here as well, since windowsArchOf returns nothing
    // for those too.
    if (!found)
        return Error{kNotWindowsLibrary, file.string() + " 不是 Windows DLL（x86 或 x64）。请管理员把厂商提供的 "
                                             + file.filename().string() + " 放到 windows_library_dir 所指的文件夹。"};
    if (*found != arch)
        return Error{kOtherArchitecture,
                     file.string() + " 是" + std::string(bits(*found)) + "（" + std::string(archName(*found))
                         + "）的 DLL，而 windows_library_arch 设为 " + std::string(archName(arch))
                         + "。请管理员把 keydesk.conf 中的 windows_library_arch 改为 " + std::string(archName(*found))
                         + "，并以各用户运行 keydesk-wine-setup。"};
    return {};
}

} // namespace kd::enc
