#include "core/encoder/library.h"
#include "tests/encoder/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using kd::enc::Library;

namespace {

const fs::path kProgramDir = KD_TEST_PROGRAM_DIR;
const fs::path kProbe = kProgramDir / "libEncoderProbe.so";
// The probe under a name the program folder does not hold.
constexpr const char* kStray = "EncoderStray";

// Runs the test body in another working directory and comes back.
class WorkingDir {
public:
    explicit WorkingDir(const fs::path& p) : old_(fs::current_path()) { fs::current_path(p); }
    ~WorkingDir() { fs::current_path(old_); }

private:
    fs::path old_;
};

int callProbe(Library& lib)
{
    using Fn = int (*)();
    auto fn = reinterpret_cast<Fn>(lib.symbol("kd_probe_answer"));
    return fn ? fn() : -1;
}

std::vector<fs::path> systemFolders()
{
    std::vector<fs::path> folders{"/usr/local/lib"};
    if (*KD_LIBRARY_ARCHITECTURE)
        folders.emplace_back("/usr/lib/" KD_LIBRARY_ARCHITECTURE);
    folders.emplace_back("/usr/lib");
    return folders;
}

// Folder lists written with {name} for the test's own folders; {program} is
// the program folder and {system} the system library folders.
std::string expand(std::string text, const fs::path& root)
{
    for (std::string::size_type at; (at = text.find('{')) != std::string::npos;) {
        const auto end = text.find('}', at);
        const std::string name = text.substr(at + 1, end - at - 1);
        const fs::path folder = name == "program" ? fs::canonical(kProgramDir) : root / name;
        text.replace(at, end - at + 1, folder.string());
    }
    return text;
}

std::vector<fs::path> expandFolders(const std::vector<const char*>& names, const fs::path& root)
{
    std::vector<fs::path> folders;
    for (const std::string name : names) {
        if (name == "{system}") {
            for (const auto& f : systemFolders())
                folders.push_back(f);
        } else {
            folders.emplace_back(expand(name, root));
        }
    }
    return folders;
}

} // namespace

TEST(LibraryFileName, UsesThePlatformNaming)
{
    EXPECT_EQ(kd::enc::libraryFileName("LockSDK"), "libLockSDK.so");
    EXPECT_EQ(kd::enc::libraryFileName("NewICDll"), "libNewICDll.so");
}

TEST(LibrarySearchFolders, FollowEncoderLibDirElseProgramLdLibraryPathAndSystem)
{
    struct Case {
        const char* encoderLibDir; // null: unset
        const char* ldLibraryPath; // null: unset
        std::vector<const char*> folders;
    };
    const Case cases[] = {
        {nullptr, nullptr, {"{program}", "{system}"}},
        {"", "", {"{program}", "{system}"}},
        // Empty, relative and $ORIGIN entries would be taken from the working
        // directory; ';' separates like ':'; a folder is listed once.
        {nullptr, "/opt/a::.:rel/lib;/opt/b:/opt/a:$ORIGIN/x;", {"{program}", "/opt/a", "/opt/b", "{system}"}},
        {"/opt/encoders", "/opt/a", {"/opt/encoders"}},
        // Listed as it stands so the failure can say so; load() refuses it.
        {".", "/opt/a", {"."}},
    };
    for (const auto& c : cases) {
        EnvVar dir("ENCODER_LIB_DIR", c.encoderLibDir);
        EnvVar ld("LD_LIBRARY_PATH", c.ldLibraryPath);
        EXPECT_EQ(kd::enc::librarySearchFolders(), expandFolders(c.folders, {}))
            << "ENCODER_LIB_DIR=" << (c.encoderLibDir ? c.encoderLibDir : "(unset)")
            << " LD_LIBRARY_PATH=" << (c.ldLibraryPath ? c.ldLibraryPath : "(unset)");
    }
}

// Folders under one temporary root: {lib} holds the library, {empty} nothing,
// {decoy} a folder with the library's name, {broken} a file with its name that
// is no library, and the working directory {work} holds the library too.
TEST(Library, LoadsTheFirstFileFoundAndNeverFromTheWorkingDirectory)
{
    struct Case {
        const char* name;
        const char* encoderLibDir; // null: unset
        const char* ldLibraryPath;
        std::vector<const char*> tried; // the folders looked in, in order
        const char* loadedFrom;         // null: the load fails
        std::optional<kd::enc::LoaderError> failure;
    };
    using kd::enc::kLoaderRefused;
    using kd::enc::kNotFound;
    const Case cases[] = {
        {"found through LD_LIBRARY_PATH", nullptr, "{empty}:{lib}", {"{program}", "{empty}", "{lib}"}, "{lib}", {}},
        {"working directory through LD_LIBRARY_PATH", nullptr, ":.", {"{program}", "{system}"}, nullptr, kNotFound},
        {"ENCODER_LIB_DIR alone", "{empty}", "{lib}", {"{empty}"}, nullptr, kNotFound},
        {"found in ENCODER_LIB_DIR", "{lib}", "{empty}", {"{lib}"}, "{lib}", {}},
        {"relative ENCODER_LIB_DIR", ".", "{lib}", {"."}, nullptr, kNotFound},
        {"relative ENCODER_LIB_DIR, dotted", "sub/..", "{lib}", {"sub/.."}, nullptr, kNotFound},
        {"not a file", nullptr, "{decoy}:{lib}", {"{program}", "{decoy}", "{lib}"}, "{lib}", {}},
        {"first file found fails", nullptr, "{broken}:{lib}", {"{program}", "{broken}"}, nullptr, kLoaderRefused},
    };
    const std::string file = kd::enc::libraryFileName(kStray);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir temp;
        const fs::path& root = temp.path();
        for (const char* sub : {"lib", "empty", "decoy", "broken", "work", "work/sub"})
            fs::create_directories(root / sub);
        fs::copy_file(kProbe, root / "lib" / file);
        fs::copy_file(kProbe, root / "work" / file);
        fs::create_directory(root / "decoy" / file);
        std::ofstream(root / "broken" / file) << "not a library\n";

        WorkingDir cd(root / "work");
        EnvVar dir("ENCODER_LIB_DIR", c.encoderLibDir ? expand(c.encoderLibDir, root).c_str() : nullptr);
        EnvVar ld("LD_LIBRARY_PATH", expand(c.ldLibraryPath, root).c_str());

        Library lib(kStray);
        const bool loaded = lib.load();
        EXPECT_EQ(lib.triedFolders(), expandFolders(c.tried, root));
        EXPECT_EQ(lib.loadFailure(), c.failure);
        if (c.loadedFrom) {
            ASSERT_TRUE(loaded) << lib.loadError();
            EXPECT_EQ(lib.fullPath(), fs::path(expand(c.loadedFrom, root)) / file);
            EXPECT_EQ(callProbe(lib), 42);
            continue;
        }
        EXPECT_FALSE(loaded);
        EXPECT_FALSE(lib.isLoaded());
        const std::string& error = lib.loadError();
        EXPECT_EQ(error.find((root / "lib").string()), std::string::npos) << error;
        EXPECT_EQ(error.find((root / "work").string()), std::string::npos) << error;
        if (lib.fullPath().is_absolute() && fs::exists(lib.fullPath())) {
            // Found but not loadable: the system loader's reason, naming the file.
            EXPECT_NE(error.find(lib.fullPath().string()), std::string::npos) << error;
        } else {
            // Found nowhere: every place tried is named.
            for (const auto& folder : lib.triedFolders())
                EXPECT_NE(error.find(folder.string()), std::string::npos) << folder << " in " << error;
        }
    }
}

TEST(Library, LoadsFromTheProgramFolder)
{
    EnvVar dir("ENCODER_LIB_DIR", nullptr);
    Library lib("EncoderProbe");
    ASSERT_TRUE(lib.load()) << lib.loadError();
    EXPECT_EQ(lib.fullPath(), fs::canonical(kProbe));
    EXPECT_EQ(callProbe(lib), 42);
    EXPECT_EQ(lib.symbol("no_such_function"), nullptr);
}

TEST(Library, LoadsFromEncoderLibDirByFullPath)
{
    EnvVar dir("ENCODER_LIB_DIR", KD_SIMLIB_DIR);
    Library lib("LockSDK");
    EXPECT_EQ(lib.fullPath(), fs::path(KD_SIMLIB_DIR) / "libLockSDK.so");
    ASSERT_TRUE(lib.load()) << lib.loadError();
    EXPECT_NE(lib.symbol("TP_MakeGuestCardEx"), nullptr);
    // Only the exact exported spelling is found.
    EXPECT_EQ(lib.symbol("tp_makeguestcardex"), nullptr);
}

TEST(Library, TriesToLoadOnlyOnce)
{
    TempDir dir;
    EnvVar env("ENCODER_LIB_DIR", dir.path().c_str());
    Library first("EncoderProbe");
    ASSERT_FALSE(first.load());
    EXPECT_FALSE(first.loadError().empty());

    // The library turning up later does not change the first answer.
    fs::copy_file(kProbe, dir.path() / kProbe.filename());
    EXPECT_FALSE(first.load());
    EXPECT_EQ(first.symbol("kd_probe_answer"), nullptr);

    Library second("EncoderProbe");
    ASSERT_TRUE(second.load()) << second.loadError();
    EXPECT_EQ(callProbe(second), 42);
}

TEST(Library, LoadsOnlyAnAbsolutePathHandedToIt)
{
    Library relative("EncoderProbe");
    EXPECT_FALSE(relative.loadFile(kProbe.filename()));
    EXPECT_EQ(relative.loadFailure(), kd::enc::kNotAbsolute);

    Library absolute("EncoderProbe");
    ASSERT_TRUE(absolute.loadFile(kProbe)) << absolute.loadError();
    EXPECT_EQ(absolute.loadFailure(), std::nullopt);
    EXPECT_EQ(callProbe(absolute), 42);
}

// Code that group or others could have replaced is never run: neither a
// library file they may write nor one in a folder they may write, judged by
// the file a symbolic link leads to and by the folder of every link on the
// way there.
TEST(Library, RefusesWhatOthersCouldHaveWritten)
{
    using fs::perms;
    const perms owner = perms::owner_all;
    const perms readable = perms::group_read | perms::group_exec | perms::others_read | perms::others_exec;
    const perms safe = owner | readable;
    const perms writable = perms::all;
    constexpr int kReal = -1;  // the folder holding the file itself
    struct Case {
        const char* name;
        perms folder;
        perms file;
        // Folders the library is reached through, each holding a relative
        // link to the next and the last one to the file; ENCODER_LIB_DIR is
        // the first. None: found in its own folder.
        std::vector<perms> links;
        const char* refusal;  // part of the reason, or nullptr: it loads
        int named;            // the folder the reason names: kReal or an index into links
    };
    const Case cases[] = {
        {"owner only", safe, safe, {}, nullptr, 0},
        {"world-writable folder", writable, safe, {}, "文件夹", kReal},
        {"sticky temp-like folder", writable | perms::sticky_bit, safe, {}, "文件夹", kReal},
        {"group-writable file", safe, safe | perms::group_write, {}, "文件 ", kReal},
        {"world-writable file", safe, safe | perms::others_write, {}, "文件 ", kReal},
        {"link to a safe file", safe, safe, {safe}, nullptr, 0},
        {"link into a world-writable folder", writable | perms::sticky_bit, safe, {safe}, "文件夹", kReal},
        {"link to a world-writable file", safe, safe | perms::others_write, {safe}, "文件 ", kReal},
        {"link in a world-writable folder", safe, safe, {writable}, "文件夹", 0},
        {"second link in a world-writable folder", safe, safe, {safe, writable | perms::sticky_bit}, "文件夹", 1},
    };
    const fs::path file = kProbe.filename();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path real = dir.path() / "real";
        fs::create_directory(real);
        fs::copy_file(kProbe, real / file);
        fs::permissions(real / file, c.file);
        std::vector<fs::path> linkFolders;
        for (std::size_t i = 0; i < c.links.size(); ++i)
            fs::create_directory(linkFolders.emplace_back(dir.path() / ("link" + std::to_string(i))));
        for (std::size_t i = 0; i < c.links.size(); ++i) {
            const fs::path next = i + 1 < c.links.size() ? linkFolders[i + 1] : real;
            fs::create_symlink(".." / next.filename() / file, linkFolders[i] / file);
        }
        fs::permissions(real, c.folder);
        for (std::size_t i = 0; i < c.links.size(); ++i)
            fs::permissions(linkFolders[i], c.links[i]);
        EnvVar env("ENCODER_LIB_DIR", (linkFolders.empty() ? real : linkFolders.front()).c_str());

        Library lib("EncoderProbe");
        if (!c.refusal) {
            ASSERT_TRUE(lib.load()) << lib.loadError();
            EXPECT_EQ(callProbe(lib), 42);
            continue;
        }
        EXPECT_FALSE(lib.load());
        EXPECT_EQ(lib.loadFailure(), kd::enc::kOpenToOthers);
        const std::string& error = lib.loadError();
        EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
        EXPECT_NE(error.find("可被组或其他用户写入"), std::string::npos) << error;
        fs::path named = c.named == kReal ? real : linkFolders[static_cast<std::size_t>(c.named)];
        if (std::string(c.refusal) == "文件 ")
            named /= file;
        EXPECT_NE(error.find(fs::canonical(named).string() + " 可被"), std::string::npos) << error;
    }
}
