#pragma once
// Reads a QR code back out of a picture with zbarimg (Debian's zbar-tools), so tests check what a
// phone's camera would read rather than how the code was made.
#include <QByteArray>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>

namespace TestSupport {

inline bool haveQrReader() { return !QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty(); }

// The bytes the picture's QR code holds, unconverted; a text in angle brackets when it cannot be read.
inline QByteArray decodeQr(const QImage& image)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("qr.png"));
    if (!image.save(file))
        return "<not saved>";
    QProcess p;
    p.start(QStringLiteral("zbarimg"),
            {QStringLiteral("--raw"), QStringLiteral("-q"), QStringLiteral("-Sbinary"), file});
    if (!p.waitForFinished(20000))
        return "<zbarimg timed out>";
    QByteArray out = p.readAllStandardOutput();
    if (out.endsWith('\n'))
        out.chop(1);
    return out;
}

} // namespace TestSupport
