#pragma once
// The four spoken commands. Raw values are the case names, as logged and as handed on.
#include <QMetaType>
#include <QString>
#include <QStringView>

#include <array>
#include <optional>

enum class VoiceCommand {
    zacznijNagrywanie,
    zakonczNagrywanie,
    kolejnySkrypt,
    przewinDoPoczatku,
};

// Every case, in declaration order.
const std::array<VoiceCommand, 4>& allVoiceCommands();
QString rawValue(VoiceCommand command);
// Only the four raw values themselves, exactly.
std::optional<VoiceCommand> voiceCommandFromRawValue(QStringView raw);
size_t qHash(VoiceCommand command, size_t seed = 0) noexcept;

Q_DECLARE_METATYPE(VoiceCommand)
