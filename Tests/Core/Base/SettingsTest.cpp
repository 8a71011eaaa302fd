#include "Base/Settings.h"
#include "Base/SyncLog.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>

#include <cmath>
#include <limits>

namespace {

struct Stored {
    const char* label;
    QJsonValue value;
    std::optional<bool> asBool;
    std::optional<qint64> asInt;
    std::optional<double> asDouble;
    std::optional<QString> asString;
};

TEST(Settings, ValuesOfAnotherTypeReadAsAbsent)
{
    const Stored table[] = {
        {"bool", true, true, {}, {}, {}},
        {"whole number", 130.0, {}, 130, 130.0, {}},
        {"fraction", 0.045, {}, {}, 0.045, {}},
        {"number as text", QStringLiteral("130"), {}, {}, {}, QStringLiteral("130")},
        {"bool as text", QStringLiteral("true"), {}, {}, {}, QStringLiteral("true")},
        {"number 1 is no bool", 1.0, {}, 1, 1.0, {}},
        {"array", QJsonArray{1, 2}, {}, {}, {}, {}},
        {"null", QJsonValue::Null, {}, {}, {}, {}},
        {"huge", 1e300, {}, {}, 1e300, {}},
    };
    Settings s;
    for (const auto& row : table) {
        SCOPED_TRACE(row.label);
        s.setValue("k", row.value);
        EXPECT_EQ(s.boolValue("k"), row.asBool);
        EXPECT_EQ(s.intValue("k"), row.asInt);
        EXPECT_EQ(s.doubleValue("k"), row.asDouble);
        EXPECT_EQ(s.stringValue("k"), row.asString);
        EXPECT_TRUE(s.jsonValue("k").has_value());
    }
    EXPECT_FALSE(s.intValue("missing").has_value());
    EXPECT_FALSE(s.doubleValue("missing").has_value());
    s.setString("stalaPredkosc", "fast");
    EXPECT_FALSE(s.doubleValue("stalaPredkosc").has_value());
}

TEST(Settings, EveryWriteSignalsItsKey)
{
    Settings s;
    QSignalSpy spy(&s, &Settings::changed);
    s.setBool("setupDone", true);
    s.setBool("setupDone", true); // same value again still signals: a write is a write
    s.setDouble("fontScale", 0.05);
    s.remove("setupDone");
    ASSERT_EQ(spy.count(), 4);
    EXPECT_EQ(spy.at(0).at(0).toString(), "setupDone");
    EXPECT_EQ(spy.at(2).at(0).toString(), "fontScale");
    EXPECT_EQ(spy.at(3).at(0).toString(), "setupDone");
    EXPECT_FALSE(s.contains("setupDone"));
}

TEST(Settings, FileBackedValuesSurviveAReopen)
{
    const QString path = Settings::defaultFilePath();
    EXPECT_TRUE(path.startsWith(qEnvironmentVariable("XDG_CONFIG_HOME") + "/Tekstor/"));
    {
        Settings s(path);
        s.setString("micUID", "alsa_input.usb-Rode");
        s.setInt("stalaPredkosc", 150);
        s.setBool("webEnabled", false);
    }
    Settings again(path);
    EXPECT_EQ(again.stringValue("micUID"), QStringLiteral("alsa_input.usb-Rode"));
    EXPECT_EQ(again.intValue("stalaPredkosc"), 150);
    EXPECT_EQ(again.boolValue("webEnabled"), false);
    // Written atomically: no temporary file left beside it.
    EXPECT_EQ(QDir(QFileInfo(path).path()).entryList(QDir::Files), QStringList{"settings.json"});
}

TEST(Settings, UnreadableFileIsSetAsideNotOverwritten)
{
    const QString path = Settings::defaultFilePath();
    const QByteArray broken = "{\"fontScale\": 0.05, oops";
    TestSupport::writeFile(path, broken);
    Settings s(path);
    EXPECT_FALSE(s.contains("fontScale"));
    s.setBool("setupDone", true);
    const QStringList files = QDir(QFileInfo(path).path()).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 2) << files.join(",").toStdString();
    const QString aside = files.filter("unreadable").value(0);
    ASSERT_FALSE(aside.isEmpty());
    EXPECT_EQ(TestSupport::readFile(QFileInfo(path).path() + "/" + aside), broken);
    SyncLog::flush();
    EXPECT_TRUE(TestSupport::readFile(SyncLog::url()).contains("SETTINGS unreadable file set aside"));
}

TEST(Settings, SharedCanBeReplacedForTests)
{
    Settings mine;
    Settings::setShared(&mine);
    Settings::shared().setBool("x", true);
    EXPECT_EQ(mine.boolValue("x"), true);
    Settings::setShared(nullptr);
    EXPECT_NE(&Settings::shared(), &mine);
}

} // namespace
