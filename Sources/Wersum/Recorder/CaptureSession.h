#pragma once
// The recorder's capture session: at most one camera and one microphone as inputs, a video and
// an audio output, and whether it runs. A configuration is made between begin and commit; while
// the session runs, the streams pause for it and resume at the commit with what it left.
//
// Every camera frame and every block of the microphone's sound comes onto the capture queue and
// reaches the outputs there. A frame that comes while the previous one still waits there is
// dropped (late frames are never queued up); sound is never dropped. The microphone records in
// blocks of 1024 frames, copied off the sound system's thread.
//
// Threads: everything here runs on the capture queue; so do the output callbacks.
#include "Audio/AudioBackend.h"
#include "Capture/CameraBackend.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class SerialQueue;

class CaptureSession {
public:
    struct Outputs {
        std::function<void(const CameraFrame&)> video;
        // A block of sound and the capture time of its first sample (monotonic seconds).
        std::function<void(const PcmView&, double time)> audio;
        // The camera ended its stream by itself (unplugged); the session has stopped.
        std::function<void(const CameraError&)> ended;
    };

    static constexpr int kAudioBlockFrames = 1024;
    // The clock frames and sound are stamped on (monotonic seconds): the capture's time line.
    static double clockNow();

    CaptureSession(SerialQueue& queue, AudioBackend* audio, Outputs outputs);
    // Stops the streams. Blocks already on the capture queue check that the session still
    // streams before they reach the outputs, so the owner drains the queue before it goes.
    ~CaptureSession();
    CaptureSession(const CaptureSession&) = delete;
    CaptureSession& operator=(const CaptureSession&) = delete;

    void beginConfiguration();
    void commitConfiguration();
    // Lets the camera and the microphone go and removes both outputs.
    void removeAll();

    // Adds the camera as the video input; false (the camera is let go) when it cannot stream.
    bool addCamera(std::unique_ptr<Camera> camera);
    Camera* camera() const { return camera_.get(); }
    // Adds the sound system's input `device` as the microphone; false when it cannot be bound or
    // has no format to record.
    bool addMicrophone(quint32 device);
    // False when the camera cannot deliver BGRA frames of its active format.
    bool addVideoOutput();
    void addAudioOutput() { audioOutput_ = true; }

    void startRunning();
    void stopRunning();
    bool isRunning() const { return running_; }
    // The session runs and its microphone records.
    bool hasAudio() const;

private:
    void startStreams();
    void stopStreams();

    SerialQueue& queue_;
    AudioBackend* audio_;
    Outputs outputs_;

    std::unique_ptr<Camera> camera_;
    std::unique_ptr<AudioEngine> mic_;
    AudioFormat micFormat_;
    bool videoOutput_ = false;
    bool audioOutput_ = false;
    bool running_ = false;
    bool configuring_ = false;
    bool micRecording_ = false;

    // Raised whenever the streams stop: blocks of an older stream still on the queue are dropped.
    std::shared_ptr<std::atomic<quint64>> generation_ = std::make_shared<std::atomic<quint64>>(0);
    // Frames between the camera's thread and the capture queue (at most one).
    std::shared_ptr<std::atomic<int>> framesWaiting_ = std::make_shared<std::atomic<int>>(0);
};
