#pragma once
// The older recogniser's interface on PocketSphinx. It serves its locale whenever the model
// folder of "sphinxModelDir" is usable; authorisation is always granted on this system.
#include "Speech/SpeechRecognizer.h"
#include "Speech/SphinxDecoderPool.h"

class SphinxRecognizer : public SpeechRecognizer {
public:
    explicit SphinxRecognizer(QString locale = QStringLiteral("pl-PL"),
                              SphinxDecoderPool& pool = SphinxDecoderPool::shared());

    QString locale() const override { return locale_; }
    bool isAvailable() const override;
    bool supportsOnDeviceRecognition() const override { return true; }
    SpeechAuthorization authorizationStatus() const override { return SpeechAuthorization::Authorized; }
    void requestAuthorization(std::function<void(SpeechAuthorization)> answer) override;
    std::shared_ptr<RecognitionTask> recognitionTask(std::shared_ptr<RecognitionRequest> request,
                                                     RecognitionHandler handler) override;

    // Loads the decoders in the background (call early; creating the recogniser does not).
    void prewarm();

    // A request ends with a final result at the latest after this much audio, as a platform
    // recogniser does, so that every run and its text stay bounded.
    static constexpr double kMaxRequestSeconds = 60.0;
    // How much new audio is decoded between two looks at the partial result.
    static constexpr double kPartialEverySeconds = 0.1;

private:
    QString locale_;
    SphinxDecoderPool& pool_;
};
