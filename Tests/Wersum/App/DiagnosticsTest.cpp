/*
 * Checks the support mail and the steps that send it. The URL is built by mailUrl() from a version
 * and an address; send() opens the log folder and then the mail, which the test intercepts through
 * desktop URL handlers so no real program starts.
 */
#include "App/Diagnostics.h"

#include "Shell/Look.h"
#include "Wersum/ShellTestSupport.h"

#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrlQuery>

namespace {
// Records the opened URLs in order. The handler is called by its slot name, which needs Q_OBJECT
// and the moc include at the end.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl& url) { opened << url; }
};
} // namespace

TEST(Diagnostics, MailUrlCarriesVersionSubjectAndBody)
{
    const auto url = Diagnostics::mailUrl(QStringLiteral("1.4.2"), QStringLiteral("pomoc@example.org"));
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme(), QStringLiteral("mailto"));
    EXPECT_EQ(url->path(), QStringLiteral("pomoc@example.org"));
    const QUrlQuery q(*url);
    EXPECT_EQ(q.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded),
              QStringLiteral("Tekstor 1.4.2 - diagnostyka"));
    EXPECT_EQ(q.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded),
              QStringLiteral("Opisz problem i przeciągnij tu zaznaczony plik sync.log."));
}

TEST(Diagnostics, VersionThatBreaksTheUrlOpensNoMail)
{
    // A blank, or a percent sign without two hex digits after it, yields no URL at all and not a
    // repaired one.
    EXPECT_FALSE(Diagnostics::mailUrl(QStringLiteral("1.0 beta"), QStringLiteral("pomoc@example.org")));
    EXPECT_FALSE(Diagnostics::mailUrl(QStringLiteral("1.0%zz"), QStringLiteral("pomoc@example.org")));
}

TEST(Diagnostics, SendShowsTheLogFolderThenOpensTheMail)
{
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &catcher, "open");
    Diagnostics::send();
    // The handlers are global while the catcher is local, so they are removed before any check can
    // leave the test.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));

    ASSERT_EQ(catcher.opened.size(), 2);
    // The folder is opened, not the log file itself.
    EXPECT_EQ(catcher.opened[0], QUrl::fromLocalFile(QFileInfo(SyncLog::url()).absolutePath()));
    EXPECT_EQ(catcher.opened[1].scheme(), QStringLiteral("mailto"));
    EXPECT_EQ(catcher.opened[1].path(), Diagnostics::supportAddress());
    EXPECT_EQ(logMessages(), QStringList{QStringLiteral("DIAG użytkownik wysyła diagnostykę, wersja ") + appVersion()});
}

#include "DiagnosticsTest.moc"
