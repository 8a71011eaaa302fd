/*
 * Maps commands to text and back, with rawValue() as the one source for the reverse lookup and the
 * hash. A new command needs both a case there and an entry in allVoiceCommands(), or
 * voiceCommandFromRawValue() will not find it.
 */
#include "Script/VoiceCommand.h"

#include <QHashFunctions>

const std::array<VoiceCommand, 4>& allVoiceCommands()
{
    static const std::array<VoiceCommand, 4> all = {VoiceCommand::zacznijNagrywanie, VoiceCommand::zakonczNagrywanie,
                                                    VoiceCommand::kolejnySkrypt, VoiceCommand::przewinDoPoczatku};
    return all;
}

QString rawValue(VoiceCommand command)
{
    switch (command) {
    case VoiceCommand::zacznijNagrywanie:
        return QStringLiteral("zacznijNagrywanie");
    case VoiceCommand::zakonczNagrywanie:
        return QStringLiteral("zakonczNagrywanie");
    case VoiceCommand::kolejnySkrypt:
        return QStringLiteral("kolejnySkrypt");
    case VoiceCommand::przewinDoPoczatku:
        return QStringLiteral("przewinDoPoczatku");
    }
    // Reached only by a value outside the four cases, such as one cast from a number.
    return {};
}

std::optional<VoiceCommand> voiceCommandFromRawValue(QStringView raw)
{
    for (VoiceCommand c : allVoiceCommands())
        if (raw == rawValue(c))
            return c;
    return std::nullopt;
}

size_t qHash(VoiceCommand command, size_t seed) noexcept { return ::qHash(rawValue(command), seed); }
