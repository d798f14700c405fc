#include "zip_reader.h"

#include "libarchive_reader.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>

#include <algorithm>

#include <zip.h>

namespace {

ReadError from_zip_error(int code)
{
    switch (code) {
    case ZIP_ER_NOENT:
        return ReadError::not_found;
    case ZIP_ER_OPEN:
    case ZIP_ER_READ:
    case ZIP_ER_SEEK:
        return ReadError::io;
    case ZIP_ER_MEMORY:
        return ReadError::too_large;
    case ZIP_ER_COMPNOTSUPP:
        return ReadError::unsupported;
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_WRONGPASSWD:
    case ZIP_ER_ENCRNOTSUPP:
        return ReadError::encrypted;
    default:
        return ReadError::damaged;
    }
}

QString zip_error_text(zip_error_t *err)
{
    return QString::fromUtf8(zip_error_strerror(err));
}

}  // namespace

ZipReader::ZipReader(const QString &path, const QByteArray &data, bool from_memory)
    : path_(path), data_(data), from_memory_(from_memory)
{ }

ZipReader::~ZipReader()
{
    if (z_)
        zip_discard(z_);
}

Result<std::unique_ptr<ZipReader>> ZipReader::open_file(const QString &path)
{
    Result<std::unique_ptr<ZipReader>> out;
    if (!QFileInfo(path).isFile()) {
        out.error = ReadError::not_found;
        out.detail = path;
        return out;
    }
    std::unique_ptr<ZipReader> r(new ZipReader(path, {}, false));
    int code = 0;
    zip *z = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &code);
    if (!z) {
        zip_error_t err;
        zip_error_init_with_code(&err, code);
        out.error = from_zip_error(code);
        out.detail = zip_error_text(&err);
        zip_error_fini(&err);
        return out;
    }
    return finish_open(std::move(r), z);
}

Result<std::unique_ptr<ZipReader>> ZipReader::open_memory(const QByteArray &data)
{
    Result<std::unique_ptr<ZipReader>> out;
    std::unique_ptr<ZipReader> r(new ZipReader({}, data, true));
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t *src = zip_source_buffer_create(r->data_.constData(), zip_uint64_t(r->data_.size()), 0, &err);
    zip *z = src ? zip_open_from_source(src, ZIP_RDONLY, &err) : nullptr;
    if (!z) {
        out.error = from_zip_error(zip_error_code_zip(&err));
        out.detail = zip_error_text(&err);
        if (src)
            zip_source_free(src);
        zip_error_fini(&err);
        return out;
    }
    zip_error_fini(&err);
    return finish_open(std::move(r), z);
}

Result<std::unique_ptr<ZipReader>> ZipReader::finish_open(std::unique_ptr<ZipReader> r, zip *z)
{
    r->z_ = z;
    const zip_int64_t n = zip_get_num_entries(z, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        MemberInfo m;
        m.index = int(i);
        int method = ZIP_CM_STORE;
        // Strict: UTF-8 only where the archive says so (flag or Unicode path field), else CP437.
        // A name flagged UTF-8 that is not has no strict form: its bytes are decoded with
        // replacement characters, so the member stays in the book like any other.
        if (const char *name = zip_get_name(z, zip_uint64_t(i), ZIP_FL_ENC_STRICT))
            m.name = QString::fromUtf8(name);
        else if (const char *raw = zip_get_name(z, zip_uint64_t(i), ZIP_FL_ENC_RAW))
            m.name = QString::fromUtf8(raw);
        zip_error_clear(z);
        if (zip_stat_index(z, zip_uint64_t(i), 0, &st) == 0) {
            if (st.valid & ZIP_STAT_SIZE)
                m.size = qint64(qMin<zip_uint64_t>(st.size, zip_uint64_t(INT64_MAX)));
            if (st.valid & ZIP_STAT_COMP_METHOD)
                method = st.comp_method;
            if (st.valid & ZIP_STAT_ENCRYPTION_METHOD)
                m.encrypted = st.encryption_method != ZIP_EM_NONE;
        }
        m.is_dir = m.name.endsWith(QLatin1Char('/'));
        r->members_.append(m);
        r->methods_.append(method);
    }
    Result<std::unique_ptr<ZipReader>> out;
    out.value = std::move(r);
    return out;
}

Result<QByteArray> ZipReader::read_member(int index)
{
    Result<QByteArray> out;
    if (index < 0 || index >= members_.size()) {
        out.error = ReadError::not_found;
        return out;
    }
    const MemberInfo &m = members_[index];
    out.detail = m.name;
    if (m.is_dir)
        return out;
    if (m.size > member_size_cap_) {
        out.error = ReadError::too_large;
        return out;
    }
    if (m.encrypted) {
        out.error = ReadError::encrypted;
        return out;
    }
    if (!zip_compression_method_supported(methods_[index], 0))
        return read_through_fallback(index);
    zip_file_t *f = zip_fopen_index(z_, zip_uint64_t(index), 0);
    if (!f) {
        zip_error_t *err = zip_get_error(z_);
        const int code = zip_error_code_zip(err);
        out.detail = zip_error_text(err);
        zip_error_clear(z_);
        if (code == ZIP_ER_COMPNOTSUPP)
            return read_through_fallback(index);
        out.error = from_zip_error(code);
        return out;
    }
    // The recorded size is a claim: memory grows with the data actually decoded.
    QByteArray bytes;
    qint64 got = 0;
    while (got < m.size) {
        const qint64 step = qMin<qint64>(m.size - got, 4 * 1024 * 1024);
        bytes.resize(qsizetype(got + step));
        const zip_int64_t n = zip_fread(f, bytes.data() + got, zip_uint64_t(step));
        if (n <= 0)
            break;
        got += n;
    }
    bytes.resize(qsizetype(got));
    // One more read reaches the end of the member, where libzip checks its CRC.
    char extra = 0;
    const zip_int64_t tail = got == m.size ? zip_fread(f, &extra, 1) : -1;
    if (got != m.size || tail != 0) {
        zip_error_t *err = zip_file_get_error(f);
        const int code = zip_error_code_zip(err);
        out.error = code == ZIP_ER_OK ? ReadError::damaged : from_zip_error(code);
        out.detail = m.name + QStringLiteral(": ")
                     + (code == ZIP_ER_OK ? QStringLiteral("size differs from the directory") : zip_error_text(err));
        zip_fclose(f);
        return out;
    }
    zip_fclose(f);
    out.value = bytes;
    return out;
}

Result<QByteArray> ZipReader::read_through_fallback(int index)
{
    Result<QByteArray> out;
    if (!fallback_ && fallback_error_ == ReadError::none) {
        auto opened = from_memory_ ? LibarchiveReader::open_memory(data_, LibarchiveReader::Kind::zip_seekable)
                                   : LibarchiveReader::open_file(path_, LibarchiveReader::Kind::zip_seekable);
        if (opened.ok()) {
            fallback_ = std::move(opened.value);
        } else {
            fallback_error_ = opened.error == ReadError::damaged ? ReadError::unsupported : opened.error;
            fallback_detail_ = opened.detail;
        }
    }
    if (!fallback_) {
        out.error = fallback_error_;
        out.detail = fallback_detail_;
        return out;
    }
    fallback_->set_member_size_cap(member_size_cap_);
    // libarchive lists the same directory; match by name, by position when the names were
    // decoded differently.
    const QList<MemberInfo> others = fallback_->list();
    const QString &name = members_[index].name;
    int match = -1;
    if (index < others.size() && others[index].name == name)
        match = index;
    for (int i = 0; match < 0 && i < others.size(); ++i)
        if (others[i].name == name)
            match = i;
    if (match < 0 && others.size() == members_.size())
        match = index;
    if (match < 0) {
        out.error = ReadError::unsupported;
        out.detail = name;
        return out;
    }
    out = fallback_->read_member(match);
    // libarchive cannot decode this method either.
    if (out.error == ReadError::damaged && out.detail.contains(QLatin1String("ompression"), Qt::CaseInsensitive))
        out.error = ReadError::unsupported;
    return out;
}

ReadError ZipReader::for_each_member(const MemberFilter &wanted, const MemberVisitor &visit)
{
    ReadError first_error = ReadError::none;
    for (const MemberInfo &m : std::as_const(members_)) {
        if (wanted && !wanted(m))
            continue;
        const Result<QByteArray> r = read_member(m.index);
        if (!r.ok()) {
            if (first_error == ReadError::none)
                first_error = r.error;
            continue;
        }
        if (!visit(m, r.value))
            break;
    }
    return first_error;
}

namespace {

// The upper half of code page 437; the lower half is ASCII.
constexpr char16_t kCp437High[128] = {
    u'Ç', u'ü', u'é', u'â', u'ä', u'à', u'å', u'ç', u'ê', u'ë', u'è', u'ï', u'î', u'ì', u'Ä', u'Å',
    u'É', u'æ', u'Æ', u'ô', u'ö', u'ò', u'û', u'ù', u'ÿ', u'Ö', u'Ü', u'¢', u'£', u'¥', u'₧', u'ƒ',
    u'á', u'í', u'ó', u'ú', u'ñ', u'Ñ', u'ª', u'º', u'¿', u'⌐', u'¬', u'½', u'¼', u'¡', u'«', u'»',
    u'░', u'▒', u'▓', u'│', u'┤', u'╡', u'╢', u'╖', u'╕', u'╣', u'║', u'╗', u'╝', u'╜', u'╛', u'┐',
    u'└', u'┴', u'┬', u'├', u'─', u'┼', u'╞', u'╟', u'╚', u'╔', u'╩', u'╦', u'╠', u'═', u'╬', u'╧',
    u'╨', u'╤', u'╥', u'╙', u'╘', u'╒', u'╓', u'╫', u'╪', u'┘', u'┌', u'█', u'▄', u'▌', u'▐', u'▀',
    u'α', u'ß', u'Γ', u'π', u'Σ', u'σ', u'µ', u'τ', u'Φ', u'Θ', u'Ω', u'δ', u'∞', u'φ', u'ε', u'∩',
    u'≡', u'±', u'≥', u'≤', u'⌠', u'⌡', u'÷', u'≈', u'°', u'∙', u'·', u'√', u'ⁿ', u'²', u'■', u'\u00A0',
};

QString from_cp437(const QByteArray &bytes)
{
    QString out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const auto b = quint8(c);
        out.append(b < 0x80 ? QChar(b) : QChar(kCp437High[b - 0x80]));
    }
    return out;
}

quint64 le(const QByteArray &b, qsizetype at, int bytes)
{
    quint64 v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= quint64(quint8(b[at + i])) << (8 * i);
    return v;
}

constexpr qint64 kMaxDirectory = 256LL * 1024 * 1024;
constexpr qint64 kEndRecordSearch = 22 + 65535;

// Finds the central directory: its offset and size, from the end record (and the ZIP64 one).
bool find_directory(QIODevice &d, qint64 *offset, qint64 *size)
{
    const qint64 total = d.size();
    const qint64 tail_start = qMax<qint64>(0, total - kEndRecordSearch);
    if (!d.seek(tail_start))
        return false;
    const QByteArray tail = d.read(total - tail_start);
    const qsizetype end = tail.lastIndexOf(QByteArrayLiteral("PK\x05\x06"));
    if (end < 0 || tail.size() - end < 22)
        return false;
    quint64 dir_size = le(tail, end + 12, 4);
    quint64 dir_offset = le(tail, end + 16, 4);
    if (dir_size == 0xFFFFFFFFu || dir_offset == 0xFFFFFFFFu) {
        const qsizetype locator = end - 20;
        if (locator < 0 || tail.mid(locator, 4) != QByteArrayLiteral("PK\x06\x07"))
            return false;
        const quint64 record_at = le(tail, locator + 8, 8);
        if (record_at > quint64(total) || !d.seek(qint64(record_at)))
            return false;
        const QByteArray record = d.read(56);
        if (record.size() < 56 || !record.startsWith(QByteArrayLiteral("PK\x06\x06")))
            return false;
        dir_size = le(record, 40, 8);
        dir_offset = le(record, 48, 8);
    }
    if (dir_size > quint64(kMaxDirectory) || dir_offset > quint64(total) || dir_size > quint64(total) - dir_offset)
        return false;
    *offset = qint64(dir_offset);
    *size = qint64(dir_size);
    return true;
}

}  // namespace

QList<ZipStoredName> zip_stored_names(QIODevice &device)
{
    qint64 offset = 0, size = 0;
    if (!find_directory(device, &offset, &size) || !device.seek(offset))
        return {};
    const QByteArray dir = device.read(size);
    if (dir.size() != size)
        return {};
    QList<QPair<quint64, ZipStoredName>> found;  // local header offset, member
    qsizetype at = 0;
    while (at < dir.size()) {
        if (dir.size() - at < 46 || dir.mid(at, 4) != QByteArrayLiteral("PK\x01\x02"))
            return {};
        const auto flags = quint16(le(dir, at + 8, 2));
        quint64 unpacked = le(dir, at + 24, 4);
        const auto name_len = qsizetype(le(dir, at + 28, 2));
        const auto extra_len = qsizetype(le(dir, at + 30, 2));
        const auto comment_len = qsizetype(le(dir, at + 32, 2));
        quint64 local = le(dir, at + 42, 4);
        const qsizetype next = at + 46 + name_len + extra_len + comment_len;
        if (next > dir.size())
            return {};
        const QByteArray raw_name = dir.mid(at + 46, name_len);
        // ZIP64 sizes and offset: in the extra field, for the fields that say 0xFFFFFFFF.
        const quint64 packed32 = le(dir, at + 20, 4);
        for (qsizetype x = at + 46 + name_len; x + 4 <= at + 46 + name_len + extra_len;) {
            const quint64 id = le(dir, x, 2);
            const qsizetype len = qsizetype(le(dir, x + 2, 2));
            if (x + 4 + len > at + 46 + name_len + extra_len)
                break;
            if (id == 0x0001) {
                qsizetype f = x + 4;
                const auto take = [&](quint64 *value) {
                    if (*value == 0xFFFFFFFFu && f + 8 <= x + 4 + len) {
                        *value = le(dir, f, 8);
                        f += 8;
                    }
                };
                quint64 packed = packed32;
                take(&unpacked);
                take(&packed);
                take(&local);
            }
            x += 4 + len;
        }
        ZipStoredName m;
        m.name = (flags & 0x0800) ? QString::fromUtf8(raw_name) : from_cp437(raw_name);
        m.size = qint64(qMin<quint64>(unpacked, quint64(INT64_MAX)));
        found.append({local, m});
        at = next;
    }
    std::stable_sort(found.begin(), found.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QList<ZipStoredName> out;
    out.reserve(found.size());
    for (const auto &f : std::as_const(found))
        out.append(f.second);
    return out;
}

namespace {

// Another reader's members under other names; reading is the inner reader's.
class RenamedReader final : public ArchiveReader {
public:
    RenamedReader(ArchiveReaderPtr inner, QList<MemberInfo> members)
        : inner_(std::move(inner)), members_(std::move(members))
    {
        member_size_cap_ = inner_->member_size_cap();
    }
    ArchiveFormat format() const override { return inner_->format(); }
    QList<MemberInfo> list() const override { return members_; }
    ReadError listing_error() const override { return inner_->listing_error(); }
    Result<QByteArray> read_member(int index) override
    {
        inner_->set_member_size_cap(member_size_cap_);
        return inner_->read_member(index);
    }
    ReadError for_each_member(const MemberFilter &wanted, const MemberVisitor &visit) override
    {
        inner_->set_member_size_cap(member_size_cap_);
        const auto renamed = [this](const MemberInfo &m) {
            return m.index >= 0 && m.index < members_.size() ? members_[m.index] : m;
        };
        return inner_->for_each_member([&](const MemberInfo &m) { return !wanted || wanted(renamed(m)); },
                                       [&](const MemberInfo &m, const QByteArray &b) { return visit(renamed(m), b); });
    }

private:
    ArchiveReaderPtr inner_;
    QList<MemberInfo> members_;
};

}  // namespace

ArchiveReaderPtr with_stored_zip_names(ArchiveReaderPtr reader, const QList<ZipStoredName> &names)
{
    if (!reader)
        return reader;
    QList<MemberInfo> members = reader->list();
    if (members.size() != names.size())
        return reader;
    bool changed = false;
    for (qsizetype i = 0; i < members.size(); ++i) {
        // A size the reader knows must agree: otherwise the lists are not in step.
        if (members[i].index != int(i) || (members[i].size != 0 && members[i].size != names[i].size))
            return reader;
        changed = changed || members[i].name != names[i].name;
    }
    if (!changed)
        return reader;
    for (qsizetype i = 0; i < members.size(); ++i) {
        members[i].name = names[i].name;
        members[i].is_dir = members[i].is_dir || names[i].name.endsWith(QLatin1Char('/'));
    }
    return std::make_unique<RenamedReader>(std::move(reader), std::move(members));
}
