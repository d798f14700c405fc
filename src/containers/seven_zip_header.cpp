/*
 * Finds out how many packed streams a 7z archive has and how many members the fullest one holds,
 * by parsing only its header. Both public overloads wrap their source in a ReadAt function and
 * hand it to read_packing, which locates the header through the fixed block at the start, unpacks
 * it with liblzma while it is itself packed, and then walks the stream tables. The format has no
 * index, so fields are read strictly in order, even those whose values are dropped. Parsing
 * helpers throw Malformed on bad input, and read_packing turns that into nullopt.
 */
#include "containers/seven_zip_header.h"

#include <QFile>

#include <lzma.h>

#include <functional>
#include <vector>

namespace {

// Property ids of the header, as the format numbers them.
enum : quint8 {
    kEnd = 0x00,
    kHeader = 0x01,
    kArchiveProperties = 0x02,
    kAdditionalStreamsInfo = 0x03,
    kMainStreamsInfo = 0x04,
    kPackInfo = 0x06,
    kUnPackInfo = 0x07,
    kSubStreamsInfo = 0x08,
    kSize = 0x09,
    kCRC = 0x0A,
    kFolder = 0x0B,
    kCodersUnPackSize = 0x0C,
    kNumUnPackStream = 0x0D,
    kEncodedHeader = 0x17,
};

// Length of the fixed block at the start of the file; offsets stored in the archive count from its
// end.
constexpr qint64 kSignatureSize = 32;
// Headers of real archives are kilobytes; one of millions of members stays well below these.
constexpr qint64 kMaxHeaderBytes = 64LL * 1024 * 1024;
// Counts drive loops and allocations, so a larger one is refused. The limit also fits an int,
// which the result's fields need.
constexpr quint64 kMaxCount = 1u << 24;

using ReadAt = std::function<QByteArray(qint64 offset, qint64 size)>;

// Thrown by the parsing helpers and caught in read_packing; it must not leave this file.
struct Malformed { };

// Reads forward over one header and throws at the first read past its end, so callers need no
// checks of their own. It refers to the array rather than copying it, so the array must stay alive
// and unchanged while the cursor is used.
class Cursor {
public:
    explicit Cursor(const QByteArray &bytes) : bytes_(bytes) { }
    quint8 byte()
    {
        if (at_ >= bytes_.size())
            throw Malformed{};
        return quint8(bytes_[at_++]);
    }
    QByteArray take(quint64 n)
    {
        // Compared with what is left rather than added to the position, as `n` may be close to the
        // 64-bit limit.
        if (n > quint64(bytes_.size() - at_))
            throw Malformed{};
        const QByteArray out = bytes_.mid(at_, qsizetype(n));
        at_ += qsizetype(n);
        return out;
    }
    void skip(quint64 n) { take(n); }
    // The format's variable-length number: the leading one bits of the first byte count the
    // bytes that follow (little endian), its remaining bits are the number's high part.
    quint64 number()
    {
        const quint8 first = byte();
        quint8 mask = 0x80;
        quint64 value = 0;
        // For 81 02, the top bit is set, so 02 becomes the low byte; the next bit is clear, so the
        // remaining bits (1) go above it: 0x0102 = 258. A first byte of FF has no high part and is
        // followed by eight bytes.
        for (int i = 0; i < 8; ++i) {
            if ((first & mask) == 0)
                return value + (quint64(first & (mask - 1)) << (8 * i));
            value |= quint64(byte()) << (8 * i);
            mask >>= 1;
        }
        return value;
    }
    quint64 count()
    {
        const quint64 n = number();
        if (n > kMaxCount)
            throw Malformed{};
        return n;
    }
    quint32 uint32()
    {
        quint32 v = 0;
        for (int i = 0; i < 4; ++i)
            v |= quint32(byte()) << (8 * i);
        return v;
    }

private:
    const QByteArray &bytes_;
    qsizetype at_ = 0;
};

struct Coder {
    QByteArray id;
    QByteArray props;
};

struct Folder {
    std::vector<Coder> coders;
    // Summed over all coders; it tells how many unpacked sizes the header lists for this folder.
    quint64 out_streams = 0;
    std::vector<quint64> unpack_sizes;
    // Stays 1 when the header gives no member counts, which means one member for each folder.
    quint64 members = 1;
};

struct StreamsInfo {
    quint64 pack_pos = 0;
    std::vector<quint64> pack_sizes;
    std::vector<Folder> folders;
};

// Passes over `n` optional CRCs. A nonzero first byte means all are present; otherwise a bit
// field, highest bit first, says which are. For n = 10 and bits A0 40, items 0, 2 and 9 are
// present, so 12 bytes are skipped.
void skip_digests(Cursor &c, quint64 n)
{
    quint64 defined = n;
    if (c.byte() == 0) {
        defined = 0;
        quint8 bits = 0;
        for (quint64 i = 0; i < n; ++i) {
            if (i % 8 == 0)
                bits = c.byte();
            if (bits & (0x80 >> (i % 8)))
                ++defined;
        }
    }
    c.skip(defined * 4);
}

void read_pack_info(Cursor &c, StreamsInfo &info)
{
    info.pack_pos = c.number();
    // The number of packed streams, which sets the length of both the size list and the CRC list
    // below.
    const quint64 n = c.count();
    for (;;) {
        const quint8 id = c.byte();
        if (id == kEnd)
            return;
        if (id == kSize) {
            info.pack_sizes.clear();
            for (quint64 i = 0; i < n; ++i)
                info.pack_sizes.push_back(c.number());
        } else if (id == kCRC) {
            skip_digests(c, n);
        } else {
            throw Malformed{};
        }
    }
}

// Reads one folder: its coders, the pairs that link one coder's output to another's input, and the
// indexes of the inputs fed from packed streams. Only the coders and the output count are kept,
// but the rest must be consumed to reach the next folder.
Folder read_folder(Cursor &c)
{
    Folder f;
    quint64 in_streams = 0;
    const quint64 coders = c.count();
    if (coders == 0 || coders > 64)
        throw Malformed{};
    for (quint64 i = 0; i < coders; ++i) {
        // The low four bits give the length of the coder id, 0x10 says that stream counts follow
        // and 0x20 that properties follow. Without 0x10 the coder has one input and one output.
        const quint8 flags = c.byte();
        if (flags & 0x80)  // alternative coders: never written by any current archiver
            throw Malformed{};
        Coder coder;
        coder.id = c.take(flags & 0x0F);
        quint64 ins = 1, outs = 1;
        if (flags & 0x10) {
            ins = c.count();
            outs = c.count();
        }
        if (flags & 0x20)
            coder.props = c.take(c.count());
        in_streams += ins;
        f.out_streams += outs;
        f.coders.push_back(coder);
    }
    // Zero outputs must be refused here, because the subtraction below would wrap round.
    if (f.out_streams == 0 || f.out_streams > 64 || in_streams > 64)
        throw Malformed{};
    // Every output but the final one feeds another coder. Two simple coders in a chain have two
    // inputs and two outputs, so one pair and one packed stream.
    const quint64 bind_pairs = f.out_streams - 1;
    for (quint64 i = 0; i < bind_pairs; ++i) {
        c.number();
        c.number();
    }
    if (in_streams < bind_pairs)
        throw Malformed{};
    const quint64 packed = in_streams - bind_pairs;
    // With a single packed stream the format leaves its index out, so reading one here would
    // swallow the next field.
    if (packed > 1)
        for (quint64 i = 0; i < packed; ++i)
            c.number();
    return f;
}

void read_unpack_info(Cursor &c, StreamsInfo &info)
{
    if (c.byte() != kFolder)
        throw Malformed{};
    const quint64 n = c.count();
    if (c.byte() != 0)  // folders kept in another stream: not written by current archivers
        throw Malformed{};
    for (quint64 i = 0; i < n; ++i)
        info.folders.push_back(read_folder(c));
    if (c.byte() != kCodersUnPackSize)
        throw Malformed{};
    // The sizes come after all the folders, in folder order, one for each output; hence the second
    // pass.
    for (Folder &f : info.folders)
        for (quint64 i = 0; i < f.out_streams; ++i)
            f.unpack_sizes.push_back(c.number());
    for (;;) {
        const quint8 id = c.byte();
        if (id == kEnd)
            return;
        if (id != kCRC)
            throw Malformed{};
        skip_digests(c, n);
    }
}

void read_substreams_info(Cursor &c, StreamsInfo &info)
{
    // Only the member counts matter here; they come first when present, and the sizes and
    // digests after them need them to be read at all.
    const quint8 id = c.byte();
    if (id == kNumUnPackStream)
        for (Folder &f : info.folders)
            f.members = c.count();
}

StreamsInfo read_streams_info(Cursor &c)
{
    StreamsInfo info;
    for (;;) {
        const quint8 id = c.byte();
        if (id == kEnd)
            return info;
        if (id == kPackInfo) {
            read_pack_info(c, info);
        } else if (id == kUnPackInfo) {
            read_unpack_info(c, info);
        } else if (id == kSubStreamsInfo) {
            read_substreams_info(c, info);
            return info;  // nothing after it is needed
        } else {
            throw Malformed{};
        }
    }
}

// The packed header: one folder of one LZMA or LZMA2 coder (the form every archiver writes;
// anything else, an encrypted header among them, is left unread).
QByteArray unpack_header(const StreamsInfo &info, const ReadAt &read_at)
{
    // More streams would need coders chained together, which is not done here.
    if (info.folders.size() != 1 || info.pack_sizes.size() != 1)
        throw Malformed{};
    const Folder &f = info.folders.front();
    if (f.coders.size() != 1 || f.unpack_sizes.size() != 1)
        throw Malformed{};
    const quint64 out_size = f.unpack_sizes.front();
    const quint64 in_size = info.pack_sizes.front();
    // Checked before anything is read or allocated, since both sizes are claims made by the
    // archive.
    if (out_size > quint64(kMaxHeaderBytes) || in_size > quint64(kMaxHeaderBytes))
        throw Malformed{};
    const Coder &coder = f.coders.front();
    // liblzma expects the filter list to end with an entry whose id is LZMA_VLI_UNKNOWN; the
    // second element is that end.
    lzma_filter filters[2] = {{LZMA_VLI_UNKNOWN, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
    if (coder.id == QByteArrayLiteral("\x03\x01\x01"))
        filters[0].id = LZMA_FILTER_LZMA1;
    else if (coder.id == QByteArrayLiteral("\x21"))
        filters[0].id = LZMA_FILTER_LZMA2;
    else
        throw Malformed{};
    // Read first: nothing below may throw while liblzma holds memory for us.
    const QByteArray packed = read_at(kSignatureSize + qint64(info.pack_pos), qint64(in_size));
    if (packed.size() != qsizetype(in_size))
        throw Malformed{};
    QByteArray out(qsizetype(out_size), Qt::Uninitialized);
    // Allocates the filter's options from the coder's property bytes, for instance the dictionary
    // size.
    if (lzma_properties_decode(&filters[0], nullptr, reinterpret_cast<const uint8_t *>(coder.props.constData()),
                               size_t(coder.props.size()))
        != LZMA_OK)
        throw Malformed{};
    lzma_stream strm = LZMA_STREAM_INIT;
    const lzma_ret init = lzma_raw_decoder(&strm, filters);
    // The options came from malloc, as no allocator was given, and the decoder no longer needs
    // them once it is set up. Freeing them before the test covers both outcomes.
    free(filters[0].options);
    if (init != LZMA_OK) {
        lzma_end(&strm);
        throw Malformed{};
    }
    strm.next_in = reinterpret_cast<const uint8_t *>(packed.constData());
    strm.avail_in = size_t(packed.size());
    strm.next_out = reinterpret_cast<uint8_t *>(out.data());
    strm.avail_out = size_t(out.size());
    lzma_ret rc = LZMA_OK;
    // Raw data need not carry an end marker, so a full output buffer ends the loop too. If the
    // input runs out early, liblzma reports an error and the loop stops.
    while (rc == LZMA_OK && strm.avail_out > 0)
        rc = lzma_code(&strm, LZMA_FINISH);
    // The output has to be filled exactly to the announced size; a shorter result is refused,
    // because part of it would be uninitialized.
    const bool whole = strm.avail_out == 0 && (rc == LZMA_OK || rc == LZMA_STREAM_END);
    lzma_end(&strm);
    if (!whole)
        throw Malformed{};
    return out;
}

std::optional<SevenZipPacking> read_packing(const ReadAt &read_at)
{
    try {
        const QByteArray signature = read_at(0, kSignatureSize);
        if (signature.size() != kSignatureSize || !signature.startsWith(QByteArrayLiteral("7z\xBC\xAF\x27\x1C")))
            return std::nullopt;
        Cursor start(signature);
        // Skips the signature, version and a CRC. The header's offset follows in bytes 12 to 19
        // and its size in bytes 20 to 27, both little endian.
        start.skip(12);
        quint64 offset = 0, size = 0;
        for (int i = 0; i < 8; ++i)
            offset |= quint64(start.byte()) << (8 * i);
        for (int i = 0; i < 8; ++i)
            size |= quint64(start.byte()) << (8 * i);
        if (size == 0)  // an empty archive
            return SevenZipPacking{};
        // The bound on the offset keeps the sum below well within a qint64.
        if (size > quint64(kMaxHeaderBytes) || offset > quint64(1) << 52)
            return std::nullopt;
        QByteArray header = read_at(kSignatureSize + qint64(offset), qint64(size));
        if (header.size() != qsizetype(size))
            return std::nullopt;
        // A packed header unpacks to the header itself (packed once more at most, in practice).
        for (int depth = 0; depth < 4; ++depth) {
            Cursor c(header);
            const quint8 id = c.byte();
            if (id == kEncodedHeader) {
                // The cursor refers to `header`, so it must not be used after this assignment; the
                // next round makes a new one.
                header = unpack_header(read_streams_info(c), read_at);
                continue;
            }
            if (id != kHeader)
                return std::nullopt;
            quint8 next = c.byte();
            if (next == kArchiveProperties) {
                // Each property is a type byte, a length and that many bytes; a type of zero ends
                // the list.
                while (c.byte() != 0)
                    c.skip(c.number());
                next = c.byte();
            }
            if (next == kAdditionalStreamsInfo) {
                read_streams_info(c);
                next = c.byte();
            }
            SevenZipPacking packing;
            if (next != kMainStreamsInfo)
                return packing;  // no member has data
            const StreamsInfo info = read_streams_info(c);
            packing.folders = int(info.folders.size());
            for (const Folder &f : info.folders)
                packing.largest_folder = qMax(packing.largest_folder, int(qMin<quint64>(f.members, kMaxCount)));
            return packing;
        }
    } catch (const Malformed &) { }
    return std::nullopt;
}

}  // namespace

std::optional<SevenZipPacking> read_seven_zip_packing(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const qint64 file_size = file.size();
    // A range outside the file yields an empty array, which read_packing notices by its length.
    // Testing the size against file_size - offset avoids an overflowing sum.
    return read_packing([&file, file_size](qint64 offset, qint64 size) {
        if (offset < 0 || size < 0 || offset > file_size || size > file_size - offset || !file.seek(offset))
            return QByteArray();
        return file.read(size);
    });
}

std::optional<SevenZipPacking> read_seven_zip_packing(const QByteArray &archive)
{
    // Follows the same contract as the file reader: the full range or an empty array. The lambda
    // refers to `archive`, which is fine because it is used only during this call.
    return read_packing([&archive](qint64 offset, qint64 size) {
        if (offset < 0 || size < 0 || offset > archive.size() || size > archive.size() - offset)
            return QByteArray();
        return archive.mid(qsizetype(offset), qsizetype(size));
    });
}
