#include "zip_reader.h"

#include "libarchive_reader.h"

#include <QFile>
#include <QFileInfo>

#include <zip.h>

namespace {

ReadError from_zip_error(int code)
{
    switch (code) {
    case ZIP_ER_NOENT: return ReadError::not_found;
    case ZIP_ER_OPEN:
    case ZIP_ER_READ:
    case ZIP_ER_SEEK: return ReadError::io;
    case ZIP_ER_MEMORY: return ReadError::too_large;
    case ZIP_ER_COMPNOTSUPP: return ReadError::unsupported;
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_WRONGPASSWD:
    case ZIP_ER_ENCRNOTSUPP: return ReadError::encrypted;
    default: return ReadError::damaged;
    }
}

QString zip_error_text(zip_error_t *err)
{
    return QString::fromUtf8(zip_error_strerror(err));
}

} // namespace

ZipReader::ZipReader(const QString &path, const QByteArray &data, bool from_memory)
    : path_(path), data_(data), from_memory_(from_memory)
{
}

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
        if (const char *name = zip_get_name(z, zip_uint64_t(i), ZIP_FL_ENC_STRICT))
            m.name = QString::fromUtf8(name);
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
        out.detail = m.name + QStringLiteral(": ") +
                     (code == ZIP_ER_OK ? QStringLiteral("size differs from the directory") : zip_error_text(err));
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
