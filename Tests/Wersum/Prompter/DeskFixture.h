/*
 * Gives each test its own settings, virtual clock and fakes, and puts the prompter view on top of
 * them. SetUp shares the settings and creates the engine on the fake audio and the clock;
 * services() gathers pointers to these objects, and up() hands that bundle to a new view. The view
 * is not built in SetUp, so a test can prepare the fakes first and has to call up() before it
 * looks up a control. The remaining helpers read back what the view shows.
 */
#pragma once
// The prompter screen on fakes and virtual time, for the tests of the desk's rows and panels:
// its controls are found by their object names and driven as the user would.
#include "Audio/FakeAudioBackend.h"
#include "Base/Clock.h"
#include "Base/Settings.h"
#include "Following/SpeechSync.h"
#include "Wersum/Lights/FakeKeyLights.h"
#include "Prompter/Dropdown.h"
#include "Prompter/TeleprompterView.h"
#include "Wersum/ShellFakes.h"
#include "Wersum/ShellTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QTest>

#include <memory>

struct DeskFixture : ::testing::Test {
    Settings settings;
    VirtualClock clock;
    FakeAudioBackend audio;
    std::unique_ptr<SpeechSync> engine;
    FakeTakeRecorder recorder{false};
    FakeExternalOutput external;
    FakeStripOutput strip;
    FakePhoneOutput web;
    FakeLightCalibration calibration;
    // Built from clock, so clock has to stay declared above it.
    FakeKeyLights lights{clock};
    std::unique_ptr<TeleprompterView> view;

    void SetUp() override
    {
        Settings::setShared(&settings);
        audio.addDevice(1, QStringLiteral("usb-mic"), QStringLiteral("Mikrofon USB"));
        audio.defaultDevice = 1;
        engine = std::make_unique<SpeechSync>(SpeechSync::Backends{nullptr, nullptr, &audio, &clock});
        engine->setScript(QStringLiteral("Dzisiaj opowiem wam o górach i o rzekach płynących doliną."));
    }
    void TearDown() override
    {
        // The view goes first because it was given a raw pointer to the engine. The shared
        // settings are withdrawn last, so both destructors still run with them in place.
        view.reset();
        engine.reset();
        Settings::setShared(nullptr);
    }

    // The pointers are borrowed from the fixture. Call it after SetUp, or the engine pointer is
    // null.
    PrompterServices services()
    {
        PrompterServices s;
        s.engine = engine.get();
        s.recorder = &recorder;
        s.external = &external;
        s.strip = &strip;
        s.web = &web;
        s.calibration = &calibration;
        s.keyLights = &lights;
        s.clock = &clock;
        s.audio = &audio;
        return s;
    }

    // Builds the screen with both panels open (as the user would open them) and puts it up.
    void up(std::optional<PrompterServices> s = std::nullopt)
    {
        // Assigning alone would destroy the old view after the new one was built, and for a moment
        // both would use the same services.
        view.reset();
        view = std::make_unique<TeleprompterView>(s.value_or(services()), QStringLiteral("Dzień dobry"), [] {}, [] {});
        view->resize(1200, 900);
        view->show();
        view->appear();
        view->setShowSetupPanel(true);
        view->setShowTunePanel(true);
    }

    template <typename T = QWidget>
    T* find(const QString& name) const
    {
        // A missing control is recorded as a failure, but the test goes on and gets null, so check
        // the result before using it.
        T* w = view->findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name.toStdString();
        return w;
    }
    template <typename V>
    Dropdown<V>* dropdown(const QString& name) const
    {
        // Null also when the control exists but holds another value type, and that case records no
        // failure here.
        return dynamic_cast<Dropdown<V>*>(find<DropdownBase>(name));
    }
    template <typename V>
    static QStringList titles(const Dropdown<V>* d)
    {
        QStringList out;
        for (const auto& o : d->options())
            out << o.title;
        return out;
    }
    static double opacity(const QWidget* w)
    {
        const auto* effect = qobject_cast<const QGraphicsOpacityEffect*>(w->graphicsEffect());
        // A widget without an opacity effect, or with an effect of another kind, counts as fully
        // opaque.
        return effect ? effect->opacity() : 1.0;
    }
    int logged(const QString& line) const { return int(logMessages().count(line)); }
};
