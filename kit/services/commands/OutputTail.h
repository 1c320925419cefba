#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tandril {

// The newest bytes of one output stream, bounded by a byte count (not characters).
class OutputTail {
public:
    static constexpr std::size_t defaultCapacity = 65536;

    explicit OutputTail(std::size_t capacity = defaultCapacity) : capacity_(capacity) {}

    void append(std::string_view chunk);
    const std::string& bytes() const { return bytes_; }
    // The kept bytes decoded with repair; a cut inside a character starts with U+FFFD.
    std::string text() const;
    void clear() { bytes_.clear(); }

private:
    std::size_t capacity_;
    std::string bytes_;
};

} // namespace tandril
