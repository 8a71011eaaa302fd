#pragma once
// The app-wide notices one part of the program posts and others observe.
#include <QObject>
#include <QString>

class AppEvents : public QObject {
    Q_OBJECT
public:
    static AppEvents& instance();
    static inline const QString kScriptArrived = QStringLiteral("TekstorScriptArrived");
    static inline const QString kShowWhatsNew = QStringLiteral("TekstorShowWhatsNew");

    // Callable from any thread; observers hear it on the main thread.
    void post(const QString& name);

Q_SIGNALS:
    void posted(const QString& name);
};
