// Constant tempo: the reading position advances at a fixed speed, token by token.
#include "Following/SpeechSync.h"

#include "Base/SettingsKeys.h"
#include "Base/SyncLog.h"

// Takes one clock reading for the speed, the jump to the matcher's cursor and the start, so no
// time passes between them. isRunning_ stays set until something other than stopTempo() clears it.
void SpeechSync::startTempo()
{
    const double now = clock_.now();
    tempo_.ustawTempo(SettingsKeys::stalaPredkosc.read(), now);
    tempo_.skocz(matcher_.cursor, now);
    tempo_.ruszaj(now);
    setWpm(0);
    setTempoBiegnie(true);
    setIsRunning(true);
    setStatus(QStringLiteral("Stałe tempo"));
    // A second start would otherwise leave the earlier timer ticking beside the new one.
    if (tempoTimer_)
        clock_.cancel(tempoTimer_);
    tempoTimer_ = clock_.every(kTempoTick, this, [this] { tempoTick(); });
    // startCmdStream() refuses while isRunning_ is set without tempoBiegnie_, so both flags must
    // be set before this call.
    if (wantCommands_)
        startCmdStream();
    SyncLog::log(QStringLiteral("TEMPO start ") + QString::number(int(tempo_.slowaNaMinute))
                 + QStringLiteral(" słów/min od tokenu ") + QString::number(matcher_.cursor));
}

void SpeechSync::stopTempo()
{
    if (tempoTimer_)
        clock_.cancel(tempoTimer_);
    tempoTimer_ = 0;
    tempo_.stoj(clock_.now());
    setTempoBiegnie(false);
}

void SpeechSync::tempoTick()
{
    if (!tempoBiegnie_)
        return;
    // The position comes from the clock, not from a count of ticks, so a late tick catches up
    // instead of slowing the reading.
    const int i = tempo_.token(tempo_.pozycja(clock_.now()));
    if (i == matcher_.cursor)
        return;
    matcher_.ustawNaTokenie(i);
    setProgress(matcher_.progressFraction());
    setCharIndex(matcher_.currentCharOffset());
}
