#pragma once
// Reading numbers and names out of a library file's bytes with every offset
// checked: a hostile or cut file gives "nothing", never a read past its end.
// Shared by the ELF and PE readers; no exceptions.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace kd::enc {

class ByteView {
public:
    ByteView(std::span<const unsigned char> bytes, bool bigEndian = false) : bytes_(bytes), big_(bigEndian) {}

    std::size_t size() const { return bytes_.size(); }
    // Whether [at, at + n) lies inside, without overflowing.
    bool holds(std::uint64_t at, std::uint64_t n) const { return at <= bytes_.size() && n <= bytes_.size() - at; }

    std::optional<std::uint64_t> number(std::uint64_t at, unsigned width) const
    {
        if (!holds(at, width))
            return std::nullopt;
        std::uint64_t value = 0;
        for (unsigned i = 0; i < width; ++i) {
            const unsigned shift = 8 * (big_ ? width - 1 - i : i);
            value |= std::uint64_t(bytes_[static_cast<std::size_t>(at) + i]) << shift;
        }
        return value;
    }
    std::optional<std::uint16_t> u16(std::uint64_t at) const { return narrow<std::uint16_t>(number(at, 2)); }
    std::optional<std::uint32_t> u32(std::uint64_t at) const { return narrow<std::uint32_t>(number(at, 4)); }
    std::optional<std::uint64_t> u64(std::uint64_t at) const { return number(at, 8); }

    // The NUL-terminated text at `at`, ending before `limit` and at most
    // `longest` bytes long; nothing when it runs out first.
    std::optional<std::string> text(std::uint64_t at, std::uint64_t limit, std::size_t longest) const
    {
        if (limit > bytes_.size())
            limit = bytes_.size();
        std::string out;
        for (std::uint64_t i = at; i < limit; ++i) {
            const unsigned char c = bytes_[static_cast<std::size_t>(i)];
            if (c == 0)
                return out;
            if (out.size() == longest)
                return std::nullopt;
            out.push_back(static_cast<char>(c));
        }
        return std::nullopt;
    }

private:
    template <class T>
    static std::optional<T> narrow(std::optional<std::uint64_t> v)
    {
        return v ? std::optional<T>(static_cast<T>(*v)) : std::nullopt;
    }

    std::span<const unsigned char> bytes_;
    bool big_;
};

} // namespace kd::enc
