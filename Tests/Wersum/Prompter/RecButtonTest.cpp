/*
 * Checks how the record button mirrors a take recorder and what a click does to it. The tests
 * drive a fake recorder through its setters and read the button's label, tint, tooltip and enabled
 * state back, then send real mouse clicks and compare the calls the fake has noted.
 */
#include "Prompter/RecButton.h"

#include "Wersum/ShellFakes.h"

#include <QTest>

#include <gtest/gtest.h>

namespace {
// Notes whether the prompter's mark was already cleared when the take was toggled.
class WatchedRecorder : public FakeTakeRecorder {
public:
    WatchedRecorder()
        : FakeTakeRecorder(false)
    {
    }
    void start(const std::optional<QString>& mic) override
    {
        // Noted before the base class runs, so the entry shows the flag as the button left it and
        // not as the fake's own start may change it.
        autoStartedAtToggle.push_back(autoStarted);
        FakeTakeRecorder::start(mic);
    }
    void stop() override
    {
        autoStartedAtToggle.push_back(autoStarted);
        FakeTakeRecorder::stop();
    }
    // One entry per start or stop, in call order.
    std::vector<bool> autoStartedAtToggle;
};
} // namespace

TEST(RecButtonTest, ShowsTheRecordersThreeStates)
{
    WatchedRecorder recorder;
    RecButton button(&recorder);
    const struct {
        const char* name;
        bool starting, recording;
        // Minutes are not folded into hours: 75 * 60 + 3 = 4503 seconds must read 75:03.
        int seconds;
        QString label;
        bool enabled;
        QColor tint;
        double dot;
        QString accessible, help;
    } cases[] = {
        {"idle", false, false, 0, QStringLiteral("REC"), true, Qt::white, 0.45, QStringLiteral("Nagrywaj"),
         QStringLiteral("Nagrywaj z kamery (niezależnie od promptera)")},
        {"starting", true, false, 0, QStringLiteral("Startuję…"), false, Qt::white, 0.45, QStringLiteral("Nagrywaj"),
         QStringLiteral("Uruchamiam kamerę, chwila")},
        {"recording", false, true, 0, QStringLiteral("REC 0:00"), true, Qt::red, 1.0,
         QStringLiteral("Zatrzymaj nagrywanie"), QStringLiteral("Zatrzymaj nagrywanie")},
        {"long take", false, true, 75 * 60 + 3, QStringLiteral("REC 75:03"), true, Qt::red, 1.0,
         QStringLiteral("Zatrzymaj nagrywanie"), QStringLiteral("Zatrzymaj nagrywanie")},
    };
    // One button lives through all rows, so each row also proves that it follows the recorder's
    // changes without being rebuilt.
    for (const auto& c : cases) {
        recorder.setStarting(c.starting);
        recorder.setRecording(c.recording);
        recorder.setRecordingSeconds(c.seconds);
        EXPECT_EQ(button.label(), c.label) << c.name;
        EXPECT_EQ(button.isEnabled(), c.enabled) << c.name;
        EXPECT_EQ(button.tint(), c.tint) << c.name;
        EXPECT_DOUBLE_EQ(button.dotOpacity(), c.dot) << c.name;
        EXPECT_EQ(button.accessibleName(), c.accessible) << c.name;
        EXPECT_EQ(button.toolTip(), c.help) << c.name;
    }
    // The label's width never shrinks below room for the time.
    recorder.setRecording(false);
    recorder.setRecordingSeconds(0);
    // Measured while idle, when the label is the short REC, so the minimum of 80 has to come from
    // the button and not from its text.
    EXPECT_GE(button.sizeHint().width(), 64 + 10 + 6);
}

TEST(RecButtonTest, AClickClearsThePromptersMarkAndTogglesTheTakeWithItsMicrophone)
{
    WatchedRecorder recorder;
    // Lets the fake go into recording on start; the second click is then taken as a stop.
    recorder.startsRecording = true;
    RecButton button(&recorder);
    button.setMicUID(QStringLiteral("usb-2"));
    button.show();

    recorder.autoStarted = true;
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(recorder.calls, QStringList{QStringLiteral("start")});
    EXPECT_EQ(recorder.startMic, QStringLiteral("usb-2"));
    recorder.autoStarted = true; // as if the prompter had claimed it
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(recorder.calls, (QStringList{QStringLiteral("start"), QStringLiteral("stop")}));
    // The mark was set before both clicks, so two false entries mean the button cleared it before
    // calling start and again before calling stop.
    EXPECT_EQ(recorder.autoStartedAtToggle, (std::vector<bool>{false, false}));

    // While a take starts the button does nothing.
    recorder.setStarting(true);
    QTest::mouseClick(&button, Qt::LeftButton);
    // Still the two earlier calls: the third click added neither a start nor a stop.
    EXPECT_EQ(recorder.calls.size(), 2);
}
