// tekstor:// URLs: which are queued, with what title and body, and what the log says.
#include "Script/ScriptInbox.h"
#include "Base/AppEvents.h"
#include "Base/SyncLog.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <optional>
#include <vector>

namespace {

// The lines logged since `from` bytes into the log, without their time stamps.
QStringList logLinesSince(qsizetype from)
{
    // The log is read back from its file, so it is flushed first for the lines just written to be
    // in it.
    SyncLog::flush();
    const QByteArray all = TestSupport::readFile(SyncLog::url());
    QStringList lines;
    // `from` counts bytes, so the cut is made before decoding. A Polish letter takes two bytes in
    // UTF-8, and the same number applied to the decoded string would skip too much.
    for (const QString& line : QString::fromUtf8(all.mid(from)).split(u'\n', Qt::SkipEmptyParts))
        lines << line.mid(15); // "[HH:mm:ss.SSS] "
    return lines;
}

// A size in bytes, to be taken before the step under test and handed to logLinesSince after it.
qsizetype logSize()
{
    SyncLog::flush();
    return TestSupport::readFile(SyncLog::url()).size();
}

// `queued` and `logLine` are judged apart: an unknown command queues nothing but is logged, while
// another scheme queues nothing and leaves no line either.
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
    // The count in a log line is of characters as a reader sees them, neither bytes nor code
    // units: "e" with a combining accent plus a family joined from three emoji gives 2. For each
    // name only its first item is looked at, and an empty value passes on to the next name. So
    // `body=&body=pozniej&tresc=t` skips "pozniej" and yields "t", and `title=&title=T2&tytul=T3`
    // yields "T3".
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
        // A "%" that starts no escape stays as written and spoils nothing else of the URL.
        {"stray percent sign in the title", QStringLiteral("tekstor://script?title=100%&body=Dzie%C5%84%20dobry"),
         ScriptInbox::Incoming{QStringLiteral("100%"), QStringLiteral("Dzień dobry")},
         QStringLiteral("URL skrypt \"100%\", 11 znaków")},
        {"stray percent signs in the body", QStringLiteral("tekstor://script?body=50%%20zni%C5%BCki%zz%4"),
         ScriptInbox::Incoming{defaultTitle, QStringLiteral("50% zniżki%zz%4")},
         QStringLiteral("URL skrypt \"Skrypt z generatora\", 15 znaków")},
        {"typed as it is, blanks and Polish letters",
         QStringLiteral("tekstor://script?tytul=Dzień dobry&tresc=Mówię 100%"),
         ScriptInbox::Incoming{QStringLiteral("Dzień dobry"), QStringLiteral("Mówię 100%")},
         QStringLiteral("URL skrypt \"Dzień dobry\", 10 znaków")},
        {"an escape of no UTF-8 becomes a replacement character", QStringLiteral("tekstor://script?body=a%FFb"),
         ScriptInbox::Incoming{defaultTitle, QStringLiteral("a\uFFFDb")},
         QStringLiteral("URL skrypt \"Skrypt z generatora\", 3 znaków")},
        {"escaped keys count, a fragment does not", QStringLiteral("tekstor://script?%62ody=x&title=T#title=U"),
         ScriptInbox::Incoming{QStringLiteral("T"), QStringLiteral("x")}, QStringLiteral("URL skrypt \"T\", 1 znaków")},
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
        // A fresh inbox for each row, so that a script queued by one row cannot be counted in the
        // next.
        ScriptInbox inbox;
        // The event source is shared by the whole process. The spy is created inside the loop and
        // before accept(), so it counts this row's events alone.
        QSignalSpy posted(&AppEvents::instance(), &AppEvents::posted);
        // The log keeps growing from row to row, so its size now marks where this row's lines
        // begin.
        const qsizetype before = logSize();
        inbox.accept(c.url);
        if (c.queued) {
            // An ASSERT, because first() below must not be called on an empty list. It ends the
            // whole test, so the rows after a failing one are not run.
            ASSERT_EQ(inbox.pending().size(), 1);
            EXPECT_EQ(inbox.pending().first().title, c.queued->title);
            EXPECT_EQ(inbox.pending().first().body, c.queued->body);
            ASSERT_EQ(posted.count(), 1);
            // The outer first() is the first emission of the signal, the inner one its first
            // argument, which is the event's name.
            EXPECT_EQ(posted.first().first().toString(), QStringLiteral("TekstorScriptArrived"));
        } else {
            EXPECT_TRUE(inbox.pending().isEmpty());
            EXPECT_EQ(posted.count(), 0);
        }
        // The whole list is compared, so a second line fails the row just as a wrong one does, and
        // a row without `logLine` demands that nothing was logged.
        EXPECT_EQ(logLinesSince(before), c.logLine ? QStringList{*c.logLine} : QStringList{});
    }
}

// takePending() hands over the queue in order of arrival and empties it in the same call, so a
// script cannot be taken twice. A second take gives an empty list.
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

// Follows a batch through its life: acceptAll() queues its scripts, takePending() hands them out,
// and settle() answers the senders of what was taken. The callbacks only record, so the sizes of
// the vectors show when each sender was told.
TEST(ScriptInbox, ABatchIsAnnouncedOnceAndItsSenderHearsOnlyOnceItIsStored)
{
    ScriptInbox inbox;
    QSignalSpy posted(&AppEvents::instance(), &AppEvents::posted);
    std::vector<ScriptInbox::Stored> heard;
    // The middle URL is an unknown command, so three URLs leave two scripts. They are still
    // announced by a single event.
    inbox.acceptAll({QStringLiteral("tekstor://script?title=1&body=a"), QStringLiteral("tekstor://open?body=b"),
                     QStringLiteral("tekstor://script?title=3&body=c")},
                    [&](const ScriptInbox::Stored& s) { heard.push_back(s); });
    EXPECT_EQ(posted.count(), 1);
    ASSERT_EQ(inbox.pending().size(), 2);
    EXPECT_TRUE(heard.empty()) << "nothing is answered before the notebook has the scripts";

    // A second sender's batch arrives before the first is taken.
    std::vector<ScriptInbox::Stored> second;
    inbox.acceptAll({QStringLiteral("tekstor://script?body=d")},
                    [&](const ScriptInbox::Stored& s) { second.push_back(s); });
    // Two scripts from the first sender and one from the second leave in the same take, so one
    // settle() will answer both batches.
    EXPECT_EQ(inbox.takePending().size(), 3);
    // This batch arrives between the take and the settle, so the result reported next says nothing
    // about it and must not reach its callback.
    inbox.acceptAll({QStringLiteral("tekstor://script?body=late")},
                    [&](const ScriptInbox::Stored& s) { second.push_back(s); });
    inbox.settle(ScriptInbox::Stored{false, QStringLiteral("No space left on device (ENOSPC)")});
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_FALSE(heard.front().saved);
    EXPECT_EQ(heard.front().reason, QStringLiteral("No space left on device (ENOSPC)"));
    ASSERT_EQ(second.size(), 1u) << "the script that came after the take waits for the next one";
    // Now the late script is taken too, and the next settle() answers it. `second` grows from 1 to
    // 2, while a default Stored counts as saved.
    inbox.takePending();
    inbox.settle(ScriptInbox::Stored{});
    ASSERT_EQ(second.size(), 2u);
    EXPECT_TRUE(second.back().saved);

    // A batch without a single script is answered at once and announces nothing.
    const int announcements = int(posted.count());
    // Stays false if the callback is not run, so the one flag checks both that an answer came and
    // that it reports success.
    bool answered = false;
    // The first URL has a title but no body and the second another scheme, so there is nothing to
    // take and no later settle() to wait for.
    inbox.acceptAll({QStringLiteral("tekstor://script?title=bez"), QStringLiteral("https://x")},
                    [&](const ScriptInbox::Stored& s) { answered = s.saved; });
    EXPECT_TRUE(answered);
    EXPECT_EQ(posted.count(), announcements);
}

// Comparing the addresses shows that both calls return the same object and not two equal ones.
TEST(ScriptInbox, SharedIsOneInstance) { EXPECT_EQ(&ScriptInbox::shared(), &ScriptInbox::shared()); }
