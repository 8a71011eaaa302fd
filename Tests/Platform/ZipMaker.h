#pragma once
// Zip archives made at test time with libzip, hostile ones included: any name, links, devices,
// fifos, encryption, and byte patches for what libzip itself will not write (two entries of one
// name).
#include <QByteArray>
#include <QFile>
#include <QString>

#include <zip.h>

#include <list>
#include <sys/stat.h>

class ZipMaker {
public:
    explicit ZipMaker(QString path)
        : path_(std::move(path))
    {
        int error = 0;
        zip_ = zip_open(QFile::encodeName(path_).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    }
    ~ZipMaker()
    {
        if (zip_)
            zip_discard(zip_);
    }
    ZipMaker(const ZipMaker&) = delete;
    ZipMaker& operator=(const ZipMaker&) = delete;

    // A plain file with these permission bits.
    ZipMaker& file(const QString& name, const QByteArray& data, mode_t permissions = 0644)
    {
        return entry(name, data, S_IFREG | permissions);
    }
    ZipMaker& folder(const QString& name)
    {
        if (zip_) {
            const zip_int64_t i = zip_dir_add(zip_, name.toUtf8().constData(), ZIP_FL_ENC_UTF_8);
            ok_ = ok_ && i >= 0;
            if (i >= 0)
                zip_file_set_external_attributes(zip_, zip_uint64_t(i), 0, ZIP_OPSYS_UNIX, (S_IFDIR | 0755u) << 16);
        }
        return *this;
    }
    // Any type and mode: S_IFLNK (data = the link's target), S_IFCHR, S_IFIFO …
    ZipMaker& entry(const QString& name, const QByteArray& data, mode_t typeAndMode)
    {
        const zip_int64_t i = add(name, data);
        if (i >= 0)
            zip_file_set_external_attributes(zip_, zip_uint64_t(i), 0, ZIP_OPSYS_UNIX, zip_uint32_t(typeAndMode) << 16);
        return *this;
    }
    // Stored without compression (large incompressible test data goes faster).
    ZipMaker& stored(const QString& name, const QByteArray& data, mode_t permissions = 0644)
    {
        const zip_int64_t i = add(name, data);
        if (i >= 0) {
            zip_set_file_compression(zip_, zip_uint64_t(i), ZIP_CM_STORE, 0);
            zip_file_set_external_attributes(zip_, zip_uint64_t(i), 0, ZIP_OPSYS_UNIX, (S_IFREG | permissions) << 16);
        }
        return *this;
    }
    // False when this libzip cannot write encrypted entries.
    static bool canEncrypt() { return zip_encryption_method_supported(ZIP_EM_AES_256, 1) != 0; }
    ZipMaker& encrypted(const QString& name, const QByteArray& data)
    {
        const zip_int64_t i = add(name, data);
        if (i >= 0)
            ok_ = ok_ && zip_file_set_encryption(zip_, zip_uint64_t(i), ZIP_EM_AES_256, "geheim") == 0;
        return *this;
    }

    // Writes the archive; false when anything failed on the way.
    bool write()
    {
        if (!zip_)
            return false;
        const bool closed = zip_close(zip_) == 0;
        if (!closed)
            zip_discard(zip_);
        zip_ = nullptr;
        return ok_ && closed;
    }

    // Replaces every occurrence of `from` by `to` (same length) in the file's bytes: names stand
    // in the local headers and the central directory alike.
    static bool patch(const QString& path, const QByteArray& from, const QByteArray& to)
    {
        if (from.size() != to.size())
            return false;
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return false;
        QByteArray bytes = f.readAll();
        f.close();
        if (!bytes.contains(from))
            return false;
        bytes.replace(from, to);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
    }

private:
    zip_int64_t add(const QString& name, const QByteArray& data)
    {
        if (!zip_)
            return -1;
        data_.push_back(data); // libzip reads the buffer at zip_close
        zip_source_t* source = zip_source_buffer(zip_, data_.back().constData(), zip_uint64_t(data_.back().size()), 0);
        const zip_int64_t i = source ? zip_file_add(zip_, name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8) : -1;
        if (i < 0) {
            if (source)
                zip_source_free(source);
            ok_ = false;
        }
        return i;
    }

    QString path_;
    zip_t* zip_ = nullptr;
    bool ok_ = true;
    std::list<QByteArray> data_;
};
