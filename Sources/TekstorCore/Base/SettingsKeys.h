#pragma once
// Every settings key the program reads, declared once with its type, its default and, for numbers,
// the range a stored value is kept within. Readers go through these declarations, so a key has one
// spelling and one default everywhere:
//
//     const double speed = SettingsKeys::stalaPredkosc.read();          // 130, kept within 60 … 220
//     SettingsKeys::fontScale.write(0.05);
//
// A stored value of the wrong type reads as the default (Settings already treats it as absent). A
// number outside its range is clamped into it ("kept within"); a non-finite one reads as the default.
// Keys holding JSON objects (picture settings, saved frames) are declared here too and parsed by
// their owners.
#include "Base/Settings.h"

#include <QJsonValue>
#include <QString>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace SettingsKeys {

struct BoolKey {
    const char* name;
    bool fallback;
    QString key() const { return QString::fromLatin1(name); }
    bool read(const Settings& s = Settings::shared()) const { return s.boolOr(key(), fallback); }
    void write(bool v, Settings& s = Settings::shared()) const { s.setBool(key(), v); }
};

struct IntKey {
    const char* name;
    qint64 fallback;
    qint64 min;
    qint64 max;
    QString key() const { return QString::fromLatin1(name); }
    qint64 read(const Settings& s = Settings::shared()) const
    {
        const std::optional<qint64> v = s.intValue(key());
        return v ? std::clamp(*v, min, max) : fallback;
    }
    void write(qint64 v, Settings& s = Settings::shared()) const { s.setInt(key(), v); }
};

struct DoubleKey {
    const char* name;
    double fallback;
    double min;
    double max;
    QString key() const { return QString::fromLatin1(name); }
    double read(const Settings& s = Settings::shared()) const { return keep(s.doubleValue(key())); }
    // The rule applied to a value from elsewhere (a control, a test): clamped, non-finite = default.
    double keep(std::optional<double> v) const
    {
        if (!v || !std::isfinite(*v))
            return fallback;
        return std::clamp(*v, min, max);
    }
    void write(double v, Settings& s = Settings::shared()) const { s.setDouble(key(), v); }
};

// A string whose absence means something of its own (micUID: the sensible default device).
struct OptionalStringKey {
    const char* name;
    QString key() const { return QString::fromLatin1(name); }
    std::optional<QString> read(const Settings& s = Settings::shared()) const { return s.stringValue(key()); }
    void write(const std::optional<QString>& v, Settings& s = Settings::shared()) const
    {
        if (v)
            s.setString(key(), *v);
        else
            s.remove(key());
    }
};

struct StringKey {
    const char* name;
    const char* fallback;
    QString key() const { return QString::fromLatin1(name); }
    QString read(const Settings& s = Settings::shared()) const
    {
        return s.stringOr(key(), QString::fromUtf8(fallback));
    }
    void write(const QString& v, Settings& s = Settings::shared()) const { s.setString(key(), v); }
};

// A stored JSON value (object) parsed by its owner.
struct JsonKey {
    const char* name;
    QString key() const { return QString::fromLatin1(name); }
    std::optional<QJsonValue> read(const Settings& s = Settings::shared()) const { return s.jsonValue(key()); }
    void write(const QJsonValue& v, Settings& s = Settings::shared()) const { s.setValue(key(), v); }
};

// --- Shell, outputs and the first run --------------------------------------------------------------
inline constexpr BoolKey setupDone{"setupDone", false};
inline constexpr BoolKey extEnabled{"extEnabled", true};
inline constexpr BoolKey webEnabled{"webEnabled", false};
inline constexpr BoolKey stripEnabled{"stripEnabled", true};
inline constexpr BoolKey ukryjWUdostepnianiu{"ukryjWUdostepnianiu", false};
// Empty for the automatic choice, a screen's name, or "@apka-ios" for the companion app.
inline constexpr StringKey extScreenName{"extScreenName", ""};
// Draw the external screen's text mirrored (beam-splitter glass).
inline constexpr BoolKey extMirror{"extMirror", false};
// Where the strip under the camera was last moved to: {x, y, w, h} in screen coordinates.
inline constexpr JsonKey stripFrame{"stripFrame.v3"};
inline constexpr IntKey lastSeenBuild{"lastSeenBuild", 0, std::numeric_limits<qint64>::min(),
                                      std::numeric_limits<qint64>::max()};

// --- Updates ---------------------------------------------------------------------------------------
// The https address of the update feed (path "/tekstor/appcast.json"); the default is the build's
// TEKSTOR_UPDATE_FEED_URL, empty when none was given (the check then cannot read a feed).
inline constexpr StringKey updateFeedURL{"updateFeedURL", TEKSTOR_UPDATE_FEED_URL};

// --- The internet relay ----------------------------------------------------------------------------
// A bare host or host:port; empty means the relay is off. No host is built in: the room key goes there.
inline constexpr StringKey przekaznikHost{"przekaznikHost", ""};
// The room code (12 characters); the room key lives in the credential store.
inline constexpr StringKey przekaznikKod{"przekaznikKod", ""};
// Where older installations kept the room key: read once, moved into the credential store, removed.
inline constexpr OptionalStringKey przekaznikKlucz{"przekaznikKlucz"};

// --- Following the reader --------------------------------------------------------------------------
// Exactly "tempo" selects the constant tempo; anything else follows the voice.
inline constexpr StringKey trybPrzewijania{"trybPrzewijania", "glos"};
inline constexpr DoubleKey stalaPredkosc{"stalaPredkosc", 130.0, 60.0, 220.0};
// Read as stored (the reading-mode row offers 0 … 5).
inline constexpr IntKey leadWords{"leadWords", 2, std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max()};
inline constexpr BoolKey voiceCommands{"voiceCommands", true};
inline constexpr OptionalStringKey micUID{"micUID"};
inline constexpr BoolKey forceLegacy{"forceLegacy", false};
// The recogniser's model folder and how script words get their pronunciations ("pl-g2p" or "dictionary").
inline constexpr StringKey sphinxModelDir{"sphinxModelDir", "/usr/share/pocketsphinx/model/en-us"};
inline constexpr StringKey sphinxPronunciation{"sphinxPronunciation", "pl-g2p"};

// --- The prompter text ----------------------------------------------------------------------------
inline constexpr DoubleKey fontScale{"fontScale", 0.045, 0.02, 0.12};
// Read as stored (the reading-mode row's slider offers 0.2 … 0.9).
inline constexpr DoubleKey textWidthFrac{"textWidthFrac", 0.5, -std::numeric_limits<double>::max(),
                                         std::numeric_limits<double>::max()};

// --- The prompter screen ---------------------------------------------------------------------------
inline constexpr BoolKey alwaysOnTop{"alwaysOnTop", false};
inline constexpr BoolKey mirrorMode{"mirrorMode", false};
inline constexpr BoolKey expoGrid{"expoGrid", false};
// The recorder runs the post-recording enhancement at the end of a take.
inline constexpr BoolKey ulepszObraz{"ulepszObraz", false};
// The enhancement script's path; none means "Verka - robocze/montaz-wideo/scripts/poprawa_obrazu.py"
// in the user's Documents folder. The interpreter runs it; the video tool must be present.
inline constexpr OptionalStringKey ulepszSkrypt{"ulepszSkrypt"};
inline constexpr StringKey ulepszPython{"ulepszPython", "/usr/bin/python3"};
inline constexpr StringKey ulepszFfmpeg{"ulepszFfmpeg", "/usr/bin/ffmpeg"};

// --- Picture settings (JSON objects parsed by their types) -----------------------------------------
inline constexpr JsonKey imageTune{"imageTune"};
inline constexpr JsonKey edgeFade{"edgeFade"};

// --- The camera recorder ---------------------------------------------------------------------------
inline constexpr BoolKey autoRecord{"autoRecord", true};
inline constexpr BoolKey previewOn{"previewOn", true};
// A folder path; none means the user's Downloads folder.
inline constexpr OptionalStringKey recordFolder{"recordFolder"};
inline constexpr OptionalStringKey cameraID{"cameraID"};
// A FilterKind and an AspectRatio raw value; a name of neither reads as their first case.
inline constexpr StringKey videoFilter{"videoFilter", "none"};
inline constexpr StringKey aspectRatio{"aspectRatio", "wide"};
// Kept within 1 … 120: the frame gate and the bit rate divide by it.
inline constexpr IntKey frameRate{"frameRate", 25, 1, 120};
inline constexpr DoubleKey avSyncMs{"avSyncMs", 140.0, -std::numeric_limits<double>::max(),
                                    std::numeric_limits<double>::max()};
// "synthetic" selects the synthetic camera, anything else V4L2; TEKSTOR_CAMERA, when set, wins.
inline constexpr StringKey cameraBackend{"cameraBackend", "v4l2"};

// --- Key lights ------------------------------------------------------------------------------------
// Which side of the picture each lamp lights, by lamp name: −1 left, +1 right (0 not known).
inline constexpr JsonKey keyLightSides{"keyLightSides"};

inline const QString trybTempo = QStringLiteral("tempo");

} // namespace SettingsKeys
