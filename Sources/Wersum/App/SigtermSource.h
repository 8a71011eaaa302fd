#pragma once
// Turns SIGTERM into a Qt signal on the main thread: the handler only writes a byte to a pipe,
// and a socket notifier on the pipe's other end wakes the event loop.
#include <QObject>

class QSocketNotifier;

class SigtermSource : public QObject {
    Q_OBJECT
public:
    explicit SigtermSource(QObject* parent = nullptr);
    ~SigtermSource() override;

    // Installs the handler (once per process); false when the pipe or the handler could not be made.
    bool install();

Q_SIGNALS:
    void received();

private:
    void drain();
    QSocketNotifier* notifier_ = nullptr;
};
