// The encoder host on Windows: started from a hotel folder whose name is not
// ASCII, it turns a library's access violation, abort, exit, buffer overrun
// or hang into an error naming library, function and what happened, and the
// next call works on a fresh host; a missing library or function reads as it
// does in process; and the host ends when the program that started it ends.

#include "core/encoder/direct_caller.h"
#include "core/encoder/host_caller.h"
#include "tests/windows/win_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <optional>
#include <string>
#include <vector>

#include <tlhelp32.h>

using namespace kd::enc;
using namespace kd::wintest;

namespace {

struct Fault {
    const char* mode;
    int code;
    const char* said;  // part of the message
};
void PrintTo(const Fault& f, std::ostream* os) { *os << f.mode; }

class HostFaults : public ::testing::TestWithParam<Fault> {
protected:
    HotelFolder hotel_;
    fs::path library_ = hotel_.copy(testLib(L"faulty", L"LockSDK.dll"));
    fs::path host_ = hotel_.copy(hostProgram());
    fs::path modeFile_ = hotel_.root() / L"模式.txt";
    EnvVar libDir_{L"ENCODER_LIB_DIR", hotel_.keydesk()};
    EnvVar mode_{L"MISBEHAVE_FILE", modeFile_};

    void setMode(const char* mode) const { std::ofstream(modeFile_) << mode; }
};

const Call kWrite{"TP_MakeGuestCardEx", Shape::S_BBBBS, {0},
                  {{std::string(100, ' '), 101}, {"0012030001", 11}, {"2026-12-15 00:00:00", 20},
                   {"2026-12-17 12:00:00", 20}}};
const Call kRead{"TP_ReadGuestCard", Shape::S_BBBB, {},
                 {{std::string(100, ' '), 101}, {std::string(100, ' '), 101}, {std::string(100, ' '), 101},
                  {std::string(100, ' '), 101}}};

} // namespace

TEST_P(HostFaults, BecomeAnErrorAndTheNextCallWorks)
{
    const Fault& f = GetParam();
    HostCaller caller("LockSDK", HostOptions{host_, std::chrono::milliseconds(500)});
    setMode(f.mode);
    const auto written = caller.call(kWrite);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().code, f.code);
    const std::string& m = written.error().message;
    EXPECT_NE(m.find("编码器库 LockSDK.dll 在 TP_MakeGuestCardEx 中"), std::string::npos) << m;
    EXPECT_NE(m.find(f.said), std::string::npos) << m;

    setMode("normal");
    const auto read = caller.call(kRead);
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(read->result, 1);
    EXPECT_EQ(read->texts[1], "0012030001");
}

INSTANTIATE_TEST_SUITE_P(
    Modes, HostFaults,
    ::testing::Values(Fault{"crash", kLibraryCrashed, "异常退出（异常 0xC0000005 EXCEPTION_ACCESS_VIOLATION）"},
                      Fault{"abort", kLibraryCrashed, "异常退出（退出码 3）"},
                      Fault{"exit", kLibraryCrashed, "异常退出（退出码 7）"},
                      Fault{"overrun", kBufferOverrun, "写出了缓冲区范围"},
                      Fault{"sleep", kCallTimedOut, "超过 1 秒没有返回"}),
    [](const auto& p) { return std::string(p.param.mode); });

// Through the host a missing library, a refused file and a missing function
// read exactly as in process, the hotel folder's name intact.
TEST(HostCalls, ReportWhatIsMissingAsInProcess)
{
    HotelFolder hotel;
    const fs::path host = hotel.copy(hostProgram());
    EnvVar libDir(L"ENCODER_LIB_DIR", hotel.keydesk());
    const auto bothSay = [&host](const char* library, const Call& call, int code, const std::string& message) {
        HostCaller viaHost(library, HostOptions{host, std::chrono::seconds(60)});
        DirectCaller inProcess(library);
        for (Caller* caller : {static_cast<Caller*>(&viaHost), static_cast<Caller*>(&inProcess)}) {
            const auto r = caller->call(call);
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().code, code);
            EXPECT_EQ(r.error().message, message);
        }
    };
    const Call configure{"TP_Configuration", Shape::S_S, {3}, {}};
    bothSay("LockSDK", configure, kLibraryMissing,
            "无法加载编码器库 LockSDK.dll（" + text(hotel.keydesk()) + "），不能调用 TP_Configuration");

    std::ofstream(hotel.keydesk() / L"LockSDK.dll") << "not a library";
    bothSay("LockSDK", configure, kLibraryMissing,
            "无法加载编码器库 LockSDK.dll（cannot load " + text(hotel.keydesk() / L"LockSDK.dll") + ": "
                + kd::win::errorText(ERROR_BAD_EXE_FORMAT) + "），不能调用 TP_Configuration");

    hotel.copy(simLib(L"Icdll.dll"));
    bothSay("Icdll", {"BeepNow", Shape::S_V, {}, {}}, kFunctionMissing, "编码器库 Icdll.dll 中找不到函数 BeepNow");
}

// In the host too a DLL's dependencies come from beside it, never from the
// working directory (the desk folder); a DLL that loads another by name while
// it runs finds it beside itself, and not in the working directory either.
TEST(HostCalls, NeverTakeCodeFromTheWorkingDirectory)
{
    HotelFolder hotel;
    const fs::path host = hotel.copy(hostProgram(), hotel.root() / L"宿主");
    const fs::path desk = hotel.root() / L"前台";
    hotel.copy(testLib(L"dependent", L"Helper.dll"), desk);
    hotel.copy(testLib(L"dependent", L"Dependent.dll"));
    hotel.copy(testLib(L"faulty", L"LockSDK.dll"));
    const fs::path modeFile = hotel.root() / L"模式.txt";
    std::ofstream(modeFile) << "load-helper";
    EnvVar libDir(L"ENCODER_LIB_DIR", hotel.keydesk());
    EnvVar mode(L"MISBEHAVE_FILE", modeFile);
    WorkingDir inside(desk);
    const Call answer{"kd_dependent_answer", Shape::S_V, {}, {}};
    const Call loadsHelper{"TP_Configuration", Shape::S_S, {3}, {}};
    {
        HostCaller dependent("Dependent", HostOptions{host, std::chrono::seconds(60)});
        const auto r = dependent.call(answer);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().code, kLibraryMissing);
        EXPECT_NE(r.error().message.find("error 126"), std::string::npos) << r.error().message;
        HostCaller lockSdk("LockSDK", HostOptions{host, std::chrono::seconds(60)});
        const auto loaded = lockSdk.call(loadsHelper);
        ASSERT_TRUE(loaded) << loaded.error().message;
        EXPECT_EQ(loaded->result, 0) << "Helper.dll came from the working directory";
    }
    // Beside the DLLs (not the host) it is found both ways.
    hotel.copy(testLib(L"dependent", L"Helper.dll"));
    HostCaller dependent("Dependent", HostOptions{host, std::chrono::seconds(60)});
    const auto r = dependent.call(answer);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->result, 43);
    HostCaller lockSdk("LockSDK", HostOptions{host, std::chrono::seconds(60)});
    const auto loaded = lockSdk.call(loadsHelper);
    ASSERT_TRUE(loaded) << loaded.error().message;
    EXPECT_EQ(loaded->result, 1);
}

// The host beside the program (this test program's folder holds one), or
// the one KEYDESK_ENCODER_HOST names.
TEST(HostCalls, FindTheHostBesideTheProgramOrNamedByTheEnvironment)
{
    HotelFolder hotel;
    const fs::path host = hotel.copy(hostProgram());
    hotel.copy(simLib(L"LockSDK.dll"));
    EnvVar libDir(L"ENCODER_LIB_DIR", hotel.keydesk());
    EnvVar desk(L"CARD_SIM_DIR", hotel.root() / L"前台");
    const Call configure{"TP_Configuration", Shape::S_S, {3}, {}};
    {
        EnvVar unset(L"KEYDESK_ENCODER_HOST", std::nullopt);
        EXPECT_TRUE(hostOptionsFromEnvironment().program.empty());
        HostCaller caller("LockSDK");
        const auto r = caller.call(configure);
        ASSERT_TRUE(r) << r.error().message;
        EXPECT_EQ(r->result, 1);
    }
    EnvVar program(L"KEYDESK_ENCODER_HOST", host);
    EXPECT_EQ(hostOptionsFromEnvironment().program, host);
    HostCaller caller("LockSDK");
    const auto r = caller.call(configure);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->result, 1);
}

namespace {

// The processes whose parent is `parent`.
std::vector<DWORD> childrenOf(DWORD parent)
{
    std::vector<DWORD> children;
    const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more; more = ::Process32NextW(snapshot, &entry)) {
        if (entry.th32ParentProcessID == parent)
            children.push_back(entry.th32ProcessID);
    }
    ::CloseHandle(snapshot);
    return children;
}

} // namespace

// This test program, started with --hold-host, starts a host whose library
// call never returns; killing the program must take the host along even so
// (the job object), not leave it holding the encoder.
TEST(HostProcess, EndsWithTheProgramThatStartedIt)
{
    HotelFolder hotel;
    const fs::path host = hotel.copy(hostProgram());
    hotel.copy(testLib(L"faulty", L"LockSDK.dll"));
    const fs::path modeFile = hotel.root() / L"模式.txt";
    std::ofstream(modeFile) << "hang";
    const std::wstring eventName = L"keydesk-faulty-hanging-" + std::to_wstring(::GetCurrentProcessId());
    const HANDLE hanging = ::CreateEventW(nullptr, TRUE, FALSE, eventName.c_str());
    ASSERT_NE(hanging, nullptr);
    EnvVar program(L"KEYDESK_ENCODER_HOST", host);
    EnvVar libDir(L"ENCODER_LIB_DIR", hotel.keydesk());
    EnvVar mode(L"MISBEHAVE_FILE", modeFile);
    EnvVar event(L"MISBEHAVE_EVENT", std::optional<std::wstring>(eventName));

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    const std::wstring self = (programFolder() / L"windows_tests.exe").native();
    std::wstring commandLine = L"\"" + self + L"\" --hold-host";
    PROCESS_INFORMATION holder{};
    ASSERT_TRUE(::CreateProcessW(self.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                 &startup, &holder));
    const bool inCall = ::WaitForSingleObject(hanging, 30000) == WAIT_OBJECT_0;
    ::CloseHandle(hanging);
    const auto hosts = childrenOf(holder.dwProcessId);
    // Held open before the holder goes, so the host can still be asked about.
    const HANDLE hostProcess =
        hosts.size() == 1 ? ::OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, hosts[0]) : nullptr;
    ::TerminateProcess(holder.hProcess, 9);
    ::WaitForSingleObject(holder.hProcess, INFINITE);
    ::CloseHandle(holder.hThread);
    ::CloseHandle(holder.hProcess);
    ASSERT_TRUE(inCall) << "the held call never reached the library";
    ASSERT_EQ(hosts.size(), 1u);
    ASSERT_NE(hostProcess, nullptr);

    const bool ended = ::WaitForSingleObject(hostProcess, 30000) == WAIT_OBJECT_0;
    if (!ended)
        ::TerminateProcess(hostProcess, 9);  // not left behind by a failed test
    ::CloseHandle(hostProcess);
    EXPECT_TRUE(ended) << "the host outlived the program that started it";
}

// A 64-bit program with a maker's 32-bit DLL: the 64-bit loader refuses the
// DLL, the 32-bit host beside the programs runs it. KEYDESK_X86_BUILD names
// the windows-x86 build folder (scripts/windows-test.sh sets it when that
// build is there and Wine can run it, and otherwise says why in
// KEYDESK_X86_UNAVAILABLE). Once it is set, any failure is a failure.
TEST(HostCalls, ReachA32BitLibraryThroughThe32BitHost)
{
    if (sizeof(void*) != 8)
        GTEST_SKIP() << "a 64-bit program's test";
    const std::wstring x86 = kd::win::environment(L"KEYDESK_X86_BUILD");
    if (x86.empty()) {
        const std::wstring why = kd::win::environment(L"KEYDESK_X86_UNAVAILABLE");
        GTEST_SKIP() << "no 32-bit host to use (KEYDESK_X86_BUILD is not set): "
                     << (why.empty() ? std::string("no reason given") : kd::win::toUtf8(why));
    }
    HotelFolder hotel;
    const fs::path host32 = hotel.copy(fs::path(x86) / L"bin" / L"keydesk-encoder-host.exe", hotel.keydesk() / L"x86");
    hotel.copy(fs::path(x86) / L"sim-lib" / L"LockSDK.dll");
    EnvVar libDir(L"ENCODER_LIB_DIR", hotel.keydesk());
    EnvVar desk(L"CARD_SIM_DIR", hotel.root() / L"前台");

    DirectCaller inProcess("LockSDK");
    const Call configure{"TP_Configuration", Shape::S_S, {3}, {}};
    const auto refused = inProcess.call(configure);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message.find("error 193"), std::string::npos) << refused.error().message;

    HostCaller viaHost("LockSDK", HostOptions{host32, std::chrono::seconds(60)});
    const auto configured = viaHost.call(configure);
    ASSERT_TRUE(configured) << configured.error().message;
    EXPECT_EQ(configured->result, 1);
    const auto cancelled = viaHost.call({"TP_CancelCard", Shape::S_B, {}, {{std::string(100, ' '), 101}}});
    ASSERT_TRUE(cancelled) << cancelled.error().message;
    EXPECT_EQ(cancelled->result, -2);  // no card on the desk
    EXPECT_EQ(cancelled->texts, std::vector<std::string>{std::string(100, ' ')});
}
