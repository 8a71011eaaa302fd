#pragma once
// A relay link for tests: records what is sent and lets a test connect, drop and deliver messages.
#include "Phone/RelayLink.h"

#include <QList>

class FakeRelayLink : public RelayLink {
public:
    using RelayLink::RelayLink;

    QString kod() const override { return kodValue; }
    std::optional<QUrl> stronaPokoju() const override { return page; }
    bool polaczony() const override { return connected; }
    void polacz() override
    {
        ++connectCalls;
        active = true;
    }
    void rozlacz() override
    {
        ++disconnectCalls;
        active = false;
        setConnected(false);
    }
    void wyslij(const QJsonObject& message) override
    {
        if (connected)
            sent.append(message);
    }

    // Test side: the relay answers (naPolaczenie), drops (naRozlaczenie) or sends a message.
    void establish()
    {
        setConnected(true);
        if (naPolaczenie)
            naPolaczenie();
    }
    void drop()
    {
        setConnected(false);
        if (naRozlaczenie)
            naRozlaczenie();
    }
    void deliver(const QJsonObject& message)
    {
        if (naWiadomosc)
            naWiadomosc(message.value(QStringLiteral("type")).toString(), message);
    }

    QString kodValue = QStringLiteral("abcdefghjkmn");
    std::optional<QUrl> page;
    bool active = false;
    bool connected = false;
    int connectCalls = 0;
    int disconnectCalls = 0;
    QList<QJsonObject> sent;

private:
    void setConnected(bool on)
    {
        if (connected == on)
            return;
        connected = on;
        Q_EMIT polaczonyChanged();
    }
};
