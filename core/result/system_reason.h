#pragma once
// Why a file operation failed, as a clerk or an IT person reads it: the
// reasons they are likely to meet in their language, anything rarer in the
// system's own words. UTF-8.

#include <cerrno>
#include <cstring>
#include <string>

namespace kd {

inline std::string systemReason(int error)
{
    switch (error) {
    case EACCES:
    case EPERM: return "没有写入权限";
    case EROFS: return "文件系统只读";
    case ENOSPC: return "磁盘空间不足";
#ifdef EDQUOT
    case EDQUOT: return "超出磁盘配额";
#endif
    default: return std::strerror(error);
    }
}

} // namespace kd
