#include "Speech/SpeechRecognizer.h"

#include <gtest/gtest.h>

namespace {
struct RecordingSink : RecognitionAudioSink {
    std::vector<int> frames;
    int ends = 0;
    void appendAudio(const SpeechAudio& b) override { frames.push_back(b.frames); }
    void endAudio() override { ++ends; }
};
std::vector<float> silence(4096, 0.0f);
PcmView frames(int n)
{
    PcmView b;
    b.sampleRate = 48000;
    b.channels = 1;
    b.frameLength = n;
    b.data = silence.data();
    return b;
}
} // namespace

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

// The request keeps its own copy: the audio path may reuse its block as soon as append returns.
TEST(RecognitionRequest, KeepsACopyOfEveryBlock)
{
    RecognitionRequest r;
    std::vector<int16_t> block{1, 2, 3, 4};
    PcmView view;
    view.sampleType = PcmView::SampleType::Int16;
    view.sampleRate = 16000;
    view.channels = 2;
    view.frameLength = 2;
    view.data = block.data();
    r.append(view);
    block.assign(4, 0);
    view.sampleType = PcmView::SampleType::Other; // a block of no usable format is not taken
    r.append(view);
    struct Keep : RecognitionAudioSink {
        std::vector<SpeechAudio> got;
        void appendAudio(const SpeechAudio& a) override { got.push_back(a); }
        void endAudio() override { }
    };
    auto sink = std::make_shared<Keep>();
    r.attach(sink);
    ASSERT_EQ(sink->got.size(), 1u);
    const SpeechAudio& a = sink->got.front();
    EXPECT_EQ(a.frames, 2);
    EXPECT_EQ(a.format.channels, 2);
    EXPECT_EQ(a.format.sample, AudioStreamFormat::Sample::Int16);
    const auto* s = reinterpret_cast<const int16_t*>(a.bytes.constData());
    EXPECT_EQ(std::vector<int16_t>(s, s + 4), (std::vector<int16_t>{1, 2, 3, 4}));
}
