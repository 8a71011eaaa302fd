#include "App/AppDelegate.h"

#include "App/InstanceChannel.h"
#include "App/QuitController.h"
#include "App/SigtermSource.h"
#include "Base/SyncLog.h"
#include "Script/ScriptInbox.h"
#include "Shell/MainWindow.h"
#include "Shell/UkrycieOkien.h"

#include <QCoreApplication>
#include <QUrl>

AppDelegate::AppDelegate(QObject* parent)
    : QObject(parent)
    , quit_(new QuitController([this] { QCoreApplication::exit(quit_->exitCode()); }, this))
{
    QuitController::setShared(quit_);
}

AppDelegate::~AppDelegate()
{
    if (QuitController::shared() == quit_)
        QuitController::setShared(nullptr);
}

void AppDelegate::willFinishLaunching()
{
    SyncLog::reset();
    channel_ = new InstanceChannel(this);
    connect(channel_, &InstanceChannel::urlsReceived, this, [this](const QStringList& urls) {
        if (urls.isEmpty())
            reopen();
        for (const QString& url : urls)
            obsluzURL(url);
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

void AppDelegate::obsluzURL(const QString& text)
{
    // Lenient like the system URL parser: characters a URL may not hold are percent-encoded.
    const QUrl url(text, QUrl::TolerantMode);
    if (text.isEmpty() || !url.isValid()) {
        SyncLog::log(QStringLiteral("URL zdarzenie bez adresu"));
        return;
    }
    ScriptInbox::shared().accept(url);
    if (uruchomiona_)
        MainWindow::pokaz();
}

void AppDelegate::reopen() { MainWindow::pokaz(); }
