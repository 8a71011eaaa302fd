// The real phone server for the page tests: WebPrompter on its own ports (9124, 9125) with the
// built-in page from the program's resources, fed by a real engine whose text, position and
// countdown come from lines on stdin. It prints what the tests wait for on stdout.
//
//   in:  text <JSON string>   the text on the phones (and the engine's script)
//        pos <n>              the engine's charIndex becomes n
//        word <i>             the engine's cursor goes to token i of the text
//        countdown <n>        the engine's countdown (0: none)
//        quit                 (also end of input)
//   out: ready | tokens <JSON [{t, c}]> | ok pos <charIndex> | ok countdown
//        | clients <n> | recv <JSON string> (every message a client sends) | error <why>
//
// Run it in a network namespace of its own (Tests/page/netns.sh): the ports are the real ones.
#include "Base/Settings.h"
#include "Base/SettingsKeys.h"
#include "Following/SpeechSync.h"
#include "Phone/WebPrompter.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSet>
#include <QWebSocket>

#include <iostream>
#include <optional>
#include <string>
#include <thread>

namespace {

void say(const QString& line) { std::cout << line.toStdString() << std::endl; }

QString quoted(const QString& s)
{
    const QByteArray array = QJsonDocument(QJsonArray{s}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

std::optional<int> number(const QString& s, int lo, int hi)
{
    bool ok = false;
    const int n = s.toInt(&ok);
    if (!ok || n < lo || n > hi)
        return std::nullopt;
    return n;
}

class Harness : public QObject {
public:
    Harness()
        : engine_(SpeechSync::Backends{})
        , web_(WebPrompter::Backends{})
    {
        // Manual moves put charIndex on the cursor's own word, with no reading lead.
        SettingsKeys::trybPrzewijania.write(SettingsKeys::trybTempo);
        web_.setEngine(&engine_);
        connect(&web_, &PhoneOutput::clientCountChanged, this, [this] {
            watchClients();
            say(QStringLiteral("clients %1").arg(web_.clientCount()));
        });
    }

    bool start()
    {
        web_.start();
        if (web_.lastError()) {
            say(QStringLiteral("error ") + *web_.lastError());
            return false;
        }
        say(QStringLiteral("ready"));
        return true;
    }

    void command(const QString& line)
    {
        const qsizetype space = line.indexOf(QLatin1Char(' '));
        const QString cmd = space < 0 ? line : line.left(space);
        const QString arg = space < 0 ? QString() : line.mid(space + 1);
        if (cmd == QLatin1String("text")) {
            const QJsonDocument doc = QJsonDocument::fromJson(("[" + arg + "]").toUtf8());
            text_ = doc.array().at(0).toString();
            engine_.setScript(text_);
            web_.setScriptText(text_);
            QJsonArray tokens;
            const ScriptMatcher& m = engine_.matcher();
            for (qsizetype i = 0; i < m.tokens().size(); ++i)
                tokens.append(QJsonObject{{"t", m.tokens()[i]}, {"c", m.startChar()[i]}});
            say(QStringLiteral("tokens ") + QString::fromUtf8(QJsonDocument(tokens).toJson(QJsonDocument::Compact)));
        } else if (cmd == QLatin1String("pos")) {
            const std::optional<int> n = number(arg, 0, 1000000);
            if (!n)
                return say(QStringLiteral("error bad position"));
            // A script whose only word starts at n: the engine's own manual move lands there.
            engine_.setScript(QString(*n, QLatin1Char(' ')) + QLatin1Char('x'));
            engine_.matcher().ustawNaTokenie(0);
            engine_.poRecznymRuchu();
            say(QStringLiteral("ok pos %1").arg(engine_.charIndex()));
        } else if (cmd == QLatin1String("word")) {
            engine_.setScript(text_);
            const std::optional<int> i = number(arg, 0, int(engine_.matcher().tokens().size()) - 1);
            if (!i)
                return say(QStringLiteral("error bad word"));
            engine_.matcher().ustawNaTokenie(*i);
            engine_.poRecznymRuchu();
            say(QStringLiteral("ok pos %1").arg(engine_.charIndex()));
        } else if (cmd == QLatin1String("countdown")) {
            const std::optional<int> n = number(arg, 0, 99);
            if (!n)
                return say(QStringLiteral("error bad countdown"));
            engine_.setCountdown(*n > 0 ? std::optional<int>(*n) : std::nullopt);
            say(QStringLiteral("ok countdown"));
        } else if (cmd == QLatin1String("quit")) {
            web_.stop();
            QCoreApplication::quit();
        } else {
            say(QStringLiteral("error unknown command"));
        }
    }

private:
    // The server parents each accepted socket to itself; listen on the ones not seen yet.
    void watchClients()
    {
        for (QWebSocket* socket : web_.findChildren<QWebSocket*>(Qt::FindDirectChildrenOnly)) {
            if (watched_.contains(socket))
                continue;
            watched_.insert(socket);
            connect(socket, &QWebSocket::textMessageReceived, this,
                    [](const QString& m) { say(QStringLiteral("recv ") + quoted(m)); });
            connect(socket, &QWebSocket::binaryMessageReceived, this, [](const QByteArray& m) {
                say(QStringLiteral("recv ") + quoted(QStringLiteral("<binary %1 bytes>").arg(m.size())));
            });
            connect(socket, &QObject::destroyed, this, [this, socket] { watched_.remove(socket); });
        }
    }

    SpeechSync engine_;
    WebPrompter web_;
    QString text_;
    QSet<QObject*> watched_;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Settings settings; // in memory: nothing of the user's is read or written
    Settings::setShared(&settings);
    int rc = 0;
    {
        Harness harness;
        if (!harness.start())
            return 1;
        // stdin is read on a thread of its own; every line is handled on the main thread.
        std::thread reader([&harness] {
            std::string line;
            while (std::getline(std::cin, line)) {
                const QString l = QString::fromStdString(line);
                QMetaObject::invokeMethod(
                    &harness, [&harness, l] { harness.command(l); }, Qt::QueuedConnection);
                if (l == QLatin1String("quit"))
                    return;
            }
            QMetaObject::invokeMethod(
                &harness, [&harness] { harness.command(QStringLiteral("quit")); }, Qt::QueuedConnection);
        });
        rc = app.exec();
        reader.join();
    }
    Settings::setShared(nullptr);
    return rc;
}
