#pragma once

#include <QByteArray>

#include <array>
#include <cstdint>

// BLAKE2s (RFC 7693) with its tree parameters, unkeyed, 32-byte digests.
class Blake2s {
public:
    struct Params {
        std::uint8_t fanout = 1;
        std::uint8_t depth = 1;
        std::uint64_t node_offset = 0;
        std::uint8_t node_depth = 0;
        std::uint8_t inner_length = 0;
        bool last_node = false;
    };
    Blake2s() : Blake2s(Params{}) { }
    explicit Blake2s(const Params &params);

    void update(const std::uint8_t *data, std::size_t size);
    std::array<std::uint8_t, 32> final();

private:
    void compress(const std::uint8_t *block, bool last);

    std::uint32_t h_[8];
    std::uint32_t t_[2] = {0, 0};
    std::uint8_t buf_[64];
    std::size_t buflen_ = 0;
    bool last_node_;
};

// BLAKE2sp: eight BLAKE2s leaves over the input's 64-byte blocks taken in turn, and a root over
// the leaves' digests. RAR5 archives record it as a member's data hash.
class Blake2sp {
public:
    Blake2sp();
    void update(const std::uint8_t *data, std::size_t size);
    void update(const QByteArray &bytes)
    {
        update(reinterpret_cast<const std::uint8_t *>(bytes.constData()), std::size_t(bytes.size()));
    }
    std::array<std::uint8_t, 32> final();

    static std::array<std::uint8_t, 32> digest(const QByteArray &bytes);

private:
    static constexpr int kLeaves = 8;
    Blake2s leaves_[kLeaves];
    std::uint64_t total_ = 0;  // bytes fed so far: says which leaf the next block belongs to
};
