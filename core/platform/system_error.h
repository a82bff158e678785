#pragma once
// The system's own error numbers - errno, or GetLastError() on Windows - and
// what callers need to know of them without naming either system's codes.

#include <string>
#include <system_error>

namespace kd::platform {

// The error number of the last failed system call of this thread.
int lastError();
// Why a file operation failed, as a clerk reads it (UTF-8): the common
// reasons in the clerk's language, anything rarer in the system's words.
std::string reasonText(int error);
// The same for what std::filesystem reported.
std::string reasonText(const std::error_code& error);
// The file or folder named is not there.
bool isNotFound(int error);
// The file's or the folder's access does not let the running user in.
bool isNoAccess(int error);
// No room: a full disk, or a quota reached.
bool isNoSpace(int error);

} // namespace kd::platform
