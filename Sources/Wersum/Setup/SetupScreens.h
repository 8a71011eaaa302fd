#pragma once
// What the setup wizard needs of the external-screen output: the screen it would use, and the
// stored choice of target ("extScreenName"). Main thread only.
#include <QObject>
#include <QString>

#include <optional>

class SetupScreens : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Lists the screens again; screenName() holds the result on return.
    virtual void refreshDetection() = 0;
    // The screen the prompter would be shown on, or none.
    virtual std::optional<QString> screenName() const = 0;
    // Empty for the automatic choice, a screen's name, or "@apka-ios" for the companion app.
    virtual QString selectedScreen() const = 0;
    // Stores the choice and checks the screens again.
    virtual void setSelectedScreen(const QString& target) = 0;

Q_SIGNALS:
    void screenNameChanged();
};
