/*
 * Examines one desk as the running user meets it and reports rows, each with a state, a detail
 * and, for warnings and faults, a remedy. deskFromEnvironment() first settles the folders and
 * switches into a Desk; the check functions then take that Desk, or the PMS or encoder
 * configuration, and each returns its own rows, which checkAll() strings together. Inside a check
 * the steps build on one another: a failure that makes later steps pointless ends the check early,
 * often with skipped rows naming what comes first. Verdicts come largely from the core modules, so
 * the table agrees with what the programs themselves decide.
 */
#include "doctor/checks.h"

#include "core/encoder/exports.h"
#include "core/encoder/library.h"
#include "core/encoder/trust.h"
#include "core/encoder/windows_desk.h"
#include "core/journal/fields.h"
#include "core/journal/journal.h"
#include "core/pms/report_queue.h"
#include "core/platform/file.h"
#include "core/settings/profile.h"
#include "core/settings/settings.h"
#include "core/site/site.h"
#include "core/site/site_file.h"
#include "core/text/text.h"
#include "wine_setup/wine_setup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <system_error>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kd::doctor {

namespace fs = std::filesystem;

namespace {

// Compared with group names looked up on the system. The messages and remedy commands spell
// "keydesk" out themselves, so a change here has to be made in those texts as well.
constexpr const char* kDeskGroup = "keydesk";
// checkPms() hands data() of this view to QLatin1String, which reads up to the terminating zero.
// That holds because the view covers a whole string literal; a view of part of a text would not
// do.
constexpr std::string_view kPmsPath = "/newPms/makeCard/";

std::string str(const QString& text) { return text.toStdString(); }
// Paths are kept as QString but go to stat(), lstat() and faccessat() as bytes. QFile::encodeName
// gives the bytes Qt itself uses when it opens a file, so both ways of access mean the same file.
QByteArray local(const QString& path) { return QFile::encodeName(path); }

// The rows of this table are built through these four makers, which fill the fields in the order
// item, state, detail, fix. ready() and skipped() leave the fix empty; warning() and fault() take
// it as a parameter, so a problem cannot be reported without a remedy.
Row ready(std::string item, std::string detail) { return {std::move(item), State::Ready, std::move(detail), {}}; }
Row skipped(std::string item, std::string detail) { return {std::move(item), State::Skipped, std::move(detail), {}}; }
Row warning(std::string item, std::string detail, std::string fix)
{
    return {std::move(item), State::Warning, std::move(detail), std::move(fix)};
}
Row fault(std::string item, std::string detail, std::string fix)
{
    return {std::move(item), State::Fault, std::move(detail), std::move(fix)};
}

// Whether the running user may, as the programs' own opens would decide.
bool may(const QByteArray& path, int mode) { return ::faccessat(AT_FDCWD, path.constData(), mode, AT_EACCESS) == 0; }

// Uses the effective user id, the same identity may() tests with AT_EACCESS, so a message names
// the user whose rights were really checked. An id without an account entry is shown as a number,
// such as "uid 1005".
std::string userName()
{
    const passwd* pw = ::getpwuid(::geteuid());
    return pw ? pw->pw_name : "uid " + std::to_string(::geteuid());
}

// A group without an entry gives its bare number, for example "1007". Callers compare the result
// with kDeskGroup, and such a number simply does not match.
std::string groupName(gid_t gid)
{
    const group* gr = ::getgrgid(gid);
    return gr ? gr->gr_name : std::to_string(gid);
}

// The mask drops the file type bits and keeps setuid, setgid, sticky and the permission bits:
// 042775, a setgid folder, becomes "2775" and 0100644 becomes "0644". At most four digits remain,
// so the buffer is large enough.
std::string octal(mode_t mode)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// The separator goes in front of a part once the output holds something, so there is none at
// either end: {"read", "write"} with " or " gives "read or write". An empty list gives the empty
// text.
std::string joined(const std::vector<std::string>& parts, const char* between = ", ")
{
    std::string out;
    for (const std::string& part : parts)
        out += (out.empty() ? "" : between) + part;
    return out;
}

// Steps of 1024 with one decimal above the first: 1023 gives "1023 bytes", 1536 gives "1.5 KiB"
// and 3145728 gives "3.0 MiB".
std::string size(std::uint64_t bytes)
{
    char text[32];
    if (bytes < 1024)
        std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
    else if (bytes < 1024 * 1024)
        std::snprintf(text, sizeof text, "%.1f KiB", static_cast<double>(bytes) / 1024);
    else
        std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1024 * 1024));
    return text;
}

// A PMS address as the table shows it: a user name and password in it are a
// secret, so they are left out and said to be there.
std::string addressShown(const QString& address)
{
    const qsizetype scheme = address.indexOf(QLatin1String("://"));
    const qsizetype start = scheme < 0 ? 0 : scheme + 3;
    qsizetype end = address.size();
    for (const char c : {'/', '?', '#'}) {
        if (const qsizetype at = address.indexOf(QLatin1Char(c), start); at >= 0)
            end = std::min(end, at);
    }
    // Searches backwards from the last character before end, so an '@' in a path is not mistaken
    // for a login, and with several of them the last one counts. The guard matters for an empty
    // range: with end 0 the start position would be -1, which Qt takes as the last character of
    // the whole address.
    const qsizetype at = end > start ? address.lastIndexOf(QLatin1Char('@'), end - 1) : -1;
    // Covers both "no '@' found" (-1) and one lying before the range, as start is never negative.
    if (at < start)
        return str(address);
    return str(address.left(start) + address.mid(at + 1)) + " (its user name and password not shown)";
}

// --- the site file ---------------------------------------------------------

// What is wrong with `key = value` in `file`, or nothing. Unknown keys are
// the caller's.
std::optional<std::string> valueProblem(const QString& file, const QString& key, const QString& value)
{
    const auto absolute = [&value]() { return QDir::isAbsolutePath(value); };
    if (key == QLatin1String("desk_dir"))
        return absolute() ? std::nullopt : std::optional<std::string>("must be an absolute path");
    if (key == QLatin1String("state_dir"))
        return value.isEmpty() ? std::optional<std::string>("is empty") : std::nullopt;
    if (key == QLatin1String("pms_base_url")) {
        // Only the address is judged here. The certificate file is left empty and the timeout
        // fixed, so trouble with those is reported under their own keys and not a second time
        // under this one.
        if (pms::configProblem(pms::Config{value, {}, 15000}) != pms::ConfigProblem::None)
            return "must be an absolute https:// address without query or fragment";
        return std::nullopt;
    }
    if (key == QLatin1String("pms_ca_file")) {
        if (value.isEmpty())
            return std::nullopt;
        // A relative name counts from the folder of the site file, not from the working folder:
        // "ca.pem" in /etc/keydesk/keydesk.conf means /etc/keydesk/ca.pem. An absolute name stays
        // as it is.
        const QFileInfo ca(QDir(QFileInfo(file).absolutePath()).absoluteFilePath(value));
        if (!ca.isFile() || !ca.isReadable())
            return "names " + str(ca.absoluteFilePath()) + ", which is not a file user " + userName() + " can read";
        return std::nullopt;
    }
    if (key == QLatin1String("pms_timeout_ms")) {
        bool number = false;
        const qlonglong ms = value.toLongLong(&number);
        // Refuses "15s", the empty text, 0 and negative numbers alike; a number too large for 64
        // bits also fails the conversion and lands here rather than in the next test.
        if (!number || ms <= 0)
            return "must be a whole number of milliseconds above 0 (the default 15000 is used)";
        // Unlike the refusals above, this describes a number that is still used, only shortened.
        // checkSiteFile() turns any answer from here into a fault, this one included.
        if (ms > pms::kMaxTimeoutMs)
            return "is cut to " + std::to_string(pms::kMaxTimeoutMs) + " ms";
        return std::nullopt;
    }
    // What is tested is whether flagText() understood the value, not whether it means yes: "no"
    // passes just as "yes" does.
    if (key == QLatin1String("verify_written_cards") || key == QLatin1String("journal")
        || key == QLatin1String("keep_reports"))
        return site::flagText(value) ? std::nullopt : std::optional<std::string>("must be yes or no (1/0, on/off)");
    if (key == QLatin1String("encoder_platform")) {
        const QString v = value.toLower();
        return v.isEmpty() || v == QLatin1String("linux") || v == QLatin1String("windows")
                   ? std::nullopt
                   : std::optional<std::string>("must be linux or windows");
    }
    if (key == QLatin1String("windows_library_arch"))
        return value.isEmpty() || enc::archFromText(value.toStdString())
                   ? std::nullopt
                   : std::optional<std::string>("must be x86 (a 32-bit DLL) or x64 (a 64-bit DLL)");
    if (key == QLatin1String("windows_library_dir"))
        return absolute() ? std::nullopt : std::optional<std::string>("must be the DLLs' folder as an absolute path");
    if (key.startsWith(QLatin1String("windows_com"))) {
        bool number = false;
        // 11 is the length of "windows_com", so the rest must be the port number. windows_com3
        // gives 3 and goes on to the path test; windows_com300, windows_comX and a bare
        // windows_com are refused. toInt() would accept "+3", hence the separate test for the
        // sign.
        const int n = key.mid(11).toInt(&number);
        if (!number || n < 1 || n > 256 || key.mid(11).startsWith(QLatin1Char('+')))
            return "is not a port: the keys are windows_com1 to windows_com256";
        return absolute() ? std::nullopt
                          : std::optional<std::string>("must be the serial device's absolute path, e.g. /dev/ttyUSB0");
    }
    return "unknown";
}

// Must stay in step with valueProblem(): a key listed here without a branch there would have every
// value reported as "unknown", and a branch there without an entry here is never reached from
// checkSiteFile(). Keys are compared exactly, upper and lower case included.
bool known(const QString& key)
{
    static const QStringList keys{QStringLiteral("desk_dir"),         QStringLiteral("state_dir"),
                                  QStringLiteral("pms_base_url"),     QStringLiteral("pms_ca_file"),
                                  QStringLiteral("pms_timeout_ms"),   QStringLiteral("verify_written_cards"),
                                  QStringLiteral("journal"),          QStringLiteral("keep_reports"),
                                  QStringLiteral("encoder_platform"), QStringLiteral("windows_library_dir"),
                                  QStringLiteral("windows_library_arch")};
    // Lets anything that begins with windows_com through, so that windows_com300 gets the message
    // about the port range and not the one about an unknown key.
    return keys.contains(key) || key.startsWith(QLatin1String("windows_com"));
}

// --- encoders --------------------------------------------------------------

std::string wineSetupFix() { return "run keydesk-wine-setup as " + userName() + " (not with sudo)"; }

// Reports Wine, the encoder host, the prefix and the COM ports in the order in which they depend
// on each other. A missing early step ends the list, and the steps behind it are skipped or left
// out because nothing can be said about them yet. checkEncoders() reads the items and states of
// these rows to decide whether libraries can be tried.
Rows wineRows(const enc::WindowsDesk& desk)
{
    Rows rows;
    const std::string arch(enc::archName(desk.arch));
    rows.push_back(ready("encoder platform", "Windows DLLs (" + arch + ") in " + desk.libraryFolder.string()
                                                 + ", run by the encoder host under Wine"));
    // One call answers for three rows. Its error code tells how far the programs would get, so the
    // rows for Wine and the host are called ready by elimination: a code other than kWineMissing
    // is taken to mean that Wine is there, and likewise for the host.
    const Status wine = enc::checkWine(desk);
    const int code = wine ? 0 : wine.error().code;
    const std::string told = wine ? std::string() : " (the programs say: " + wine.error().message + ")";
    if (code == enc::kWineMissing) {
        rows.push_back(fault("Wine", desk.wine.string() + " is not installed" + told,
                             desk.arch == enc::WindowsArch::X86
                                 ? "as root: dpkg --add-architecture i386; apt update; apt install wine32:i386"
                                 : "as root: apt install wine64"));
        rows.push_back(skipped("Windows encoder host", "Wine first"));
        rows.push_back(skipped("Wine prefix", "Wine first"));
        return rows;
    }
    rows.push_back(ready("Wine", desk.wine.string()));
    if (code == enc::kHostMissing) {
        rows.push_back(fault("Windows encoder host", desk.hostProgram.string() + " is not installed" + told,
                             "as root: apt install keydesk-windows-hosts"));
        rows.push_back(skipped("Wine prefix", "the Windows encoder host first"));
        return rows;
    }
    rows.push_back(ready("Windows encoder host", desk.hostProgram.string()));
    // By now the code is neither of the two named ones, so whatever error is left is put down to
    // the prefix, with the programs' own message carrying the details.
    if (code != 0) {
        rows.push_back(fault("Wine prefix", desk.prefix.string() + " cannot be used" + told, wineSetupFix()));
        return rows;
    }
    rows.push_back(ready("Wine prefix", desk.prefix.string() + " (" + std::string(desk.arch == enc::WindowsArch::X86
                                                                                     ? "win32" : "win64")
                                            + "), " + userName() + "'s, drive Z: is /"));
    if (desk.comPorts.empty())
        rows.push_back(skipped("COM ports", "none named (windows_comN in keydesk.conf)"));
    for (const auto& [n, device] : desk.comPorts) {
        const std::string port = "COM" + std::to_string(n);
        const fs::path link = desk.prefix / "dosdevices" / ("com" + std::to_string(n));
        std::error_code ec;
        // read_symlink() gives the path written in the link without following it, and that is
        // compared with the device path from the settings. A missing link gives an empty path and
        // so counts as wrong; so does a link that reaches the same device under another name.
        if (fs::read_symlink(link, ec) != device) {
            rows.push_back(fault(port, link.string() + " does not lead to " + device.string(), wineSetupFix()));
            continue;
        }
        // An empty text means there is nothing to warn about. Otherwise the text becomes the fix
        // column of the row, so it has to read as advice. The port is only a warning here because
        // the link itself has already proved right.
        if (const std::string why = wine_setup::deviceAccessWarning(device); !why.empty())
            rows.push_back(warning(port, device.string() + " (" + link.string() + "): user " + userName()
                                             + " cannot open it now",
                                   why));
        else
            rows.push_back(ready(port, device.string() + " (" + link.string() + "), user " + userName() + " may open it"));
    }
    return rows;
}

// Why `file` or its folder breaks the rule (owned by root or the running
// user, not writable by group or others), in the guide's words.
std::string distrustText(const fs::path& file)
{
    std::error_code ec;
    // Resolves links first, so the owner and mode examined below belong to the real file and its
    // real folder, not to a link that points there.
    const fs::path real = fs::canonical(file, ec);
    if (ec)
        return "it cannot be checked";
    // The file comes first and then its folder, and the first breach found is the one reported.
    // The folder counts as well because write permission on it is enough to replace the file,
    // whatever the file's own mode says.
    for (const fs::path& p : {real, real.parent_path()}) {
        struct stat st {};
        if (::stat(p.c_str(), &st) != 0)
            return enc::pathText(p) + " cannot be checked";
        const std::string what = p == real ? enc::pathText(p) : "its folder " + enc::pathText(p);
        if (st.st_uid != 0 && st.st_uid != ::geteuid()) {
            const passwd* owner = ::getpwuid(st.st_uid);
            return what + " is owned by " + (owner ? std::string(owner->pw_name) : "uid " + std::to_string(st.st_uid))
                   + ", not by root or " + userName();
        }
        if (st.st_mode & (S_IWGRP | S_IWOTH))
            return what + " has mode " + octal(st.st_mode) + ": group or others may change it";
    }
    return "a folder on the way to it breaks the rule";  // a link's: the programs' words name it
}

// Gives up to three rows for one library: where it was found, whether its permissions are
// accepted, and whether the functions are there. Each step needs the one before, so the first
// fault ends the list; in particular the encoder host is asked to load the file only after the
// permissions have been accepted.
Rows libraryRows(const enc::LibraryExports& wanted, const enc::HostOptions& options)
{
    Rows rows;
    enc::Library locator = enc::libraryLocator(std::string(wanted.baseName), options);
    const std::string name = locator.fileName();
    // The outcome is not taken from the call but read from the locator afterwards: fullPath(),
    // triedFolders(), loadFailure() and loadError() all depend on this having run.
    locator.locate();
    // Where it was found, also when its permissions refuse it.
    const fs::path file = locator.fullPath();
    std::vector<std::string> tried;
    for (const fs::path& folder : locator.triedFolders())
        tried.push_back(enc::pathText(folder));
    const std::string places = "looked in: " + (tried.empty() ? std::string("nowhere") : joined(tried));

    if (locator.loadFailure() == enc::kNotFound || file.empty()) {
        std::string fix;
        // The remedy follows the place where the file is expected: the configured DLL folder on a
        // Windows desk, the folder named by ENCODER_LIB_DIR when that is set, otherwise the folder
        // of the running program.
        if (options.windows)
            fix = "put the maker's " + name + " in windows_library_dir (" + options.windows->libraryFolder.string()
                  + ")";
        else if (!qEnvironmentVariableIsEmpty("ENCODER_LIB_DIR"))
            fix = "ENCODER_LIB_DIR (" + qEnvironmentVariable("ENCODER_LIB_DIR").toStdString() + ") must hold " + name;
        else
            fix = "as root: install -m 0644 -o root -g root " + name + " " + enc::pathText(enc::runningProgramFolder())
                  + "/ (the maker's file)";
        rows.push_back(fault(name, "not found (" + places + "); needed by " + std::string(wanted.user), fix));
        return rows;
    }
    rows.push_back(ready(name, enc::pathText(file) + " (" + places + ")"));
    // The programs' own judgement, with the file at fault.
    const enc::TrustVerdict verdict = enc::judgeLibrary(file);
    // Two judgements are joined: the locator's on the library, and the verdict, which can also
    // refuse a file the library loads with it. Either one is enough to stop. Where the verdict has
    // a refusal it is preferred below, because it names the file at fault.
    if (locator.loadFailure() == enc::kOpenToOthers || locator.loadFailure() == enc::kUnreadableDependencies
        || verdict.refused) {
        const fs::path atFault = verdict.refused ? verdict.refused->file : file;
        const std::string said = verdict.refused ? verdict.refused->message : locator.loadError();
        const bool unreadable = verdict.refused ? verdict.refused->code == enc::kUnreadableDependencies
                                                : locator.loadFailure() == enc::kUnreadableDependencies;
        // Stays empty when the library itself is at fault, since the item already names it. For
        // another file it makes a sentence such as "/opt/x/b.so, which a.so loads from beside it,
        // is not trusted: ...".
        const std::string who = atFault == file ? std::string()
                                                : enc::pathText(atFault) + ", which " + name
                                                      + " loads from beside it, ";
        // Dependencies that cannot be read are not a matter of owner or mode, so distrustText()
        // would have nothing fitting to say and chown would not help. This case gets its own
        // wording and asks for the maker's file again.
        if (unreadable)
            rows.push_back(fault(name + " permissions",
                                 "not trusted: what " + enc::pathText(atFault)
                                     + " loads with it cannot be read from it (the programs say: " + said + ")",
                                 "install the maker's " + name + " as it was shipped"));
        else
            rows.push_back(fault(name + " permissions",
                                 (who.empty() ? std::string() : who + "is ") + "not trusted: " + distrustText(atFault)
                                     + " (the programs say: " + said + ")",
                                 "as root: chown root " + enc::pathText(atFault) + "; chmod go-w on it and on "
                                     + enc::pathText(atFault.parent_path()) + " (or the folder named)"));
        return rows;
    }
    std::string beside;
    for (const fs::path& dependency : verdict.dependencies)
        beside += (beside.empty() ? "" : ", ") + enc::pathText(dependency.filename());
    rows.push_back(ready(name + " permissions", "owned by root or " + userName()
                                                    + ", not writable by group or others: it and its folder"
                                                    + (beside.empty() ? std::string()
                                                                      : " and what it loads from beside it (" + beside + ")")));
    if (options.windows) {
        // Done before the host is started with the file, so a 32-bit DLL on a desk set to x64 is
        // explained by the architecture setting and not by a general loading failure.
        if (const Status fits = enc::checkWindowsLibrary(file, options.windows->arch); !fits) {
            rows.push_back(fault(name + " exports", "not loaded (the programs say: " + fits.error().message + ")",
                                 "windows_library_arch in keydesk.conf must match the DLL (x86 or x64), or ask the "
                                 "maker for the DLL of the desk's architecture"));
            return rows;
        }
    }

    enc::HostCaller host(std::string(wanted.baseName), options);
    std::vector<std::string> functions(wanted.functions.begin(), wanted.functions.end());
    // There are three outcomes. An error means the host could not load the library at all, a list
    // with names means it loaded but lacks those functions, and an empty list means everything
    // wanted is present.
    const Result<std::vector<std::string>> missing = host.missingExports(functions);
    if (!missing)
        rows.push_back(fault(name + " exports", "the encoder host could not load it: " + missing.error().message,
                             "install the maker's " + name + " built for this system and architecture"));
    else if (!missing->empty())
        rows.push_back(fault(name + " exports",
                             "lacks " + joined(*missing) + " (used by " + std::string(wanted.user) + ")",
                             "install the maker's " + name + " of the version keydesk is written for"));
    else
        rows.push_back(ready(name + " exports", "all " + std::to_string(functions.size())
                                                    + " functions present (looked up in the encoder host, none "
                                                      "called)"));
    return rows;
}

// --- records ---------------------------------------------------------------

std::optional<std::uint64_t> fileBytes(const QByteArray& path)
{
    // lstat() does not follow links, so a link counts with its own small size and not with that of
    // its target. Nothing is returned if the file cannot be examined, for instance because it has
    // gone since the folder was listed.
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

// Why a small file was not read, for the administrator: "is not a regular
// file", "is larger than 64 MiB", or the system's reason.
std::string smallFileRefusal(const Error& error, std::uint64_t bound)
{
    // The site file is read through platform and hotel.ini through profile, and each has its own
    // codes for the same two refusals. The caller must pass the limit that applies to its own
    // file, since the message quotes it. The texts begin with a verb because the file name is put
    // in front.
    switch (error.code) {
    case platform::kFileNotRegular:
    case profile::kNotRegular: return "is not a regular file (a FIFO, a device or a folder)";
    case platform::kFileTooLarge:
    case profile::kTooLarge: return "is larger than " + platform::boundText(bound);
    default: return "cannot be read: " + error.message;
    }
}

// Why the journal does not take its file, as keydesk-journal says it.
std::string journalRefusal(const Error& error)
{
    // These texts follow "is refused: " in checkRecords(), so they are phrases without a subject.
    // A code not listed falls back to the message of the error itself.
    switch (error.code) {
    case journal::kLink: return "a symbolic link, not followed";
    case journal::kNotRegular: return "not a regular file";
    case journal::kForeignOwner: return "owned by another user and not by the folder's group";
    case journal::kOthersMayWrite: return "anyone may write it";
    case journal::kNoAccess: return "permission denied";
    default: return error.message;
    }
}

// Whether this session has the desk group.
bool inDeskGroup()
{
    // Asks about the running process and not about the group database. Someone just added with
    // adduser still gets false here until the next log-in, which is the state that decides whether
    // files can be opened now.
    const group* desk = ::getgrnam(kDeskGroup);
    if (!desk)
        return false;
    // The first getgroups() call with size 0 only counts, and the second fills the vector and cuts
    // it to the number really delivered. A failure gives -1, which max() turns into an empty list
    // instead of a huge size.
    std::vector<gid_t> groups(static_cast<std::size_t>(std::max(::getgroups(0, nullptr), 0)));
    groups.resize(static_cast<std::size_t>(std::max(::getgroups(static_cast<int>(groups.size()), groups.data()), 0)));
    // The effective group is compared separately because POSIX leaves open whether getgroups()
    // includes it.
    return ::getegid() == desk->gr_gid || std::find(groups.begin(), groups.end(), desk->gr_gid) != groups.end();
}

// Chooses the remedy for a folder or file that the user may not write. On a training desk it
// concerns the owner or the owner's own write bit; on a real desk it is the group on the path,
// membership in that group, or both.
std::string writableFix(const Desk& desk, const QString& path)
{
    if (desk.training) {
        // A practice folder is its user's own.
        struct stat st {};
        if (::stat(local(path).constData(), &st) == 0 && st.st_uid != ::geteuid()) {
            const passwd* owner = ::getpwuid(st.st_uid);
            return "a training desk is its user's own: run as " + std::string(owner ? owner->pw_name : "its owner")
                   + ", who owns " + str(path) + ", or train in a folder of " + userName() + "'s";
        }
        return "chmod u+w " + str(path);
    }
    const std::string join = "as root: adduser " + userName() + " keydesk (counts from the next log-in)";
    const std::string modes = "as root: chgrp keydesk " + str(path) + " && chmod g+w " + str(path);
    struct stat st {};
    // The path already belongs to the desk group with group write permission, so what is left to
    // mend is the membership. Changing modes would achieve nothing in that case.
    if (::stat(local(path).constData(), &st) == 0 && groupName(st.st_gid) == kDeskGroup && (st.st_mode & S_IWGRP))
        return join;
    // A member only needs the path put right; anyone else needs both steps. substr(9) removes the
    // leading "as root: " from the second command, so the words stand once at the front: "as root:
    // chgrp ... && chmod ...; adduser ...".
    return inDeskGroup() ? modes : modes + "; " + join.substr(9);
}

} // namespace

// Settles the desk folder from the first source that applies: the --desk argument,
// KEYDESK_DESK_DIR, the working folder of a training desk, desk_dir in the site file, and last the
// default. folderFrom records which one won, so that a row can tell the administrator where to
// change it. A non-empty ENCODER_LIB_DIR is what marks a training desk.
Desk deskFromEnvironment(const std::optional<QString>& folder)
{
    Desk desk;
    desk.siteFiles = site::siteFiles();
    desk.siteFile = site::siteFile();
    desk.training = !qEnvironmentVariableIsEmpty("ENCODER_LIB_DIR");
    const auto deskDir = desk.siteFile.isEmpty() ? std::nullopt
                                                 : site::valueIn(desk.siteFile, QStringLiteral("desk_dir"));
    if (folder) {
        // Only the argument is made absolute, counted from the working folder. The values from the
        // environment and the site file are kept as written, so that checkDeskFolder() can still
        // see and report a relative one.
        desk.folder = QDir(*folder).absolutePath();
        desk.folderFrom = QStringLiteral("--desk");
    } else if (!qEnvironmentVariableIsEmpty("KEYDESK_DESK_DIR")) {
        desk.folder = qEnvironmentVariable("KEYDESK_DESK_DIR");
        desk.folderFrom = QStringLiteral("KEYDESK_DESK_DIR");
    } else if (desk.training) {
        // keydesk-training starts the programs in its practice folder.
        desk.folder = QDir::currentPath();
        desk.folderFrom = QStringLiteral("the working folder, a training desk");
    } else if (deskDir && !deskDir->isEmpty()) {
        desk.folder = *deskDir;
        desk.folderFrom = QStringLiteral("desk_dir in %1").arg(desk.siteFile);
    } else {
        desk.folder = QStringLiteral("/var/lib/keydesk");
        desk.folderFrom = QStringLiteral("the default");
    }
    // The modules run in the desk folder, their state folder's default.
    const auto state = site::value(QStringLiteral("state_dir"), "KEYDESK_STATE_DIR");
    // An unset or empty state_dir means the desk folder chosen above, including one given with
    // --desk. This must therefore come after the folder has been decided.
    desk.stateFolder = state && !state->isEmpty() ? site::stateFolder() : desk.folder;
    desk.journal = site::journalOn();
    desk.keepReports = site::keepReports();
    return desk;
}

// Goes from the file as a whole to its single keys. Without a file, or with one that cannot be
// read, there is nothing to say about keys and one row is the whole answer. A missing file is
// normal for a training desk and a warning elsewhere, since the programs then run on their
// defaults.
Rows checkSiteFile(const Desk& desk)
{
    Rows rows;
    const std::string tried = "looked in: " + str(desk.siteFiles.join(QStringLiteral(", ")));
    if (desk.siteFile.isEmpty()) {
        if (desk.training)
            rows.push_back(ready("site file", "none (" + tried + "); a training desk takes its settings from its "
                                              "environment"));
        else
            rows.push_back(warning("site file", "none found (" + tried + "); the programs use their defaults",
                                   "install /etc/keydesk/keydesk.conf (package keydesk) and set pms_base_url in it"));
        return rows;
    }
    const QString folder = QFileInfo(desk.siteFile).absolutePath();
    // Opening a file takes read permission on the file and search permission on its folder; either
    // one missing has the same effect for the clerk.
    if (!may(local(desk.siteFile), R_OK) || !may(local(folder), X_OK)) {
        rows.push_back(fault("site file", str(desk.siteFile) + " cannot be read by user " + userName()
                                              + "; the launchers refuse to start",
                             "as root: chmod 644 " + str(desk.siteFile) + " (every clerk must read it)"));
        return rows;
    }
    // As the programs read it: never waiting on a FIFO, never more than its bound.
    if (const Result<std::string> text = platform::readSmallFile(local(desk.siteFile).toStdString(),
                                                                 site::kMaxSiteFileBytes);
        !text) {
        rows.push_back(fault("site file", str(desk.siteFile) + " " + smallFileRefusal(text.error(), site::kMaxSiteFileBytes)
                                              + "; the programs ignore it and use their defaults",
                             "as root: replace " + str(desk.siteFile)
                                 + " with the package's keydesk.conf and set its keys again"));
        return rows;
    }
    rows.push_back(ready("site file", str(desk.siteFile)));
    // The read before this is only a trial and its text is dropped; the values come from a second
    // read here. A QHash has no fixed order, so the copy into a std::map puts the rows in the
    // order of their keys, the same on every run.
    const QHash<QString, QString> values = site::valuesIn(desk.siteFile);
    std::map<QString, QString> sorted(values.keyValueBegin(), values.keyValueEnd());
    for (const auto& [key, value] : sorted) {
        const std::string item = "keydesk.conf " + str(key);
        if (!known(key)) {
            rows.push_back(warning(item, "unknown key: the programs ignore it",
                                   "correct its spelling or remove it from " + str(desk.siteFile)));
            continue;
        }
        // Used in the fault row as well as in the ready one, so a login inside pms_base_url stays
        // out of the table even when the value is refused.
        const std::string shown = key == QLatin1String("pms_base_url") ? addressShown(value) : str(value);
        if (const auto problem = valueProblem(desk.siteFile, key, value))
            rows.push_back(fault(item, str(key) + " = " + shown + " " + *problem,
                                 "correct " + str(key) + " in " + str(desk.siteFile)));
        else
            rows.push_back(ready(item, shown));
    }
    return rows;
}

// Checks the folder, then its group, then hotel.ini and the two values in it. A folder that cannot
// be used ends the check, but one that is merely not writable does not, because hotel.ini may
// still be readable and worth reporting on.
Rows checkDeskFolder(const Desk& desk)
{
    Rows rows;
    const QByteArray folder = local(desk.folder);
    const std::string where = str(desk.folder) + " (" + str(desk.folderFrom) + ")";
    const std::string makeIt = desk.training ? "mkdir -p " + str(desk.folder)
                                             : "as root: install -d -m 2775 -o root -g keydesk " + str(desk.folder);
    struct stat st {};
    // Comes before any stat(): a relative path would be looked up from the working folder of this
    // process and could seem to be there by chance.
    if (!QDir::isAbsolutePath(desk.folder)) {
        rows.push_back(fault("desk folder", where + " is not an absolute path; the launchers refuse it",
                             "set desk_dir in keydesk.conf (or KEYDESK_DESK_DIR) to an absolute path"));
        return rows;
    }
    // Besides testing for a folder, this fills st, which the group check further down relies on.
    if (::stat(folder.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        rows.push_back(fault("desk folder", where + (::stat(folder.constData(), &st) == 0 ? " is not a folder"
                                                                                           : " is not there"),
                             makeIt + ", or set desk_dir in keydesk.conf"));
        return rows;
    }
    // Making or removing a file in a folder takes write and search permission together, so both
    // are asked for at once.
    if (!may(folder, W_OK | X_OK))
        rows.push_back(fault("desk folder", where + ": user " + userName() + " may not write it",
                             writableFix(desk, desk.folder)));
    else
        rows.push_back(ready("desk folder", where + ", user " + userName() + " may write it"));

    if (desk.training) {
        rows.push_back(skipped("desk group", "a training desk: no group expected"));
    } else {
        // Collects every departure from the rule into one row, since one command mends them all. A
        // folder root:root with mode 0755 gives "mode 0755: its group is root, not keydesk; not
        // setgid, ...; the group may not write it".
        std::vector<std::string> wrong;
        if (groupName(st.st_gid) != kDeskGroup)
            wrong.push_back("its group is " + groupName(st.st_gid) + ", not keydesk");
        if (!(st.st_mode & S_ISGID))
            wrong.push_back("not setgid, so files made there do not get the group");
        if (!(st.st_mode & S_IWGRP))
            wrong.push_back("the group may not write it");
        if (wrong.empty())
            rows.push_back(ready("desk group", "keydesk, mode " + octal(st.st_mode) + " (setgid, the group writes)"));
        else
            rows.push_back(fault("desk group", "mode " + octal(st.st_mode) + ": " + joined(wrong, "; "),
                                 "as root: chgrp keydesk " + str(desk.folder) + " && chmod 2775 " + str(desk.folder)));
    }

    const QString ini = QDir(desk.folder).filePath(QStringLiteral("hotel.ini"));
    const QByteArray iniPath = local(ini);
    const std::string copyIt = "copy /usr/share/keydesk/hotel.ini to " + str(desk.folder)
                               + " and set hotel and doortype in it";
    // st is used again here and from now on describes hotel.ini, so the checks of the folder's
    // group and mode have to stay above. stat() follows links, so the type and size tested next
    // are those of the link's target.
    if (::stat(iniPath.constData(), &st) != 0) {
        rows.push_back(fault("hotel.ini", str(ini) + " is not there", copyIt));
        return rows;
    }
    // A FIFO, a device or a huge file (a link may lead to any) is what the
    // modules refuse at start-up.
    if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > profile::kMaxFileBytes) {
        const std::string why = S_ISREG(st.st_mode)
            ? "is larger than the " + platform::boundText(profile::kMaxFileBytes) + " the modules read"
            : "is not a regular file (a FIFO, a device or a folder)";
        rows.push_back(fault("hotel.ini", str(ini) + " " + why + "; the modules refuse it",
                             "move " + str(ini) + " away, then " + copyIt));
        return rows;
    }
    const bool readable = may(iniPath, R_OK);
    std::vector<std::string> cannot;
    if (!readable)
        cannot.push_back("read");
    if (!may(iniPath, W_OK))
        cannot.push_back("write (the modules keep the PMS's answer in it)");
    // Either or both rights may be missing, and joined() makes one sentence of them, such as "may
    // not read or write (...)". Missing write permission alone still lets the values be checked
    // below.
    if (cannot.empty())
        rows.push_back(ready("hotel.ini", str(ini) + ", user " + userName() + " may read and write it"));
    else
        rows.push_back(fault("hotel.ini", str(ini) + ": user " + userName() + " may not " + joined(cannot, " or "),
                             writableFix(desk, ini)));
    if (!readable) {
        rows.push_back(skipped("hotel.ini hotel", "hotel.ini cannot be read"));
        rows.push_back(skipped("hotel.ini doortype", "hotel.ini cannot be read"));
        return rows;
    }
    // The first value is fetched with readValue(), which can hand back a refusal; doortype is read
    // with the plain read() after that has succeeded. This order keeps an unreadable file from
    // being reported as a value that is not set.
    IniSettings settings(ini);
    // Read as the modules read it: should it have changed since, the
    // refusal is said rather than waited on.
    const Result<QByteArray> hotelRead = settings.readValue("MAIN", "hotel", {});
    if (!hotelRead) {
        rows.push_back(fault("hotel.ini hotel", str(ini) + " " + smallFileRefusal(hotelRead.error(), profile::kMaxFileBytes),
                             "move " + str(ini) + " away, then " + copyIt));
        return rows;
    }
    const QByteArray hotel = hotelRead->trimmed();
    if (hotel.isEmpty())
        rows.push_back(fault("hotel.ini hotel", "[MAIN] hotel is not set",
                             "set hotel=<the hotel's id at the PMS> under [MAIN] in " + str(ini)));
    else
        rows.push_back(ready("hotel.ini hotel", text::printableGbk(hotel)));
    // The emptiness test has to come before the number test, because the empty text fails the
    // conversion too and would be called "not a whole number". "12" passes, while "2.5" and "12a"
    // do not.
    const QByteArray doortype = settings.read("MAIN", "doortype", {}).trimmed();
    bool number = false;
    doortype.toLongLong(&number);
    if (doortype.isEmpty())
        rows.push_back(fault("hotel.ini doortype", "[MAIN] doortype is not set",
                             "set doortype=<the lock type, a whole number> under [MAIN] in " + str(ini)));
    else if (!number)
        rows.push_back(fault("hotel.ini doortype", "[MAIN] doortype = " + text::printableGbk(doortype)
                                                       + " is not a whole number",
                             "set doortype=<the lock type, a whole number> under [MAIN] in " + str(ini)));
    else
        rows.push_back(ready("hotel.ini doortype", doortype.toStdString()));
    return rows;
}

// Follows the path of a real connection: address, certificate file, host name, then TLS. What
// stops one stage stops the check, and the stage that could not be tried appears as skipped. An
// address whose path merely looks unusual is a warning, and the connection is still tried.
Rows checkPms(const pms::Config& config)
{
    Rows rows;
    const std::string setAddress =
        "set pms_base_url = https://<the PMS's host>/newPms/makeCard/ in keydesk.conf (or PMS_BASE_URL)";
    const QUrl url(config.baseUrl, QUrl::StrictMode);
    const std::string shown = addressShown(config.baseUrl);
    switch (pms::configProblem(config)) {
    case pms::ConfigProblem::NoAddress:
        rows.push_back(fault("PMS address", "not set", setAddress));
        rows.push_back(skipped("PMS connection", "no address"));
        return rows;
    case pms::ConfigProblem::NotHttps:
        rows.push_back(fault("PMS address", shown + " is not an absolute https:// address without "
                                                                  "query or fragment",
                             setAddress));
        rows.push_back(skipped("PMS connection", "no usable address"));
        return rows;
    // An unreadable certificate file is let through at this point so that the address can be
    // reported first; it gets its own row further down.
    case pms::ConfigProblem::CaUnreadable:
    case pms::ConfigProblem::None:
        break;
    }
    // Looks only at the end of the path, so "/hotel/newPms/makeCard/" passes as well, but
    // "/newPms/makeCard" without the last slash gives the warning.
    if (url.path().endsWith(QLatin1String(kPmsPath.data())))
        rows.push_back(ready("PMS address", shown));
    else
        rows.push_back(warning("PMS address", shown + " does not end in /newPms/makeCard/", setAddress));

    if (config.caFile.isEmpty()) {
        rows.push_back(ready("PMS certificate", "the system's trusted certificates"));
    } else if (pms::configProblem(config) == pms::ConfigProblem::CaUnreadable) {
        rows.push_back(fault("PMS certificate", str(config.caFile) + " cannot be read by user " + userName(),
                             "pms_ca_file in keydesk.conf (or PMS_CA_FILE) must name a PEM file every clerk may "
                             "read"));
        rows.push_back(skipped("PMS connection", "the certificate file first"));
        return rows;
    } else {
        rows.push_back(ready("PMS certificate", str(config.caFile) + " and the system's trusted certificates"));
    }

    const std::string host = str(url.host());
    // 443 is used when the address names no port, so the row shows the port that https implies.
    const std::string hostPort = host + ":" + std::to_string(url.port(443));
    const Result<pms::ConnectTimes> connected = pms::connectOnly(config);
    // The failure to resolve is taken out first. Any other failure is therefore counted as having
    // come after the lookup, which is why the host name row below can say "resolves" even when the
    // connection failed, only without a time.
    if (!connected && connected.error().code == pms::kCannotResolve) {
        rows.push_back(fault("PMS host name", host + " does not resolve: " + connected.error().message,
                             "check the host name in pms_base_url and the desk's name service (/etc/hosts, DNS)"));
        rows.push_back(skipped("PMS connection", "the host name first"));
        return rows;
    }
    rows.push_back(ready("PMS host name", connected ? host + " resolves (" + std::to_string(connected->resolved.count())
                                                          + " ms)"
                                                    : host + " resolves"));
    if (connected) {
        rows.push_back(ready("PMS connection", "TLS to " + hostPort + ", certificate verified, in "
                                                   + std::to_string(connected->secured.count())
                                                   + " ms (nothing sent)"));
        return rows;
    }
    const std::string why = connected.error().message;
    // Each cause leads to a different place to look: the network, the certificate settings, or in
    // general both the address and the network for codes not named here.
    switch (connected.error().code) {
    case pms::kCannotConnect:
        rows.push_back(fault("PMS connection", "no connection to " + hostPort + ": " + why,
                             "check that the PMS runs and that the network lets the desk reach " + hostPort));
        break;
    case pms::kNotVerified:
        rows.push_back(fault("PMS connection", "TLS to " + hostPort + " not verified: " + why,
                             "pms_ca_file in keydesk.conf must name the CA that signed the PMS's certificate, and "
                             "pms_base_url the host name the certificate is for"));
        break;
    default:
        rows.push_back(fault("PMS connection", "connecting to " + hostPort + " failed: " + why,
                             "check pms_base_url and the network"));
        break;
    }
    return rows;
}

// Settings that cannot be used end the check at once. On a Windows desk the Wine rows then decide
// whether the libraries are tried at all; on a Linux desk they are always tried.
Rows checkEncoders(const enc::HostOptions& options)
{
    Rows rows;
    if (options.deskProblem) {
        rows.push_back(fault("encoder platform", "the settings cannot be used (the programs say: "
                                                     + options.deskProblem->message + ")",
                             "correct encoder_platform and the windows_* keys in keydesk.conf"));
        return rows;
    }
    if (options.windows) {
        Rows wine = wineRows(*options.windows);
        // Any fault among the Wine rows stops the library checks, except in rows whose item starts
        // with "COM" (rfind() with position 0 tests the beginning). A wrong serial port does not
        // keep a DLL from being loaded. Renaming those items would change this decision.
        const bool usable = std::none_of(wine.begin(), wine.end(), [](const Row& r) {
            return r.state == State::Fault && r.item.rfind("COM", 0) != 0;
        });
        rows.insert(rows.end(), wine.begin(), wine.end());
        if (!usable) {
            // Puts one row per library in the table even though none was tried, so the
            // administrator sees what still has to be checked once Wine works.
            for (const enc::LibraryExports& wanted : enc::kLibraries)
                rows.push_back(skipped(wanted.baseName.data() + std::string(".dll"), "Wine first"));
            return rows;
        }
    } else {
        rows.push_back(ready("encoder platform", "the makers' Linux libraries"));
    }
    // Only a warning, and the libraries are still examined afterwards with the options as they
    // stand.
    if (options.timeLimitRefused)
        rows.push_back(warning("encoder time limit", *options.timeLimitRefused,
                               "correct ENCODER_CALL_TIMEOUT_MS in the programs' environment, or unset it"));
    for (const enc::LibraryExports& wanted : enc::kLibraries) {
        Rows library = libraryRows(wanted, options);
        rows.insert(rows.end(), library.begin(), library.end());
    }
    return rows;
}

// Covers the state folder, the journal and the kept reports. With both records switched off the
// folder is not looked at. A missing folder, journal or reports folder is no fault in itself,
// since the programs make them when needed; what counts then is whether the user may make the
// state folder.
Rows checkRecords(const Desk& desk)
{
    Rows rows;
    if (!desk.journal && !desk.keepReports) {
        rows.push_back(skipped("journal and reports", "both off (journal and keep_reports in keydesk.conf)"));
        return rows;
    }
    const QString state = desk.stateFolder;
    const QByteArray statePath = local(state);
    struct stat st {};
    if (::stat(statePath.constData(), &st) != 0) {
        // Only the folder directly above is tested. If that one is missing too, may() fails and
        // the row becomes a fault.
        const QString parent = QFileInfo(state).absolutePath();
        if (may(local(parent), W_OK | X_OK))
            rows.push_back(ready("state folder", str(state) + " is not there yet; the programs make it when "
                                                              "they first need it"));
        else
            rows.push_back(fault("state folder", str(state) + " is not there and user " + userName()
                                                     + " may not make it",
                                 desk.training ? "mkdir -p " + str(state)
                                               : "as root: install -d -m 2775 -o root -g keydesk " + str(state)));
        return rows;
    }
    if (!may(statePath, W_OK | X_OK))
        rows.push_back(fault("state folder", str(state) + ": user " + userName() + " may not write it",
                             writableFix(desk, state)));
    else
        rows.push_back(ready("state folder", str(state) + (state == desk.folder ? " (the desk folder)" : "")));

    if (!desk.journal) {
        rows.push_back(skipped("journal", "off (journal = no in keydesk.conf, or KEYDESK_JOURNAL)"));
    } else {
        const QString file = QDir(state).filePath(QString::fromUtf8(journal::kFileName.data()));
        const QByteArray path = local(file);
        std::uint64_t rotatedBytes = 0;
        int rotated = 0;
        // Hidden and System widen the listing to names and file types that Files alone leaves out,
        // such as links that lead nowhere. rotatedNumber() then picks the older journals by their
        // names alone.
        for (const QString& name : QDir(state).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
            if (journal::rotatedNumber(name.toStdString())) {
                ++rotated;
                // A file that vanishes between the listing and this call still counts as one file
                // but adds 0 bytes.
                rotatedBytes += fileBytes(local(QDir(state).filePath(name))).value_or(0);
            }
        }
        const std::string older = rotated == 0 ? std::string()
                                               : ", " + std::to_string(rotated) + " older file"
                                                     + (rotated == 1 ? "" : "s") + " " + size(rotatedBytes);
        // lstat() also sees a link whose target is missing. Such a link is thus not taken for "no
        // journal yet" but goes on to openFile() and its rules. The call also leaves in st the
        // size shown in the ready row.
        if (::lstat(path.constData(), &st) != 0) {
            rows.push_back(ready("journal", "no journal.jsonl yet; the first card makes it" + older));
        } else if (const Result<int> opened = journal::openFile(path.toStdString(), O_RDONLY); !opened) {
            rows.push_back(fault("journal", str(file) + " is refused: " + journalRefusal(opened.error()),
                                 "move " + str(file) + " away; the programs make a new one"));
        } else {
            ::close(*opened);
            // The opening above was for reading only, so the right to append is asked for
            // separately. The descriptor has been closed already, as nothing is read from the
            // journal here.
            if (!may(path, W_OK))
                rows.push_back(fault("journal", str(file) + ": user " + userName() + " may not append to it",
                                     writableFix(desk, file)));
            else
                rows.push_back(ready("journal", str(file) + ", " + size(static_cast<std::uint64_t>(st.st_size))
                                                    + older));
        }
    }

    if (!desk.keepReports) {
        rows.push_back(skipped("kept reports", "off (keep_reports = no in keydesk.conf, or KEYDESK_KEEP_REPORTS)"));
        return rows;
    }
    const QString reports = QDir(state).filePath(QStringLiteral("reports"));
    const QByteArray reportsPath = local(reports);
    // A link named reports is not followed, so even one that leads to a folder ends in the "is not
    // a folder" fault below.
    if (::lstat(reportsPath.constData(), &st) != 0) {
        rows.push_back(ready("kept reports", "none (reports/ is made at the first report)"));
        return rows;
    }
    if (!S_ISDIR(st.st_mode)) {
        rows.push_back(fault("kept reports", str(reports) + " is not a folder", "move " + str(reports) + " away"));
        return rows;
    }
    if (!may(reportsPath, W_OK | X_OK))
        rows.push_back(fault("reports folder", str(reports) + ": user " + userName() + " may not write it",
                             writableFix(desk, reports)));
    // The three counts are independent, and each one above zero gives its own warning. The ready
    // row appears only when all are zero. The counting goes on even after the fault about write
    // permission, because reports that lie there still need attention.
    const pms::KeptCount kept = pms::ReportQueue(reports).count();
    if (kept.waiting == 0 && kept.refused == 0 && kept.notReports == 0)
        rows.push_back(ready("kept reports", "none waiting in " + str(reports)));
    if (kept.waiting > 0)
        rows.push_back(warning("kept reports", std::to_string(kept.waiting) + " waiting for the PMS in " + str(reports),
                               "start keydesk-lock while the PMS answers: it sends them first"));
    if (kept.refused > 0)
        rows.push_back(warning("refused reports", std::to_string(kept.refused) + " the PMS refused (kept in "
                                                      + str(reports) + ", not sent again)",
                               "look them up with keydesk-journal, settle them with the PMS, then remove their "
                               ".report files"));
    if (kept.notReports > 0)
        rows.push_back(warning("not reports", std::to_string(kept.notReports) + " file(s) in " + str(reports)
                                                  + " are not reports (*.bad, or unreadable)",
                               "look at them and remove them from " + str(reports)));
    return rows;
}

Rows checkAll(const Desk& desk)
{
    Rows rows;
    // A braced list is evaluated from left to right, so the checks run and appear in this order.
    // The PMS and encoder settings are fetched here from the environment and not taken from desk.
    for (Rows part : {checkSiteFile(desk), checkDeskFolder(desk), checkPms(pms::configFromEnvironment()),
                      checkEncoders(enc::hostOptionsFromEnvironment()), checkRecords(desk)})
        rows.insert(rows.end(), part.begin(), part.end());
    return rows;
}

} // namespace kd::doctor
