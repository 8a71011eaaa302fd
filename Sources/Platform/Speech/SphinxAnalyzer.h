#pragma once
// The newer analyzer's interface on the same PocketSphinx decoders. A locale counts as
// supported and installed whenever the model folder of "sphinxModelDir" is usable; there is
// nothing to download. Volatile results are the current stretch of speech; a stretch becomes
// final when the decoder hears it end (or the input ends).
#include "Speech/SpeechAnalyzer.h"
#include "Speech/SphinxDecoderPool.h"

class SphinxAnalyzer : public SpeechAnalyzer {
public:
    explicit SphinxAnalyzer(QString locale = QStringLiteral("pl-PL"),
                            SphinxDecoderPool& pool = SphinxDecoderPool::shared());

    void supportedLocales(std::function<void(QStringList)> answer) override;
    void installedLocales(std::function<void(QStringList)> answer) override;
    void assetInstallationRequest(
        const QString& locale,
        std::function<void(std::shared_ptr<AssetInstallationRequest>, std::optional<QString>)> answer) override;
    void bestAudioFormat(const QString& locale, std::function<void(std::optional<AudioStreamFormat>)> answer) override;
    std::shared_ptr<SpeechAnalyzerSession> makeSession(const QString& locale, const SpeechAnalyzerOptions& options,
                                                       SpeechAnalyzerHandlers handlers) override;

private:
    QStringList served() const;
    QString locale_;
    SphinxDecoderPool& pool_;
};
