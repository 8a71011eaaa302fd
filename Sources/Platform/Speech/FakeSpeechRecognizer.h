#pragma once
// A scripted older recogniser for tests: every task is kept, and the test makes it deliver
// partial or final results and errors. Deliveries run the handler on the calling thread, as a
// recogniser thread would; a cancelled task delivers nothing.
#include "Speech/SpeechRecognizer.h"

#include <vector>

class FakeRecognitionTask : public RecognitionTask {
public:
    std::shared_ptr<RecognitionRequest> request;
    RecognitionHandler handler;

    void cancel() override { cancelled_ = true; }
    bool isCancelled() const override { return cancelled_; }

    void partial(const QString& text, const QList<RecognitionSegment>& segments = {})
    {
        send(RecognitionResult{text, segments, false}, std::nullopt);
    }
    void finalResult(const QString& text, const QList<RecognitionSegment>& segments = {})
    {
        send(RecognitionResult{text, segments, true}, std::nullopt);
    }
    void error(const QString& description) { send(std::nullopt, RecognitionError{description}); }
    void finalWithError(const QString& text, const QString& description)
    {
        send(RecognitionResult{text, {}, true}, RecognitionError{description});
    }
    void send(const std::optional<RecognitionResult>& r, const std::optional<RecognitionError>& e)
    {
        if (!cancelled_ && handler)
            handler(r, e);
    }
    // Segments for the words of a text, `step` seconds apart.
    static QList<RecognitionSegment> segmentsFor(const QString& text, double step = 0.4)
    {
        QList<RecognitionSegment> out;
        double t = 0;
        for (const QString& w : text.split(u' ', Qt::SkipEmptyParts)) {
            out.append(RecognitionSegment{w, t, step * 0.8});
            t += step;
        }
        return out;
    }

private:
    bool cancelled_ = false;
};

class FakeSpeechRecognizer : public SpeechRecognizer {
public:
    QString localeId = QStringLiteral("pl-PL");
    bool available = true;
    bool onDevice = true;
    SpeechAuthorization authorization = SpeechAuthorization::Authorized;
    // When false, authorisation answers wait in pendingAnswers until the test answers them.
    bool answerAtOnce = true;
    std::vector<std::function<void(SpeechAuthorization)>> pendingAnswers;
    std::vector<std::shared_ptr<FakeRecognitionTask>> tasks;

    QString locale() const override { return localeId; }
    bool isAvailable() const override { return available; }
    bool supportsOnDeviceRecognition() const override { return onDevice; }
    SpeechAuthorization authorizationStatus() const override { return authorization; }
    void requestAuthorization(std::function<void(SpeechAuthorization)> answer) override
    {
        if (answerAtOnce)
            answer(authorization);
        else
            pendingAnswers.push_back(std::move(answer));
    }
    void answerPending()
    {
        auto answers = std::move(pendingAnswers);
        pendingAnswers.clear();
        for (auto& a : answers)
            a(authorization);
    }
    std::shared_ptr<RecognitionTask> recognitionTask(std::shared_ptr<RecognitionRequest> request,
                                                     RecognitionHandler handler) override
    {
        auto t = std::make_shared<FakeRecognitionTask>();
        t->request = std::move(request);
        t->handler = std::move(handler);
        tasks.push_back(t);
        return t;
    }

    std::shared_ptr<FakeRecognitionTask> lastTask() const { return tasks.empty() ? nullptr : tasks.back(); }
    // Tasks neither cancelled nor with their request's audio ended.
    int liveTasks() const
    {
        int n = 0;
        for (const auto& t : tasks)
            n += (!t->isCancelled() && !t->request->audioEnded()) ? 1 : 0;
        return n;
    }
};
