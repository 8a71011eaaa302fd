#include "Speech/SpeechRecognizer.h"

#include <gtest/gtest.h>

namespace {
struct RecordingSink : RecognitionAudioSink {
    std::vector<int> frames;
    int ends = 0;
    void appendAudio(const PcmBuffer& b) override { frames.push_back(b.frameLength()); }
    void endAudio() override { ++ends; }
};
PcmBuffer frames(int n)
{
    return PcmBuffer(PcmFormat{SampleFormat::Float32, 48000, 1, true}, n);
}
}

// Audio that arrives before a task runs the request is handed over first, in order; the end of
// audio comes after it, once; nothing is taken after the end.
TEST(RecognitionRequest, BacklogThenLiveAudioThenOneEnd)
{
    RecognitionRequest r;
    r.append(frames(1));
    r.append(frames(2));
    auto sink = std::make_shared<RecordingSink>();
    r.attach(sink);
    r.append(frames(3));
    r.endAudio();
    r.endAudio();
    r.append(frames(4));
    EXPECT_EQ(sink->frames, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(sink->ends, 1);
    EXPECT_EQ(r.appendedCount(), 3);
}

TEST(RecognitionRequest, EndedBeforeAttachStillEndsTheTask)
{
    RecognitionRequest r;
    r.append(frames(5));
    r.endAudio();
    auto sink = std::make_shared<RecordingSink>();
    r.attach(sink);
    EXPECT_EQ(sink->frames, (std::vector<int>{5}));
    EXPECT_EQ(sink->ends, 1);
    r.detach();
    r.append(frames(6)); // ended: dropped
    EXPECT_EQ(sink->frames.size(), 1u);
}
