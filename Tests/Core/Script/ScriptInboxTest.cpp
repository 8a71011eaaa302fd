// tekstor:// URLs: which are queued, with what title and body, and what the log says.
#include "Script/ScriptInbox.h"
#include "Base/AppEvents.h"
#include "Base/SyncLog.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <optional>

namespace {

// The lines logged since `from` bytes into the log, without their time stamps.
QStringList logLinesSince(qsizetype from)
{
    SyncLog::flush();
    const QByteArray all = TestSupport::readFile(SyncLog::url());
    QStringList lines;
    for (const QString& line : QString::fromUtf8(all.mid(from)).split(u'\n', Qt::SkipEmptyParts))
        lines << line.mid(15); // "[HH:mm:ss.SSS] "
    return lines;
}

qsizetype logSize()
{
    SyncLog::flush();
    return TestSupport::readFile(SyncLog::url()).size();
}

struct UrlCase {
    const char* name;
    QString url;
    std::optional<ScriptInbox::Incoming> queued;
    std::optional<QString> logLine; // none = nothing logged
};

} // namespace

TEST(ScriptInbox, UrlTable)
{
    const QString defaultTitle = QStringLiteral("Skrypt z generatora");
    const UrlCase cases[] = {
        {"title and body", QStringLiteral("tekstor://script?title=Odcinek%201&body=Ala%20ma%20kota"),
         ScriptInbox::Incoming{QStringLiteral("Odcinek 1"), QStringLiteral("Ala ma kota")},
         QStringLiteral("URL skrypt \"Odcinek 1\", 11 znaków")},
        {"Polish keys and command, any case", QStringLiteral("TeKsToR://SkRyPt?tytul=T&tresc=x"),
         ScriptInbox::Incoming{QStringLiteral("T"), QStringLiteral("x")}, QStringLiteral("URL skrypt \"T\", 1 znaków")},
        {"empty host", QStringLiteral("tekstor://?body=x"), ScriptInbox::Incoming{defaultTitle, QStringLiteral("x")},
         QStringLiteral("URL skrypt \"Skrypt z generatora\", 1 znaków")},
        {"no host at all", QStringLiteral("tekstor:?text=y"), ScriptInbox::Incoming{defaultTitle, QStringLiteral("y")},
         QStringLiteral("URL skrypt \"Skrypt z generatora\", 1 znaków")},
        {"empty body falls back to text", QStringLiteral("tekstor://script?body=&text=z%20tekstu"),
         ScriptInbox::Incoming{defaultTitle, QStringLiteral("z tekstu")},
         QStringLiteral("URL skrypt \"Skrypt z generatora\", 8 znaków")},
        {"only the first item of a name counts",
         QStringLiteral("tekstor://script?body=&body=pozniej&tresc=t&title=&title=T2&tytul=T3"),
         ScriptInbox::Incoming{QStringLiteral("T3"), QStringLiteral("t")},
         QStringLiteral("URL skrypt \"T3\", 1 znaków")},
        {"plus stays a plus, escapes decode", QStringLiteral("tekstor://script?body=a+b%2Bc%26d%3De"),
         ScriptInbox::Incoming{defaultTitle, QStringLiteral("a+b+c&d=e")},
         QStringLiteral("URL skrypt \"Skrypt z generatora\", 9 znaków")},
        {"Polish letters count once each",
         QStringLiteral("tekstor://skrypt?body=Za%C5%BC%C3%B3%C5%82%C4%87%20g%C4%99%C5%9Bl%C4%85"),
         ScriptInbox::Incoming{defaultTitle, QStringLiteral("Zażółć gęślą")},
         QStringLiteral("URL skrypt \"Skrypt z generatora\", 12 znaków")},
        {"combining accent and family emoji are one character each",
         QStringLiteral("tekstor://script?body=e%CC%81%F0%9F%91%A8%E2%80%8D%F0%9F%91%A9%E2%80%8D%F0%9F%91%A7"),
         ScriptInbox::Incoming{defaultTitle, QStringLiteral("e\u0301👨\u200D👩\u200D👧")},
         QStringLiteral("URL skrypt \"Skrypt z generatora\", 2 znaków")},
        {"title is queued untrimmed, logged without control characters",
         QStringLiteral("tekstor://script?title=%20A%0AB%1B[0m%20&body=x%0Ay"),
         ScriptInbox::Incoming{QStringLiteral(" A\nB\x1b[0m "), QStringLiteral("x\ny")},
         QStringLiteral("URL skrypt \" A\uFFFDB\uFFFD[0m \", 3 znaków")},
        {"unknown command", QStringLiteral("tekstor://open?body=x"), std::nullopt,
         QStringLiteral("URL nieznane polecenie: open")},
        {"unknown command in upper case", QStringLiteral("tekstor://SCRIPTS?body=x"), std::nullopt,
         QStringLiteral("URL nieznane polecenie: scripts")},
        {"no body", QStringLiteral("tekstor://script?title=T&body="), std::nullopt,
         QStringLiteral("URL bez tekstu skryptu")},
        {"keys are case-sensitive", QStringLiteral("tekstor://script?Body=x"), std::nullopt,
         QStringLiteral("URL bez tekstu skryptu")},
        {"other scheme", QStringLiteral("https://script?body=x"), std::nullopt, std::nullopt},
        {"no scheme", QStringLiteral("script?body=x"), std::nullopt, std::nullopt},
        {"not a URL", QStringLiteral("tekstor://[zly?body=x"), std::nullopt, std::nullopt},
    };
    for (const UrlCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptInbox inbox;
        QSignalSpy posted(&AppEvents::instance(), &AppEvents::posted);
        const qsizetype before = logSize();
        inbox.accept(c.url);
        if (c.queued) {
            ASSERT_EQ(inbox.pending().size(), 1);
            EXPECT_EQ(inbox.pending().first().title, c.queued->title);
            EXPECT_EQ(inbox.pending().first().body, c.queued->body);
            ASSERT_EQ(posted.count(), 1);
            EXPECT_EQ(posted.first().first().toString(), QStringLiteral("TekstorScriptArrived"));
        } else {
            EXPECT_TRUE(inbox.pending().isEmpty());
            EXPECT_EQ(posted.count(), 0);
        }
        EXPECT_EQ(logLinesSince(before), c.logLine ? QStringList{*c.logLine} : QStringList{});
    }
}

TEST(ScriptInbox, QueuesInOrderUntilTakenInOneStep)
{
    ScriptInbox inbox;
    inbox.accept(QUrl(QStringLiteral("tekstor://script?title=1&body=a")));
    inbox.accept(QUrl(QStringLiteral("tekstor://script?title=2&body=b")));
    const QList<ScriptInbox::Incoming> taken = inbox.takePending();
    ASSERT_EQ(taken.size(), 2);
    EXPECT_EQ(taken.at(0).title, QStringLiteral("1"));
    EXPECT_EQ(taken.at(1).title, QStringLiteral("2"));
    EXPECT_TRUE(inbox.pending().isEmpty());
    EXPECT_TRUE(inbox.takePending().isEmpty());
}

TEST(ScriptInbox, SharedIsOneInstance) { EXPECT_EQ(&ScriptInbox::shared(), &ScriptInbox::shared()); }
