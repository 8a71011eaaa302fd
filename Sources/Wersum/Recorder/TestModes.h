#pragma once
// The command-line test modes, run by the root view at the end of its launch: "--replay PATH"
// presents the selected script and feeds the file's sound through recognition, "--rectest
// [SECONDS]" records one test take (RecTest) and quits. The replay takes effect at most once
// per root view, the record test each time the launch reaches its end.
#include <QStringList>

#include <functional>
#include <memory>

class AudioBackend;
class Clock;
class RecTest;
class SpeechSync;
class TakeRecorder;

class TestModes {
public:
    // What the modes act on; any of them may be absent from the program.
    struct Services {
        SpeechSync* engine = nullptr;
        TakeRecorder* recorder = nullptr;
        AudioBackend* audio = nullptr;
    };

    // `presentSelected` hands the selected script to the engine and shows the prompter screen.
    TestModes(Clock& clock, const QStringList& arguments, Services services, std::function<void()> presentSelected);
    ~TestModes();

    void handleReplayArgIfNeeded();
    void handleRecTestIfNeeded();
    bool replayHandled() const { return replayHandled_; }

private:
    static void requestAppQuit(int exitCode);

    Clock& clock_;
    QStringList arguments_;
    Services services_;
    std::function<void()> presentSelected_;
    std::unique_ptr<RecTest> recTest_;
    bool replayHandled_ = false;
};
