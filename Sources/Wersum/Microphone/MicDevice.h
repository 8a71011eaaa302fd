#pragma once
// An audio input device: the sound system's id, its persistent identifier (the microphone
// identifier everywhere: "micUID", the engine's choice, the recorder) and the shown name.
#include <QHashFunctions>
#include <QMetaType>
#include <QString>

struct MicDevice {
    quint32 id = 0;
    QString uid;
    QString name;
    bool operator==(const MicDevice&) const = default;
};

inline size_t qHash(const MicDevice& d, size_t seed = 0) { return qHashMulti(seed, d.id, d.uid, d.name); }

Q_DECLARE_METATYPE(MicDevice)
