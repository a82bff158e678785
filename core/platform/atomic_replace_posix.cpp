#include "core/platform/atomic_replace_os.h"

#include <cerrno>
#include <climits>

#include <fcntl.h>
#include <unistd.h>

namespace kd::platform::os {

int createNew(const std::filesystem::path& temp, File& made)
{
    // O_NONBLOCK: a FIFO planted under the name is never waited on.
    made = File(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0664));
    return made ? 0 : errno;
}

// Above it, what write() does is each system's own choice.
std::size_t mostPerWrite() { return SSIZE_MAX; }

int syncFile(const File& file) { return ::fsync(static_cast<int>(file.native())) == 0 ? 0 : errno; }

int renameOver(const std::filesystem::path& from, const std::filesystem::path& to) { return renameFile(from, to); }

bool nameTaken(int error) { return error == EEXIST; }

int noRoomError() { return ENOSPC; }

int shortFileError() { return EIO; }

} // namespace kd::platform::os
