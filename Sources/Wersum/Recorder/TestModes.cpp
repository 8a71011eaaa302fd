/*
 * Turns two command-line options into actions on services that may be missing. Each handler parses
 * the stored arguments and returns quietly when its option is absent. The replay presents the
 * selected script before the engine starts on the file; the record test picks a microphone and
 * hands over to a RecTest owned here, whose exit status comes back through requestAppQuit.
 */
#include "Recorder/TestModes.h"

#include "App/CommandLine.h"
#include "App/QuitController.h"
#include "Base/SyncLog.h"
#include "Following/SpeechSync.h"
#include "Microphone/AudioDevices.h"
#include "Recorder/RecTest.h"
#include "Recorder/TakeRecorder.h"

TestModes::TestModes(Clock& clock, const QStringList& arguments, Services services,
                     std::function<void()> presentSelected)
    : clock_(clock)
    , arguments_(arguments)
    , services_(services)
    , presentSelected_(std::move(presentSelected))
{
}

// Defined where RecTest is a complete type, which deleting it through the unique_ptr requires.
TestModes::~TestModes() = default;

void TestModes::handleReplayArgIfNeeded()
{
    // Spent by the first call, whether or not the option was given.
    if (replayHandled_)
        return;
    replayHandled_ = true;
    const auto path = CommandLine::replayPath(arguments_);
    if (!path || !services_.engine)
        return;
    presentSelected_();
    services_.engine->startReplay(*path);
}

void TestModes::handleRecTestIfNeeded()
{
    const auto seconds = CommandLine::recTestSeconds(arguments_);
    if (!seconds)
        return;
    if (!services_.recorder) {
        SyncLog::log(QStringLiteral("RECTEST: brak rejestratora w tym programie, zamykam"));
        requestAppQuit(1);
        return;
    }
    const std::optional<QString> mic = AudioDevices::chosenUID(
        services_.engine ? services_.engine->selectedDeviceUID() : std::nullopt, services_.audio);
    recTest_ = std::make_unique<RecTest>(clock_, *services_.recorder, [](int code) { requestAppQuit(code); });
    recTest_->run(*seconds, mic);
}

void TestModes::requestAppQuit(int exitCode)
{
    // RecTest may call this twice, and the later status then replaces the earlier one.
    if (QuitController* quit = QuitController::shared()) {
        quit->setExitCode(exitCode);
        quit->requestQuit();
    }
}
