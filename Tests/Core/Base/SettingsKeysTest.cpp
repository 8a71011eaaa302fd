/*
 * Checks what typed setting keys make of stored values: a missing or wrongly typed one, one out of
 * range, and a good one. Rows name a key, a stored value and the expected reading, and expectReads
 * plays each against a fresh in-memory Settings. The last two tests pass values straight to keep,
 * which applies the same rule without a store, and follow text keys through write and removal.
 */
#include "Base/SettingsKeys.h"

#include <gtest/gtest.h>

#include <QJsonArray>

#include <cmath>
#include <limits>

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

// One row of a key's table: what is stored (none: nothing) and what the key reads then.
template <typename Key, typename Value>
struct Row {
    const char* label;
    // Held by reference, so the key has to outlive the table; the rows below name keys from
    // SettingsKeys.
    const Key& key;
    std::optional<QJsonValue> stored;
    Value reads;
};

// Taking the array by reference lets the compiler deduce the row count along with both types, so a
// table can grow without a count to update.
template <typename Key, typename Value, size_t N>
void expectReads(const Row<Key, Value> (&rows)[N])
{
    for (const Row<Key, Value>& row : rows) {
        SCOPED_TRACE(row.label);
        // A new store for every row, so that an "absent" row cannot see what an earlier one left.
        Settings s;
        if (row.stored)
            s.setValue(row.key.key(), *row.stored);
        EXPECT_EQ(row.key.read(s), row.reads);
    }
}

// What a stored value reads as under each kind of key: absent and wrong types give the default,
// numbers are kept within their range, a fraction is no whole number.
TEST(SettingsKeys, StoredValuesReadByTheKeysRules)
{
    using SettingsKeys::DoubleKey, SettingsKeys::IntKey, SettingsKeys::BoolKey;
    // A finite number outside the range goes to the nearer end: 300 reads as 220 and 59.9 as 60.
    // Infinity has no sensible nearer value here and reads as the default, 130, like text or an
    // array.
    const Row<DoubleKey, double> doubles[] = {
        {"absent", SettingsKeys::stalaPredkosc, std::nullopt, 130},
        {"in range", SettingsKeys::stalaPredkosc, 150.0, 150},
        {"lowest", SettingsKeys::stalaPredkosc, 60.0, 60},
        {"above the range", SettingsKeys::stalaPredkosc, 300.0, 220},
        {"below the range", SettingsKeys::stalaPredkosc, 59.9, 60},
        {"negative", SettingsKeys::stalaPredkosc, -1.0, 60},
        {"text", SettingsKeys::stalaPredkosc, QStringLiteral("szybko"), 130},
        {"bool", SettingsKeys::stalaPredkosc, true, 130},
        {"array", SettingsKeys::stalaPredkosc, QJsonArray{150}, 130},
        {"infinite", SettingsKeys::stalaPredkosc, inf, 130},
        {"font absent", SettingsKeys::fontScale, std::nullopt, 0.045},
        {"font too large", SettingsKeys::fontScale, 0.5, 0.12},
        {"font too small", SettingsKeys::fontScale, 0.0, 0.02},
        {"width as stored", SettingsKeys::textWidthFrac, 0.9, 0.9},
    };
    expectReads(doubles);

    const Row<IntKey, qint64> ints[] = {
        {"absent", SettingsKeys::leadWords, std::nullopt, 2},
        {"as stored", SettingsKeys::leadWords, 4.0, 4},
        {"fraction", SettingsKeys::leadWords, 2.5, 2},
        {"text", SettingsKeys::leadWords, QStringLiteral("3"), 2},
        {"build", SettingsKeys::lastSeenBuild, 96.0, 96},
        {"build absent", SettingsKeys::lastSeenBuild, std::nullopt, 0},
    };
    expectReads(ints);

    // The wrongly typed rows store the opposite of the default: 0.0 where the key is on, "true"
    // where it is off. A loose conversion to bool would therefore show.
    const Row<BoolKey, bool> bools[] = {
        {"on by default", SettingsKeys::extEnabled, std::nullopt, true},
        {"off by default", SettingsKeys::webEnabled, std::nullopt, false},
        {"stored", SettingsKeys::extEnabled, false, false},
        {"number is no bool", SettingsKeys::extEnabled, 0.0, true},
        {"text is no bool", SettingsKeys::forceLegacy, QStringLiteral("true"), false},
    };
    expectReads(bools);
}

TEST(SettingsKeys, ValuesFromElsewhereFollowTheSameRule)
{
    // NaN compares false with both ends of a range, so clamping alone would let it through.
    const std::pair<double, double> cases[] = {
        {130, 130}, {300, 220}, {10, 60}, {inf, 130}, {-inf, 130}, {std::nan(""), 130},
    };
    for (const auto& [given, kept] : cases)
        EXPECT_EQ(SettingsKeys::stalaPredkosc.keep(given), kept) << given;
    EXPECT_EQ(SettingsKeys::stalaPredkosc.keep(std::nullopt), 130);
}

TEST(SettingsKeys, StringsAndTheirAbsence)
{
    Settings s;
    EXPECT_EQ(SettingsKeys::trybPrzewijania.read(s), QStringLiteral("glos"));
    s.setValue(SettingsKeys::trybPrzewijania.key(), 1.0);
    EXPECT_EQ(SettingsKeys::trybPrzewijania.read(s), QStringLiteral("glos"));
    SettingsKeys::trybPrzewijania.write(SettingsKeys::trybTempo, s);
    // Read back by the literal key and value, which pins the spelling in the file; renaming either
    // would orphan settings already saved.
    EXPECT_EQ(s.stringValue(QStringLiteral("trybPrzewijania")), QStringLiteral("tempo"));

    // No microphone chosen is no entry at all, not an empty one.
    EXPECT_EQ(SettingsKeys::micUID.read(s), std::nullopt);
    SettingsKeys::micUID.write(QStringLiteral("usb-mic"), s);
    EXPECT_EQ(SettingsKeys::micUID.read(s), QStringLiteral("usb-mic"));
    SettingsKeys::micUID.write(std::nullopt, s);
    EXPECT_FALSE(s.contains(QStringLiteral("micUID")));
}

} // namespace
