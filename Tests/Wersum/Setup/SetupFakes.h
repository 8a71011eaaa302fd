/*
 * Implements the wizard's four service interfaces in memory: a call that acts adds one text entry
 * to a shared journal, while the getters answer from fields a test fills in. The methods that play
 * a service's own news store the value first and then emit the matching signal, so a listening
 * model reads the new state. They write no journal entry, which keeps the journal to what was
 * asked of the services. SetupFakes owns the journal, lends each fake a reference to it and lends
 * the model pointers to the fakes, so it has to outlive the model.
 */
#pragma once
// Scriptable stand-ins for the wizard's four views of the services. Every call that does
// something is written to one journal the four share, so a test sees the order across them.
#include "Setup/SetupAudio.h"
#include "Setup/SetupCamera.h"
#include "Setup/SetupPhone.h"
#include "Setup/SetupScreens.h"
#include "Setup/SetupWizardModel.h"

#include <QStringList>

// An absent uid becomes the word none, so a cleared choice is readable in the journal, as in
// selectDevice:none.
inline QString journalUID(const std::optional<QString>& uid) { return uid ? *uid : QStringLiteral("none"); }

class FakeSetupAudio : public SetupAudio {
public:
    explicit FakeSetupAudio(QStringList& journal)
        : journal_(journal)
    {
    }
    QList<MicDevice> devices() const override { return devices_; }
    std::optional<QString> selectedDeviceUID() const override { return selected_; }
    double inputLevel() const override { return level_; }
    std::optional<double> lowQualityInputRate() const override { return lowRate_; }
    // Publishes whatever `system` holds at this moment. A test changes `system` to plug or unplug
    // a device, and devices() shows it only after this call.
    void relistDevices() override
    {
        journal_ << QStringLiteral("relistDevices");
        setDevices(system);
    }
    void startMonitor() override { journal_ << QStringLiteral("startMonitor"); }
    // Goes through setSelected(), so a choice made by the model is announced by the same signal as
    // one the engine makes, even when the uid is unchanged.
    void selectDevice(const std::optional<QString>& uid) override
    {
        journal_ << QStringLiteral("selectDevice:") + journalUID(uid);
        setSelected(uid);
    }
    std::optional<QString> sensibleDefaultUID() const override { return sensibleDefault; }

    // What the engine publishes on its own.
    void setDevices(const QList<MicDevice>& list)
    {
        // Stored before the signal, because a directly connected slot runs inside the emit and
        // reads devices() there.
        devices_ = list;
        Q_EMIT devicesChanged();
    }
    void setSelected(const std::optional<QString>& uid)
    {
        selected_ = uid;
        Q_EMIT selectedDeviceUIDChanged();
    }
    void setLevel(double level)
    {
        level_ = level;
        Q_EMIT inputLevelChanged();
    }
    void setLowRate(std::optional<double> rate)
    {
        lowRate_ = rate;
        Q_EMIT lowQualityInputRateChanged();
    }

    QList<MicDevice> system; // what a listing finds
    // Read live and without a signal, so a change counts from the next time the model asks.
    std::optional<QString> sensibleDefault;

private:
    QStringList& journal_;
    QList<MicDevice> devices_;
    std::optional<QString> selected_;
    double level_ = 0;
    std::optional<double> lowRate_;
};

class FakeSetupCamera : public SetupCamera {
public:
    explicit FakeSetupCamera(QStringList& journal)
        : journal_(journal)
    {
    }
    QList<Camera> cameras() const override { return cameras_; }
    std::optional<QString> selectedCameraID() const override { return selected_; }
    // Emits even for the camera already chosen. The signal goes out after the journal entry and
    // before this call returns, so whatever a slot calls is journalled right behind the entry.
    void setSelectedCameraID(const std::optional<QString>& id) override
    {
        journal_ << QStringLiteral("selectedCameraID:") + journalUID(id);
        selected_ = id;
        Q_EMIT selectedCameraIDChanged();
    }
    QImage previewImage() const override { return preview_; }
    void setPreviewOn(bool on) override
    {
        journal_ << QStringLiteral("previewOn:") + (on ? QStringLiteral("true") : QStringLiteral("false"));
    }
    AspectRatio aspectRatio() const override { return aspect_; }
    void setAspectRatio(AspectRatio aspect) override
    {
        journal_ << QStringLiteral("aspectRatio:") + aspect.rawValue();
        aspect_ = aspect;
        Q_EMIT aspectRatioChanged();
    }
    // Publishes no list, unlike relistDevices() in the audio fake: cameras appear only through
    // setCameras().
    void refreshCameras() override { journal_ << QStringLiteral("refreshCameras"); }
    void startPreview() override { journal_ << QStringLiteral("startPreview"); }
    void stopSessionIfIdle() override { journal_ << QStringLiteral("stopSessionIfIdle"); }
    void switchCameraInFlight() override { journal_ << QStringLiteral("switchCameraInFlight"); }
    void switchAspectRatioInFlight() override { journal_ << QStringLiteral("switchAspectRatioInFlight"); }
    void switchMic(const std::optional<QString>& uid) override
    {
        journal_ << QStringLiteral("switchMic:") + journalUID(uid);
    }

    // What the recorder publishes on its own.
    void setCameras(const QList<Camera>& list)
    {
        cameras_ = list;
        Q_EMIT camerasChanged();
    }
    void setPreview(const QImage& image)
    {
        preview_ = image;
        Q_EMIT previewImageChanged();
    }
    // Emits nothing, so it suits arranging the state before a model exists; a model already
    // listening notices only publishSelected().
    void setSelected(const std::optional<QString>& id) { selected_ = id; }
    // The recorder's own choice after a listing.
    void publishSelected(const std::optional<QString>& id)
    {
        selected_ = id;
        Q_EMIT selectedCameraIDChanged();
    }

private:
    QStringList& journal_;
    QList<Camera> cameras_;
    std::optional<QString> selected_;
    QImage preview_;
    AspectRatio aspect_;
};

class FakeSetupScreens : public SetupScreens {
public:
    explicit FakeSetupScreens(QStringList& journal)
        : journal_(journal)
    {
    }
    // The result of the detection is in screenName() by the time this returns, so a caller can
    // read it straight afterwards.
    void refreshDetection() override
    {
        journal_ << QStringLiteral("refreshDetection");
        setScreenName(detected);
    }
    std::optional<QString> screenName() const override { return name_; }
    QString selectedScreen() const override { return selected; }
    void setSelectedScreen(const QString& target) override
    {
        journal_ << QStringLiteral("selectedScreen:") + target;
        selected = target;
    }
    void setScreenName(const std::optional<QString>& name)
    {
        name_ = name;
        Q_EMIT screenNameChanged();
    }

    // Kept apart from name_, so a test can tell the state before a detection from the state after
    // it.
    std::optional<QString> detected; // what a detection finds
    // Public, so a test can plant a stored choice without leaving a selectedScreen entry in the
    // journal.
    QString selected;

private:
    QStringList& journal_;
    std::optional<QString> name_;
};

class FakeSetupPhone : public SetupPhone {
public:
    explicit FakeSetupPhone(QStringList& journal)
        : journal_(journal)
    {
    }
    // Reports no address by itself: url() stays as it was until a test calls publish().
    void start() override { journal_ << QStringLiteral("phone.start"); }
    void stop() override { journal_ << QStringLiteral("phone.stop"); }
    std::optional<QString> url() const override { return url_; }
    std::optional<QString> lastError() const override { return error_; }
    int clientCount() const override { return clients_; }

    // What the phone output publishes on its own.
    void publish(const std::optional<QString>& url, const std::optional<QString>& error, int clients)
    {
        // All three values are stored before the first signal, so a slot on urlChanged already
        // reads the new error and client count. The three signals go out on each call, also for
        // values that stayed the same.
        url_ = url;
        error_ = error;
        clients_ = clients;
        Q_EMIT urlChanged();
        Q_EMIT lastErrorChanged();
        Q_EMIT clientCountChanged();
    }

private:
    QStringList& journal_;
    std::optional<QString> url_;
    std::optional<QString> error_;
    int clients_ = 0;
};

// The four fakes with their journal, and a model over them.
struct SetupFakes {
    // Declared before the fakes: it is built first and destroyed last, so the references they hold
    // stay good for their whole life.
    QStringList journal;
    FakeSetupAudio audio{journal};
    FakeSetupCamera camera{journal};
    FakeSetupScreens screens{journal};
    FakeSetupPhone phone{journal};

    // The pointers are borrowed, in the order audio, camera, screens, phone, and are good only
    // while this struct lives.
    SetupWizardModel::Ports ports() { return {&audio, &camera, &screens, &phone}; }

    static MicDevice mic(quint32 id, const char* uid, const char* name)
    {
        return MicDevice{id, QString::fromUtf8(uid), QString::fromUtf8(name)};
    }
};
