/*
 * Runs the launch sequence on a virtual clock against a host that writes down each call, so order
 * and timing are checked without real waiting. The fixture joins clock, host and sequence and
 * gathers the progress signals. One test lets permissions answer at once and follows the steps to
 * the end. The other holds the answers back, so that the eight-second failsafe has to end the
 * launch, and then releases them late.
 */
#include "Shell/LaunchSequence.h"

#include "Base/Clock.h"
#include "Shell/Look.h"
#include "Wersum/ShellTestSupport.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {
// Records each call with the virtual time it came at; permissions answer at once unless held.
class RecordingHost : public LaunchSequence::Host {
public:
    explicit RecordingHost(VirtualClock& clock)
        : clock_(clock)
    {
    }

    void linkServices() override { note(QStringLiteral("link")); }
    // The sequence goes on only when the callback is called. Answered inside the request, the
    // three questions share one time stamp, 0.30; held, each waits for the test.
    void requestPermission(LaunchSequence::Permission which, std::function<void()> answered) override
    {
        // The enum value is used as the index, so this list must keep the order of Permission.
        static const char* names[] = {"mic", "speech", "camera"};
        note(QStringLiteral("ask:") + QLatin1String(names[int(which)]));
        if (holdPermissions)
            held.push_back(std::move(answered));
        else
            answered();
    }
    void listMicrophonesAndStartMonitor() override { note(QStringLiteral("mics")); }
    void refreshCameras() override { note(QStringLiteral("cameras")); }
    void refreshScreenDetection() override { note(QStringLiteral("screens")); }
    void maybeShowWhatsNew() override { note(QStringLiteral("whatsnew")); }
    void handleReplayArgIfNeeded() override { note(QStringLiteral("replay")); }
    void handleRecTestIfNeeded() override { note(QStringLiteral("rectest")); }
    void importIncomingScripts() override { note(QStringLiteral("import")); }

    void note(const QString& what) { calls << QStringLiteral("%1@%2").arg(what).arg(clock_.now(), 0, 'f', 2); }

    bool holdPermissions = false;
    std::vector<std::function<void()>> held;
    QStringList calls;

private:
    VirtualClock& clock_;
};

struct LaunchFixture : ::testing::Test {
    // The order of these members matters: the host keeps a reference to the clock and the sequence
    // is built from both, so the clock must come first.
    VirtualClock clock;
    RecordingHost host{clock};
    LaunchSequence sequence{clock, host};
    QList<QPair<double, QString>> shown;

    void SetUp() override
    {
        // Connected before run(), so the first entry in shown is the step that run() announces,
        // not the starting 0.0.
        QObject::connect(&sequence, &LaunchSequence::progressChanged, &sequence, [this](double p, const QString& s) {
            shown.append({p, s});
        });
    }
};
} // namespace

TEST_F(LaunchFixture, StepsRunInOrderWithTheirProgress)
{
    EXPECT_TRUE(sequence.launching());
    EXPECT_EQ(sequence.progress(), 0.0);
    EXPECT_EQ(sequence.status(), QStringLiteral("Podnoszę kurtynę"));

    sequence.run();
    EXPECT_EQ(sequence.progress(), 0.15);
    EXPECT_TRUE(host.calls.isEmpty()); // each step waits 0.15 s before its work

    // Stops just short of 1.15 s, when the curtain lifts: the last status is already shown but the
    // launch still counts as running. The next 0.002 s crosses that point.
    clock.advance(1.149);
    EXPECT_TRUE(sequence.launching());
    EXPECT_EQ(sequence.progress(), 1.0);
    EXPECT_EQ(sequence.status(), QStringLiteral("Kurtyna w górę"));
    clock.advance(0.002);
    EXPECT_FALSE(sequence.launching());

    EXPECT_EQ(
        host.calls,
        (QStringList{"link@0.15", "ask:mic@0.30", "ask:speech@0.30", "ask:camera@0.30", "mics@0.45", "cameras@0.60",
                     "screens@0.75", "whatsnew@1.15", "replay@1.15", "rectest@1.15", "import@1.15"}));
    const QList<QPair<double, QString>> expected{
        {0.15, QStringLiteral("Otwieram notes ze skryptami")},
        {0.3, QStringLiteral("Proszę o zgody (mikrofon, mowa, kamera)")},
        {0.4, QStringLiteral("Sprawdzam mikrofony")},
        {0.65, QStringLiteral("Budzę kamerę")},
        {0.85, QStringLiteral("Szukam ekranu promptera")},
        {1.0, QStringLiteral("Kurtyna w górę")},
    };
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(logMessages().value(0), QStringLiteral("LAUNCH Tekstor v") + appVersion());

    // The failsafe finds the curtain down and does nothing.
    clock.advance(10);
    // The clock is now at about 11.15 s, well past the failsafe's 8 s, and the count is unchanged,
    // so replay was not handled a second time.
    EXPECT_EQ(host.calls.size(), 11);
    EXPECT_FALSE(logMessages().join(QLatin1Char('\n')).contains(QStringLiteral("failsafe")));
}

TEST_F(LaunchFixture, FailsafeLiftsTheCurtainAfterEightSecondsAndHandlesReplayOnly)
{
    host.holdPermissions = true;
    int lifted = 0;
    QObject::connect(&sequence, &LaunchSequence::curtainLifted, &sequence, [&] { ++lifted; });
    sequence.run();
    clock.advance(7.99);
    EXPECT_TRUE(sequence.launching());
    EXPECT_EQ(sequence.progress(), 0.3); // waiting for the microphone dialog
    EXPECT_EQ(host.calls, (QStringList{"link@0.15", "ask:mic@0.30"}));

    // Moves from 7.99 to 8.01 s. The call is still stamped 8.00, the time the failsafe was due.
    clock.advance(0.02);
    EXPECT_FALSE(sequence.launching());
    EXPECT_EQ(lifted, 1);
    EXPECT_EQ(host.calls.last(), QStringLiteral("replay@8.00"));
    EXPECT_TRUE(logMessages().contains(QStringLiteral("LAUNCH failsafe: wymuszam start po 8 s")));

    // The dialogs are answered late: the sequence carries on to its end, one answer at a time.
    for (int i = 0; i < 3; ++i) {
        // Answering one question makes the sequence ask the next within the same call, so the list
        // holds 1, 2 and then 3 callbacks.
        ASSERT_EQ(host.held.size(), size_t(i + 1));
        // Copied out first, because the answer adds to the same vector and could move its elements
        // while the callback runs.
        auto answer = host.held.back();
        answer();
    }
    clock.advance(2);
    EXPECT_EQ(lifted, 1); // lifting again changes nothing
    // Skips the two calls checked above. The last answer comes at 8.01, so the steps follow at
    // 8.16, 8.31 and 8.46, and the final group 0.40 s later at 8.86.
    EXPECT_EQ(host.calls.mid(2),
              (QStringList{"replay@8.00", "ask:speech@8.01", "ask:camera@8.01", "mics@8.16", "cameras@8.31",
                           "screens@8.46", "whatsnew@8.86", "replay@8.86", "rectest@8.86", "import@8.86"}));
}
