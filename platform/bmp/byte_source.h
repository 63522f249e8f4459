#pragma once
// Where the decoder's bytes come from. The decoder asks for one range at a
// time, so a file can be read in pieces instead of being held whole.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace bmp {

class ByteSource {
public:
    virtual ~ByteSource() = default;

    // Size of the whole input in bytes.
    virtual std::uint64_t size() const = 0;

    // The `length` bytes at `offset`, valid until the next call.
    // Requires offset + length <= size(). May throw on a read error.
    virtual const std::uint8_t* bytes(std::uint64_t offset, std::size_t length) = 0;

    // Copies the `length` bytes at `offset` to `destination`; a file reads
    // them there directly.
    virtual void copyTo(std::uint64_t offset, std::size_t length, std::uint8_t* destination)
    {
        std::memcpy(destination, bytes(offset, length), length);
    }

    // A second reader over the same bytes, with a buffer of its own, so that
    // two threads can read at once; nullptr where there can be none.
    virtual std::unique_ptr<ByteSource> another() { return nullptr; }
};

// A source over bytes already in memory; never copies.
class MemorySource final : public ByteSource {
public:
    MemorySource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::uint64_t size() const override { return size_; }
    const std::uint8_t* bytes(std::uint64_t offset, std::size_t) override { return data_ + offset; }
    std::unique_ptr<ByteSource> another() override { return std::make_unique<MemorySource>(data_, size_); }

private:
    const std::uint8_t* data_;
    std::size_t size_;
};

} // namespace bmp
