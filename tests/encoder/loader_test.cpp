#include "core/encoder/library.h"
#include "tests/encoder/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <unistd.h>

namespace fs = std::filesystem;
using kd::enc::Library;

namespace {

const fs::path kProgramDir = KD_TEST_PROGRAM_DIR;
const fs::path kProbe = kProgramDir / "libEncoderProbe.so";

// Sets or clears ENCODER_LIB_DIR for one test and puts back what was there.
class EncoderLibDir {
public:
    explicit EncoderLibDir(const char* value)
    {
        if (const char* old = std::getenv("ENCODER_LIB_DIR"))
            old_ = old;
        if (value)
            ::setenv("ENCODER_LIB_DIR", value, 1);
        else
            ::unsetenv("ENCODER_LIB_DIR");
    }
    ~EncoderLibDir()
    {
        if (old_)
            ::setenv("ENCODER_LIB_DIR", old_->c_str(), 1);
        else
            ::unsetenv("ENCODER_LIB_DIR");
    }

private:
    std::optional<std::string> old_;
};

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

} // namespace

TEST(LibraryFileName, UsesThePlatformNaming)
{
    EXPECT_EQ(kd::enc::libraryFileName("LockSDK"), "libLockSDK.so");
    EXPECT_EQ(kd::enc::libraryFileName("NewICDll"), "libNewICDll.so");
}

TEST(LibraryDirectory, IsEncoderLibDirWhenSet)
{
    EncoderLibDir env("/opt/encoders");
    EXPECT_EQ(kd::enc::libraryDirectory(), fs::path("/opt/encoders"));
}

TEST(LibraryDirectory, IsTheProgramFolderWhenUnsetOrEmpty)
{
    for (const char* value : {static_cast<const char*>(nullptr), ""}) {
        EncoderLibDir env(value);
        EXPECT_EQ(fs::canonical(kd::enc::libraryDirectory()), fs::canonical(kProgramDir));
    }
}

TEST(Library, LoadsFromTheProgramFolder)
{
    EncoderLibDir env(nullptr);
    Library lib("EncoderProbe");
    ASSERT_TRUE(lib.load()) << lib.loadError();
    EXPECT_EQ(callProbe(lib), 42);
    EXPECT_EQ(lib.symbol("no_such_function"), nullptr);
}

TEST(Library, LoadsFromEncoderLibDirByFullPath)
{
    EncoderLibDir env(KD_SIMLIB_DIR);
    Library lib("LockSDK");
    EXPECT_EQ(lib.fullPath(), fs::path(KD_SIMLIB_DIR) / "libLockSDK.so");
    ASSERT_TRUE(lib.load()) << lib.loadError();
    EXPECT_NE(lib.symbol("TP_MakeGuestCardEx"), nullptr);
    // Only the exact exported spelling is found.
    EXPECT_EQ(lib.symbol("tp_makeguestcardex"), nullptr);
}

TEST(Library, NeverLoadsFromTheWorkingDirectory)
{
    TempDir work, empty;
    fs::copy_file(kProbe, work.path() / kProbe.filename());
    WorkingDir cd(work.path());

    EncoderLibDir env(empty.path().c_str());
    Library lib("EncoderProbe");
    EXPECT_FALSE(lib.load());
    EXPECT_FALSE(lib.isLoaded());
}

TEST(Library, RefusesARelativeEncoderLibDir)
{
    // "." would mean the working directory, which holds the library here.
    TempDir work;
    fs::copy_file(kProbe, work.path() / kProbe.filename());
    WorkingDir cd(work.path());

    for (const char* relative : {".", "sub/.."}) {
        EncoderLibDir env(relative);
        Library lib("EncoderProbe");
        EXPECT_FALSE(lib.load()) << relative;
        EXPECT_FALSE(lib.loadError().empty());
    }
}

TEST(Library, TriesToLoadOnlyOnce)
{
    TempDir dir;
    EncoderLibDir env(dir.path().c_str());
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
