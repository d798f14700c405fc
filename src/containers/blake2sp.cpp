/*
 * Computes BLAKE2s digests and the eight-leaf tree hash built on them, fed in pieces of arbitrary
 * size. The tree hash deals its input out to the leaves in 64-byte blocks, and its end step hashes
 * the leaf digests, in leaf order, through a root. Each hasher holds back its latest block,
 * because the final block is compressed with a different flag. Finishing resets nothing, so one
 * object serves one message.
 */
#include "blake2sp.h"

#include <cstring>

namespace {

constexpr std::uint32_t kIv[8] = {0x6A09E667u, 0xBB67AE85u, 0x3C6EF372u, 0xA54FF53Au,
                                  0x510E527Fu, 0x9B05688Cu, 0x1F83D9ABu, 0x5BE0CD19u};

// One row per round; each row is an order of the numbers 0 to 15 that says which message word each
// mixing step takes.
constexpr std::uint8_t kSigma[10][16] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3},
    {11, 8, 12, 0, 5, 2, 15, 13, 10, 14, 3, 6, 7, 1, 9, 4}, {7, 9, 3, 1, 13, 12, 11, 14, 2, 6, 5, 10, 4, 0, 15, 8},
    {9, 0, 5, 7, 2, 4, 10, 15, 14, 1, 11, 12, 6, 8, 3, 13}, {2, 12, 6, 10, 0, 11, 8, 3, 4, 13, 7, 5, 15, 14, 1, 9},
    {12, 5, 1, 15, 14, 13, 4, 10, 0, 7, 6, 3, 9, 2, 8, 11}, {13, 11, 7, 14, 12, 1, 3, 9, 5, 0, 15, 4, 8, 6, 2, 10},
    {6, 15, 14, 9, 11, 3, 0, 8, 12, 2, 13, 7, 1, 4, 10, 5}, {10, 2, 8, 4, 7, 6, 1, 5, 15, 11, 9, 14, 3, 12, 13, 0},
};

// `n` must lie in 1 to 31, since shifting a 32-bit value by 32 is undefined; mix() uses 16, 12, 8
// and 7.
inline std::uint32_t rotr(std::uint32_t x, int n)
{
    return (x >> n) | (x << (32 - n));
}

// Assembles the word low byte first, so the digest is the same on hosts of either byte order and
// `p` needs no alignment.
inline std::uint32_t load32(const std::uint8_t *p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

inline void mix(std::uint32_t *v, int a, int b, int c, int d, std::uint32_t x, std::uint32_t y)
{
    v[a] = v[a] + v[b] + x;
    v[d] = rotr(v[d] ^ v[a], 16);
    v[c] = v[c] + v[d];
    v[b] = rotr(v[b] ^ v[c], 12);
    v[a] = v[a] + v[b] + y;
    v[d] = rotr(v[d] ^ v[a], 8);
    v[c] = v[c] + v[d];
    v[b] = rotr(v[b] ^ v[c], 7);
}

constexpr std::size_t kBlock = 64;

}  // namespace

// Folds the parameters into the starting state, so nodes at different places in the tree hash the
// same bytes differently. For a leaf with fanout 8 and depth 2, word 0 is 0x02080020.
Blake2s::Blake2s(const Params &p) : last_node_(p.last_node)
{
    // Parameter block words: digest length 32, no key, fanout, depth; leaf length 0; the node
    // offset (48 bits), node depth and inner length; no salt, no personalisation.
    const std::uint32_t param[8] = {32u | std::uint32_t(p.fanout) << 16 | std::uint32_t(p.depth) << 24,
                                    0u,
                                    std::uint32_t(p.node_offset & 0xFFFFFFFFu),
                                    std::uint32_t((p.node_offset >> 32) & 0xFFFFu) | std::uint32_t(p.node_depth) << 16
                                        | std::uint32_t(p.inner_length) << 24,
                                    0u,
                                    0u,
                                    0u,
                                    0u};
    for (int i = 0; i < 8; ++i)
        h_[i] = kIv[i] ^ param[i];
    std::memset(buf_, 0, sizeof buf_);
}

void Blake2s::compress(const std::uint8_t *block, bool last)
{
    std::uint32_t m[16];
    for (int i = 0; i < 16; ++i)
        m[i] = load32(block + 4 * i);
    std::uint32_t v[16];
    for (int i = 0; i < 8; ++i) {
        v[i] = h_[i];
        v[i + 8] = kIv[i];
    }
    // The counter must already include this block's bytes, so callers add to `t_` before they
    // compress.
    v[12] ^= t_[0];
    v[13] ^= t_[1];
    if (last) {
        // Inverted for a hasher's closing block only; the second inversion also marks the last
        // node of its tree level, here leaf 7 and the root.
        v[14] = ~v[14];
        if (last_node_)
            v[15] = ~v[15];
    }
    // The first four mixes work on the columns of the 4 by 4 state, the next four on its
    // diagonals.
    for (const auto &s : kSigma) {
        mix(v, 0, 4, 8, 12, m[s[0]], m[s[1]]);
        mix(v, 1, 5, 9, 13, m[s[2]], m[s[3]]);
        mix(v, 2, 6, 10, 14, m[s[4]], m[s[5]]);
        mix(v, 3, 7, 11, 15, m[s[6]], m[s[7]]);
        mix(v, 0, 5, 10, 15, m[s[8]], m[s[9]]);
        mix(v, 1, 6, 11, 12, m[s[10]], m[s[11]]);
        mix(v, 2, 7, 8, 13, m[s[12]], m[s[13]]);
        mix(v, 3, 4, 9, 14, m[s[14]], m[s[15]]);
    }
    for (int i = 0; i < 8; ++i)
        h_[i] ^= v[i] ^ v[i + 8];
}

void Blake2s::update(const std::uint8_t *data, std::size_t size)
{
    // The last block waits in the buffer until it is known not to be the final one.
    while (size > 0) {
        // A full buffer is compressed only once more input has come: after exactly 64 bytes the
        // block still waits for final().
        if (buflen_ == kBlock) {
            t_[0] += std::uint32_t(kBlock);
            // A sum below the amount just added means the low word wrapped: 0xFFFFFFC0 + 64 gives
            // 0, so the high word takes the carry.
            if (t_[0] < kBlock)
                ++t_[1];
            compress(buf_, false);
            buflen_ = 0;
        }
        const std::size_t take = std::min(kBlock - buflen_, size);
        std::memcpy(buf_ + buflen_, data, take);
        buflen_ += take;
        data += take;
        size -= take;
    }
}

std::array<std::uint8_t, 32> Blake2s::final()
{
    // Counts the real bytes only, not the zero padding added next. Empty input therefore
    // compresses one zero block with a count of 0.
    t_[0] += std::uint32_t(buflen_);
    if (t_[0] < buflen_)
        ++t_[1];
    std::memset(buf_ + buflen_, 0, kBlock - buflen_);
    compress(buf_, true);
    std::array<std::uint8_t, 32> out{};
    for (int i = 0; i < 8; ++i)
        for (int b = 0; b < 4; ++b)
            out[std::size_t(4 * i + b)] = std::uint8_t(h_[i] >> (8 * b));
    return out;
}

namespace {

Blake2s::Params leaf_params(int index)
{
    Blake2s::Params p;
    p.fanout = 8;
    p.depth = 2;
    p.node_offset = std::uint64_t(index);
    p.node_depth = 0;
    p.inner_length = 32;
    p.last_node = index == 7;
    return p;
}

}  // namespace

Blake2sp::Blake2sp()
    : leaves_{Blake2s(leaf_params(0)), Blake2s(leaf_params(1)), Blake2s(leaf_params(2)), Blake2s(leaf_params(3)),
              Blake2s(leaf_params(4)), Blake2s(leaf_params(5)), Blake2s(leaf_params(6)), Blake2s(leaf_params(7))}
{ }

void Blake2sp::update(const std::uint8_t *data, std::size_t size)
{
    while (size > 0) {
        // With `total_` at 130, 2 bytes of the block are in, at most 62 more are taken, and they
        // go to leaf 130 / 64 = 2. At 512 the turn is back at leaf 0.
        const std::size_t in_block = std::size_t(total_ % kBlock);
        const std::size_t take = std::min(kBlock - in_block, size);
        leaves_[(total_ / kBlock) % kLeaves].update(data, take);
        total_ += take;
        data += take;
        size -= take;
    }
}

std::array<std::uint8_t, 32> Blake2sp::final()
{
    Blake2s::Params p;
    p.fanout = 8;
    p.depth = 2;
    p.node_depth = 1;
    p.inner_length = 32;
    p.last_node = true;
    Blake2s root(p);
    // All eight leaves are finished, even those that got no data, so the root always hashes 8 * 32
    // = 256 bytes. Changing the leaf order would change the digest.
    for (Blake2s &leaf : leaves_) {
        const std::array<std::uint8_t, 32> d = leaf.final();
        root.update(d.data(), d.size());
    }
    return root.final();
}

std::array<std::uint8_t, 32> Blake2sp::digest(const QByteArray &bytes)
{
    Blake2sp h;
    h.update(bytes);
    return h.final();
}
