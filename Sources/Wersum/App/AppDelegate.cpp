#include "App/AppDelegate.h"

#include "App/InstanceChannel.h"
#include "App/QuitController.h"
#include "App/SigtermSource.h"
#include "Base/Clock.h"
#include "Base/SyncLog.h"
#include "Script/ScriptInbox.h"
#include "Shell/MainWindow.h"
#include "Shell/UkrycieOkien.h"

#include <QCoreApplication>
#include <QEvent>
#include <QUrl>

AppDelegate::AppDelegate(QObject* parent)
    : QObject(parent)
    , quit_(new QuitController([this] { endOrderly(); }, this))
{
    QuitController::setShared(quit_);
}

AppDelegate::~AppDelegate()
{
    if (QuitController::shared() == quit_)
        QuitController::setShared(nullptr);
}

void AppDelegate::endOrderly()
{
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (auto teardown = std::exchange(teardown_, nullptr))
                teardown();
            // A service's last answers (a recogniser's end, deferred deletions) were posted as it
            // went; delivered now, they die while the loop can still take what their destructors
            // post. Left in the queue, they would be destroyed with the application, under the
            // lock their destructors' own posts need.
            for (int round = 0; round < 3; ++round) {
                QCoreApplication::sendPostedEvents();
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            }
            QCoreApplication::exit(quit_->exitCode());
        },
        Qt::QueuedConnection);
}

void AppDelegate::willFinishLaunching()
{
    SyncLog::reset();
    channel_ = new InstanceChannel(Clock::system(), this);
    // A later launch hears "ok" only once its scripts are in the notebook file.
    channel_->setHandler([this](const QStringList& urls, std::function<void(InstanceChannel::Answer)> reply) {
        if (urls.isEmpty()) {
            reopen();
            reply(InstanceChannel::Answer::Ok);
            return;
        }
        obsluzURLs(urls, [reply](const ScriptInbox::Stored& stored) {
            reply(stored.saved ? InstanceChannel::Answer::Ok : InstanceChannel::Answer::NotSaved);
        });
    });
    if (!channel_->listen(InstanceChannel::socketPath()))
        SyncLog::log(QStringLiteral("URL gniazdo niedostępne: ") + SyncLog::sanitized(InstanceChannel::socketPath()));
}

void AppDelegate::didFinishLaunching()
{
    uruchomiona_ = true;
    UkrycieOkien::uruchom();
    sigterm_ = new SigtermSource(this);
    connect(sigterm_, &SigtermSource::received, this, [this] {
        SyncLog::log(QStringLiteral("SIGTERM -> eleganckie zamknięcie"));
        quit_->requestQuit();
    });
    sigterm_->install();
}

namespace {
// Lenient like the system URL parser: characters a URL may not hold are percent-encoded.
bool isUrl(const QString& text) { return !text.isEmpty() && QUrl(text, QUrl::TolerantMode).isValid(); }
} // namespace

void AppDelegate::obsluzURL(const QString& text)
{
    if (!isUrl(text)) {
        SyncLog::log(QStringLiteral("URL zdarzenie bez adresu"));
        return;
    }
    ScriptInbox::shared().accept(text);
    if (uruchomiona_)
        MainWindow::pokaz();
}

void AppDelegate::obsluzURLs(const QStringList& texts, std::function<void(const ScriptInbox::Stored&)> whenStored)
{
    QStringList urls;
    urls.reserve(texts.size());
    for (const QString& text : texts) {
        if (isUrl(text))
            urls << text;
        else
            SyncLog::log(QStringLiteral("URL zdarzenie bez adresu"));
    }
    ScriptInbox::shared().acceptAll(urls, std::move(whenStored));
    if (uruchomiona_)
        MainWindow::pokaz();
}

void AppDelegate::reopen() { MainWindow::pokaz(); }
