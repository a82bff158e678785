// A NewICDll stand-in for the cases the simulated desk cannot show: it
// records how it was called (call counts, the bytes handed to IssueData,
// whether each buffer arrived zero-filled) and can fill a buffer to the
// brim without a terminator. Tests steer it through the Fake* functions.

#include <algorithm>
#include <array>
#include <initializer_list>
#include <cstring>
#include <map>
#include <string>

#if defined(_WIN32)
#define FAKE_API extern "C" __declspec(dllexport)
#define FAKE_CALL __stdcall
#else
#define FAKE_API extern "C" __attribute__((visibility("default")))
#define FAKE_CALL
#endif

namespace {

constexpr std::size_t kBuffer = 100;

struct Function {
    int result = 0;
    std::array<std::string, 4> outputs; // what goes into each out buffer
    int calls = 0;
};

struct Record {
    int result = 0;
    std::string text;
};

std::map<std::string, Function> g_functions;
std::map<int, Record> g_records; // a missing index fails with 3
std::map<int, int> g_recordCalls;
std::array<char, kBuffer> g_issued{};
int g_dirty = 0;

bool zeroFilled(const char* buffer)
{
    for (std::size_t i = 0; i < kBuffer; ++i)
        if (buffer[i] != 0)
            return false;
    return true;
}

// Counts the call, checks the out buffers, fills them on success.
int run(const char* name, std::initializer_list<char*> out)
{
    Function& f = g_functions[name];
    ++f.calls;
    std::size_t slot = 0;
    for (char* buffer : out) {
        if (!zeroFilled(buffer))
            ++g_dirty;
        if (f.result == 0) {
            const std::string& text = f.outputs[slot];
            // Up to the whole buffer: a text of 100 bytes leaves no terminator.
            std::memcpy(buffer, text.data(), std::min(text.size(), kBuffer));
        }
        ++slot;
    }
    return f.result;
}

} // namespace

FAKE_API void FakeReset()
{
    g_functions.clear();
    g_records.clear();
    g_recordCalls.clear();
    g_issued.fill(0);
    g_dirty = 0;
}
FAKE_API void FakeSetResult(const char* function, int result) { g_functions[function].result = result; }
FAKE_API void FakeSetOutput(const char* function, int slot, const char* text, int length)
{
    g_functions[function].outputs.at(std::size_t(slot)).assign(text, std::size_t(length));
}
FAKE_API void FakeSetRecord(int index, int result, const char* text, int length)
{
    g_records[index] = Record{result, std::string(text, std::size_t(length))};
}
FAKE_API int FakeCalls(const char* function) { return g_functions[function].calls; }
FAKE_API int FakeRecordCalls(int index) { return g_recordCalls[index]; }
FAKE_API int FakeDirtyBuffers() { return g_dirty; }
FAKE_API const char* FakeIssued() { return g_issued.data(); }

FAKE_API int FAKE_CALL OpenPort() { return run("OpenPort", {}); }
FAKE_API int FAKE_CALL ClosePort() { return run("ClosePort", {}); }
FAKE_API int FAKE_CALL BeepNow() { return run("BeepNow", {}); }
FAKE_API int FAKE_CALL GetCardNo(char* card, int) { return run("GetCardNo", {card}); }
FAKE_API int FAKE_CALL GetCardNoForMHD(char* card, int) { return run("GetCardNoForMHD", {card}); }
FAKE_API int FAKE_CALL ReadData(char* data, char* card, int) { return run("ReadData", {data, card}); }
FAKE_API int FAKE_CALL IssueData(char* data, char* card, int)
{
    std::memcpy(g_issued.data(), data, kBuffer);
    return run("IssueData", {card});
}
FAKE_API int FAKE_CALL CancelCard(char* card, int) { return run("CancelCard", {card}); }
FAKE_API int FAKE_CALL ReadRecord(char* a, char* b, char* c, char* d, int)
{
    return run("ReadRecord", {a, b, c, d});
}
FAKE_API int FAKE_CALL GetRoomFor70(char* room) { return run("GetRoomFor70", {room}); }
FAKE_API int FAKE_CALL GetOneRecordFor70(int index, char* record)
{
    ++g_recordCalls[index];
    if (!zeroFilled(record))
        ++g_dirty;
    const auto it = g_records.find(index);
    if (it == g_records.end())
        return 3;
    if (it->second.result == 0)
        std::memcpy(record, it->second.text.data(), std::min(it->second.text.size(), kBuffer));
    return it->second.result;
}
